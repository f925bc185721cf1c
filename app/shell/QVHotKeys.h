// The global hot keys that start a screen clip, a recording, an upload or a
// meeting from anywhere: one per preference key path, registered from the
// stored key combination, mirrored onto its menu item. Main thread. The
// registry, settings and targets must outlive this.
#pragma once

#include <functional>
#include <map>
#include <string>

class SettingsStore;

// The desktop's global hot keys (key grabs on the X server).
class QVHotKeyRegistry {
 public:
  virtual ~QVHotKeyRegistry() = default;
  // False when the combination cannot be grabbed.
  virtual bool registerHotKey(const std::string& identifier, const std::string& combination,
                              std::function<void()> action) = 0;
  virtual void unregisterHotKey(const std::string& identifier) = 0;
};

class QVHotKeys {
 public:
  // The key paths, each named after the preference that stores it.
  static constexpr char kClipScreen[] = "values.clipScreen";
  static constexpr char kMeet[] = "values.meet";
  static constexpr char kRecordScreen[] = "values.recordScreen";
  static constexpr char kUploadFile[] = "values.uploadFile";

  struct Target {
    std::function<void()> action;
    // Shows the combination on the menu item that mirrors the hot key.
    std::function<void(const std::string& combination)> mirrorOnMenu;
  };

  QVHotKeys(QVHotKeyRegistry& registry, const SettingsStore& settings, std::map<std::string, Target> targets)
      : registry_(registry), settings_(settings), targets_(std::move(targets)) {}

  // Registers every stored combination and from then on follows changes.
  // Each online state calls it; later calls change nothing, so one change
  // of a preference re-registers its hot key once.
  void setupShortcuts();
  // A preference changed (the preferences window tells): the hot key of the
  // key path is unregistered and, when a combination is stored, registered
  // again. Ignored before setupShortcuts.
  void valueChanged(const std::string& keyPath);

  // The settings key of a key path ("values.meet" -> "meet").
  static std::string settingsKey(const std::string& keyPath);

 private:
  void apply(const std::string& keyPath);

  QVHotKeyRegistry& registry_;
  const SettingsStore& settings_;
  std::map<std::string, Target> targets_;
  bool observing_ = false;
};
