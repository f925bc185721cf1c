// The application's user defaults: typed values under text keys in one store.
// Every write reaches the backing file before it returns, and every change is
// reported to the change handler (the hot-key settings follow it).
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class SettingsStore {
 public:
  using ChangeHandler = std::function<void(const std::string& key)>;

  virtual ~SettingsStore() = default;

  virtual bool contains(const std::string& key) const = 0;
  // Absent when the key is missing.
  virtual std::optional<std::string> stringValue(const std::string& key) const = 0;
  virtual void setString(const std::string& key, const std::string& value) = 0;
  virtual void remove(const std::string& key) = 0;
  virtual std::vector<std::string> keys() const = 0;

  // Numbers and flags are kept as their text, so a value written as one kind
  // reads back as another ("1" is true and 1).
  int64_t integerValue(const std::string& key) const;  // 0 when missing or no number
  bool boolValue(const std::string& key) const;        // false when missing
  void setInteger(const std::string& key, int64_t value) { setString(key, std::to_string(value)); }
  void setBool(const std::string& key, bool value) { setString(key, value ? "true" : "false"); }

  void setChangeHandler(ChangeHandler handler) { changed_ = std::move(handler); }

 protected:
  void notifyChanged(const std::string& key) const {
    if (changed_) changed_(key);
  }

 private:
  ChangeHandler changed_;
};
