// The face of a byte buffer that the transport interface hands across the
// library border: callers only ask how many bytes are left to read.
#pragma once

#include <cstddef>

class IQvByteBuffer {
 public:
  // The number of bytes not yet read.
  virtual size_t Length() const = 0;

 protected:
  // Buffers are owned and deleted by their concrete type, never through this face.
  ~IQvByteBuffer() = default;
};
