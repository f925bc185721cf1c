// test-label: peer
// The preferences window under a real window manager (openbox on a private
// Xvfb, Qt on its xcb platform), which frames it: the frame stays where it is
// while every tab is chosen in turn and back, though each tab gives the window
// another height. And the hot keys on that server with Ctrl+C and Ctrl+W
// stored (what an older version let the user store): neither is grabbed, so
// another program's window with the keyboard gets both, while a stored chord
// the rule allows is grabbed; Preferences shows the two fields empty with the
// reasons.
#include <xcb/xcb.h>

#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <optional>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include "app/desktop/QVHotKeys.h"
#include "app/desktop/QVXcbHotKeyRegistry.h"
#include "app/settings/QVPreferencesWindowController.h"
#include "app/settings/QVShortcutRecorder.h"
#include "platform/services/MemorySettingsStore.h"
#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"
#include "testing/fakes/UnlinkedPreferencesAgent.h"

namespace {

constexpr int kWaitMs = 10000;

qvtest::XvfbApplication& Desktop() {
  return qvtest::XvfbApplication::WithWindowManager("1024x768x24");
}

// Preferences on the agent, the shortcuts as the hot keys take them, shown
// where asked: a move after the window is shown races the window manager's
// own placement, whose late word Qt would then take as the window's place.
std::unique_ptr<QVPreferencesWindowController> OpenPreferences(QVPreferencesAgent& agent,
                                                               const QVHotKeys* hotKeys = nullptr,
                                                               std::optional<QPoint> at = std::nullopt) {
  QVPreferencesWindowController::Parts parts;
  parts.agent = &agent;
  parts.currentUser = [] { return QVPreferencesWindowController::User{"Ada Lovelace", "ada@example.test", "ada"}; };
  if (hotKeys) parts.storedShortcut = [hotKeys](const std::string& keyPath) { return hotKeys->stored(keyPath); };
  auto window = std::make_unique<QVPreferencesWindowController>(std::move(parts));
  if (at) window->move(*at);
  window->show();
  return window;
}

// Where the window's client area shows and how tall it is, as the X server
// has it once the window manager has framed the window.
std::optional<xcb_rectangle_t> Shown(QWidget& window) {
  for (const auto& shown : Desktop().desktop().ViewableWindows()) {
    if (shown.window == window.winId()) return shown.frame;
  }
  return std::nullopt;
}

TEST(PreferencesFramed, TheFrameStaysWhereItIsOnEveryTabSwitch) {
  ASSERT_TRUE(Desktop().ready()) << "no X server or window manager";
  qvtest::UnlinkedPreferencesAgent agent;
  // High enough that the tallest tab fits below: the window manager moves
  // a window that would reach past the screen's edge.
  const auto window = OpenPreferences(agent, nullptr, QPoint(120, 40));
  ASSERT_TRUE(qvtest::QtWaitForExposed(window.get()));
  ASSERT_TRUE(qvtest::QtWaitFor(
      [&] { return window->frameGeometry().size() != window->geometry().size() && Shown(*window); }, kWaitMs))
      << "not framed";
  const QPoint frame = window->frameGeometry().topLeft();
  const xcb_rectangle_t first = *Shown(*window);
  using Rules = QVPreferencesRules;
  // Each switch changes the height: the window manager has answered it once
  // the server shows the new height, and has moved the window by then if it
  // was asked to.
  const Rules::Tab tabs[] = {Rules::kRemoteAgent, Rules::kShortcuts,   Rules::kMyAccount,
                             Rules::kShortcuts,   Rules::kRemoteAgent, Rules::kMyAccount};
  for (const Rules::Tab tab : tabs) {
    window->tabView()->setCurrentIndex(tab);
    const int height = Rules::tabState(tab, false).height;
    ASSERT_TRUE(qvtest::QtWaitFor(
        [&] {
          const std::optional<xcb_rectangle_t> shown = Shown(*window);
          return shown && shown->height == height && window->height() == height;
        },
        kWaitMs))
        << "tab " << tab << " never got its height " << height;
    const xcb_rectangle_t shown = *Shown(*window);
    EXPECT_EQ(shown.x, first.x) << "tab " << tab;
    EXPECT_EQ(shown.y, first.y) << "tab " << tab;
    EXPECT_EQ(window->frameGeometry().topLeft(), frame) << "tab " << tab;
  }
}

TEST(PreferencesFramed, StoredShortcutsTheRuleRefusesAreNotGrabbed) {
  ASSERT_TRUE(Desktop().ready()) << "no X server or window manager";
  qvtest::XvfbDesktop& desktop = Desktop().desktop();
  MemorySettingsStore settings;
  settings.setString("clipScreen", "Ctrl+C");
  settings.setString("uploadFile", "Ctrl+W");
  settings.setString("meet", "Ctrl+Alt+M");
  QVXcbHotKeyRegistry registry(desktop.display());
  std::vector<std::string> started;
  const auto target = [&started](const char* name) {
    return QVHotKeys::Target{[&started, name] { started.push_back(name); }, {}};
  };
  // The application's own keys, as the main menu hands them over.
  QVHotKeys hotKeys(registry, settings,
                    {{QVHotKeys::kClipScreen, target("clip")},
                     {QVHotKeys::kMeet, target("meet")},
                     {QVHotKeys::kRecordScreen, target("record")},
                     {QVHotKeys::kUploadFile, target("upload")}},
                    {"Ctrl+Q", "Ctrl+W"});
  hotKeys.setupShortcuts();

  // Another program's window with the keyboard gets both chords; the allowed
  // one is taken from it and starts its action.
  const uint32_t other = desktop.MapWindow(700, 500, 120, 120, 0x336633);
  EXPECT_TRUE(desktop.ChordReaches(other, {XK_Control_L, XK_c})) << "Ctrl+C was grabbed";
  EXPECT_TRUE(desktop.ChordReaches(other, {XK_Control_L, XK_w})) << "Ctrl+W was grabbed";
  EXPECT_FALSE(desktop.ChordReaches(other, {XK_Control_L, XK_Alt_L, XK_m}, 1000)) << "Ctrl+Alt+M was not grabbed";
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return started == std::vector<std::string>{"meet"}; }, kWaitMs));
  // Nobody holds the two: another program may take them.
  EXPECT_TRUE(desktop.GrabKey(XK_c, XCB_MOD_MASK_CONTROL));
  EXPECT_TRUE(desktop.GrabKey(XK_w, XCB_MOD_MASK_CONTROL));
  desktop.DestroyWindow(other);

  qvtest::UnlinkedPreferencesAgent agent;
  const auto window = OpenPreferences(agent, &hotKeys);
  window->tabView()->setCurrentIndex(QVPreferencesRules::kShortcuts);
  ASSERT_TRUE(qvtest::QtWaitForExposed(window.get()));
  EXPECT_EQ(window->shortcutEdit(0)->text(), "");
  EXPECT_EQ(window->shortcutEdit(2)->text(), "");
  EXPECT_EQ(window->shortcutEdit(3)->text(), "Ctrl+Alt+M");
  EXPECT_EQ(window->shortcutMessage()->text().toStdString(),
            "Capture Screen: Ctrl+C is an editing key of every program. Choose another shortcut.\n"
            "Upload File: Ctrl+W is a key of this application's menus. Choose another shortcut.");
  EXPECT_TRUE(window->shortcutMessage()->isVisible());
}

}  // namespace
