// test-label: peer
// The login window under a real window manager (openbox on a private Xvfb,
// Qt on its xcb platform): it asks to show on every workspace each time it
// shows, and the window manager keeps it on the screen when another
// workspace comes up, where an ordinary window goes. Without a compositing
// manager it has no shadow, and so no room kept for one.
#include <QApplication>
#include <QWidget>
#include <memory>

#include <gtest/gtest.h>

#include "app/desktop/QtMainLoop.h"
#include "app/login/QVUserStoryBackgroundView.h"
#include "app/login/QVUserStoryWindowController.h"
#include "app/shell/QVAppManager.h"
#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/fakes/FakeUserStoryServices.h"

namespace {

constexpr int kWaitMs = 10000;
constexpr uint32_t kEveryWorkspace = 0xFFFFFFFF;

qvtest::XvfbApplication& Desktop() { return qvtest::XvfbApplication::WithWindowManager("1024x768x24"); }
qvtest::XvfbDesktop& desktop() { return Desktop().desktop(); }

bool Viewable(const std::string& title) { return !desktop().WindowsTitled(title).empty(); }

bool OnWorkspace(uint32_t workspace) {
  desktop().ShowWorkspace(workspace);
  return qvtest::QtWaitFor([&] { return desktop().CurrentWorkspace() == workspace; }, kWaitMs);
}

TEST(UserStoryWindowWorkspaces, TheLoginWindowStaysOnTheScreenAsTheWorkspaceChanges) {
  ASSERT_TRUE(Desktop().ready()) << "no X server or window manager";
  MainLoop::Install(std::make_shared<QtMainLoop>());
  {
    qvfake::FakeAppParts fakes;
    QVAppManager manager(fakes.parts());
    QVUserStoryWindowController login(manager, std::make_unique<qvfake::FakeUserStoryServices>());
    EXPECT_EQ(login.shadowMargin(), 0) << "a shadow where translucent windows show black";
    QWidget ordinary;
    ordinary.setWindowTitle("Ordinary");
    ordinary.resize(200, 100);
    ordinary.show();
    // Shown, closed and shown again: the window manager forgets a withdrawn
    // window's workspace, so the window asks each time.
    for (const int showing : {1, 2}) {
      SCOPED_TRACE(showing);
      login.showWindow();
      const auto window = static_cast<xcb_window_t>(login.window()->winId());
      ASSERT_TRUE(qvtest::QtWaitFor([&] { return desktop().ManagedPlace(window).has_value(); }, kWaitMs));
      ASSERT_TRUE(qvtest::QtWaitFor([&] { return Viewable("Log In") && Viewable("Ordinary"); }, kWaitMs));
      // Openbox keeps the workspace the window asked for (it has no sticky
      // state, which it drops from the window's states).
      EXPECT_EQ(desktop().Cardinals(window, "_NET_WM_DESKTOP"), std::vector<uint32_t>{kEveryWorkspace});
      EXPECT_TRUE(desktop().Cardinals(window, "_GTK_FRAME_EXTENTS").empty());
      EXPECT_EQ(login.backgroundView()->geometry(), login.window()->rect());
      ASSERT_TRUE(OnWorkspace(1));
      EXPECT_TRUE(qvtest::QtWaitFor([&] { return !Viewable("Ordinary"); }, kWaitMs))
          << "the ordinary window stayed: the workspace did not change";
      EXPECT_TRUE(Viewable("Log In"));
      ASSERT_TRUE(OnWorkspace(0));
      ASSERT_TRUE(qvtest::QtWaitFor([&] { return Viewable("Ordinary"); }, kWaitMs));
      login.close();
      ASSERT_TRUE(qvtest::QtWaitFor([&] { return !Viewable("Log In"); }, kWaitMs));
    }
  }
  MainLoop::Install(nullptr);
}

}  // namespace
