/*
 * Writes and reads a pair of addresses as plain texts, without parsing them.
 */
#include "transport/media/CQvP2PBindPdu.h"

#include "transport/media/QvPduFormat.h"

void CQvP2PBindPdu::StreamTo(QvByteBuffer& buffer, const std::string& local_address,
                             const std::string& public_address) {
  buffer.WriteUInt16(kQvPduP2PBind);
  WritePduText(buffer, local_address);
  WritePduText(buffer, public_address);
}

bool CQvP2PBindPdu::StreamFrom(QvByteBuffer& buffer) {
  // The temporary reader lives until the whole return expression is done, so ok() sees the result
  // of every read.
  return QvPduReader(buffer).U16(&m_nType).Text(&m_strLocalAddress).Text(&m_strPublicAddress).ok();
}
