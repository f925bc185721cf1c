// Keep-alive response (type 2): the server's answer to a keep-alive request,
// and the client's answer to the server's. The tag (the socket's name) only
// appears in log lines.
#pragma once

#include <cstdint>
#include <string>

#include "transport/media/CQvKeepAliveBody.h"

class CQvKeepAliveResponsePdu : public CQvKeepAliveBody {
 public:
  virtual ~CQvKeepAliveResponsePdu() = default;

  // Written with the protocol version; timestamp: the request's.
  static void StreamTo(QvByteBuffer& buffer, const char* tag, uint16_t result, uint32_t conf_id,
                       const std::string& id, uint32_t sent, uint32_t received, uint32_t dropped, uint64_t timestamp,
                       uint8_t flag);
  // The final flag byte is read when present.
  bool StreamFrom(QvByteBuffer& buffer, const char* tag);

  uint16_t m_nType = 0;
  uint16_t m_nResult = 0;  // 0 success; else a disconnect reason
  uint16_t m_nVersion = 0;
  uint8_t m_nFlag = 0;
};
