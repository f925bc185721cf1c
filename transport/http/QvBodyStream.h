// A request or response body of the HTTP client: bytes read from or written to
// memory or a file. Used on one thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Told of every body read or write of the exchange, so that the request's idle
// time and progress can be judged. Must outlive the streams that report to it.
class QvBodyActivity {
 public:
  virtual void UpdateTimeStamp() = 0;
  virtual void OnProgress(uint64_t total, uint64_t done) = 0;

 protected:
  ~QvBodyActivity() = default;
};

class QvBodyStream {
 public:
  enum Result { kSuccess, kEnd, kError };

  virtual ~QvBodyStream() = default;
  // Reads up to size bytes; kEnd once nothing is left. On kError, *error holds errno.
  virtual Result Read(void* buffer, size_t size, size_t* read, int* error) = 0;
  // Writes all size bytes or fails with errno in *error.
  virtual Result Write(const void* data, size_t size, int* error) = 0;
  // Back to the first byte, so that a request can be sent again.
  virtual bool Rewind() = 0;
  // Bytes a reader will get, when known.
  virtual std::optional<uint64_t> Size() const = 0;
  // The answer announced this many bytes.
  virtual void ReserveSize(uint64_t size) { (void)size; }
};
