/*
 * Writes and logs a leave request, which names the conference, id and connection type but, unlike
 * a join, carries no authorization, sequence or SDP.
 */
#include "transport/media/CQvLeaveConferenceRequestPdu.h"

#include "base/QvTracerClient.h"
#include "transport/media/QvPduFormat.h"

void CQvLeaveConferenceRequestPdu::StreamTo(QvByteBuffer& buffer, uint32_t conf_id, const std::string& id,
                                            uint16_t connection_type, const char* tag) {
  buffer.WriteUInt16(kQvPduLeaveConferenceRequest);
  buffer.WriteUInt16(kQvPduVersion);
  buffer.WriteUInt32(conf_id);
  WritePduText(buffer, id);
  buffer.WriteUInt16(connection_type);
  // The logged type is the connection type, not the message type.
  QV_LOG_INFO("%s type=%d,confid=%d,id=%s", tag ? tag : "", connection_type, static_cast<int>(conf_id), id.c_str());
}
