/*
 * Keeps the body in one string: writes append at its end while reads advance a separate position,
 * so neither disturbs the other.
 */
#include "transport/http/CQvMemoryStream.h"

#include <algorithm>
#include <cstring>

CQvMemoryStream::CQvMemoryStream(QvBodyActivity* activity, std::string data)
    : activity_(activity), data_(std::move(data)) {}

QvBodyStream::Result CQvMemoryStream::Read(void* buffer, size_t size, size_t* read, int* /*error*/) {
  if (activity_) activity_->UpdateTimeStamp();
  // With 10 bytes held and 8 read, asking for 4 gives 2, and the next read gives kEnd.
  size_t n = std::min(size, data_.size() - position_);
  *read = n;
  if (n == 0) return kEnd;
  std::memcpy(buffer, data_.data() + position_, n);
  position_ += n;
  return kSuccess;
}

QvBodyStream::Result CQvMemoryStream::Write(const void* data, size_t size, int* /*error*/) {
  if (activity_) activity_->UpdateTimeStamp();
  data_.append(static_cast<const char*>(data), size);
  return kSuccess;
}

bool CQvMemoryStream::Rewind() {
  position_ = 0;
  return true;
}
