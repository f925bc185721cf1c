#include "CQoSTransport.h"

#include "QvTracerClient.h"
#include "session/QvByteBuffer.h"

namespace {
// Size of the buffers QoS messages are built in.
constexpr size_t kQosMessageSize = 1024;
}  // namespace

void CQoSTransport::OnFeedback(QvByteBuffer& feedback, uint32_t flag) {
  if (flag != 0) return;
  if (feedback.Length() > UINT16_MAX) {
    QV_LOG_ERROR("feedback of %zu bytes does not fit a QoS control message", feedback.Length());
    return;
  }
  QvByteBuffer message(kQosMessageSize);
  message.WriteUInt16(kQosControlMessage);
  message.WriteUInt8(0);  // kind
  message.WriteUInt16(static_cast<uint16_t>(feedback.Length()));
  message.WriteBytes(feedback.Data(), feedback.Length());
  SendData(message);
}

void CQoSTransport::QueryRequireReturn_i(int kind, uint32_t value) {
  if (kind == 0) m_nRequireKind0 = value;
  if (kind == 1) m_nRequireKind1 = value;
}

void CQoSTransport::GetDropFlagReturn_i(bool flag) {
  m_nDropFlag = flag ? 1 : 0;
}
