// The core's cache files written without their disk syncs while an object of
// this class lives (PBMessageFile: the temporary file and its folder are not
// synced; the rename that puts the file in place stays). For tests and fuzz
// replays, which check what is written and read back, not what survives a
// power cut: on a busy disk they would spend most of their time waiting for
// syncs. Objects nest as scopes do; the product makes none, so it always syncs.
// Header-only.
#pragma once

#include "core/cache/PBMessageFile.h"

namespace qvtest {

class UnsyncedCacheWrites {
 public:
  UnsyncedCacheWrites() : previous_(PBMessageFile::syncs_.exchange(false)) {}
  ~UnsyncedCacheWrites() { PBMessageFile::syncs_ = previous_; }
  UnsyncedCacheWrites(const UnsyncedCacheWrites&) = delete;
  UnsyncedCacheWrites& operator=(const UnsyncedCacheWrites&) = delete;

 private:
  const bool previous_;
};

}  // namespace qvtest
