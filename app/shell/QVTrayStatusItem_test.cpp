// test-label: gui
// The tray item on the offscreen Qt platform: its popup opens only while the
// item is enabled and not busy, disabling it closes the popup, the busy
// animation turns and continues across runs, a click on a disabled item
// brings the login window without a popup, a busy item's click toggles
// nothing, the text widens the item, and the popup's menu items reach the
// application manager. The offscreen platform has no tray host: a new start
// shows the popup as a window with the main menu in its bar (or the login
// window while signed out), whatever the network; the options menu carries
// the main menu, enabled by the user state. The popup opened at the pointer
// stays whole on the screen. Signed in, the popup is made at an idle moment
// before any click, and it always opens at its timeline's size, also after
// a search sized it.
#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

#include "app/desktop/QVIdleSteps.h"
#include "app/popup/QVGlobalSearchResultViewController.h"
#include "app/popup/QVStatusItemPopupTopViewController.h"
#include "app/popup/QVStatusItemPopupViewController.h"
#include "app/shell/QVAppManager.h"
#include "app/shell/QVMainMenu.h"
#include "app/shell/QVTrayStatusItem.h"
#include "app/uikit/QVColorExtension.h"
#include "testing/QtWaitFor.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/fakes/FakeModelCore.h"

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

// The item as the application holds it: the manager's, with the main menu.
class QVTrayStatusItemMenuTest : public QVTrayStatusItemTest {
 protected:
  void SetUp() override {
    manager_.parts().statusItem = &item_;
    item_.setMainMenu(&menu_);
  }
  // The options menu's submenu of that title.
  QMenu* OptionsSubmenu(const QString& title) const {
    for (QAction* action : item_.header()->optionsMenu()->actions()) {
      if (action->menu() && action->text() == title) return action->menu();
    }
    return nullptr;
  }

  QVMainMenu menu_{manager_, [this] { return fakes_.core.userState; }};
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

// Without a tray icon's place the popup opens at the pointer: beside it and
// whole on its screen wherever the pointer is, near any edge or corner.
TEST_F(QVTrayStatusItemTest, PopupAtThePointerStaysWholeOnTheScreen) {
  item_.setEnable(true);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint pointers[] = {area.topLeft() + QPoint(area.width() / 4, area.height() / 4),
                             area.topLeft() + QPoint(5, 5), area.topRight() + QPoint(-5, 5),
                             area.bottomLeft() + QPoint(5, -5), area.bottomRight() - QPoint(5, 5)};
  for (const QPoint pointer : pointers) {
    QCursor::setPos(pointer);
    item_.showPopover();
    ASSERT_NE(item_.popover(), nullptr);
    const QRect frame = item_.popover()->frameGeometry();
    const std::string where = std::to_string(pointer.x()) + "," + std::to_string(pointer.y());
    EXPECT_TRUE(area.contains(frame)) << where;
    EXPECT_TRUE(frame.left() <= pointer.x() && pointer.x() <= frame.right()) << where;
    EXPECT_TRUE(frame.top() == pointer.y() + 1 || frame.bottom() == pointer.y() - 1) << where;
    item_.hidePopover();
  }
}

std::string SizeText(const QSize& size) {
  return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// Signed in, the popup is made while the loop is idle, before any click, at
// its timeline's size; the click shows that popup as it is. Signed out
// before then, nothing is made.
TEST_F(QVTrayStatusItemTest, SignedInThePopupIsMadeWhileIdleAtItsTimelinesSize) {
  item_.setEnable(true);
  item_.reloadTimeline();
  EXPECT_EQ(item_.popover(), nullptr) << "made at once, not at an idle moment";
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return item_.popover() != nullptr; }, 20000));
  QWidget* made = item_.popover();
  EXPECT_FALSE(made->isVisible());
  const QSize timeline = item_.header()->mainPopupViewController()->contentSize().toSize();
  EXPECT_EQ(timeline.width(), 360);
  EXPECT_EQ(SizeText(made->size()), SizeText(timeline));
  item_.showPopover();
  EXPECT_EQ(item_.popover(), made);
  EXPECT_TRUE(made->isVisible());
  EXPECT_EQ(SizeText(made->size()), SizeText(timeline));
  item_.hidePopover();

  QVTrayStatusItem signedOut(manager_);
  signedOut.setEnable(true);
  signedOut.reloadTimeline();
  signedOut.setEnable(false);
  signedOut.cleanupPopup();
  QTest::qWait(static_cast<int>(8 * QVIdleSteps::kTick.count()));
  EXPECT_EQ(signedOut.popover(), nullptr);
}

// Signed in, the popup's preparation reads the user's binder list in idle
// steps of its own, before the popup is made; the popup's timeline and its
// search then use that list: the core is asked for it once. A click while the
// read is under way shows the whole list.
TEST_F(QVTrayStatusItemTest, ThePreparationReadsTheBinderListOnceInStepsOfItsOwn) {
  for (const bool clicked : {false, true}) {
    SCOPED_TRACE(clicked ? "clicked during the read" : "left idle");
    qvtest::FakeModelCore model;
    model.wrapper->setCurrentUserId("U0");
    model.core().Script("RETRIEVE_TIMELINE_V1",
                        {10000,
                         R"({"code":"RESPONSE_SUCCESS","data":{"boards":[)"
                         R"({"id":"B1","real_board_id":"R1","last_feed_timestamp":5,"feed_unread_count":2},)"
                         R"({"id":"B2","real_board_id":"R2","last_feed_timestamp":7,"feed_unread_count":1}]}})",
                         {},
                         {}});
    const auto reads = [&model] { return model.core().RequestsOf("RETRIEVE_TIMELINE_V1").size(); };
    QVTrayStatusItem item(manager_);
    item.setEnable(true);
    item.reloadTimeline();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return reads() > 0; }, 20000));
    EXPECT_EQ(item.popover(), nullptr) << "the list was read in the step that made the popup";
    if (clicked) {
      item.showPopover();
      ASSERT_NE(item.popover(), nullptr);
    }
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return item.popover() != nullptr; }, 20000));
    EXPECT_EQ(item.header()->mainPopupViewController()->topicArray().size(), 2u);
    item.header()->globalSearchViewController()->searchContentForKey("Board");
    EXPECT_EQ(reads(), 1u) << "the timeline or the search read the list again";
    if (clicked) item.hidePopover();
    item.cleanupPopup();
  }
}

// The search page sizes the open popup; closed, the popup takes its
// timeline's size again, so that it opens whole, with an empty field.
TEST_F(QVTrayStatusItemTest, APopupClosedAfterASearchOpensAtItsTimelinesSize) {
  item_.setEnable(true);
  item_.showPopover();
  ASSERT_NE(item_.popover(), nullptr);
  QVStatusItemPopupTopViewController& header = *item_.header();
  const QSize timeline = header.mainPopupViewController()->contentSize().toSize();
  EXPECT_EQ(SizeText(item_.popover()->size()), SizeText(timeline));
  header.searchField()->setText("Alpha");
  header.controlDidBecomeFirstResponder();
  // The search page sizes the popup once it came in, at the end of the
  // field's animation.
  ASSERT_TRUE(qvtest::QtWaitFor(
      [&] { return header.showMode() == QVStatusItemPopupTopViewController::kSearch; }, 5000));
  header.startNewSearchQuery();
  EXPECT_NE(SizeText(item_.popover()->size()), SizeText(timeline))
      << "the search page did not size the popup";
  item_.hidePopover();
  EXPECT_EQ(SizeText(item_.popover()->size()), SizeText(timeline));
  item_.showPopover();
  EXPECT_EQ(SizeText(item_.popover()->size()), SizeText(timeline));
  EXPECT_EQ(header.searchField()->text(), "");
  EXPECT_EQ(header.showMode(), QVStatusItemPopupTopViewController::kTimeline);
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

// The reminder badge, which nothing of the application asks for yet: a red
// dot at the logo's upper right while enabled, gone with the disabling.
TEST_F(QVTrayStatusItemTest, TheReminderBadgeOnlyWhileEnabled) {
  const auto badged = [this] {
    const QColor dot = item_.trayIcon().pixmap(22).toImage().pixelColor(15, 7);
    return dot == QVColorExtension::quorvelRedColor();
  };
  const struct {
    const char* step;
    std::function<void()> run;
    bool badge;
  } steps[] = {
      {"disabled, asked", [this] { item_.startReminder(); }, false},
      {"enabled, asked",
       [this] {
         item_.setEnable(true);
         item_.startReminder();
       },
       true},
      {"stopped", [this] { item_.stopReminder(); }, false},
      {"asked again", [this] { item_.startReminder(); }, true},
      {"disabled", [this] { item_.setEnable(false); }, false},
      {"enabled again", [this] { item_.setEnable(true); }, false},
  };
  for (const auto& step : steps) {
    step.run();
    EXPECT_EQ(badged(), step.badge) << step.step;
  }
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

TEST_F(QVTrayStatusItemMenuTest, WithoutATrayHostANewStartShowsThePopupWindow) {
  ASSERT_FALSE(item_.hasTrayHost());
  // Signed out: the login window comes forward, no popup.
  manager_.chanageUserState(QVAppManager::kUserStateNone);
  fakes_.Take();
  manager_.applicationReOpen();
  EXPECT_EQ(item_.popover(), nullptr);
  EXPECT_EQ(fakes_.Take(), (CallLog{"login.showWindow"}));

  // Online with the network state reading 0 (no source of it): the popup
  // window all the same, framed, with the main menu in its bar.
  fakes_.core.userState = QVAppManager::kUserStateOnline;
  fakes_.core.network = 0;
  manager_.chanageUserState(QVAppManager::kUserStateOnline);
  item_.popover()->hide();
  manager_.applicationReOpen();
  ASSERT_NE(item_.popover(), nullptr);
  EXPECT_TRUE(item_.popover()->isVisible());
  const Qt::WindowFlags flags = item_.popover()->windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Window);
  EXPECT_FALSE(flags & Qt::FramelessWindowHint);
  ASSERT_NE(item_.menuBar(), nullptr);
  EXPECT_TRUE(item_.menuBar()->isVisible());
  QStringList titles;
  for (QAction* action : item_.menuBar()->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"Quorvel", "File", "Edit", "Window"}));
}

TEST_F(QVTrayStatusItemMenuTest, SigningInThroughTheLoginWindowShowsThePopupWindow) {
  manager_.chanageUserState(QVAppManager::kUserStateNone);
  fakes_.core.userState = QVAppManager::kUserStateOnline;
  manager_.chanageUserState(QVAppManager::kUserStateOnline);
  ASSERT_NE(item_.popover(), nullptr);
  EXPECT_TRUE(item_.popover()->isVisible());
  // Coming back online later shows nothing new.
  item_.popover()->hide();
  manager_.chanageUserState(QVAppManager::kUserStateOnline);
  EXPECT_FALSE(item_.popover()->isVisible());
}

// The options menu carries the main menu as it is enabled in each state; its
// Log Out asks the transfer question for a running download, where the
// popup's own Log Out does not.
TEST_F(QVTrayStatusItemMenuTest, TheOptionsMenuCarriesTheMainMenu) {
  fakes_.core.userState = QVAppManager::kUserStateOnline;
  item_.setEnable(true);
  item_.showPopover();
  ASSERT_NE(item_.header(), nullptr);
  QMenu* application = OptionsSubmenu("Quorvel");
  QMenu* file = OptionsSubmenu("File");
  ASSERT_NE(application, nullptr);
  ASSERT_NE(file, nullptr);
  ASSERT_NE(OptionsSubmenu("Window"), nullptr);
  EXPECT_TRUE(application->actions().contains(menu_.item(QVMainMenu::kCheckUpdates)));
  EXPECT_TRUE(file->actions().contains(menu_.item(QVMainMenu::kUploadFile)));
  EXPECT_FALSE(menu_.item(QVMainMenu::kServerSetting)->isVisible());
  for (const uint64_t state : {QVAppManager::kUserStateOffline, QVAppManager::kUserStateOnline}) {
    fakes_.core.userState = state;
    emit file->aboutToShow();
    EXPECT_EQ(menu_.item(QVMainMenu::kUploadFile)->isEnabled(), state == QVAppManager::kUserStateOnline);
    EXPECT_TRUE(menu_.item(QVMainMenu::kAbout)->isEnabled());
  }
  emit application->aboutToShow();
  fakes_.transfers.downloading = true;
  fakes_.shell.answer = 1001;
  fakes_.Take();
  menu_.item(QVMainMenu::kLogout)->trigger();
  item_.header()->logoutMenuItem()->trigger();
  EXPECT_EQ(fakes_.Take(),
            (CallLog{"shell.ask Upload or download file is in progress, Do you want to quit? [Log Out] [Cancel]",
                     "shell.ask Are you sure you want to Log Out? [Log Out] [Cancel]"}));
}

}  // namespace
