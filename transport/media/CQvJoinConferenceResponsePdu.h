// Join conference response (type 4): the server's answer to a join request.
#pragma once

#include <cstdint>
#include <string>

#include "transport/session/QvByteBuffer.h"

class CQvJoinConferenceResponsePdu {
 public:
  virtual ~CQvJoinConferenceResponsePdu() = default;

  bool StreamFrom(QvByteBuffer& buffer, const char* tag);

  uint16_t m_nType = 0;
  uint16_t m_nResult = 0;  // 0 joined; anything else a refusal
  uint16_t m_nVersion = 0;
  uint32_t m_nConfId = 0;
  std::string m_strId;
  std::string m_strSecond;  // carried, not interpreted
  uint16_t m_nConnectionType = 0;
  uint32_t m_nSequence = 0;  // the server's number for this join
  std::string m_strPublicAddress;
};
