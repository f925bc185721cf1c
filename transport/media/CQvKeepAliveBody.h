// The fields that keep-alive requests (type 1) and responses (type 2) share,
// from the conference id to the timestamp, and their writing and reading.
#pragma once

#include <cstdint>
#include <string>

#include "transport/media/QvPduFormat.h"

class CQvKeepAliveBody {
 public:
  static void WriteBody(QvByteBuffer& buffer, uint32_t conf_id, const std::string& id, uint32_t sent,
                        uint32_t received, uint32_t dropped, uint64_t timestamp);

  uint32_t m_nConfId = 0;
  std::string m_strId;
  uint32_t m_nSent = 0;      // messages the sending socket sent since it connected
  uint32_t m_nReceived = 0;  // ... received
  uint32_t m_nDropped = 0;   // ... dropped
  uint64_t m_nTimestamp = 0; // milliseconds since 1970

 protected:
  void ReadBody(QvPduReader& read);
};
