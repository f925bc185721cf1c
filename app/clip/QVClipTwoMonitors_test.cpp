// test-label: peer
// Screen clips across two monitors of one X screen (a private Xvfb split by
// RandR, the second monitor at twice the pixels per point): the monitor under
// the pointer takes the keyboard and only its hole follows the pointer, a
// window there is pictured at its size in points, and a selection moved past
// its monitor's edge pictures the neighbour without that monitor's dimming.
// Monitors are named from their EDID, and have no name without one.
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <memory>

#include <gtest/gtest.h>

#include "app/clip/QVClipScreenManager.h"
#include "app/uikit/QVButton.h"
#include "platform/services/XcbWindowServer.h"
#include "testing/QtPointerInput.h"
#include "testing/QtWaitFor.h"
#include "testing/ScopedEnvironment.h"
#include "testing/XvfbDesktop.h"

namespace {

constexpr uint32_t kBlue = 0x0000ff;
constexpr uint32_t kGreen = 0x00ff00;
constexpr char kScreen[] = "1824x768x24";

// Device pixels: the first monitor 1024 x 768, the second 800 x 600 to its
// right, which Qt shows as 400 x 300 points from x 1024 on.
const std::vector<xcb_rectangle_t> kMonitors = {{0, 0, 1024, 768}, {1024, 0, 800, 600}};

class SilentUploadWindow final : public QVImageUploadWindow {
 public:
  void setUploadImage(const QImage&) override {}
  void show() override {}
  bool isVisible() const override { return false; }
  void bringToFront() override {}
};

class ClipOnTwoMonitors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { environment_.Set("QT_SCREEN_SCALE_FACTORS", "1;2"); }
  static void TearDownTestSuite() { environment_.Restore(); }
  static inline qvtest::ScopedEnvironment environment_;

  void SetUp() override {
    ASSERT_TRUE(qvtest::XvfbApplication::Get(kScreen, kMonitors).ready()) << "no X server";
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    ASSERT_EQ(screens[1]->geometry(), QRect(1024, 0, 400, 300));
    ASSERT_EQ(screens[1]->devicePixelRatio(), 2.0);
    manager_ = std::make_unique<QVClipScreenManager>([this](const QImage& image) {
      images_.push_back(image);
      return std::make_unique<SilentUploadWindow>();
    });
  }

  void TearDown() override {
    manager_.reset();
    for (const uint32_t window : windows_) desktop().DestroyWindow(window);
    QTest::qWait(50);
  }

  static qvtest::XvfbDesktop& desktop() { return qvtest::XvfbApplication::Get(kScreen, kMonitors).desktop(); }

  uint32_t Map(int16_t x, int16_t y, uint16_t width, uint16_t height, uint32_t rgb) {
    windows_.push_back(desktop().MapWindow(x, y, width, height, rgb));
    return windows_.back();
  }
  // The capture started, its windows shown on every screen.
  void StartAndSettle() {
    manager_->startCapture();
    for (const auto& controller : manager_->clipWindowControllerArray()) {
      ASSERT_TRUE(qvtest::QtWaitForExposed(controller->window()));
    }
  }
  // Device pixels, as the X server takes them; once the selection heard the move.
  void PointAt(int16_t x, int16_t y) { ASSERT_TRUE(qvtest::MovePointerHeard(desktop(), x, y)); }
  // Pressed at one point, released at another, by way of their middle.
  void Drag(int16_t fromX, int16_t fromY, int16_t toX, int16_t toY) {
    PointAt(fromX, fromY);
    desktop().Press(1);
    PointAt((fromX + toX) / 2, (fromY + toY) / 2);
    PointAt(toX, toY);
    ASSERT_TRUE(qvtest::ReleaseHeard(desktop(), 1));
  }
  std::shared_ptr<QVClipWindowController> ControllerOn(int screen) const {
    for (const auto& controller : manager_->clipWindowControllerArray()) {
      if (controller->window() && controller->window()->screen() == QGuiApplication::screens().at(screen)) {
        return controller;
      }
    }
    return nullptr;
  }

  std::unique_ptr<QVClipScreenManager> manager_;
  std::vector<uint32_t> windows_;
  std::vector<QImage> images_;
};

// An EDID of 128 bytes with the given 18-byte descriptors from byte 54.
std::vector<uint8_t> Edid(const std::vector<std::string>& descriptors) {
  std::vector<uint8_t> edid(128, 0x20);
  for (size_t index = 0; index < descriptors.size(); ++index) {
    std::copy(descriptors[index].begin(), descriptors[index].end(), edid.begin() + 54 + 18 * index);
  }
  return edid;
}
// A display descriptor of the given tag with its 13 bytes of text.
std::string Descriptor(char tag, const std::string& text) {
  return std::string("\0\0\0", 3) + tag + '\0' + (text + std::string(13, ' ')).substr(0, 13);
}

TEST(MonitorNames, FromTheEdidsNameDescriptor) {
  const struct {
    std::vector<uint8_t> edid;
    std::optional<std::string> name;
  } cases[] = {
      {Edid({Descriptor('\xff', "SERIAL1"), Descriptor('\xfc', "DELL U2719D\n")}), "DELL U2719D"},
      {Edid({Descriptor('\xfc', "Studio    ")}), "Studio"},
      // A name filling all 13 bytes has no line end.
      {Edid({Descriptor('\xfc', "ABCDEFGHIJKLM")}), "ABCDEFGHIJKLM"},
      {Edid({Descriptor('\xfc', "\n")}), std::nullopt},
      {Edid({Descriptor('\xfd', "range"), Descriptor('\xfe', "text")}), std::nullopt},
      {std::vector<uint8_t>(60, 0), std::nullopt},
  };
  for (const auto& row : cases) EXPECT_EQ(XcbWindowServer::monitorNameFromEdid(row.edid), row.name);
}

TEST_F(ClipOnTwoMonitors, TheWindowServerListsBothMonitorsInDevicePixels) {
  const std::vector<WindowServerMonitor> monitors = XcbWindowServer().monitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].frame, (WindowServerRect{0, 0, 1024, 768}));
  EXPECT_TRUE(monitors[0].primary);
  EXPECT_EQ(monitors[1].frame, (WindowServerRect{1024, 0, 800, 600}));
  EXPECT_FALSE(monitors[1].primary);
  // This server's output has no EDID.
  EXPECT_FALSE(monitors[0].name);
}

TEST_F(ClipOnTwoMonitors, TheMonitorUnderThePointerLeadsAndItsWindowIsPicturedInPoints) {
  // 400 x 300 device pixels on the second monitor: 200 x 150 points.
  const uint32_t blue = Map(1124, 100, 400, 300, kBlue);
  desktop().MovePointer(100, 100);
  StartAndSettle();
  ASSERT_EQ(manager_->clipWindowControllerArray().size(), 2u);
  const auto first = ControllerOn(0);
  const auto second = ControllerOn(1);
  ASSERT_TRUE(first && second);
  const QRect firstHole = first->clipView()->contentViewGeometry();

  PointAt(1324, 250);
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return second->window()->isActiveWindow(); }, 2000));
  EXPECT_FALSE(first->window()->isActiveWindow());
  EXPECT_EQ(second->lastWindowNumber(), blue);
  EXPECT_EQ(second->clipView()->contentViewGeometry(), QRect(50, 50, 200, 150));
  EXPECT_EQ(first->clipView()->contentViewGeometry(), firstHole);

  desktop().Click();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return images_.size() == 1; }, 5000));
  EXPECT_EQ(images_[0].size(), QSize(190, 140));
  EXPECT_EQ(images_[0].pixel(95, 70), 0xff000000u | kBlue);
}

TEST_F(ClipOnTwoMonitors, ASelectionMovedPastItsMonitorLeavesTheNeighboursDimmingOut) {
  // Across the monitors' edge: device x 900-1200, y 100-300.
  Map(900, 100, 300, 200, kGreen);
  desktop().MovePointer(10, 700);
  StartAndSettle();
  const auto first = ControllerOn(0);
  ASSERT_TRUE(first);
  // Drawn on the first monitor, then moved 100 points right, past its edge.
  Drag(900, 120, 1000, 200);
  ASSERT_EQ(first->clipView()->contentViewGeometry(), QRect(900, 120, 100, 80));
  Drag(950, 160, 1050, 160);
  ASSERT_EQ(first->clipView()->contentViewGeometry(), QRect(1000, 120, 100, 80));

  first->toolbarViewController().clipButton()->click();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return images_.size() == 1; }, 5000));
  const QImage picture = images_[0];
  ASSERT_EQ(picture.size(), QSize(90, 70));
  // Points (1010, 135) on the first monitor and (1050, 140) on the second,
  // device (1076, 280): green on both sides, undimmed.
  EXPECT_EQ(picture.pixel(5, 10), 0xff000000u | kGreen);
  EXPECT_EQ(picture.pixel(45, 15), 0xff000000u | kGreen);
}

}  // namespace
