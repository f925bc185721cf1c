// test-label: gui
// The tray item on the offscreen Qt platform: its popup opens only while the
// item is enabled and not busy, disabling it closes the popup, the busy
// animation turns, and the popup's buttons reach the application manager.
#include <QApplication>
#include <QPushButton>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include "QVAppManager.h"
#include "QVTrayStatusItem.h"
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

TEST_F(QVTrayStatusItemTest, PopupButtonsReachTheManager) {
  fakes_.core.userState = QVAppManager::kUserStateOnline;
  fakes_.shell.answer = 1001;
  item_.setEnable(true);
  item_.showPopover();
  ASSERT_NE(item_.popover(), nullptr);
  const auto buttons = item_.popover()->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 4);
  fakes_.Take();
  for (QPushButton* button : buttons) button->click();
  EXPECT_EQ(fakes_.Take(),
            (CallLog{"web.openTimeline", "shell.showPreferences", "item.hidePopover",
                     "shell.ask Are you sure you want to Log Out? [Log Out] [Cancel]", "shell.terminate"}));
}

}  // namespace
