// The change file of a cached object ("<key>.latest.pb"): pushed changes
// appended as records, each the serialisation of a CacheObject whose only
// field is one `object_changes` entry, so that the whole file also parses as
// one CacheObject listing every change in order.
//
// A record is the bytes A2 CB 02, the varint length of the CacheObjectChange
// and the CacheObjectChange. The file is read record by record: a record cut
// short by a crash (or anything after it) is left out, and the file is cut back
// to its last whole record before the next append, so that one torn append
// never makes the changes before it unreadable.
//
// Remembers, per path, the length it last found or made whole; call Forget
// when a file is removed or replaced behind its back. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "boarddef.pb.h"

class PBChangeFile {
 public:
  // Adds every whole record's change to `changes->object_changes`. False when
  // the file is missing or cannot be read.
  bool Read(const std::string& path, CacheObject* changes);
  // Appends one record holding a copy of change (creating the file 0600). On
  // failure the file keeps its whole records only.
  bool Append(const std::string& path, const CacheObject& change);
  void Forget(const std::string& path) { m_WholeLength.erase(path); }
  void ForgetAll() { m_WholeLength.clear(); }

  // The length of the prefix of data made of whole records; their changes are
  // added to changes when it is not null.
  static size_t ParseRecords(std::string_view data, CacheObject* changes);

 private:
  std::unordered_map<std::string, uint64_t> m_WholeLength;
};
