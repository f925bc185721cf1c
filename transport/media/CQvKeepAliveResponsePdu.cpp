/*
 * Wraps the shared keep-alive body as a response, which differs from the request by a result
 * between type and version.
 */
#include "transport/media/CQvKeepAliveResponsePdu.h"

#include "base/QvTracerClient.h"

void CQvKeepAliveResponsePdu::StreamTo(QvByteBuffer& buffer, const char*, uint16_t result, uint32_t conf_id,
                                       const std::string& id, uint32_t sent, uint32_t received, uint32_t dropped,
                                       uint64_t timestamp, uint8_t flag) {
  buffer.WriteUInt16(kQvPduKeepAliveResponse);
  buffer.WriteUInt16(result);
  buffer.WriteUInt16(kQvPduVersion);
  WriteBody(buffer, conf_id, id, sent, received, dropped, timestamp);
  buffer.WriteUInt8(flag);
}

bool CQvKeepAliveResponsePdu::StreamFrom(QvByteBuffer& buffer, const char*) {
  QvPduReader read(buffer);
  read.U16(&m_nType).U16(&m_nResult).U16(&m_nVersion);
  ReadBody(read);
  // The flag is optional: when the bytes end at the timestamp, the message is still accepted and
  // m_nFlag stays as it was, 0 in a new object.
  if (read.ok() && read.left() > 0) read.U8(&m_nFlag);
  if (!read.ok()) QV_LOG_ERROR("parse error");
  return read.ok();
}
