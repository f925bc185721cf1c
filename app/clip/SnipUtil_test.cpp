// The clip's coordinate utilities without a window: the one flip between
// window-server and screen coordinates (by the primary display's height),
// the display under the pointer, rectangle helpers on their edges, logical
// to device pixels across screens of different ratios, and the listings over
// a window list.
#include "app/clip/SnipUtil.h"

#include <gtest/gtest.h>

#include "app/clip/QVGlobalMonitor.h"
#include "app/clip/QVScreenMap.h"

namespace {

// Flipping is y' = H - height - y, where H is the height of the display chosen as primary. The
// first case gives 900 - 200 - 50 = 650; each other case moves or changes the primary, so that a
// wrong choice of display shows in the y.
TEST(SnipUtilFlip, WindowServerRectanglesFlipByThePrimaryDisplaysHeight) {
  struct Case {
    const char* name;
    QVDisplayList displays;
    QRectF windowServer;
    QRectF screen;
  };
  // The number after the frames is the index of the main display. It decides only in the third
  // case, where no frame starts at (0, 0): 768 - 100 - 0 = 668. In the second case, taking the
  // main display's 1080 instead of the primary's 900 would give 830, not 650.
  const Case cases[] = {
      {"primary first, left of a second display", {{QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)}, 0},
       QRectF(100, 50, 300, 200), QRectF(100, 650, 300, 200)},
      {"primary second in the list, the main one taller",
       {{QRectF(1440, 0, 1920, 1080), QRectF(0, 0, 1440, 900)}, 0}, QRectF(100, 50, 300, 200),
       QRectF(100, 650, 300, 200)},
      {"no display at (0, 0): the main one", {{QRectF(10, 0, 800, 600), QRectF(810, 0, 1024, 768)}, 1},
       QRectF(0, 0, 100, 100), QRectF(0, 668, 100, 100)},
      {"a fractional origin truncates to (0, 0)", {{QRectF(1024, 0, 100, 100), QRectF(0.5, 0.9, 1024, 700)}, 0},
       QRectF(0, 0, 10, 10), QRectF(0, 690, 10, 10)},
      {"the last display at (0, 0) wins", {{QRectF(0, 0, 800, 600), QRectF(0, 0, 1024, 768)}, 0},
       QRectF(0, 0, 10, 10), QRectF(0, 758, 10, 10)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SnipUtil::cgWindowRectToScreenRect(c.windowServer, c.displays), c.screen) << c.name;
    // The flip is its own inverse, so the clip can flip back its selection.
    EXPECT_EQ(c.displays.flip(c.screen), c.windowServer) << c.name;
  }
}

TEST(SnipUtilFlip, TheDisplayUnderThePointerCountsTheTopEdgeNotTheBottom) {
  // In screen coordinates the primary is (0, 0, 1440, 900) and the taller
  // display right of it (1440, -180, 1920, 1080).
  const QVDisplayList displays{{QRectF(0, 0, 1440, 900), QRectF(1440, 0, 1920, 1080)}, 0};
  struct Case {
    QPointF pointer;
    std::optional<size_t> screen;
  };
  // Vertically the maximum edge belongs to a display and the minimum does not, so (0, 900) hits
  // and (0, 0) misses. Horizontally it is the other way round: x 1440 already belongs to the
  // second display, and 3360 = 1440 + 1920 lies past it.
  const Case cases[] = {
      {QPointF(0, 900), 0},      {QPointF(0, 0), std::nullopt}, {QPointF(1439.5, 1), 0},
      {QPointF(1440, 1), 1},     {QPointF(1440, -180), std::nullopt}, {QPointF(3359, 900), 1},
      {QPointF(3360, 900), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(displays.currentScreenForMouseLocation(c.pointer), c.screen)
        << c.pointer.x() << "," << c.pointer.y();
  }
}

TEST(SnipUtilRects, EdgesSizesAndDistances) {
  const QRectF box(10, 20, 30, 40);
  struct PointCase {
    QPointF point;
    bool inside;
  };
  // The box reaches to x 40 and y 60, so points on those two edges are outside, while its corner
  // (10, 20) is inside.
  const PointCase points[] = {{QPointF(10, 20), true},  {QPointF(39.9, 59.9), true}, {QPointF(40, 30), false},
                              {QPointF(20, 60), false}, {QPointF(9.9, 30), false},   {QPointF(20, 19.9), false}};
  for (const PointCase& c : points) {
    EXPECT_EQ(SnipUtil::isPointInRect(c.point, box), c.inside) << c.point.x() << "," << c.point.y();
  }
  // With a negative size no point can pass, since x would have to be at least 10 and below 0. Such
  // a rectangle needs uniformRect first.
  EXPECT_FALSE(SnipUtil::isPointInRect(QPointF(5, 5), QRectF(10, 10, -10, -10)));

  // The origin moves by the negative size: 10 - 30 = -20, and the width becomes 30. The two lines
  // after it do the same for y and for both directions together.
  EXPECT_EQ(SnipUtil::uniformRect(QRectF(10, 20, -30, 40)), QRectF(-20, 20, 30, 40));
  EXPECT_EQ(SnipUtil::uniformRect(QRectF(10, 20, 30, -40)), QRectF(10, -20, 30, 40));
  EXPECT_EQ(SnipUtil::uniformRect(QRectF(10, 20, -30, -40)), QRectF(-20, -20, 30, 40));
  EXPECT_EQ(SnipUtil::uniformRect(box), box);
  EXPECT_EQ(SnipUtil::rectToZero(QRectF(-5, 7, 30, -40)), QRectF(0, 0, 30, -40));
  EXPECT_EQ(SnipUtil::pointDistance(QPointF(1, 2), QPointF(4, 6)), 25);
  EXPECT_EQ(SnipUtil::pointDistance(QPointF(-1, -1), QPointF(-1, -1)), 0);
  // The x is the difference of absolute values, |100 - 30| = 70, and the y is a plain subtraction,
  // 80 - 50 = 30.
  EXPECT_EQ(SnipUtil::convertPointToScreenCoordinates(QRectF(-100, 50, 10, 10), QPointF(30, 80)), QPointF(70, 30));
  EXPECT_EQ(SnipUtil::flipPoint(QRectF(0, 0, 100, 768), QPointF(3, 700)), QPointF(3, 68));
}

TEST(SnipUtilScreenMap, LogicalRectanglesSplitIntoDevicePiecesPerScreen) {
  // Qt keeps a scaled screen's top-left corner: a 1024 × 768 device screen
  // at ratio 2 right of a 1024 × 768 one at ratio 1 is 512 × 384 logical.
  const QVScreenMap map({{QRectF(0, 0, 1024, 768), 1.0}, {QRectF(1024, 0, 512, 384), 2.0}});
  // The rectangle runs from x 1000 to 1100 and crosses the border at 1024, which leaves 24 logical
  // pixels on the first screen and 76 on the second.
  const auto pieces = map.pieces(QRectF(1000, 100, 100, 50));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].logical, QRectF(1000, 100, 24, 50));
  EXPECT_EQ(pieces[0].device, (WindowServerRect{1000, 100, 24, 50}));
  EXPECT_EQ(pieces[1].logical, QRectF(1024, 100, 76, 50));
  // The x stays 1024 because the piece starts at the screen's corner; the rest doubles: y 100 to
  // 200, width 76 to 152, height 50 to 100.
  EXPECT_EQ(pieces[1].device, (WindowServerRect{1024, 200, 152, 100}));

  // Only the distance from the corner is scaled: 1024 + (1100 - 1024) * 2 = 1176.
  EXPECT_EQ(map.pieces(QRectF(1100, 10, 20, 20)).at(0).device, (WindowServerRect{1176, 20, 40, 40}));
  EXPECT_TRUE(map.pieces(QRectF(1024, 400, 50, 50)).empty()) << "below the scaled screen lies no screen";

  // The way back finds the second screen by its device frame, 1024 to 2048, and halves the
  // distance: 1024 + 152 / 2 = 1100. The last of the three points lies off both screens and comes
  // back unchanged.
  EXPECT_EQ(map.toLogical({1176, 20, 40, 40}), QRectF(1100, 10, 20, 20));
  EXPECT_EQ(map.toLogical({10, 20, 30, 40}), QRectF(10, 20, 30, 40));
  EXPECT_EQ(map.toLogical({5000, 20, 30, 40}), QRectF(5000, 20, 30, 40));
}

// The number doubles as the x of the bounds, so an expected rectangle tells which window it came
// from.
WindowServerWindow Owned(uint32_t number, int64_t pid, std::optional<std::string> owner, double alpha = 1.0) {
  WindowServerWindow window;
  window.number = number;
  window.pid = pid;
  window.ownerName = std::move(owner);
  window.alpha = alpha;
  window.bounds = {static_cast<int32_t>(number), 50, 300, 200};
  return window;
}

TEST(SnipUtilListings, ApplicationsOnceEachWithoutTheSkippedOwners) {
  const std::vector<WindowServerWindow> windows = {
      Owned(1, 100, "Editor"), Owned(2, 200, "Dock"),        Owned(3, 100, "Editor"),
      Owned(4, 300, std::nullopt), Owned(5, 42, "Quorvel"),  Owned(6, 400, "Ghost", 0.0),
      Owned(7, 500, "Main Menu"), Owned(8, 600, "Terminal"), Owned(9, 700, "Window Server"),
      Owned(10, 800, "SystemUIServer"), Owned(11, 600, "Terminal")};
  // Editor and Terminal own two windows each and appear once, in the order of their first window,
  // with the name in lower case as third value. The list must leave out the window without an
  // owner name, the one with alpha 0, the process whose id is passed as 42, and the desktop's own
  // owners such as Dock.
  const std::vector<QVGlobalMonitor::Application> expected = {{100, "Editor", "editor"},
                                                              {600, "Terminal", "terminal"}};
  EXPECT_EQ(QVGlobalMonitor::applicationList(windows, 42), expected);
  EXPECT_TRUE(QVGlobalMonitor::applicationList({}, 42).empty());
}

TEST(SnipUtilListings, WindowsOfAProcessFrontToBackInScreenCoordinates) {
  const QVDisplayList displays{{QRectF(0, 0, 1440, 900)}, 0};
  const std::vector<WindowServerWindow> windows = {Owned(100, 7, "Editor"), Owned(20, 8, "Other"),
                                                   Owned(3, 7, std::nullopt)};
  // Window 100 stays before window 3, so the order is that of the input and not of the numbers. A
  // missing owner name becomes an empty string, and y is 900 - 200 - 50 = 650.
  const std::vector<QVGlobalMonitor::Window> expected = {{"Editor", 7, QRectF(100, 650, 300, 200)},
                                                         {"", 7, QRectF(3, 650, 300, 200)}};
  EXPECT_EQ(QVGlobalMonitor::windowsForPid(windows, 7, displays), expected);
  EXPECT_TRUE(QVGlobalMonitor::windowsForPid(windows, 9, displays).empty());
}

TEST(SnipUtilListings, MonitorsAtMostSixteenWithTheirNamesWhenKnown) {
  std::vector<WindowServerMonitor> monitors;
  // Monitor i has the number i + 1 and x = i * 100, and only odd i have a name. Twenty of them go
  // past the limit of sixteen.
  for (uint32_t i = 0; i < 20; ++i) {
    monitors.push_back({i + 1, {static_cast<int32_t>(i) * 100, 0, 100, 100}, i == 0,
                        i % 2 ? std::optional<std::string>("Panel") : std::nullopt});
  }
  const auto list = QVGlobalMonitor::monitorList(monitors);
  ASSERT_EQ(list.size(), 16u);
  EXPECT_EQ(list[0], (QVGlobalMonitor::Monitor{1, std::nullopt}));
  EXPECT_EQ(list[1], (QVGlobalMonitor::Monitor{2, "Panel"}));
  // Monitors are looked up by number, not by index: number 3 is i = 2, hence x 200. An unknown
  // number gives no frame.
  EXPECT_EQ(QVGlobalMonitor::monitorFrame(monitors, 3), (WindowServerRect{200, 0, 100, 100}));
  EXPECT_EQ(QVGlobalMonitor::monitorFrame(monitors, 99), std::nullopt);
}

}  // namespace
