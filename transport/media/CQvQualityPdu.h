// Quality (type 14): a value and a list of entries the server sends; the
// client carries them to the application without interpreting them.
#pragma once

#include <cstdint>
#include <vector>

#include "transport/session/QvByteBuffer.h"

// One entry: a 32-bit value, then three 16-bit values (10 bytes).
class CQvQuality {
 public:
  void StreamTo(QvByteBuffer& buffer) const;
  bool StreamFrom(QvByteBuffer& buffer);

  uint32_t m_nValue = 0;
  uint16_t m_nFirst = 0;
  uint16_t m_nSecond = 0;
  uint16_t m_nThird = 0;
};

class CQvQualityPdu {
 public:
  // Writes type, version, value, count and at most 65,535 entries.
  void StreamTo(QvByteBuffer& buffer) const;
  // False when any entry cannot be read.
  bool StreamFrom(QvByteBuffer& buffer);

  uint16_t m_nType = 0;
  uint16_t m_nVersion = 0;
  uint32_t m_nValue = 0;
  std::vector<CQvQuality> m_entries;
};
