/*
 * Keeps one byte array with a read position and a write end, and converts integers to and from the
 * buffer's byte order. Reads check the unread length, decode through Load and then move the read
 * position. Appends obtain their place from ReserveWriteBuffer, which calls Resize when the tail
 * is too short or the storage is borrowed. Overwrites go through Set and leave both positions
 * alone.
 */
#include "transport/session/QvByteBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

QvByteBuffer::QvByteBuffer(size_t capacity)
    : storage_(capacity ? new char[capacity] : nullptr), capacity_(capacity) {}

QvByteBuffer::QvByteBuffer(const char* data, size_t length) {
  Assign(data, length);
}

QvByteBuffer::QvByteBuffer(const char* data, size_t length, ByteOrder order) : order_(order) {
  Assign(data, length);
}

QvByteBuffer::QvByteBuffer(const char* data, size_t length, bool borrow) {
  if (!borrow) {
    Assign(data, length);
    return;
  }
  // The cast only makes the pointer fit storage_. Appending replaces borrowed storage in Resize,
  // and Set and Clear do so in OwnStorage, before a byte is changed.
  storage_ = const_cast<char*>(data);
  capacity_ = end_ = length;
  borrowed_ = true;
}

QvByteBuffer::QvByteBuffer(const char* text) {
  Assign(text, text ? std::strlen(text) : 0);
}

QvByteBuffer::~QvByteBuffer() {
  if (!borrowed_) delete[] storage_;
}

void QvByteBuffer::Assign(const char* data, size_t length) {
  // Zero length allocates nothing, so storage_ stays null and the first write allocates.
  if (length == 0) return;
  storage_ = new char[length];
  capacity_ = length;
  if (data) {
    std::memcpy(storage_, data, length);
    end_ = length;
  }
}

uint64_t QvByteBuffer::Load(const char* from, size_t width) const {
  const auto* bytes = reinterpret_cast<const uint8_t*>(from);
  // Folding from the most significant byte down works for 3 bytes too and needs no alignment.
  // Bytes 02 01 in little-endian order: i = 0 takes 01, i = 1 takes 02, giving 0x0102.
  const bool bigEndian = order_ == ByteOrderNetwork || std::endian::native == std::endian::big;
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[bigEndian ? i : width - 1 - i];
  return value;
}

void QvByteBuffer::Store(char* to, uint64_t value, size_t width) const {
  auto* bytes = reinterpret_cast<uint8_t*>(to);
  const bool bigEndian = order_ == ByteOrderNetwork || std::endian::native == std::endian::big;
  for (size_t i = 0; i < width; ++i, value >>= 8) bytes[bigEndian ? width - 1 - i : i] = uint8_t(value);
}

template <typename T>
bool QvByteBuffer::Peek(T* value, size_t width, uint32_t offset) const {
  // The offset is compared first so that the subtraction cannot wrap. With 3 unread bytes, offset
  // 2 leaves 1, too few for a 2-byte value.
  if (!value || offset > Length() || Length() - offset < width) return false;
  *value = static_cast<T>(Load(Data() + offset, width));
  return true;
}

template <typename T>
bool QvByteBuffer::Read(T* value, size_t width) {
  if (!Peek(value, width, 0)) return false;
  start_ += width;
  return true;
}

bool QvByteBuffer::ReadUInt8(uint8_t* value) {
  return Read(value, 1);
}
bool QvByteBuffer::ReadUInt16(uint16_t* value) {
  return Read(value, 2);
}
bool QvByteBuffer::ReadUInt24(uint32_t* value) {
  return Read(value, 3);
}
bool QvByteBuffer::ReadUInt32(uint32_t* value) {
  return Read(value, 4);
}
bool QvByteBuffer::ReadUInt64(uint64_t* value) {
  return Read(value, 8);
}

bool QvByteBuffer::ReadBytes(char* target, size_t n) {
  if (Length() < n) return false;
  if (n) std::memcpy(target, Data(), n);
  start_ += n;
  return true;
}

bool QvByteBuffer::ReadString(std::string* target, size_t n) {
  if (!target || Length() < n) return false;
  target->append(Data(), n);
  start_ += n;
  return true;
}

bool QvByteBuffer::PeekUInt8(uint8_t* value, uint32_t offset) const {
  return Peek(value, 1, offset);
}
bool QvByteBuffer::PeekUInt16(uint16_t* value, uint32_t offset) const {
  return Peek(value, 2, offset);
}
bool QvByteBuffer::PeekUInt32(uint32_t* value, uint32_t offset) const {
  return Peek(value, 4, offset);
}

bool QvByteBuffer::Consume(size_t n) {
  if (Length() < n) return false;
  start_ += n;
  return true;
}

void QvByteBuffer::Write(uint64_t value, size_t width) {
  Store(ReserveWriteBuffer(width), value, width);
}

void QvByteBuffer::WriteUInt8(uint8_t value) {
  Write(value, 1);
}
void QvByteBuffer::WriteUInt16(uint16_t value) {
  Write(value, 2);
}
void QvByteBuffer::WriteUInt24(uint32_t value) {
  Write(value & 0xFFFFFF, 3);
}
void QvByteBuffer::WriteUInt32(uint32_t value) {
  Write(value, 4);
}
void QvByteBuffer::WriteUInt64(uint64_t value) {
  Write(value, 8);
}

void QvByteBuffer::WriteBytes(const char* data, size_t n) {
  // A zero count returns before reserving, so it neither allocates nor copies borrowed storage.
  // The source must lie outside this buffer, because reserving may move or free the storage.
  if (n) std::memcpy(ReserveWriteBuffer(n), data, n);
}

void QvByteBuffer::WriteString(const std::string& text) {
  WriteBytes(text.data(), text.size());
}

char* QvByteBuffer::ReserveWriteBuffer(size_t n) {
  // Resize moves the unread bytes to the front and changes end_, so the address is taken
  // afterwards. With capacity 10, start 6 and end 10, reserving 4 calls Resize(8) and returns
  // position 4.
  if (end_ + n > capacity_ || borrowed_) Resize(Length() + n);
  char* reserved = storage_ + end_;
  end_ += n;
  return reserved;
}

bool QvByteBuffer::Set(uint64_t value, size_t width, uint32_t position) {
  // Checked before OwnStorage, so a refused overwrite costs no copy.
  if (position > end_ || end_ - position < width) return false;
  OwnStorage();
  Store(storage_ + position, value, width);
  return true;
}

bool QvByteBuffer::SetUInt8(uint8_t value, uint32_t position) {
  return Set(value, 1, position);
}
bool QvByteBuffer::SetUInt16(uint16_t value, uint32_t position) {
  return Set(value, 2, position);
}
bool QvByteBuffer::SetUInt32(uint32_t value, uint32_t position) {
  return Set(value, 4, position);
}

void QvByteBuffer::Resize(size_t size) {
  const size_t keep = std::min(Length(), size);
  // Borrowed storage is never freed or moved: writing into a borrowed buffer
  // first takes a copy of its own.
  if (capacity_ < size || borrowed_) {
    // Capacity 10 asked for 11 becomes 15; from capacity 0 the requested size wins.
    const size_t capacity = std::max(capacity_ + capacity_ / 2, size);
    char* grown = new char[capacity];
    // Copied before the delete, as Data() still points into the old storage.
    if (keep) std::memcpy(grown, Data(), keep);
    if (!borrowed_) delete[] storage_;
    storage_ = grown;
    capacity_ = capacity;
    borrowed_ = false;
  } else if (keep) {
    // Source and target can overlap, hence memmove.
    std::memmove(storage_, Data(), keep);
  }
  start_ = 0;
  end_ = keep;
}

std::unique_ptr<QvByteBuffer> QvByteBuffer::Swap() {
  auto taken = std::make_unique<QvByteBuffer>(size_t{0});
  taken->storage_ = std::exchange(storage_, nullptr);
  taken->capacity_ = std::exchange(capacity_, 0);
  taken->start_ = std::exchange(start_, 0);
  taken->end_ = std::exchange(end_, 0);
  taken->order_ = order_;
  // The flag travels with the storage, so owned bytes are freed once, by the new holder, and
  // borrowed ones not at all.
  taken->borrowed_ = std::exchange(borrowed_, false);
  return taken;
}

void QvByteBuffer::OwnStorage() {
  if (!borrowed_) return;
  // The lender's bytes may be read-only and are read by the lender: the
  // buffer changes a copy of its own, positions kept.
  char* own = new char[capacity_];
  // Copies the already read bytes as well, so start_ and end_ stay valid unchanged.
  std::memcpy(own, storage_, capacity_);
  storage_ = own;
  borrowed_ = false;
}

void QvByteBuffer::Clear() {
  OwnStorage();
  // Without capacity storage_ may be null, so memset is skipped.
  if (capacity_) std::memset(storage_, 0, capacity_);
  start_ = end_ = 0;
}
