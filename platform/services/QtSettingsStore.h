// User defaults in the Qt settings file of the organisation "Quorvel"
// ($XDG_CONFIG_HOME/Quorvel/<application>.conf), synchronised after each write.
#pragma once

#include <memory>

#include "platform/services/SettingsStore.h"

class QSettings;

class QtSettingsStore final : public SettingsStore {
 public:
  // The settings of the application's own name, or of the file at path.
  QtSettingsStore();
  explicit QtSettingsStore(const std::string& path);
  ~QtSettingsStore() override;

  bool contains(const std::string& key) const override;
  std::optional<std::string> stringValue(const std::string& key) const override;
  void setString(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
  std::vector<std::string> keys() const override;

  // The file that holds the settings.
  std::string fileName() const;

 private:
  std::unique_ptr<QSettings> settings_;
};
