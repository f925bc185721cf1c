// A map from handles to their listeners that holds neither: an entry whose
// handle or listener has gone reads as absent. Entries keep the order they were
// first made in. Main thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

template <typename Key, typename Listener>
class QVDelegateMap {
 public:
  // Stores listener under key, replacing the key's earlier one; a null
  // listener removes the key.
  void setListener(const std::shared_ptr<Key>& key, const std::shared_ptr<Listener>& listener) {
    dropExpired();
    const size_t index = find(key);
    if (index == entries_.size()) {
      if (listener) entries_.push_back(Entry{key, listener});
    } else if (listener) {
      entries_[index].listener = listener;
    } else {
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
  void remove(const std::shared_ptr<Key>& key) { setListener(key, nullptr); }
  // Forgets the entries whose key has gone.
  void dropExpired() {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.key.expired(); }),
                   entries_.end());
  }
  // The entries held, those of gone keys not yet dropped included.
  size_t size() const { return entries_.size(); }

  // The listener of key while both live; null otherwise.
  std::shared_ptr<Listener> listener(const std::shared_ptr<Key>& key) const {
    const size_t index = find(key);
    return index == entries_.size() ? nullptr : entries_[index].listener.lock();
  }
  // The keys now in the map, in order, held weakly: a fan-out over them skips
  // a key that goes, or leaves the map, while earlier ones are told.
  std::vector<std::weak_ptr<Key>> keys() const {
    std::vector<std::weak_ptr<Key>> keys;
    for (const Entry& entry : entries_) {
      if (!entry.key.expired()) keys.push_back(entry.key);
    }
    return keys;
  }

 private:
  struct Entry {
    std::weak_ptr<Key> key;
    std::weak_ptr<Listener> listener;
  };

  // The index of the live entry of that very key object (not of an earlier
  // object at the same address); entries_.size() when there is none.
  size_t find(const std::shared_ptr<Key>& key) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
      const Entry& entry = entries_[i];
      if (!entry.key.expired() && !entry.key.owner_before(key) && !key.owner_before(entry.key)) return i;
    }
    return entries_.size();
  }

  std::vector<Entry> entries_;
};
