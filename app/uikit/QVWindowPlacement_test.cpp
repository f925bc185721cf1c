// test-label: gui
// New windows on the offscreen platform: centred on the window they belong to
// (by parent or as transient), else on the pointer's screen; a window that
// placed itself, or was shown once, keeps its place; frames larger than the
// area stay inside it.
#include "QVWindowPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "QtTestApplication.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVWindowPlacement_test"));

class WindowPlacement : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QVWindowPlacement::install(); }
  void SetUp() override {
    owner_.setGeometry(100, 120, 600, 400);
    owner_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner_));
  }
  static QPoint CentreOf(const QWidget& window) { return window.frameGeometry().center(); }

  QWidget owner_;
};

TEST_F(WindowPlacement, CentredFrameKeepsInsideTheArea) {
  const QRect area(0, 0, 1000, 800);
  EXPECT_EQ(QVWindowPlacement::centredFrame(QSize(200, 100), area), QRect(400, 350, 200, 100));
  EXPECT_EQ(QVWindowPlacement::centredFrame(QSize(1200, 100), area).topLeft(), QPoint(0, 350));
  EXPECT_EQ(QVWindowPlacement::centredFrame(QSize(200, 100), QRect(50, 60, 300, 200)), QRect(100, 110, 200, 100));
}

TEST_F(WindowPlacement, ChildWindowCentresOnItsParent) {
  QWidget window(&owner_, Qt::Window);
  window.resize(200, 100);
  window.show();
  EXPECT_LE((CentreOf(window) - CentreOf(owner_)).manhattanLength(), 2);
}

TEST_F(WindowPlacement, TransientWindowCentresOnItsOwner) {
  QWidget window;
  window.resize(200, 100);
  window.winId();
  window.windowHandle()->setTransientParent(owner_.windowHandle());
  window.show();
  EXPECT_LE((CentreOf(window) - CentreOf(owner_)).manhattanLength(), 2);
}

TEST_F(WindowPlacement, LoneWindowCentresOnThePointersScreen) {
  QWidget window;
  window.resize(300, 200);
  window.show();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE((CentreOf(window) - area.center()).manhattanLength(), 2);
}

TEST_F(WindowPlacement, PlacedOrShownWindowsKeepTheirPlace) {
  QWidget placed;
  placed.setGeometry(5, 7, 200, 100);
  placed.show();
  EXPECT_EQ(placed.geometry().topLeft(), QPoint(5, 7));
  QWidget moved;
  moved.resize(200, 100);
  moved.show();
  moved.move(30, 40);
  moved.hide();
  moved.show();
  EXPECT_EQ(moved.pos(), QPoint(30, 40));
}

}  // namespace
