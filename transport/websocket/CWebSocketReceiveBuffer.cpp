#include "transport/websocket/CWebSocketReceiveBuffer.h"

#include <algorithm>
#include <cstring>

namespace {
// Room for a few reads: the unparsed rest of a frame then moves only every few reads.
constexpr size_t kInitialCapacity = 256 * 1024;
}  // namespace

char* CWebSocketReceiveBuffer::Space(size_t length) {
  if (capacity_ - end_ >= length) return storage_.get() + end_;
  const size_t size = Size();
  if (capacity_ - size < length) {
    // Grown geometrically: a frame larger than the storage is copied a few times only.
    const size_t capacity = std::max({capacity_ * 2, size + length, kInitialCapacity});
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (size) std::memcpy(grown.get(), Data(), size);
    storage_ = std::move(grown);
    capacity_ = capacity;
  } else if (size) {
    std::memmove(storage_.get(), Data(), size);
  }
  begin_ = 0;
  end_ = size;
  return storage_.get() + end_;
}

void CWebSocketReceiveBuffer::Consume(size_t length) {
  begin_ += std::min(length, Size());
  if (begin_ == end_) begin_ = end_ = 0;
}

void CWebSocketReceiveBuffer::Clear() {
  begin_ = end_ = 0;
  if (capacity_ > kInitialCapacity) {
    storage_.reset();
    capacity_ = 0;
  }
}
