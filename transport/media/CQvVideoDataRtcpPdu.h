// Video RTCP data (type 9): the type, a 16-bit length, then the RTCP bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/session/QvByteBuffer.h"

class CQvVideoDataRtcpPdu {
 public:
  virtual ~CQvVideoDataRtcpPdu() = default;

  static void StreamTo(QvByteBuffer& buffer, const char* payload, size_t length);
  bool StreamFrom(QvByteBuffer& buffer);

  uint16_t m_nType = 0;
  std::vector<char> m_payload;
};
