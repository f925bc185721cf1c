// One entry of a folder listing that the agent manager pushes into the core
// for a listing request of another device (QVEntry::addEntries).
#pragma once

#include <cstdint>
#include <string>

struct QVEntryForAdd {
  int64_t type = 0;  // QVEntry::kEntryType*; 0 none
  std::string name;  // display name
  std::string parentPath;  // the requested path the entry lies in, as the server wrote it
  uint64_t count = 0;  // visible children of a folder
  uint64_t length = 0;  // size of a file in bytes
  uint64_t modifiedTime = 0;  // seconds since 1970-01-01 UTC
  bool isPreviewable = false;
};
