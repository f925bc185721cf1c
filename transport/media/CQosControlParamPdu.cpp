/*
 * Writes and reads the fixed-size QoS report; StreamTo and StreamFrom must keep the same field
 * order and widths.
 */
#include "transport/media/CQosControlParamPdu.h"

#include "transport/media/QvPduFormat.h"

void CQosControlParamPdu::StreamTo(QvByteBuffer& buffer, uint32_t jitter, uint16_t loss, uint32_t latest_tick,
                                   uint32_t hold_tick, uint32_t receive_rate) {
  buffer.WriteUInt16(kQvPduQosReport);
  buffer.WriteUInt8(0);
  buffer.WriteUInt32(jitter);
  buffer.WriteUInt16(loss);
  buffer.WriteUInt32(latest_tick);
  buffer.WriteUInt32(hold_tick);
  buffer.WriteUInt32(receive_rate);
}

bool CQosControlParamPdu::StreamFrom(QvByteBuffer& buffer) {
  uint16_t type = 0;
  // Checked before anything is consumed, so a rejected message stays unread in the buffer. The
  // fields take 2 + 1 + 4 + 2 + 4 + 4 + 4 = 21 bytes, so 20 already fail.
  if (buffer.Length() < kLength || !buffer.PeekUInt16(&type, 0) || type != kQvPduQosReport) return false;
  uint8_t unused = 0;
  return QvPduReader(buffer)
      .U16(&type)
      .U8(&unused)
      .U32(&m_nJitter)
      .U16(&m_nLoss)
      .U32(&m_nLatestTick)
      .U32(&m_nHoldTick)
      .U32(&m_nReceiveRate)
      .ok();
}
