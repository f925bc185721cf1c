/*
 * Packs four network figures behind a message type and reads them back in the same order. There is
 * no version field, so the size is 2 + 4 * 4 = 18 bytes.
 */
#include "transport/media/CQvNetworkQosPdu.h"

#include "transport/media/QvPduFormat.h"

void CQvNetworkQosPdu::StreamTo(QvByteBuffer& buffer, uint32_t jitter, uint32_t loss, uint32_t rtt,
                                uint32_t receive_rate) {
  buffer.WriteUInt16(kQvPduNetworkQos);
  buffer.WriteUInt32(jitter);
  buffer.WriteUInt32(loss);
  buffer.WriteUInt32(rtt);
  buffer.WriteUInt32(receive_rate);
}

bool CQvNetworkQosPdu::StreamFrom(QvByteBuffer& buffer) {
  return QvPduReader(buffer).U16(&m_nType).U32(&m_nJitter).U32(&m_nLoss).U32(&m_nRtt).U32(&m_nReceiveRate).ok();
}
