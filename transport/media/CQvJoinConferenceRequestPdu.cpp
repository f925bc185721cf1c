/*
 * Writes a join request into the caller's buffer and then logs it. The order of the writes is the
 * message layout, so moving one changes the format.
 */
#include "transport/media/CQvJoinConferenceRequestPdu.h"

#include "base/QvTracerClient.h"
#include "transport/media/QvPduFormat.h"

void CQvJoinConferenceRequestPdu::StreamTo(QvByteBuffer& buffer, uint32_t conf_id, const std::string& id,
                                           const std::string& authorization, uint16_t connection_type,
                                           uint32_t sequence, const char* tag, const std::string& sdp) {
  buffer.WriteUInt16(kQvPduJoinConferenceRequest);
  buffer.WriteUInt16(kQvPduVersion);
  buffer.WriteUInt32(conf_id);
  WritePduText(buffer, id);
  WritePduText(buffer, authorization);
  buffer.WriteUInt16(connection_type);
  buffer.WriteUInt32(sequence);
  // An empty SDP still goes through WritePduText, so the writer takes the same steps for every
  // socket.
  WritePduText(buffer, sdp);
  // A null tag becomes empty text, because a null pointer must not reach %s.
  QV_LOG_INFO("%s type=%d,confid=%d,id=%s,sequence=%d,SDP=%s", tag ? tag : "", connection_type,
              static_cast<int>(conf_id), id.c_str(), static_cast<int>(sequence), sdp.c_str());
}
