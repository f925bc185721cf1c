// The received bytes of one web socket connection, parsed where they lie: the
// socket reads into the free space at the end, the frame reader consumes from
// the front, and the bytes still unparsed move to the front only when the end
// has no room left for a read. Storage grows geometrically for frames larger
// than it; pointers into it stay valid until the next Space or Clear.
//
// Used on one thread only.
#pragma once

#include <cstddef>
#include <memory>

class CWebSocketReceiveBuffer {
 public:
  CWebSocketReceiveBuffer() = default;
  CWebSocketReceiveBuffer(const CWebSocketReceiveBuffer&) = delete;
  CWebSocketReceiveBuffer& operator=(const CWebSocketReceiveBuffer&) = delete;

  // At least length free bytes at the end, for a read; Commit tells how many
  // were filled. May move the unparsed bytes, so take Data() again after it.
  char* Space(size_t length);
  void Commit(size_t length) { end_ += length; }
  // The unparsed bytes.
  char* Data() { return storage_.get() + begin_; }
  size_t Size() const { return end_ - begin_; }
  // Drops length bytes from the front.
  void Consume(size_t length);
  // Drops every byte; keeps the storage unless it grew beyond its first size.
  void Clear();

 private:
  std::unique_ptr<char[]> storage_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
};
