// Video command (type 7): the type, then the application's command bytes to
// the end of the unit (the carrier bounds it). Relayed, never interpreted.
#pragma once

#include <cstddef>

#include "transport/session/QvByteBuffer.h"

class CQvVideoCommandPdu {
 public:
  static void StreamTo(QvByteBuffer& buffer, const char* bytes, size_t length);
};
