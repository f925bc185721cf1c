/*
 * Writes the switch as exactly 1 or 0, while reading keeps the byte as it came.
 */
#include "transport/media/CQvP2PSwitch.h"

#include "transport/media/QvPduFormat.h"

void CQvP2PSwitch::StreamTo(QvByteBuffer& buffer, bool on) {
  buffer.WriteUInt16(kQvPduP2PSwitch);
  buffer.WriteUInt8(on ? 1 : 0);
}

bool CQvP2PSwitch::StreamFrom(QvByteBuffer& buffer) {
  return QvPduReader(buffer).U16(&m_nType).U8(&m_nOn).ok();
}
