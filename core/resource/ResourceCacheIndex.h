// The cache index of resource files: one ResourceItem per key (the file's name
// in the Resources folder), kept across runs in one "resources.pb" file. A
// change of the index is written at the next Save; a mere access-time update
// only once kAccessSaveInterval has passed since the last write (or when
// forced), so that cache hits do not rewrite the file each time.
//
// Every operation may be called from any thread. Items handed out are shared:
// read them freely, change them only through the index.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "boarddef.pb.h"

class ResourceCacheIndex {
 public:
  using ItemPtr = std::shared_ptr<ResourceItem>;
  static constexpr std::chrono::seconds kAccessSaveInterval{60};

  // Null when the key has no entry.
  ItemPtr Get(const std::string& key) const;
  // Stores the item under its hash, replacing an entry of that key; null does nothing.
  void Add(ItemPtr item);
  void Remove(const ItemPtr& item);
  // Sets the item's accessed time to now; null does nothing.
  void UpdateAccessedTime(const ItemPtr& item);
  size_t Size() const;

  // Forgets every entry and reads the file at path, which later saves write.
  // A missing file or one that does not parse leaves the index empty.
  void Load(const std::string& path);
  // Writes the file when it is due (see above), through a temporary file and
  // a rename, readable by the owner only. False when a write failed; the
  // changes stay marked for the next call.
  bool Save(bool force = false);
  std::string FilePath() const;
  // True while a change (an access-time update included) waits for a save
  // that will write it; an index with no file has nothing to write.
  bool HasUnsaved() const;
  // Called after each change, on the thread that made it, outside the index's
  // lock: an owner arms its save with it. Set before the index is shared.
  void SetChangeHandler(std::function<void()> changed);

 private:
  void Changed() const;

  mutable std::mutex m_mutex;
  std::map<std::string, ItemPtr> m_items;  // in key order, as the file keeps them
  std::string m_path;
  bool m_bChanged = false;
  bool m_bAccessChanged = false;
  std::function<void()> m_changed;
  std::chrono::steady_clock::time_point m_lastSave = std::chrono::steady_clock::now();
  std::mutex m_saving;  // one save at a time: saves share the temporary file
};
