/*
 * Keeps each target's grab in step with its stored combination: setupShortcuts applies all of them
 * once, after which valueChanged reapplies a single known key path, both through apply.
 */
#include "QVHotKeys.h"

#include "QvTracerClient.h"
#include "SettingsStore.h"

std::string QVHotKeys::settingsKey(const std::string& keyPath) {
  const std::string prefix = "values.";
  return keyPath.rfind(prefix, 0) == 0 ? keyPath.substr(prefix.size()) : keyPath;
}

void QVHotKeys::setupShortcuts() {
  if (observing_) return;
  observing_ = true;
  for (const auto& [keyPath, target] : targets_) apply(keyPath);
}

void QVHotKeys::valueChanged(const std::string& keyPath) {
  if (observing_ && targets_.count(keyPath)) apply(keyPath);
}

void QVHotKeys::apply(const std::string& keyPath) {
  QV_LOG_INFO("start %s", keyPath.c_str());
  // The old grab goes first, so a combination that was cleared, or cannot be grabbed, leaves no
  // hot key under this key path.
  registry_.unregisterHotKey(keyPath);
  const std::optional<std::string> combination = settings_.stringValue(settingsKey(keyPath));
  if (combination && !combination->empty()) {
    const Target& target = targets_.at(keyPath);
    if (registry_.registerHotKey(keyPath, *combination, target.action) && target.mirrorOnMenu) {
      target.mirrorOnMenu(*combination);
    }
  }
  QV_LOG_INFO("End %s", keyPath.c_str());
}
