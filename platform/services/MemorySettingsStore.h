// Settings held in memory: the fake for tests.
#pragma once

#include <map>

#include "platform/services/SettingsStore.h"

// Both setString and remove change the map before they notify, so a listener that reads the key
// sees the new state. They notify even when the value is the same or the key was absent.
class MemorySettingsStore final : public SettingsStore {
 public:
  bool contains(const std::string& key) const override { return values_.count(key) != 0; }
  std::optional<std::string> stringValue(const std::string& key) const override {
    const auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }
  void setString(const std::string& key, const std::string& value) override {
    values_[key] = value;
    notifyChanged(key);
  }
  void remove(const std::string& key) override {
    values_.erase(key);
    notifyChanged(key);
  }
  // Sorted by key, as the map orders them, not in the order set.
  std::vector<std::string> keys() const override {
    std::vector<std::string> keys;
    for (const auto& entry : values_) keys.push_back(entry.first);
    return keys;
  }

 private:
  std::map<std::string, std::string> values_;
};
