// Join conference request (type 3), sent by a media socket to join its
// conference. Only written by the client.
#pragma once

#include <cstdint>
#include <string>

#include "transport/session/QvByteBuffer.h"

class CQvJoinConferenceRequestPdu {
 public:
  // authorization: the join record's value (never logged); sdp: empty from
  // the video sockets. tag names the socket in the log line.
  static void StreamTo(QvByteBuffer& buffer, uint32_t conf_id, const std::string& id,
                       const std::string& authorization, uint16_t connection_type, uint32_t sequence,
                       const char* tag, const std::string& sdp);
};
