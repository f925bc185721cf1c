// test-label: gui
// The tray item on the offscreen Qt platform: its popup opens only while the
// item is enabled and not busy, disabling it closes the popup, the busy
// animation turns and continues across runs, a click on a disabled item
// brings the login window without a popup, a busy item's click toggles
// nothing, the text widens the item, and the popup's menu items reach the
// application manager.
#include <QApplication>
#include <QFontMetricsF>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include "QVAppManager.h"
#include "QVTrayStatusItem.h"
#include "popup/QVStatusItemPopupTopViewController.h"
#include "fakes/FakeAppParts.h"

namespace {

using qvfake::CallLog;

class TrayApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "QVTrayStatusItem_test";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
  }

 private:
  QApplication* application_ = nullptr;
};
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new TrayApplication);

class QVTrayStatusItemTest : public ::testing::Test {
 protected:
  qvfake::FakeAppParts fakes_;
  QVAppManager manager_{fakes_.parts()};
  QVTrayStatusItem item_{manager_};
};

TEST_F(QVTrayStatusItemTest, PopupOnlyWhileEnabledAndIdle) {
  item_.showPopover();
  EXPECT_EQ(item_.popover(), nullptr);  // disabled
  item_.setEnable(true);
  item_.startRefresh();
  item_.showPopover();
  EXPECT_EQ(item_.popover(), nullptr);  // busy
  item_.stopRefresh();
  item_.showPopover();
  ASSERT_NE(item_.popover(), nullptr);
  EXPECT_TRUE(item_.popover()->isVisible());
  item_.setEnable(false);
  EXPECT_FALSE(item_.popover()->isVisible());
}

TEST_F(QVTrayStatusItemTest, BusyFramesAndImages) {
  const QImage first = QVTrayStatusItem::busyFrame(0).pixmap(22).toImage();
  EXPECT_NE(first, QVTrayStatusItem::busyFrame(3).pixmap(22).toImage());
  EXPECT_NE(QVTrayStatusItem::iconForImage("status_logo_grey").pixmap(22).toImage(),
            QVTrayStatusItem::iconForImage("status_logo_yellow").pixmap(22).toImage());
  item_.startRefresh();
  EXPECT_TRUE(item_.isRefreshing());
  item_.stopRefresh();
  EXPECT_FALSE(item_.isRefreshing());
}

TEST_F(QVTrayStatusItemTest, ClicksOnDisabledAndBusyItems) {
  manager_.chanageUserState(QVAppManager::kUserStateNone);  // signed out: a login window
  ASSERT_NE(manager_.userStoryWindowController(), nullptr);
  manager_.userStoryWindowController()->close();
  fakes_.Take();
  item_.mouseDown();
  EXPECT_EQ(item_.popover(), nullptr);
  EXPECT_EQ(fakes_.Take(), (CallLog{"login.showWindow"}));

  item_.setEnable(true);
  item_.startRefresh();
  item_.mouseDown();
  EXPECT_EQ(item_.popover(), nullptr);  // busy: no popup
  item_.stopRefresh();
  item_.mouseDown();
  ASSERT_NE(item_.popover(), nullptr);
  EXPECT_TRUE(item_.popover()->isVisible());
  item_.startRefresh();
  item_.mouseDown();
  EXPECT_TRUE(item_.popover()->isVisible());  // busy: the open popup stays
  item_.stopRefresh();
  item_.mouseDown();
  EXPECT_FALSE(item_.popover()->isVisible());
}

TEST_F(QVTrayStatusItemTest, RefreshContinuesAcrossRunsAndTextWidens) {
  item_.startRefresh();
  const int start = QVTrayStatusItem::refreshFrame();
  item_.refreshImages();
  item_.refreshImages();
  item_.stopRefresh();
  item_.startRefresh();
  item_.refreshImages();
  EXPECT_EQ(QVTrayStatusItem::refreshFrame(), (start + 3) % QVTrayStatusItem::kFrameCount);
  item_.stopRefresh();

  const double w = QFontMetricsF(QVTrayStatusItem::textFont()).horizontalAdvance("7");
  item_.updateText("7", "status_logo_blackTemplate");
  EXPECT_DOUBLE_EQ(item_.widths().item, 22 + w);
  EXPECT_DOUBLE_EQ(item_.widths().length, w + 14);
  item_.updateText("", "status_logo_blackTemplate");
  EXPECT_DOUBLE_EQ(item_.widths().length, 22);
}

TEST_F(QVTrayStatusItemTest, PopupMenuItemsReachTheManager) {
  fakes_.core.userState = QVAppManager::kUserStateOnline;
  fakes_.shell.answer = 1001;
  item_.setEnable(true);
  item_.showPopover();
  ASSERT_NE(item_.header(), nullptr);
  fakes_.Take();
  for (QAction* action : {item_.header()->preferenceMenuItem(), item_.header()->logoutMenuItem(),
                          item_.header()->quitMenuItem()})
    action->trigger();
  EXPECT_EQ(fakes_.Take(),
            (CallLog{"shell.showPreferences", "item.hidePopover",
                     "shell.ask Are you sure you want to Log Out? [Log Out] [Cancel]", "shell.terminate"}));
  EXPECT_FALSE(item_.popover()->isVisible());
}

}  // namespace
