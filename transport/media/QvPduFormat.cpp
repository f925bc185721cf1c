/*
 * Implements the field reader and the counted-bytes writer that the message classes share. The
 * typed reads go through one function that remembers the first failure, so a chain of reads needs
 * a single test at its end.
 */
#include "transport/media/QvPduFormat.h"

#include <algorithm>

bool IsConnectPdu(const char* data, size_t length) {
  if (!data || length < 3) return false;
  // Without the casts to uint8_t a byte of 0x80 or more could be sign-extended into the high bits.
  const uint16_t type = static_cast<uint16_t>(static_cast<uint8_t>(data[0]) << 8 | static_cast<uint8_t>(data[1]));
  return type >= kQvPduKeepAliveRequest && type <= kQvPduLeaveConferenceResponse;
}

template <typename T>
QvPduReader& QvPduReader::Read(T* value, bool (QvByteBuffer::*read)(T*)) {
  ok_ = ok_ && (buffer_.*read)(value);
  return *this;
}

QvPduReader& QvPduReader::U8(uint8_t* value) {
  return Read(value, &QvByteBuffer::ReadUInt8);
}

QvPduReader& QvPduReader::U16(uint16_t* value) {
  return Read(value, &QvByteBuffer::ReadUInt16);
}

QvPduReader& QvPduReader::U32(uint32_t* value) {
  return Read(value, &QvByteBuffer::ReadUInt32);
}

QvPduReader& QvPduReader::U64(uint64_t* value) {
  return Read(value, &QvByteBuffer::ReadUInt64);
}

QvPduReader& QvPduReader::Text(std::string* text) {
  uint16_t length = 0;
  if (!U16(&length).ok_) return *this;
  // Reading into a local string keeps the caller's text unchanged when fewer bytes are left than
  // the count says.
  std::string bytes;
  ok_ = buffer_.ReadString(&bytes, length);
  if (ok_) *text = std::move(bytes);
  return *this;
}

void WritePduBytes(QvByteBuffer& buffer, const char* data, size_t length) {
  // Cut before the count is written, so both agree; a length of 65,546 would otherwise be written
  // as a count of 10.
  length = std::min(length, kQvPduMaxField);
  buffer.WriteUInt16(static_cast<uint16_t>(length));
  if (length) buffer.WriteBytes(data, length);
}

void WritePduText(QvByteBuffer& buffer, const std::string& text) {
  WritePduBytes(buffer, text.data(), text.size());
}
