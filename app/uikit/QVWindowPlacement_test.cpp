// test-label: gui
// New windows on the offscreen platform: centred on the window they belong to
// (by parent or as transient), else on the pointer's screen; a window that
// placed itself, or was shown once, keeps its place; frames larger than the
// area stay inside it.
#include "app/uikit/QVWindowPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVWindowPlacement_test"));

class WindowPlacement : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { QVWindowPlacement::install(); }
  void SetUp() override {
    owner_.setGeometry(100, 120, 600, 400);
    owner_.show();
    ASSERT_TRUE(qvtest::QtWaitForExposed(&owner_));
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

// A 360 x 420 popup opened at the pointer (a one-pixel anchor) or at a tray
// icon, on a screen at normal scale (1024 x 768) and on a laptop screen at
// double scale (1366 x 768 pixels, 683 x 384 to windows; 1920 x 1080, 960 x
// 540).
TEST_F(WindowPlacement, FrameAtAnchorStaysWholeOnItsScreen) {
  const QSize popup(360, 420);
  const QRect normal(0, 0, 1024, 768);
  const QRect doubled(1024, 0, 683, 384);
  const QRect doubledWide(1024, 0, 960, 540);
  const auto pointer = [](int x, int y) { return QRect(x, y, 1, 1); };
  const struct {
    const char* where;
    QRect anchor;
    QRect area;
    QPoint topLeft;
  } cases[] = {
      {"middle: below the pointer", pointer(300, 200), normal, {300, 201}},
      {"top left corner", pointer(0, 0), normal, {0, 1}},
      {"right edge: moved left", pointer(1000, 100), normal, {664, 101}},
      {"bottom edge: above the pointer", pointer(300, 760), normal, {300, 340}},
      {"bottom right corner", pointer(1023, 767), normal, {664, 347}},
      {"left edge low: above", pointer(0, 500), normal, {0, 80}},
      {"tray icon on a top panel", QRect(990, 0, 22, 22), normal, {664, 22}},
      {"tray icon on a bottom panel", QRect(990, 746, 22, 22), normal, {664, 326}},
      {"double scale, top: taller than the screen", pointer(1100, 10), doubled, {1100, 0}},
      {"double scale, bottom right", pointer(1706, 383), doubled, {1347, 0}},
      {"double scale, left edge", pointer(1024, 200), doubled, {1024, 0}},
      {"double scale, wider: bottom right", pointer(1980, 530), doubledWide, {1624, 110}},
      {"double scale, wider: top", pointer(1500, 20), doubledWide, {1500, 21}},
  };
  for (const auto& c : cases) {
    const QRect frame = QVWindowPlacement::frameAtAnchor(popup, c.anchor, c.area);
    EXPECT_EQ(frame, QRect(c.topLeft, popup)) << c.where;
    // Whole on the screen where it fits; else its top left corner on it.
    if (popup.height() <= c.area.height()) {
      EXPECT_TRUE(c.area.contains(frame)) << c.where;
    }
    EXPECT_TRUE(c.area.contains(frame.topLeft())) << c.where;
  }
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

TEST_F(WindowPlacement, CascadedFrameStepsOffTheWindowsItWouldCover) {
  const QRect area(0, 0, 1000, 800);
  const QRect frame(300, 200, 400, 300);
  struct Case {
    std::vector<QRect> others;
    QPoint expected;
  };
  const Case cases[] = {
      {{}, {300, 200}},
      {{QRect(0, 0, 50, 50)}, {300, 200}},
      {{QRect(300, 200, 400, 300)}, {330, 230}},
      // Another size at the same corner is covered just as much.
      {{QRect(300, 200, 600, 500)}, {330, 230}},
      {{QRect(300, 200, 400, 300), QRect(330, 230, 400, 300)}, {360, 260}},
      // Near, as a shown window framed by the window manager lies from a
      // frame worked out before its window maps: as good as on it.
      {{QRect(301, 200, 400, 300)}, {330, 230}},
      {{QRect(299, 189, 402, 321)}, {330, 230}},
      // A step away or more: nothing to step off.
      {{QRect(330, 200, 400, 300)}, {300, 200}},
      {{QRect(300, 170, 400, 300)}, {300, 200}},
  };
  for (const Case& test : cases) EXPECT_EQ(QVWindowPlacement::cascadedFrame(frame, test.others, area).topLeft(), test.expected);
  // No step fits inside the area: the centred place is kept.
  EXPECT_EQ(QVWindowPlacement::cascadedFrame(QRect(600, 500, 400, 300), {QRect(600, 500, 400, 300)}, area).topLeft(),
            QPoint(600, 500));
}

// Two lone windows of one size (the main window, then a meeting window): the
// second opens off the first, not over it; a child still centres on its
// parent.
TEST_F(WindowPlacement, ALoneWindowNeverOpensExactlyOverAnother) {
  QWidget main;
  main.resize(300, 200);
  main.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&main));
  QWidget meeting;
  meeting.resize(300, 200);
  meeting.show();
  const QPoint off = meeting.frameGeometry().topLeft() - main.frameGeometry().topLeft();
  EXPECT_GT(off.x(), 0) << "the second window opened exactly over the first";
  EXPECT_GT(off.y(), 0) << "the second window opened exactly over the first";
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(meeting.frameGeometry()));
  QWidget child(&meeting, Qt::Window);
  child.resize(200, 100);
  child.show();
  EXPECT_LE((CentreOf(child) - CentreOf(meeting)).manhattanLength(), 2);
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
