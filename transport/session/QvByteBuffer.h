// A growable byte array with a read position and a write end, in which the
// transport builds and parses its binary messages. Integers are read and written
// in the buffer's byte order. A buffer may also borrow bytes it does not own, to
// parse received data in place.
//
// Not thread-safe: one thread uses a buffer at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "transport/api/IQvByteBuffer.h"

class QvByteBuffer final : public IQvByteBuffer {
 public:
  enum ByteOrder : int32_t {
    ByteOrderNetwork = 0,  // most significant byte first
    ByteOrderHost = 1,     // the host's own order
  };

  // Empty, with owned room for "capacity" bytes.
  explicit QvByteBuffer(size_t capacity);
  // A copy of "length" bytes at "data", all unread; a null "data" gives an empty
  // buffer with that much room.
  QvByteBuffer(const char* data, size_t length);
  QvByteBuffer(const char* data, size_t length, ByteOrder order);
  // With "borrow" set, reads "data" in place: "data" must outlive the buffer and
  // the buffer is only read. Without it, a copy as above.
  QvByteBuffer(const char* data, size_t length, bool borrow);
  // A copy of the text up to its terminating zero.
  explicit QvByteBuffer(const char* text);
  ~QvByteBuffer();
  QvByteBuffer(const QvByteBuffer&) = delete;
  QvByteBuffer& operator=(const QvByteBuffer&) = delete;

  size_t Length() const override { return end_ - start_; }
  // The unread bytes, for handing them on without copying.
  const char* Data() const { return storage_ + start_; }
  ByteOrder Order() const { return order_; }
  // Where the unread bytes start, counted from the start of the storage (the
  // positions SetUInt* take).
  size_t ReadPosition() const { return start_; }

  // Reads fail when fewer bytes are unread than asked for (or the output is
  // null); a failed read consumes nothing and writes nothing.
  bool ReadUInt8(uint8_t* value);
  bool ReadUInt16(uint16_t* value);
  bool ReadUInt24(uint32_t* value);  // the 3 bytes as the low 24 bits
  bool ReadUInt32(uint32_t* value);
  bool ReadUInt64(uint64_t* value);
  bool ReadBytes(char* target, size_t n);
  bool ReadString(std::string* target, size_t n);  // appends to *target

  // The value starting "offset" bytes after the read position, not consumed.
  bool PeekUInt8(uint8_t* value, uint32_t offset) const;
  bool PeekUInt16(uint16_t* value, uint32_t offset) const;
  bool PeekUInt32(uint32_t* value, uint32_t offset) const;

  bool Consume(size_t n);

  // Writes append at the write end, growing the storage as needed.
  void WriteUInt8(uint8_t value);
  void WriteUInt16(uint16_t value);
  void WriteUInt24(uint32_t value);  // the low 24 bits
  void WriteUInt32(uint32_t value);
  void WriteUInt64(uint64_t value);
  void WriteBytes(const char* data, size_t n);
  void WriteString(const std::string& text);  // no length, no terminator
  // Makes room for "n" more bytes, counts them as written and returns where
  // they start; valid until the next write.
  char* ReserveWriteBuffer(size_t n);

  // Overwrite in place at "position" counted from the start of the storage (not
  // from the read position); fail when the value would pass the write end. A
  // borrowed buffer is changed in a copy of its own, as Clear does.
  bool SetUInt8(uint8_t value, uint32_t position);
  bool SetUInt16(uint16_t value, uint32_t position);
  bool SetUInt32(uint32_t value, uint32_t position);

  // Keeps the first min(Length(), size) unread bytes at the start of storage of
  // at least "size" bytes; growth takes at least 1.5 times the old capacity.
  void Resize(size_t size);
  // Zeroes the storage and empties the buffer.
  void Clear();
  // A new buffer that takes over this one's storage (borrowed or owned), its
  // positions and its byte order; this one is left empty, without storage.
  std::unique_ptr<QvByteBuffer> Swap();

 private:
  void Assign(const char* data, size_t length);
  // Replaces borrowed storage by an owned copy before the buffer changes it.
  void OwnStorage();
  template <typename T>
  bool Read(T* value, size_t width);
  template <typename T>
  bool Peek(T* value, size_t width, uint32_t offset) const;
  void Write(uint64_t value, size_t width);
  bool Set(uint64_t value, size_t width, uint32_t position);
  uint64_t Load(const char* from, size_t width) const;
  void Store(char* to, uint64_t value, size_t width) const;

  char* storage_ = nullptr;
  size_t capacity_ = 0;
  size_t start_ = 0;  // read position
  size_t end_ = 0;    // write end
  ByteOrder order_ = ByteOrderNetwork;
  bool borrowed_ = false;
};
