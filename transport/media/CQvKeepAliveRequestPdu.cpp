/*
 * Wraps the shared keep-alive body as a request, with type and version before it and a flag byte
 * after it.
 */
#include "transport/media/CQvKeepAliveRequestPdu.h"

#include "base/QvTracerClient.h"

void CQvKeepAliveRequestPdu::StreamTo(QvByteBuffer& buffer, const char*, uint32_t conf_id, const std::string& id,
                                      uint32_t sent, uint32_t received, uint32_t dropped, uint64_t timestamp,
                                      uint8_t flag) {
  buffer.WriteUInt16(kQvPduKeepAliveRequest);
  buffer.WriteUInt16(kQvPduVersion);
  WriteBody(buffer, conf_id, id, sent, received, dropped, timestamp);
  buffer.WriteUInt8(flag);
}

bool CQvKeepAliveRequestPdu::StreamFrom(QvByteBuffer& buffer, const char*) {
  QvPduReader read(buffer);
  read.U16(&m_nType).U16(&m_nVersion);
  // The same reader goes on into the body, so the single ok() below covers header and body
  // together.
  ReadBody(read);
  if (!read.ok()) QV_LOG_ERROR("parse error");
  return read.ok();
}
