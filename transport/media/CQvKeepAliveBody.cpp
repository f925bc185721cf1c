/*
 * Writes and reads the fields common to both keep-alive messages. Both methods must keep the same
 * order and widths.
 */
#include "transport/media/CQvKeepAliveBody.h"

void CQvKeepAliveBody::WriteBody(QvByteBuffer& buffer, uint32_t conf_id, const std::string& id, uint32_t sent,
                                 uint32_t received, uint32_t dropped, uint64_t timestamp) {
  buffer.WriteUInt32(conf_id);
  WritePduText(buffer, id);
  buffer.WriteUInt32(sent);
  buffer.WriteUInt32(received);
  buffer.WriteUInt32(dropped);
  buffer.WriteUInt64(timestamp);
}

// Returns nothing: a failed read shows in the caller's reader, which the caller checks afterwards.
void CQvKeepAliveBody::ReadBody(QvPduReader& read) {
  read.U32(&m_nConfId).Text(&m_strId).U32(&m_nSent).U32(&m_nReceived).U32(&m_nDropped).U64(&m_nTimestamp);
}
