#include "CQoSTransport.h"

#include "QvTracerClient.h"
#include "media/CQosControlPdu.h"
#include "session/QvByteBuffer.h"

namespace {
// Size of the buffers QoS messages are built in.
constexpr size_t kQosMessageSize = 1024;
}  // namespace

void CQoSTransport::OnFeedback(QvByteBuffer& feedback, uint32_t flag) {
  if (flag != 0) return;
  QvByteBuffer message(kQosMessageSize);
  if (!CQosControlPdu(feedback).Encode(message)) {
    QV_LOG_ERROR("feedback of %zu bytes does not fit a QoS control message", feedback.Length());
    return;
  }
  SendData(message);
}

void CQoSTransport::QueryRequireReturn_i(int kind, uint32_t value) {
  if (kind == 0) m_nRequireKind0 = value;
  if (kind == 1) m_nRequireKind1 = value;
}

void CQoSTransport::GetDropFlagReturn_i(bool flag) {
  m_nDropFlag = flag ? 1 : 0;
}
