// The global hot keys that start a screen clip, a recording, an upload or a
// meeting from anywhere: one per preference key path, registered from the
// stored key combination, mirrored onto its menu item. A hot key is taken
// from every window of the desktop, so it must hold Ctrl, Alt or Super unless
// its key is a function key, and it may be neither a key of the
// application's own menus nor one of the editing keys every program has. One
// rule serves what the user records and what is stored: a stored combination
// that breaks it (one an older version let the user record, such as "Esc" or
// "Ctrl+W") is left unregistered until the user records another.
// Main thread. The registry, settings and targets must outlive this.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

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

  // What became of a combination the user recorded.
  enum class Change {
    kStored,          // stored (an empty one removed); registered once hot keys are set up
    kNeedsModifier,   // neither Ctrl, Alt nor Super held, and not a function key
    kTaken,           // another program holds it, or the keyboard has no such key
    kInUse,           // another of these hot keys has it
    kEditingKey,      // Ctrl with C, V, X, Z, A or S: every program's editing keys
    kApplicationKey,  // one of the application's own keys
  };

  // applicationKeys: the combinations (Qt's portable text) the application's
  // own menus answer to, never taken from every window as hot keys.
  QVHotKeys(QVHotKeyRegistry& registry, SettingsStore& settings, std::map<std::string, Target> targets,
            const std::vector<std::string>& applicationKeys = {});

  // Registers every stored combination and from then on follows changes.
  // Each online state calls it; later calls change nothing, so one change
  // of a preference re-registers its hot key once.
  void setupShortcuts();
  // The user recorded a combination for the key path (empty: cleared). One
  // that breaks the rule or cannot be grabbed now is refused and the stored
  // one stays, grabbed as before; one that can is stored and, once hot keys
  // are set up, registered in place of the old one.
  Change change(const std::string& keyPath, const std::string& combination);

  // What is stored under a key path and whether the rule lets it be
  // grabbed: kStored, or why it is left unregistered.
  struct Stored {
    std::string combination;  // empty: none
    Change refusal = Change::kStored;
  };
  Stored stored(const std::string& keyPath) const;

  // The settings key of a key path ("values.meet" -> "meet").
  static std::string settingsKey(const std::string& keyPath);
  // One chord (Qt's portable text) holding Ctrl, Alt or Super, or of a
  // function key.
  static bool isAllowed(const std::string& combination);

 private:
  // Why the rule refuses the combination, whatever the desktop holds;
  // kStored when it does not.
  Change refusal(const std::string& combination) const;
  void apply(const std::string& keyPath);

  QVHotKeyRegistry& registry_;
  SettingsStore& settings_;
  std::map<std::string, Target> targets_;
  std::vector<std::string> applicationKeys_;
  bool observing_ = false;
};
