// Leave conference response (type 6).
#pragma once

#include <cstdint>
#include <string>

#include "transport/session/QvByteBuffer.h"

// Holds one decoded leave answer. StreamFrom fills the fields in the order they are declared, and
// they count only after it returns true.
class CQvLeaveConferenceResponsePdu {
 public:
  virtual ~CQvLeaveConferenceResponsePdu() = default;

  bool StreamFrom(QvByteBuffer& buffer, const char* tag);

  uint16_t m_nType = 0;
  uint16_t m_nResult = 0;
  uint16_t m_nVersion = 0;
  uint32_t m_nConfId = 0;
  std::string m_strId;
  uint16_t m_nConnectionType = 0;
};
