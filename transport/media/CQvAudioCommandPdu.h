// Audio command (type 202): a sequence, a command type and the command's
// value; command type 3 carries the audio roster. Its acknowledgement is
// CQvAudioCommandAckPdu. What each command means is the audio transport's.
#pragma once

#include <cstdint>
#include <vector>

#include "transport/session/QvByteBuffer.h"

// One roster entry: 5 bytes on the wire, the state in bits 0-1 and the flag
// in bit 2 of the last byte.
struct _tagQvAudioRoster {
  uint32_t m_nId = 0;
  uint8_t m_nState = 0;  // 2 bits
  uint8_t m_nFlag = 0;   // 1 bit
};

class CQvAudioCommandPdu {
 public:
  enum CommandType : uint16_t { kRoster = 3 };

  virtual ~CQvAudioCommandPdu() = default;

  // Command types 1 and 2 write the value as 16 bits, 4 to 6 as 32 bits, 3
  // the roster (at most 65,535 entries); any other type nothing.
  void StreamTo(QvByteBuffer& buffer) const;
  // Type, sequence and command type must be readable, then the command's
  // fields; a roster entry cut short ends the list and the message still reads.
  bool StreamFrom(QvByteBuffer& buffer);
  // The sequence (offset 2) and command type (offset 6), not consumed; out is
  // left alone when the buffer is too short.
  static bool PeekSequence(const QvByteBuffer& buffer, uint32_t* out);
  static bool PeekCommandType(const QvByteBuffer& buffer, uint16_t* out);

  uint16_t m_nType = 0;
  uint32_t m_nSequence = 0;
  uint16_t m_nCommandType = 0;
  uint32_t m_nValue = 0;
  std::vector<_tagQvAudioRoster> m_rosters;
};
