// test-label: peer
// The tray item on a real X server (a private Xvfb, Qt on its xcb platform)
// with a StatusNotifier watcher of the test's own on a private session bus:
// the item registers with the watcher, activating it opens the popup as the
// tray's popup (no menu bar); once the watcher leaves the bus the item knows
// it has no host, and a new start of the application shows the popup as a
// window with the main menu in its bar.
#include <QMenuBar>
#include <QTest>
#include <algorithm>

#include <gtest/gtest.h>

#include "app/shell/QVAppManager.h"
#include "app/shell/QVMainMenu.h"
#include "app/shell/QVTrayStatusItem.h"
#include "testing/PrivateSessionBus.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"
#include "testing/TestSuiteRuns.h"
#include "testing/XvfbDesktop.h"
#include "testing/fakes/FakeAppParts.h"

namespace {

constexpr int kWaitMs = 10000;

// The bus and its watcher come before the application: Qt decides once, at
// the first tray icon, whether the desktop's tray speaks StatusNotifier.
// Only when this file's tests run: every test file of the program runs this
// environment.
class TrayHostDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qvtest::TestSuiteRuns("QVTrayHost")) return;
    bus = new qvtest::PrivateSessionBus;
    watcher = new qvtest::QvPeerProcess;
    if (bus->Address().empty() ||
        !watcher->Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/status_notifier_watcher.py"}, true))
      return;
    watcher->WaitForLine("ready");
    const auto& lines = watcher->Lines();
    ready = std::find(lines.begin(), lines.end(), "ready") != lines.end() &&
            qvtest::XvfbApplication::Get("1024x768x24").ready();
  }
  void TearDown() override {
    delete watcher;
    delete bus;
  }
  static inline qvtest::PrivateSessionBus* bus = nullptr;
  static inline qvtest::QvPeerProcess* watcher = nullptr;
  static inline bool ready = false;
};
const auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new TrayHostDesktop);

TEST(QVTrayHost, TheWatchersItemOpensThePopupUntilTheWatcherLeaves) {
  ASSERT_TRUE(TrayHostDesktop::ready) << "no bus, watcher or X server";
  qvfake::FakeAppParts fakes;
  QVAppManager manager(fakes.parts());
  QVTrayStatusItem item(manager);
  QVMainMenu menu(manager, [&fakes] { return fakes.core.userState; });
  manager.parts().statusItem = &item;
  item.setMainMenu(&menu);
  qvtest::QvPeerProcess& watcher = *TrayHostDesktop::watcher;

  // The item registers on the watcher: a tray shows it.
  std::string service;
  ASSERT_TRUE(qvtest::QtWaitFor(
      [&] {
        service = watcher.WaitForLine("registered ", std::chrono::milliseconds(10));
        return !service.empty();
      },
      kWaitMs));
  EXPECT_TRUE(item.hasTrayHost());
  fakes.core.userState = QVAppManager::kUserStateOnline;
  item.setEnable(true);

  // A new start leaves the tray's item alone.
  manager.applicationReOpen();
  EXPECT_EQ(item.popover(), nullptr);

  // Activated from the tray: the popup, without the window's bar.
  ASSERT_TRUE(watcher.WriteInput("activate\n"));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return item.popover() && item.popover()->isVisible(); }, kWaitMs));
  EXPECT_EQ(item.popover()->windowFlags() & Qt::WindowType_Mask, Qt::Popup);
  ASSERT_NE(item.menuBar(), nullptr);
  EXPECT_TRUE(item.menuBar()->isHidden());

  // The host quits: the popup becomes a window that a new start shows.
  ASSERT_TRUE(watcher.WriteInput("leave\n"));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !item.hasTrayHost(); }, kWaitMs));
  item.popover()->hide();
  manager.applicationReOpen();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return item.popover()->isVisible(); }, kWaitMs));
  EXPECT_EQ(item.popover()->windowFlags() & Qt::WindowType_Mask, Qt::Window);
  EXPECT_FALSE(item.menuBar()->isHidden());
}

}  // namespace
