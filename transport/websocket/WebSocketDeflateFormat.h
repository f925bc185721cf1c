// What both ends of a compressed message share (permessage-deflate): the tail
// a sync flush ends with, which the sender strips from every message and the
// receiver appends again before inflating, and the size of the pieces the
// zlib streams are fed and drained in.
#pragma once

#include <cstddef>

constexpr size_t kChunkSize = 16384;
constexpr char kSyncFlushTail[4] = {0x00, 0x00, static_cast<char>(0xFF), static_cast<char>(0xFF)};
