#include "app/desktop/QVHotKeys.h"

#include <QKeySequence>

#include <algorithm>
#include <iterator>

#include "base/QvTracerClient.h"
#include "platform/services/SettingsStore.h"

namespace {

// The combination as Qt writes it, so that "ctrl+alt+1" and "Ctrl+Alt+1"
// are the same.
std::string HotKeyText(const std::string& combination) {
  return QKeySequence::fromString(QString::fromStdString(combination), QKeySequence::PortableText)
      .toString(QKeySequence::PortableText)
      .toStdString();
}

// The chords that copy, paste, cut, undo, select all and save in every
// program of the desktop: one taken from all of them breaks them everywhere.
constexpr const char* kEditingChords[] = {"Ctrl+C", "Ctrl+V", "Ctrl+X", "Ctrl+Z", "Ctrl+A", "Ctrl+S"};

// The log's words for what the rule refuses.
const char* RefusalReason(QVHotKeys::Change refusal) {
  switch (refusal) {
    case QVHotKeys::Change::kNeedsModifier:
      return "it needs Ctrl, Alt or Super";
    case QVHotKeys::Change::kEditingKey:
      return "it is an editing key of every program";
    case QVHotKeys::Change::kApplicationKey:
      return "it is a key of the application's menus";
    default:
      return "refused";
  }
}

}  // namespace

QVHotKeys::QVHotKeys(QVHotKeyRegistry& registry, SettingsStore& settings,
                     std::map<std::string, Target> targets, const std::vector<std::string>& applicationKeys)
    : registry_(registry), settings_(settings), targets_(std::move(targets)) {
  for (const std::string& keys : applicationKeys) applicationKeys_.push_back(HotKeyText(keys));
}

std::string QVHotKeys::settingsKey(const std::string& keyPath) {
  const std::string prefix = "values.";
  return keyPath.rfind(prefix, 0) == 0 ? keyPath.substr(prefix.size()) : keyPath;
}

bool QVHotKeys::isAllowed(const std::string& combination) {
  const QKeySequence sequence =
      QKeySequence::fromString(QString::fromStdString(combination), QKeySequence::PortableText);
  if (sequence.count() != 1) return false;
  const QKeyCombination keys = sequence[0];
  const Qt::Key key = keys.key();
  if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return true;
  if (key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt ||
      key == Qt::Key_Meta || key == Qt::Key_Super_L || key == Qt::Key_Super_R) {
    return false;
  }
  return (keys.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0;
}

void QVHotKeys::setupShortcuts() {
  if (observing_) return;
  observing_ = true;
  for (const auto& [keyPath, target] : targets_) apply(keyPath);
}

QVHotKeys::Change QVHotKeys::refusal(const std::string& combination) const {
  if (!isAllowed(combination)) return Change::kNeedsModifier;
  const std::string text = HotKeyText(combination);
  if (std::find(std::begin(kEditingChords), std::end(kEditingChords), text) != std::end(kEditingChords))
    return Change::kEditingKey;
  if (std::find(applicationKeys_.begin(), applicationKeys_.end(), text) != applicationKeys_.end())
    return Change::kApplicationKey;
  return Change::kStored;
}

QVHotKeys::Stored QVHotKeys::stored(const std::string& keyPath) const {
  Stored stored{settings_.stringValue(settingsKey(keyPath)).value_or(std::string())};
  if (!stored.combination.empty()) stored.refusal = refusal(stored.combination);
  return stored;
}

QVHotKeys::Change QVHotKeys::change(const std::string& keyPath, const std::string& combination) {
  const auto target = targets_.find(keyPath);
  if (target == targets_.end()) return Change::kTaken;
  if (!combination.empty()) {
    if (const Change refused = refusal(combination); refused != Change::kStored) return refused;
    const std::string text = HotKeyText(combination);
    for (const auto& [other, unused] : targets_) {
      const std::string held = stored(other).combination;
      if (other != keyPath && !held.empty() && HotKeyText(held) == text) return Change::kInUse;
    }
    // Tried on the desktop before it is stored: the grab is the only way to
    // learn that another program holds the keys.
    if (!registry_.registerHotKey(keyPath, combination, target->second.action)) {
      // The refused one released the old grab: it is taken again.
      if (observing_) apply(keyPath);
      return Change::kTaken;
    }
    // Before hot keys are set up it is only stored, for then.
    if (!observing_) registry_.unregisterHotKey(keyPath);
    settings_.setString(settingsKey(keyPath), combination);
  } else {
    settings_.remove(settingsKey(keyPath));
  }
  if (observing_) apply(keyPath);
  return Change::kStored;
}

void QVHotKeys::apply(const std::string& keyPath) {
  QV_LOG_INFO("start %s", keyPath.c_str());
  registry_.unregisterHotKey(keyPath);
  const Stored combination = stored(keyPath);
  if (!combination.combination.empty()) {
    const Target& target = targets_.at(keyPath);
    if (combination.refusal != Change::kStored) {
      QV_LOG_INFO("hot key %s: stored combination \"%s\" ignored: %s", keyPath.c_str(),
                  combination.combination.c_str(), RefusalReason(combination.refusal));
    } else if (registry_.registerHotKey(keyPath, combination.combination, target.action) && target.mirrorOnMenu) {
      target.mirrorOnMenu(combination.combination);
    }
  }
  QV_LOG_INFO("End %s", keyPath.c_str());
}
