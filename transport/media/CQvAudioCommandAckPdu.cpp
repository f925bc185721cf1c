/*
 * Writes and reads an audio command acknowledgement, 6 bytes: the 16-bit type, then the 32-bit
 * sequence being acknowledged.
 */
#include "transport/media/CQvAudioCommandAckPdu.h"

#include "transport/media/QvPduFormat.h"

void CQvAudioCommandAckPdu::StreamTo(QvByteBuffer& buffer, uint32_t sequence) {
  buffer.WriteUInt16(kQvPduAudioCommandAck);
  buffer.WriteUInt32(sequence);
}

bool CQvAudioCommandAckPdu::StreamFrom(QvByteBuffer& buffer) {
  return QvPduReader(buffer).U16(&m_nType).U32(&m_nSequence).ok();
}
