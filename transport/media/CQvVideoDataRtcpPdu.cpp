/*
 * Writes and reads the RTCP message in the shared counted-bytes format; a read that fails keeps
 * the old payload but may already have set the type.
 */
#include "transport/media/CQvVideoDataRtcpPdu.h"

#include "transport/media/QvPduFormat.h"

void CQvVideoDataRtcpPdu::StreamTo(QvByteBuffer& buffer, const char* payload, size_t length) {
  buffer.WriteUInt16(kQvPduVideoRtcpData);
  WritePduBytes(buffer, payload, length);
}

bool CQvVideoDataRtcpPdu::StreamFrom(QvByteBuffer& buffer) {
  std::string payload;
  if (!QvPduReader(buffer).U16(&m_nType).Text(&payload).ok()) return false;
  m_payload.assign(payload.begin(), payload.end());
  return true;
}
