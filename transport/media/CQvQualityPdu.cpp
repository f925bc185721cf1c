/*
 * Writes and reads a versioned list of quality entries, with one value for the whole message ahead
 * of the count. Each entry handles its own fixed-size layout.
 */
#include "transport/media/CQvQualityPdu.h"

#include <algorithm>

#include "transport/media/QvPduFormat.h"

namespace {
// One entry on the wire: 4 + 2 + 2 + 2 bytes. It must follow any change to CQvQuality::StreamTo.
constexpr size_t kEntryBytes = 10;
}

void CQvQuality::StreamTo(QvByteBuffer& buffer) const {
  buffer.WriteUInt32(m_nValue);
  buffer.WriteUInt16(m_nFirst);
  buffer.WriteUInt16(m_nSecond);
  buffer.WriteUInt16(m_nThird);
}

bool CQvQuality::StreamFrom(QvByteBuffer& buffer) {
  return QvPduReader(buffer).U32(&m_nValue).U16(&m_nFirst).U16(&m_nSecond).U16(&m_nThird).ok();
}

void CQvQualityPdu::StreamTo(QvByteBuffer& buffer) const {
  const size_t count = std::min(m_entries.size(), kQvPduMaxField);
  buffer.WriteUInt16(kQvPduQuality);
  buffer.WriteUInt16(kQvPduVersion);
  buffer.WriteUInt32(m_nValue);
  buffer.WriteUInt16(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) m_entries[i].StreamTo(buffer);
}

bool CQvQualityPdu::StreamFrom(QvByteBuffer& buffer) {
  uint16_t count = 0;
  QvPduReader read(buffer);
  if (!read.U16(&m_nType).U16(&m_nVersion).U32(&m_nValue).U16(&count).ok()) return false;
  // Limits the reservation to what the bytes left can hold: a count of 65,535 with 40 bytes left
  // reserves 4 entries, and the loop then fails on the fifth.
  m_entries.reserve(std::min<size_t>(count, read.left() / kEntryBytes));
  for (uint16_t i = 0; i < count; ++i) {
    CQvQuality entry;
    if (!entry.StreamFrom(buffer)) return false;
    m_entries.push_back(entry);
  }
  return true;
}
