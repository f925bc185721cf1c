// test-label: peer
// Screen clips on a real X server (a private Xvfb, Qt on its xcb platform):
// coloured windows are mapped by a second client, the pointer and keys are
// driven through XTEST, and the pictures' pixels are read. A picture leaves
// listed windows out; a click pictures the hovered window alone; a drawn
// rectangle pictures everything under it without the dimming, 10 points
// smaller than the selection; Escape, Cancel and OK end every selection; the
// upload window is made once and reused; and the mends: a double click takes
// one picture, a reset leaves no key watch, a tiny pick takes none.
#include "app/clip/QVClipScreenManager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <X11/keysym.h>
#include <memory>

#include <gtest/gtest.h>

#include "app/clip/ScreenshotImage.h"
#include "app/uikit/QVButton.h"
#include "platform/services/XcbWindowServer.h"
#include "testing/QtPointerInput.h"
#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"

namespace {


constexpr uint32_t kRed = 0xff0000;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kBlue = 0x0000ff;
constexpr uint32_t kYellow = 0xffff00;

// The upload window: what it was asked.
class FakeUploadWindow final : public QVImageUploadWindow {
 public:
  explicit FakeUploadWindow(std::vector<std::string>& calls, std::vector<QImage>& images)
      : calls_(calls), images_(images) {}
  void setUploadImage(const QImage& image) override {
    calls_.push_back("setUploadImage");
    images_.push_back(image);
  }
  void show() override {
    calls_.push_back("show");
    visible_ = true;
  }
  bool isVisible() const override { return visible_; }
  void bringToFront() override { calls_.push_back("bringToFront"); }

 private:
  std::vector<std::string>& calls_;
  std::vector<QImage>& images_;
  bool visible_ = false;
};

// The X window server, counting the pictures taken.
class CountingWindowServer final : public WindowServer {
 public:
  explicit CountingWindowServer(int& pictures) : pictures_(pictures) {}
  std::vector<WindowServerWindow> onScreenWindows() override { return server_.onScreenWindows(); }
  std::vector<WindowServerMonitor> monitors() override { return server_.monitors(); }
  std::optional<WindowServerPicture> picture(const WindowServerRect& rect,
                                             const std::vector<uint32_t>& except) override {
    ++pictures_;
    return server_.picture(rect, except);
  }

 private:
  XcbWindowServer server_;
  int& pictures_;
};

QRgb Rgb(uint32_t rgb) { return 0xff000000u | rgb; }

// Sees every Escape press that reaches the application.
class EscapeWatch final : public QObject {
 public:
  EscapeWatch() { qApp->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched->isWindowType() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      ++escapes;
    }
    return false;
  }
  int escapes = 0;
};

// Back to front: a red window, a green one over it, a blue one in front and
// a yellow dock along the bottom.
class ClipOnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvtest::XvfbApplication::Get("1024x768x24").ready()) << "no X server";
    // Made first, so that the windows are redirected from their mapping on.
    server_ = std::make_unique<CountingWindowServer>(pictures_);
    red_ = desktop().MapWindow(100, 100, 400, 300, kRed);
    green_ = desktop().MapWindow(200, 150, 400, 300, kGreen);
    blue_ = desktop().MapWindow(300, 200, 200, 150, kBlue);
    dock_ = desktop().MapWindow(0, 718, 1024, 50, kYellow, true);
    manager_ = std::make_unique<QVClipScreenManager>(
        [this](const QImage& image) {
          ++uploadWindowsMade_;
          images_.push_back(image);
          return std::make_unique<FakeUploadWindow>(uploadCalls_, images_);
        },
        [this] { return std::move(server_); });
    desktop().MovePointer(1000, 10);
  }

  void TearDown() override {
    manager_.reset();
    for (const uint32_t window : {red_, green_, blue_, dock_}) desktop().DestroyWindow(window);
    QTest::qWait(50);
  }

  static qvtest::XvfbDesktop& desktop() { return qvtest::XvfbApplication::Get("1024x768x24").desktop(); }

  // The capture started, its windows shown on every screen.
  void StartAndSettle() {
    manager_->startCapture();
    for (const auto& controller : manager_->clipWindowControllerArray()) {
      ASSERT_TRUE(qvtest::QtWaitForExposed(controller->window()));
    }
  }
  // The pointer to (x, y), once the selection heard it there.
  void PointAt(int16_t x, int16_t y) { ASSERT_TRUE(qvtest::MovePointerHeard(desktop(), x, y)); }
  bool WaitForUpload(size_t images) {
    return qvtest::QtWaitFor([&] { return images_.size() == images; }, 5000);
  }
  bool SelectionsShown() const {
    for (const auto& controller : manager_->clipWindowControllerArray()) {
      if (controller->window() && controller->window()->isVisible()) return true;
    }
    return false;
  }

  int pictures_ = 0;
  std::unique_ptr<CountingWindowServer> server_;
  uint32_t red_ = 0, green_ = 0, blue_ = 0, dock_ = 0;
  std::unique_ptr<QVClipScreenManager> manager_;
  int uploadWindowsMade_ = 0;
  std::vector<std::string> uploadCalls_;
  std::vector<QImage> images_;
};

TEST_F(ClipOnXServer, TheWindowListAndAPictureWithAWindowLeftOut) {
  const std::vector<WindowServerWindow> windows = server_->onScreenWindows();
  ASSERT_GE(windows.size(), 4u);
  EXPECT_EQ(windows[0].number, dock_);
  EXPECT_EQ(windows[0].layer, 20);
  EXPECT_EQ(windows[1].number, blue_);
  EXPECT_EQ(windows[1].layer, 101) << "bypassing the window manager without a type";
  EXPECT_EQ(windows[1].bounds, (WindowServerRect{300, 200, 200, 150}));
  EXPECT_EQ(windows[3].number, red_);

  const QVDisplayList displays = QVDisplayList::fromApplication();
  ASSERT_EQ(displays.frames.size(), 1u);
  ScreenshotImage shots(*server_, QVScreenMap::fromApplication(), displays);
  // The blue window covers the whole rectangle, and is left out.
  const QImage without = shots.imageRectangleScreen({int64_t{blue_}, -1, int64_t{0xffffffff}}, QRectF(320, 220, 50, 40));
  ASSERT_EQ(without.size(), QSize(50, 40));
  EXPECT_EQ(without.pixel(0, 0), Rgb(kGreen));
  EXPECT_EQ(without.pixel(49, 39), Rgb(kGreen));
  EXPECT_EQ(shots.imageRectangleScreen({}, QRectF(320, 220, 50, 40)).pixel(10, 10), Rgb(kBlue));
  // Green and red left out over the red-only corner: the root background.
  EXPECT_EQ(shots.imageRectangleScreen({int64_t{red_}}, QRectF(100, 100, 10, 10)).pixel(5, 5), 0xff000000u);
  EXPECT_TRUE(shots.imageRectangleScreen({}, QRectF(10, 10, 0, 5)).isNull());
}

TEST_F(ClipOnXServer, AClickPicturesTheHoveredWindowAloneAndReusesTheUploadWindow) {
  StartAndSettle();
  ASSERT_EQ(manager_->clipWindowControllerArray().size(), 1u);
  // Over the green window where only it lies.
  PointAt(550, 400);
  const auto& controller = manager_->clipWindowControllerArray().front();
  EXPECT_EQ(controller->lastWindowNumber(), green_);
  EXPECT_EQ(controller->clipView()->contentViewGeometry(), QRect(200, 150, 400, 300));
  desktop().Click();
  ASSERT_TRUE(WaitForUpload(1));
  const QImage picture = images_[0];
  EXPECT_EQ(picture.size(), QSize(390, 290));
  // Where the blue window is in front and where the red one is behind:
  // green all over.
  EXPECT_EQ(picture.pixel(150, 100), Rgb(kGreen));
  EXPECT_EQ(picture.pixel(5, 5), Rgb(kGreen));
  EXPECT_EQ(picture.pixel(385, 285), Rgb(kGreen));
  EXPECT_FALSE(manager_->isWorking());
  EXPECT_FALSE(SelectionsShown());
  EXPECT_EQ(uploadCalls_, (std::vector<std::string>{"show"}));

  // A second clip, over the dock: no normal window there and nothing behind
  // it (no desktop window on this server), so the dock alone.
  StartAndSettle();
  PointAt(20, 740);
  desktop().Click();
  ASSERT_TRUE(WaitForUpload(2));
  EXPECT_EQ(uploadWindowsMade_, 1);
  EXPECT_EQ(uploadCalls_, (std::vector<std::string>{"show", "setUploadImage", "show"}));
  EXPECT_EQ(images_[1].size(), QSize(1014, 40));
  EXPECT_EQ(images_[1].pixel(20 - 5, 740 - 718 - 5), Rgb(kYellow));
  manager_->showUploadWindowToFront();
  EXPECT_EQ(uploadCalls_.back(), "bringToFront");
}

TEST_F(ClipOnXServer, ADrawnRectangleShowsEverythingUnderItWithoutDimming) {
  StartAndSettle();
  PointAt(150, 120);
  desktop().Press(1);
  PointAt(300, 200);
  PointAt(450, 330);
  ASSERT_TRUE(qvtest::ReleaseHeard(desktop(), 1));
  const auto& controller = manager_->clipWindowControllerArray().front();
  EXPECT_EQ(controller->clipView()->contentViewGeometry(), QRect(150, 120, 300, 210));
  EXPECT_TRUE(images_.empty()) << "a drawn rectangle waits for OK";
  controller->toolbarViewController().clipButton()->click();
  ASSERT_TRUE(WaitForUpload(1));
  const QImage picture = images_[0];
  EXPECT_EQ(picture.size(), QSize(290, 200));
  // Window coordinates less the selection's corner and the inset.
  EXPECT_EQ(picture.pixel(160 - 155, 130 - 125), Rgb(kRed));
  EXPECT_EQ(picture.pixel(250 - 155, 300 - 125), Rgb(kGreen));
  EXPECT_EQ(picture.pixel(400 - 155, 300 - 125), Rgb(kBlue));
}

TEST_F(ClipOnXServer, EscapeEndsTheClipAndStillReachesTheApplication) {
  EscapeWatch watch;
  StartAndSettle();
  ASSERT_TRUE(SelectionsShown());
  desktop().PressKey(XK_Escape);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !manager_->isWorking(); }, 5000));
  EXPECT_TRUE(manager_->clipWindowControllerArray().empty());
  EXPECT_EQ(watch.escapes, 1);
  EXPECT_TRUE(images_.empty());

  // A second start while one runs opens nothing.
  StartAndSettle();
  const auto first = manager_->clipWindowControllerArray();
  const QWidgetList windows = QApplication::topLevelWidgets();
  manager_->startCapture();
  EXPECT_EQ(manager_->clipWindowControllerArray(), first);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows.size());
  // Cancel ends it, no picture.
  first.front()->toolbarViewController().cancelButton()->click();
  EXPECT_FALSE(manager_->isWorking());
  EXPECT_FALSE(first.front()->window()->isVisible());
  EXPECT_TRUE(images_.empty());
}

TEST_F(ClipOnXServer, ADoubleClickTakesOnePicture) {
  StartAndSettle();
  PointAt(550, 400);
  const int before = pictures_;
  desktop().Click();
  desktop().Click();
  ASSERT_TRUE(WaitForUpload(1));
  QTest::qWait(500);  // a second picture, if any, would come within this
  EXPECT_EQ(pictures_ - before, 1);
  EXPECT_EQ(images_.size(), 1u);
}

TEST_F(ClipOnXServer, AResetLeavesNoKeyWatchBehind) {
  StartAndSettle();
  const std::shared_ptr<QVClipWindowController> controller = manager_->clipWindowControllerArray().front();
  manager_->reset();
  EXPECT_FALSE(controller->hasKeyMonitor());
  EXPECT_FALSE(controller->window()->isVisible());
  EXPECT_FALSE(manager_->isWorking());
}

// Cancel pressed while the taken picture's closing animation runs loses
// nothing: the picture still reaches the upload window.
TEST_F(ClipOnXServer, ACancelAfterThePictureKeepsIt) {
  StartAndSettle();
  PointAt(550, 400);
  const std::shared_ptr<QVClipWindowController> controller = manager_->clipWindowControllerArray().front();
  const int before = pictures_;
  desktop().Click();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return pictures_ > before; }, 5000));
  controller->toolbarViewController().cancelButton()->click();
  ASSERT_TRUE(WaitForUpload(1));
  EXPECT_EQ(images_.size(), 1u);
}

TEST_F(ClipOnXServer, APickTooSmallToPictureEndsAsACancel) {
  const uint32_t tiny = desktop().MapWindow(800, 100, 8, 30, kBlue);
  StartAndSettle();
  PointAt(803, 110);
  EXPECT_EQ(manager_->clipWindowControllerArray().front()->lastWindowNumber(), tiny);
  desktop().Click();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !manager_->isWorking(); }, 5000));
  QTest::qWait(400);  // an upload window, if any, would open within this
  EXPECT_TRUE(images_.empty());
  EXPECT_EQ(uploadWindowsMade_, 0);
  desktop().DestroyWindow(tiny);
}

}  // namespace
