/*
 * Writes and reads a counted list of peers followed by one flag byte. Each entry encodes and
 * decodes itself, so its layout is kept in one place, while the PDU handles the type, count and
 * flag.
 */
#include "transport/media/CQvP2PBindResponsePdu.h"

#include <algorithm>

#include "transport/media/QvPduFormat.h"

void CQvAddressInfo::Encode(QvByteBuffer& buffer) const {
  WritePduText(buffer, m_strFirst);
  WritePduText(buffer, m_strLocalAddress);
  WritePduText(buffer, m_strPublicAddress);
}

bool CQvAddressInfo::Decode(QvByteBuffer& buffer) {
  return QvPduReader(buffer).Text(&m_strFirst).Text(&m_strLocalAddress).Text(&m_strPublicAddress).ok();
}

void CQvP2PBindResponsePdu::StreamTo(QvByteBuffer& buffer, const std::vector<CQvAddressInfo>& entries,
                                     uint8_t self_flag) {
  // The count field has 16 bits. Without this limit 65,536 entries would be announced as 0 and yet
  // all be written.
  const size_t count = std::min(entries.size(), kQvPduMaxField);
  buffer.WriteUInt16(kQvPduP2PBindResponse);
  buffer.WriteUInt16(static_cast<uint16_t>(count));
  for (size_t i = 0; i < count; ++i) entries[i].Encode(buffer);
  buffer.WriteUInt8(self_flag);
}

bool CQvP2PBindResponsePdu::StreamFrom(QvByteBuffer& buffer) {
  uint16_t count = 0;
  QvPduReader read(buffer);
  if (!read.U16(&m_nType).U16(&count).ok()) return false;
  // Room for what the bytes left can hold (6 bytes an entry at least), not
  // for what the count claims.
  m_entries.reserve(std::min<size_t>(count, read.left() / 6));
  for (uint16_t i = 0; i < count; ++i) {
    CQvAddressInfo entry;
    // The entry reads through its own reader on the same buffer, which moves the position on, so
    // the flag read after the loop starts behind the last entry.
    if (!entry.Decode(buffer)) return false;
    m_entries.push_back(std::move(entry));
  }
  return read.U8(&m_nSelfFlag).ok();
}
