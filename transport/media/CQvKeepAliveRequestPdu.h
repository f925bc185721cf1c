// Keep-alive request (type 1): sent by a media socket once per second while
// joined, and by the server to the client. The tag (the socket's name) only
// appears in log lines.
#pragma once

#include <cstdint>
#include <string>

#include "transport/media/CQvKeepAliveBody.h"

class CQvKeepAliveRequestPdu : public CQvKeepAliveBody {
 public:
  virtual ~CQvKeepAliveRequestPdu() = default;

  // timestamp: milliseconds since 1970 when the message is built.
  static void StreamTo(QvByteBuffer& buffer, const char* tag, uint32_t conf_id, const std::string& id, uint32_t sent,
                       uint32_t received, uint32_t dropped, uint64_t timestamp, uint8_t flag);
  // Reads up to and including the timestamp (a flag after it is not read).
  bool StreamFrom(QvByteBuffer& buffer, const char* tag);

  uint16_t m_nType = 0;
  uint16_t m_nVersion = 0;
};
