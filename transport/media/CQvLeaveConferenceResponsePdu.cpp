/*
 * Decodes a leave answer into the members in wire order, with the result ahead of the version, and
 * logs it.
 */
#include "transport/media/CQvLeaveConferenceResponsePdu.h"

#include "base/QvTracerClient.h"
#include "transport/media/QvPduFormat.h"

bool CQvLeaveConferenceResponsePdu::StreamFrom(QvByteBuffer& buffer, const char* tag) {
  QvPduReader read(buffer);
  read.U16(&m_nType).U16(&m_nResult).U16(&m_nVersion).U32(&m_nConfId).Text(&m_strId).U16(&m_nConnectionType);
  // A message that ends early is reported here and never reaches the info log.
  if (!read.ok()) {
    QV_LOG_ERROR("parse error");
    return false;
  }
  QV_LOG_INFO("%s type=%d,result=%d,version=%d,confid=%d,id=%s", tag ? tag : "", m_nConnectionType, m_nResult,
              m_nVersion, static_cast<int>(m_nConfId), m_strId.c_str());
  return true;
}
