// Audio command acknowledgement (type 203): the sequence of the command.
#pragma once

#include <cstdint>

#include "transport/session/QvByteBuffer.h"

class CQvAudioCommandAckPdu {
 public:
  virtual ~CQvAudioCommandAckPdu() = default;

  static void StreamTo(QvByteBuffer& buffer, uint32_t sequence);
  bool StreamFrom(QvByteBuffer& buffer);

  uint16_t m_nType = 0;
  uint32_t m_nSequence = 0;
};
