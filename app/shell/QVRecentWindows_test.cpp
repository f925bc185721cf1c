// test-label: gui
// The window the user was in last, on the offscreen platform: the one
// activated last among those still shown (a minimised one counts), never a
// popup; none once every such window is hidden.
#include "app/shell/QVRecentWindows.h"

#include <QApplication>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVRecentWindows_test"));

// Shown and given the keyboard.
bool Used(QWidget& window) {
  window.show();
  window.activateWindow();
  return qvtest::QtWaitFor([&] { return QGuiApplication::focusWindow() == window.windowHandle(); });
}

TEST(QVRecentWindows, TheWindowUsedLastThatStillShows) {
  QVRecentWindows recent;
  EXPECT_EQ(recent.lastUsed(), nullptr);
  QWidget timeline;
  QWidget preferences;
  ASSERT_TRUE(Used(timeline));
  ASSERT_TRUE(Used(preferences));
  EXPECT_EQ(recent.lastUsed(), &preferences);
  ASSERT_TRUE(Used(timeline));
  EXPECT_EQ(recent.lastUsed(), &timeline);
  // A menu is no window the user was in.
  QMenu menu;
  menu.addAction("Item");
  menu.popup(QPoint(10, 10));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return QGuiApplication::focusWindow() == menu.windowHandle(); }));
  EXPECT_EQ(recent.lastUsed(), &timeline);
  menu.close();
  timeline.showMinimized();
  EXPECT_EQ(recent.lastUsed(), &timeline);
  timeline.hide();
  EXPECT_EQ(recent.lastUsed(), &preferences);
  {
    QWidget closed;
    ASSERT_TRUE(Used(closed));
    EXPECT_EQ(recent.lastUsed(), &closed);
  }
  EXPECT_EQ(recent.lastUsed(), &preferences);
  preferences.hide();
  EXPECT_EQ(recent.lastUsed(), nullptr);
}

}  // namespace
