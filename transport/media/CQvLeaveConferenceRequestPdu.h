// Leave conference request (type 5). Only written by the client.
#pragma once

#include <cstdint>
#include <string>

#include "transport/session/QvByteBuffer.h"

class CQvLeaveConferenceRequestPdu {
 public:
  static void StreamTo(QvByteBuffer& buffer, uint32_t conf_id, const std::string& id, uint16_t connection_type,
                       const char* tag);
};
