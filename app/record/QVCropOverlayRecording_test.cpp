// test-label: e2e
// test-timeout: 120
// The crop overlay on a private X server: a selection dragged and resized
// with the pointer (XTEST) onto a red window is made final, kept under the
// orange frame, counted down 3-2-1, and recorded with the tone microphone;
// the movie (read by ffprobe and ffmpeg) has the region's size and shows
// the window without the overlay's frame.
#include "app/record/QVCropOverlayWindow.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <filesystem>

#include "app/desktop/QtMainLoop.h"
#include "app/record/QVRecorderPlatform.h"
#include "testing/OutsideTool.h"
#include "testing/QtPointerInput.h"
#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"
#include "testing/fakes/RecorderReports.h"
#include "testing/fakes/ToneMicrophone.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunTool;
using qvtest::ShellQuote;

constexpr uint32_t kRed = 0xff0000;

struct CropActions final : QVCropOverlayWindowDelegate {
  std::vector<QRectF> selected;
  int countdownEnds = 0;
  void cropOverlayWindowDidSelectedRect(QVCropOverlayWindow&, const QRectF& rect) override {
    selected.push_back(rect);
  }
  void cropOverlayWindowCircleDownCounterFinished(QVCropOverlayWindow&) override { ++countdownEnds; }
};

qvtest::XvfbDesktop& Desktop() { return qvtest::XvfbApplication::Get("640x480x24").desktop(); }

// The pointer pressed at one point of the screen (y down), moved in steps to
// another and released there; each move and the release once the overlay
// heard them.
void DragOnScreen(QPoint from, QPoint to) {
  ASSERT_TRUE(qvtest::MovePointerHeard(Desktop(), static_cast<int16_t>(from.x()), static_cast<int16_t>(from.y())));
  Desktop().Press(1);
  for (int step = 1; step <= 4; ++step) {
    const QPoint at = from + (to - from) * step / 4;
    ASSERT_TRUE(qvtest::MoveHeard(Desktop(), static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y())))
        << "the move to " << at.x() << "," << at.y() << " was not heard";
  }
  ASSERT_TRUE(qvtest::ReleaseHeard(Desktop(), 1));
}

// The overlay's selection, once it has taken in the drag's last step: the
// application hears an event before the overlay has acted on it.
::testing::AssertionResult SelectionBecomes(const QVCropOverlayWindow& window, const QRectF& expected) {
  if (qvtest::QtWaitFor([&] { return window.selectedRect() == expected; })) return ::testing::AssertionSuccess();
  const std::optional<QRectF> rect = window.selectedRect();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  if (rect) {
    failure << "the selection is " << rect->x() << "," << rect->y() << " " << rect->width() << "x" << rect->height();
  } else {
    failure << "nothing is selected";
  }
  return failure;
}

// The colour of a 2 × 2 block of the movie's frame at 0.5 s.
std::array<int, 3> ColourAt(const std::string& movie, int x, int y) {
  const std::string rgb = RunTool("ffmpeg -v error -ss 0.5 -i " + ShellQuote(movie) + " -frames:v 1 -vf crop=2:2:" +
                                  std::to_string(x) + ":" + std::to_string(y) + " -f rawvideo -pix_fmt rgb24 -")
                              .output;
  if (rgb.size() < 3) return {-1, -1, -1};
  return {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2])};
}

TEST(CropOverlayOnXServer, ADraggedRegionIsFramedCountedDownAndRecorded) {
  ASSERT_TRUE(qvtest::XvfbApplication::Get("640x480x24").ready()) << "no X server";
  auto loop = std::make_shared<QtMainLoop>();
  MainLoop::Install(loop);
  const fs::path folder = fs::temp_directory_path() / ("crop-overlay-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string movie = (folder / "region.mov").string();
  // The recorder's window server first, so that the window is redirected
  // from its mapping on.
  auto reports = std::make_shared<qvtest::RecorderReports>();
  auto session = std::make_shared<QVCaptureScreenSession>(QVRecorderPlatform::make(
      [] { return std::make_unique<qvtest::ToneMicrophone>(qvtest::ToneMicrophone::Mode::kPlay); }));
  session->setDelegate(reports);
  session->setFrameRate(4);
  std::weak_ptr<QVCaptureScreenSession> recorder = session;
  reports->onReady = [recorder] {
    if (auto s = recorder.lock()) s->startRecording();
  };
  reports->onStart = [recorder] {
    QTimer::singleShot(1500, [recorder] {
      if (auto s = recorder.lock()) s->stopRecording();
    });
  };
  const uint32_t red = Desktop().MapWindow(100, 100, 201, 151, kRed);

  CropActions actions;
  QVCropOverlayWindow window(QRectF(0, 0, 640, 480), QVDisplayList{{QRectF(0, 0, 640, 480)}, 0});
  window.setActionsdelegate(&actions);
  window.setShowInteratorFrame(true);
  // 201 × 151 at (40, 300) from the top.
  window.showCropOverlayWithFrame(QRectF(40, 480 - 300 - 151, 201, 151));
  ASSERT_TRUE(qvtest::QtWaitForExposed(&window));
  // Its inside onto the red window: 60 right, 200 up.
  ASSERT_NO_FATAL_FAILURE(DragOnScreen(QPoint(140, 375), QPoint(200, 175)));
  ASSERT_TRUE(SelectionBecomes(window, QRectF(100, 229, 201, 151)));
  // The top-right handle (the border lies 6 outside) 41 left and 31 down.
  ASSERT_NO_FATAL_FAILURE(DragOnScreen(QPoint(305, 96), QPoint(264, 127)));
  ASSERT_TRUE(SelectionBecomes(window, QRectF(100, 229, 160, 120)));
  EXPECT_TRUE(actions.selected.empty()) << "the caller makes the selection final";

  window.resizeableCropOverlayViewDidSelectedRect(*window.cropOverlayView(), *window.selectedRect());
  ASSERT_EQ(actions.selected, std::vector<QRectF>{QRectF(100, 229, 160, 120)});
  ASSERT_TRUE(window.indicatorView());
  EXPECT_EQ(window.indicatorView()->geometry(), QRect(100, 131, 160, 120));
  window.showCircleDownCounter();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return actions.countdownEnds > 0; }, 6000));
  QTest::qWait(300);
  EXPECT_EQ(actions.countdownEnds, 1);

  session->setExceptWinodwArray({static_cast<int64_t>(window.winId())});
  session->recordToPath(movie, actions.selected.front());
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return reports->finished.has_value(); }, 15000));
  EXPECT_EQ(*reports->finished, QVCaptureScreenSession::kErrorNone);
  EXPECT_EQ(RunTool("ffprobe -v error -select_streams v -show_entries stream=width,height -of "
                    "default=noprint_wrappers=1 " +
                    ShellQuote(movie))
                .output,
            "width=160\nheight=120\n");
  // Red at the corner where the orange frame lies on screen, and inside.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{80, 60}, std::pair{158, 118}}) {
    const std::array<int, 3> rgb = ColourAt(movie, x, y);
    EXPECT_GT(rgb[0], 215) << x << "," << y;
    EXPECT_LT(rgb[1], 40) << x << "," << y;
  }

  Desktop().DestroyWindow(red);
  session.reset();
  MainLoop::Install(nullptr);
  fs::remove_all(folder);
}

}  // namespace
