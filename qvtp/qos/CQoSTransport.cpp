/*
 * Reads and stamps the sequence, tick and flag fields of audio and video RTP packets in place, and
 * keeps the answers a caller's filter gives to QoS questions. Each peek and stamp first checks the
 * packet type at the read position, then touches one field and returns a status code. Feedback
 * takes another path: it is wrapped in a control message and handed to SendData.
 */
#include "CQoSTransport.h"

#include "QvTracerClient.h"
#include "media/CQosControlPdu.h"
#include "media/QvPduFormat.h"
#include "session/QvByteBuffer.h"

namespace {
// Size of the buffers QoS messages are built in.
constexpr size_t kQosMessageSize = 1024;

constexpr int kPacketDone = 0;
constexpr int kPacketShort = 1;
constexpr int kPacketOtherType = 10001;
// Offsets count from the two type bytes at the read position: sequence 2-3, tick 4-7, flag 8, so
// reading a flag needs at least 9 bytes.
constexpr uint32_t kSequenceOffset = 2;
constexpr uint32_t kTickOffset = 4;
constexpr uint32_t kFlagOffset = 8;

// Whether the packet at the read position is RTP the engine measures.
int CheckPacketType(const QvByteBuffer& buffer) {
  uint16_t type = 0;
  if (!buffer.PeekUInt16(&type, 0)) return kPacketShort;
  return type == kQvPduVideoRtpData || type == kQvPduAudioRtpData ? kPacketDone : kPacketOtherType;
}

template <typename T, typename Peek>
int PeekField(const QvByteBuffer& buffer, uint32_t offset, T& value, Peek peek) {
  const int checked = CheckPacketType(buffer);
  if (checked != kPacketDone) return checked;
  return (buffer.*peek)(&value, offset) ? kPacketDone : kPacketShort;
}

// Stamps count from the read position too, so that a packet behind bytes
// already read is stamped in its own fields.
template <typename T, typename Set>
int StampField(QvByteBuffer& buffer, uint32_t offset, T value, Set set) {
  const int checked = CheckPacketType(buffer);
  if (checked != kPacketDone) return checked;
  // The setter takes an absolute index, so with the read position at 100 a tick lands at 104.
  return (buffer.*set)(value, static_cast<uint32_t>(buffer.ReadPosition() + offset)) ? kPacketDone : kPacketShort;
}
}  // namespace

int CQoSTransport::s_funPeekTick(QvByteBuffer& buffer, uint32_t& tick) {
  const int result = PeekField(buffer, kTickOffset, tick, &QvByteBuffer::PeekUInt32);
  // Other packet types report 0 here with tick left unwritten, so callers must give tick a value
  // before the call.
  return result == kPacketOtherType ? kPacketDone : result;
}

int CQoSTransport::s_funPeekSequ(QvByteBuffer& buffer, uint16_t& sequence) {
  return PeekField(buffer, kSequenceOffset, sequence, &QvByteBuffer::PeekUInt16);
}

int CQoSTransport::s_funPeekFlag(QvByteBuffer& buffer, uint8_t& flag) {
  return PeekField(buffer, kFlagOffset, flag, &QvByteBuffer::PeekUInt8);
}

int CQoSTransport::s_funUpdateTick(QvByteBuffer& buffer, uint32_t tick) {
  return StampField(buffer, kTickOffset, tick, &QvByteBuffer::SetUInt32);
}

int CQoSTransport::s_funUpdateSequ(QvByteBuffer& buffer, uint16_t sequence) {
  return StampField(buffer, kSequenceOffset, sequence, &QvByteBuffer::SetUInt16);
}

int CQoSTransport::s_funUpdateFlag(QvByteBuffer& buffer, uint8_t flag) {
  return StampField(buffer, kFlagOffset, flag, &QvByteBuffer::SetUInt8);
}

void CQoSTransport::OnFeedback(QvByteBuffer& feedback, uint32_t flag) {
  if (flag != 0) return;
  QvByteBuffer message(kQosMessageSize);
  if (!CQosControlPdu(feedback).Encode(message)) {
    QV_LOG_ERROR("feedback of %zu bytes does not fit a QoS control message", feedback.Length());
    return;
  }
  SendData(message);
}

// Runs on the network thread, from MsgData_i; the stored value is what the next QueryRequire hands
// out.
void CQoSTransport::QueryRequireReturn_i(int kind, uint32_t value) {
  if (kind == 0) m_nRequireKind0 = value;
  if (kind == 1) m_nRequireKind1 = value;
}

void CQoSTransport::GetDropFlagReturn_i(bool flag) {
  m_nDropFlag = flag ? 1 : 0;
}
