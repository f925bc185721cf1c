// The global hot keys: one per key path however often the online state
// repeats, re-registered on a change, mirrored on the menu; a combination
// without Ctrl, Alt or Super (but a function key), one another program holds
// or another hot key has is refused, and a stored one that breaks the rule
// (the application's keys and the editing keys among them) is not grabbed.
#include <gtest/gtest.h>

#include "app/desktop/QVHotKeys.h"
#include "platform/services/MemorySettingsStore.h"

namespace {

// Records registrations; every combination can be grabbed but the one
// another program holds.
class RecordingRegistry final : public QVHotKeyRegistry {
 public:
  static constexpr char kHeldElsewhere[] = "Ctrl+Alt+H";
  std::vector<std::string> calls;
  std::map<std::string, std::function<void()>> registered;
  bool registerHotKey(const std::string& identifier, const std::string& combination,
                      std::function<void()> action) override {
    calls.push_back("register " + identifier + " " + combination);
    if (combination == kHeldElsewhere) return false;
    registered[identifier] = std::move(action);
    return true;
  }
  void unregisterHotKey(const std::string& identifier) override {
    calls.push_back("unregister " + identifier);
    registered.erase(identifier);
  }
};

class QVHotKeysTest : public ::testing::Test {
 protected:
  QVHotKeys::Target Target(const std::string& name) {
    return {[this, name] { started_.push_back(name); },
            [this, name](const std::string& keys) { menu_[name] = keys; }};
  }
  RecordingRegistry registry_;
  MemorySettingsStore settings_;
  std::vector<std::string> started_;
  std::map<std::string, std::string> menu_;
  QVHotKeys hotKeys_{registry_,
                     settings_,
                     {{QVHotKeys::kClipScreen, Target("clip")},
                      {QVHotKeys::kMeet, Target("meet")},
                      {QVHotKeys::kRecordScreen, Target("record")},
                      {QVHotKeys::kUploadFile, Target("upload")}}};
};

TEST_F(QVHotKeysTest, OneHotKeyPerKeyPathOverRepeatedOnlineStates) {
  // Before the first online state a change is tried and stored, not kept grabbed.
  EXPECT_EQ(hotKeys_.change(QVHotKeys::kUploadFile, "Ctrl+Shift+U"), QVHotKeys::Change::kStored);
  EXPECT_TRUE(registry_.registered.empty());
  EXPECT_EQ(settings_.stringValue("uploadFile"), "Ctrl+Shift+U");
  registry_.calls.clear();
  hotKeys_.setupShortcuts();
  EXPECT_EQ(registry_.calls,
            (std::vector<std::string>{"unregister values.clipScreen", "unregister values.meet",
                                      "unregister values.recordScreen", "unregister values.uploadFile",
                                      "register values.uploadFile Ctrl+Shift+U"}));
  EXPECT_EQ(menu_["upload"], "Ctrl+Shift+U");
  // Three more online states observe nothing new; then one change is
  // registered in place of the old one.
  registry_.calls.clear();
  hotKeys_.setupShortcuts();
  hotKeys_.setupShortcuts();
  hotKeys_.setupShortcuts();
  EXPECT_TRUE(registry_.calls.empty());
  EXPECT_EQ(hotKeys_.change(QVHotKeys::kUploadFile, "Ctrl+Alt+U"), QVHotKeys::Change::kStored);
  EXPECT_EQ(registry_.registered.size(), 1u);
  EXPECT_EQ(registry_.calls.back(), "register values.uploadFile Ctrl+Alt+U");
  EXPECT_EQ(menu_["upload"], "Ctrl+Alt+U");
  registry_.registered.at(QVHotKeys::kUploadFile)();
  EXPECT_EQ(started_, std::vector<std::string>{"upload"});
}

TEST_F(QVHotKeysTest, ClearedAndRefusedCombinations) {
  settings_.setString("meet", "Ctrl+M");
  settings_.setString("clipScreen", "Ctrl+Alt+C");
  hotKeys_.setupShortcuts();
  // Refused: the stored one stays, grabbed as before, and the menu keeps it.
  const struct {
    const char* combination;
    QVHotKeys::Change change;
  } refused[] = {
      {RecordingRegistry::kHeldElsewhere, QVHotKeys::Change::kTaken},
      {"ctrl+alt+c", QVHotKeys::Change::kInUse},  // the clip's, written otherwise
      {"Esc", QVHotKeys::Change::kNeedsModifier},
      {"Shift+M", QVHotKeys::Change::kNeedsModifier},
      {"M", QVHotKeys::Change::kNeedsModifier},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(hotKeys_.change(QVHotKeys::kMeet, c.combination), c.change) << c.combination;
    EXPECT_EQ(settings_.stringValue("meet"), "Ctrl+M") << c.combination;
    EXPECT_EQ(registry_.calls.back(), "register values.meet Ctrl+M") << c.combination;
    EXPECT_EQ(registry_.registered.count(QVHotKeys::kMeet), 1u) << c.combination;
    EXPECT_EQ(menu_["meet"], "Ctrl+M");
  }
  EXPECT_EQ(hotKeys_.change("values.other", "Ctrl+O"), QVHotKeys::Change::kTaken);  // not a hot key
  // Cleared: the hot key goes, the menu keeps its old keys.
  registry_.calls.clear();
  EXPECT_EQ(hotKeys_.change(QVHotKeys::kMeet, ""), QVHotKeys::Change::kStored);
  EXPECT_EQ(registry_.calls, std::vector<std::string>{"unregister values.meet"});
  EXPECT_FALSE(settings_.contains("meet"));
  EXPECT_EQ(menu_["meet"], "Ctrl+M");
  EXPECT_EQ(QVHotKeys::settingsKey(QVHotKeys::kRecordScreen), "recordScreen");
}

TEST_F(QVHotKeysTest, AStoredCombinationTheRuleRefusesIsNotGrabbedUntilAnotherIsRecorded) {
  // As an older version let the user store them: each would take its keys
  // from every window of the desktop.
  const struct {
    const char* keyPath;
    const char* stored;
    QVHotKeys::Change refusal;
  } cases[] = {
      {QVHotKeys::kRecordScreen, "Esc", QVHotKeys::Change::kNeedsModifier},
      {QVHotKeys::kClipScreen, "Ctrl+C", QVHotKeys::Change::kEditingKey},
      {QVHotKeys::kUploadFile, "Ctrl+W", QVHotKeys::Change::kApplicationKey},
      {QVHotKeys::kMeet, "F9", QVHotKeys::Change::kStored},
  };
  QVHotKeys hotKeys(registry_, settings_,
                    {{QVHotKeys::kClipScreen, Target("clip")},
                     {QVHotKeys::kMeet, Target("meet")},
                     {QVHotKeys::kRecordScreen, Target("record")},
                     {QVHotKeys::kUploadFile, Target("upload")}},
                    {"Ctrl+Q", "Ctrl+W"});
  for (const auto& c : cases) settings_.setString(QVHotKeys::settingsKey(c.keyPath), c.stored);
  hotKeys.setupShortcuts();
  for (const auto& c : cases) {
    EXPECT_EQ(registry_.registered.count(c.keyPath), c.refusal == QVHotKeys::Change::kStored ? 1u : 0u)
        << c.stored;
    const QVHotKeys::Stored stored = hotKeys.stored(c.keyPath);
    EXPECT_EQ(stored.combination, c.stored);  // left as stored
    EXPECT_EQ(stored.refusal, c.refusal) << c.stored;
  }
  EXPECT_EQ(menu_, (std::map<std::string, std::string>{{"meet", "F9"}}));
  // Recorded in its place: stored and grabbed.
  EXPECT_EQ(hotKeys.change(QVHotKeys::kClipScreen, "Ctrl+Alt+C"), QVHotKeys::Change::kStored);
  EXPECT_EQ(registry_.registered.count(QVHotKeys::kClipScreen), 1u);
  EXPECT_EQ(hotKeys.stored(QVHotKeys::kClipScreen).combination, "Ctrl+Alt+C");
  EXPECT_EQ(hotKeys.stored(QVHotKeys::kClipScreen).refusal, QVHotKeys::Change::kStored);
}

TEST(QVHotKeysRule, CtrlAltOrSuperUnlessAFunctionKey) {
  const struct {
    const char* combination;
    bool allowed;
  } cases[] = {
      {"Ctrl+Alt+1", true}, {"Alt+Space", true},   {"Meta+A", true},      {"Ctrl+Esc", true},
      {"F5", true},         {"Shift+F12", true},   {"F35", true},         {"Esc", false},
      {"A", false},         {"Shift+A", false},    {"Space", false},      {"Del", false},
      {"Ctrl+A, B", false}, {"", false},          {"Ctrl+Frob", false},
  };
  for (const auto& c : cases) EXPECT_EQ(QVHotKeys::isAllowed(c.combination), c.allowed) << c.combination;
}

}  // namespace
