// Video RTP data (type 8): the feed information that the QoS engines stamp
// and read (sequence, send tick, flag byte), then one RTP packet as payload.
// A message is 11 bytes plus the payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/session/QvByteBuffer.h"

// Bytes 2 to 8 of a type 8 or type 10 message.
class CQvNetFeedInfo {
 public:
  void Encode(QvByteBuffer& buffer) const;
  // False when fewer than 7 bytes remain.
  bool Decode(QvByteBuffer& buffer);

  uint16_t m_nSequence = 0;
  uint32_t m_nTick = 0;
  uint8_t m_nFlags = 0;  // 0x40 probe data, 0x80 probe padding
};

class CQvVideoDataRtpPdu {
 public:
  virtual ~CQvVideoDataRtpPdu() = default;

  static void StreamTo(QvByteBuffer& buffer, const CQvNetFeedInfo& feed, const char* payload, size_t length);
  // Sequence and tick 0 (the sending QoS engine stamps them), flags as given.
  static void StreamTo(QvByteBuffer& buffer, uint8_t flags, const char* payload, size_t length);
  // True when type, feed information, length and exactly that much payload
  // could be read.
  bool StreamFrom(QvByteBuffer& buffer);

  uint16_t m_nType = 0;
  CQvNetFeedInfo m_feed;
  std::vector<char> m_payload;
};
