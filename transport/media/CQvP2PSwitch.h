// Peer-to-peer switch (type 19): one byte, non-zero switches the path on.
#pragma once

#include <cstdint>

#include "transport/session/QvByteBuffer.h"

class CQvP2PSwitch {
 public:
  static void StreamTo(QvByteBuffer& buffer, bool on);
  bool StreamFrom(QvByteBuffer& buffer);

  uint16_t m_nType = 0;
  uint8_t m_nOn = 0;
};
