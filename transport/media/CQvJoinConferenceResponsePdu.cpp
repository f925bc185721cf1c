/*
 * Decodes a join answer straight into the members, in wire order, and logs it once it is complete.
 */
#include "transport/media/CQvJoinConferenceResponsePdu.h"

#include "base/QvTracerClient.h"
#include "transport/media/QvPduFormat.h"

bool CQvJoinConferenceResponsePdu::StreamFrom(QvByteBuffer& buffer, const char* tag) {
  QvPduReader read(buffer);
  read.U16(&m_nType).U16(&m_nResult).U16(&m_nVersion).U32(&m_nConfId).Text(&m_strId).Text(&m_strSecond);
  read.U16(&m_nConnectionType).U32(&m_nSequence).Text(&m_strPublicAddress);
  // One check covers the whole chain of reads. After false the members may be partly filled and
  // are not to be used.
  if (!read.ok()) {
    QV_LOG_ERROR("parse error");
    return false;
  }
  QV_LOG_INFO("%s type=%d,result=%d,confid=%d,id=%s,sequence=%d public_address=%s", tag ? tag : "",
              m_nConnectionType, m_nResult, static_cast<int>(m_nConfId), m_strId.c_str(),
              static_cast<int>(m_nSequence), m_strPublicAddress.c_str());
  return true;
}
