/*
 * Converts audio commands to and from bytes. Both directions start with the same 8-byte head, then
 * branch on the command type: a roster has its own layout, and WidthOf picks the value's size for
 * the rest, so writer and reader agree. The Peek functions read head fields of a still unparsed
 * message.
 */
#include "transport/media/CQvAudioCommandPdu.h"

#include <algorithm>

#include "transport/media/QvPduFormat.h"

namespace {

enum class ValueWidth { kNone, k16, k32 };

ValueWidth WidthOf(uint16_t command_type) {
  switch (command_type) {
    case 1:
    case 2:
      return ValueWidth::k16;
    case 4:
    case 5:
    case 6:
      return ValueWidth::k32;
    default:
      return ValueWidth::kNone;
  }
}

}  // namespace

void CQvAudioCommandPdu::StreamTo(QvByteBuffer& buffer) const {
  buffer.WriteUInt16(kQvPduAudioCommand);
  buffer.WriteUInt32(m_nSequence);
  buffer.WriteUInt16(m_nCommandType);
  if (m_nCommandType == kRoster) {
    // The count field has 16 bits, so count and loop share one cap; uncapped, 65,536 entries would
    // announce 0.
    const size_t count = std::min(m_rosters.size(), kQvPduMaxField);
    buffer.WriteUInt16(static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
      buffer.WriteUInt32(m_rosters[i].m_nId);
      // Flag 1 with state 2 gives 1 << 2 | 2 = 6; StreamFrom gets back 6 & 3 = 2 and 6 >> 2 = 1.
      buffer.WriteUInt8(static_cast<uint8_t>((m_rosters[i].m_nFlag & 1) << 2 | (m_rosters[i].m_nState & 3)));
    }
    return;
  }
  switch (WidthOf(m_nCommandType)) {
    case ValueWidth::k16:
      buffer.WriteUInt16(static_cast<uint16_t>(m_nValue));
      break;
    case ValueWidth::k32:
      buffer.WriteUInt32(m_nValue);
      break;
    case ValueWidth::kNone:
      break;
  }
}

bool CQvAudioCommandPdu::StreamFrom(QvByteBuffer& buffer) {
  QvPduReader read(buffer);
  if (!read.U16(&m_nType).U32(&m_nSequence).U16(&m_nCommandType).ok()) return false;
  if (m_nCommandType == kRoster) {
    uint16_t count = 0;
    if (!read.U16(&count).ok()) return false;
    // Only whole entries are read: a count of 3 with 12 bytes left yields two entries.
    for (uint16_t i = 0; i < count && read.left() >= 5; ++i) {
      _tagQvAudioRoster entry;
      uint8_t bits = 0;
      read.U32(&entry.m_nId).U8(&bits);
      entry.m_nState = bits & 3;
      entry.m_nFlag = (bits >> 2) & 1;
      m_rosters.push_back(entry);
    }
    return true;
  }
  uint16_t value16 = 0;
  switch (WidthOf(m_nCommandType)) {
    case ValueWidth::k16:
      if (!read.U16(&value16).ok()) return false;
      m_nValue = value16;
      return true;
    case ValueWidth::k32:
      return read.U32(&m_nValue).ok();
    case ValueWidth::kNone:
      return true;
  }
  return true;
}

bool CQvAudioCommandPdu::PeekSequence(const QvByteBuffer& buffer, uint32_t* out) {
  return buffer.PeekUInt32(out, 2);
}

bool CQvAudioCommandPdu::PeekCommandType(const QvByteBuffer& buffer, uint16_t* out) {
  // Skips the type and the sequence: 2 + 4 = 6.
  return buffer.PeekUInt16(out, 6);
}
