// The crop overlay offscreen: what each initialiser of the selection builds
// and how much it dims, presses that move and resize it, a right-button
// release or Escape that cancels, the window's own frame chosen at once under
// the orange frame, a chosen rectangle kept under the frame or hidden, the
// countdown on the frame (its end reported once), and the frame's pixels.
#include "app/record/QVCropOverlayWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include "app/clip/GKCropBorderView.h"
#include "testing/fakes/TestClock.h"

namespace {

// QApplication keeps references to argc and argv for as long as it lives, so all three are static.
// The platform variable is set before the constructor, which picks the platform plugin from it.
// Later calls return at the first line, so the suites can each call this.
void EnsureApplication() {
  if (QApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "QVCropOverlayWindow_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// One 640 × 480 display.
QVDisplayList OneDisplay() { return QVDisplayList{{QRectF(0, 0, 640, 480)}, 0}; }

// One recorder plays both delegate roles. Cancels from the view and cancels from the window are
// counted apart, so a test can tell which of the two reported.
struct Actions final : QVCropOverlayWindowDelegate, ResizeableCropOverlayViewDelegate {
  std::vector<QRectF> selected;
  int cancels = 0;
  int viewCancels = 0;
  int countdownEnds = 0;
  void cropOverlayWindowDidSelectedRect(QVCropOverlayWindow&, const QRectF& rect) override {
    selected.push_back(rect);
  }
  void cropOverlayWindowCancleSelected(QVCropOverlayWindow&) override { ++cancels; }
  void cropOverlayWindowCircleDownCounterFinished(QVCropOverlayWindow&) override { ++countdownEnds; }
  void resizeableCropOverlayViewCancleSelected(GKResizeableCropOverlayView&) override { ++viewCancels; }
};

// A mouse event at a point of the view's y-up coordinates.
void Mouse(QWidget* view, QEvent::Type type, const QPointF& yUp, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
  // Widget coordinates run downwards, so y is taken from the height: in a view 480 high, a y of
  // 150 becomes 330. The event is delivered before sendEvent returns, so a test can check the
  // result on its next line.
  const QPointF local(yUp.x(), view->height() - yUp.y());
  QMouseEvent event(type, local, view->mapToGlobal(local), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(view, &event);
}

// The pointer passes through the midpoint, so the view sees two moves for each drag: from (200,
// 150) to (230, 170) it stops at (215, 160) first. The end position must not depend on that stop.
void Drag(QWidget* view, const QPointF& from, const QPointF& to) {
  Mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// The views are made with new and owned by parent_, which deletes them with the fixture. The frame
// starts at the origin, so screen coordinates and the view's y-up coordinates are the same numbers
// unless a test passes another frame.
class CropOverlaySelection : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  const QRectF frame_{0, 0, 640, 480};
  QWidget parent_;
};

TEST_F(CropOverlaySelection, EachInitialiserBuildsAndDims) {
  // Both windows belong to process 42 and the front one is listed first. The process cases expect
  // its rectangle, so the order of this list matters.
  const std::vector<QVGlobalMonitor::Window> windows = {{"front", 42, QRectF(150, 100, 300, 200)},
                                                        {"back", 42, QRectF(0, 0, 50, 50)}};
  struct Case {
    const char* name;
    GKResizeableCropOverlayView* view;
    double alpha;
    bool contentViews;
    QRectF content;
  };
  // A size alone gives content views around an empty rectangle; the 30 × 40 is only kept as the
  // initial size. In the shifted process case the window's (150, 100) less the frame's origin
  // (100, 50) gives (50, 50), with the size unchanged.
  const Case cases[] = {
      {"plain", new GKResizeableCropOverlayView(frame_, OneDisplay(), &parent_), 0.5, false, QRectF()},
      {"rectangle",
       GKResizeableCropOverlayView::withInitialContentRect(frame_, QRectF(100, 80, 200, 120), OneDisplay(), &parent_),
       0, true, QRectF(100, 80, 200, 120)},
      {"size", GKResizeableCropOverlayView::withInitialContentSize(frame_, QSizeF(30, 40), OneDisplay(), &parent_), 0,
       true, QRectF()},
      {"process", GKResizeableCropOverlayView::withProcessId(frame_, 42, windows, OneDisplay(), &parent_), 0, true,
       QRectF(150, 100, 300, 200)},
      // A process's windows are in screen coordinates: on a display to the
      // right of the primary one the selection moves left by its origin.
      {"process elsewhere",
       GKResizeableCropOverlayView::withProcessId(QRectF(100, 50, 600, 400), 42, windows, OneDisplay(), &parent_),
       0, true, QRectF(50, 50, 300, 200)},
      {"process without windows", GKResizeableCropOverlayView::withProcessId(frame_, 7, {}, OneDisplay(), &parent_),
       0, false, QRectF()},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(c.view->overlayAlpha(), c.alpha) << c.name;
    EXPECT_EQ(c.view->hasContentViews(), c.contentViews) << c.name;
    // The parent is not shown in this test, so isVisible would be false in each case. isVisibleTo
    // asks whether the border would show once the parent does.
    EXPECT_EQ(c.view->cropBorderView()->isVisibleTo(&parent_), c.contentViews) << c.name;
    if (!c.contentViews) continue;
    EXPECT_EQ(c.view->contentViewFrame(), c.content) << c.name;
    // The border is shown at once, outset by 6.
    EXPECT_EQ(c.view->selection().borderFrame(), c.content.adjusted(-6, -6, 6, 6)) << c.name;
  }
  // These indices follow the order of the table above: 2 is the size case and 3 the first process
  // case. A case inserted before them shifts both.
  EXPECT_EQ(cases[2].view->initialContentSize(), QSizeF(30, 40));
  EXPECT_EQ(cases[3].view->initialPid(), 42);
  EXPECT_EQ(cases[3].view->winodwArray().size(), 2u);
}

TEST_F(CropOverlaySelection, ThePlainViewShowsTheSelectionWithItsToolbarLater) {
  parent_.resize(640, 480);
  auto* view = new GKResizeableCropOverlayView(frame_, OneDisplay(), &parent_);
  // The view was made before this call, so it is shown along with its parent. A child added to a
  // parent already visible stays hidden until it is shown itself, and the isVisible checks below
  // would fail.
  parent_.show();
  auto* toolbar = new QWidget;
  toolbar->resize(100, 30);
  // The selection spans x from 100 to 300 with its middle at 200, so a toolbar 100 wide has to
  // start at 150. The toolbar is made without a parent and becomes the view's child here, which
  // also settles who deletes it.
  view->showCropOverlayWithFrame(QRectF(100, 100, 200, 100), toolbar);
  EXPECT_TRUE(view->hasContentViews());
  EXPECT_EQ(view->initialContentRect(), QRectF(100, 100, 200, 100));
  EXPECT_DOUBLE_EQ(view->overlayAlpha(), 0.5) << "the plain view keeps its dimming";
  EXPECT_EQ(toolbar->parentWidget(), view);
  EXPECT_TRUE(toolbar->isVisible()) << "shown at once";
  // Centred on the selection, its bottom 10 above the border's (y up:
  // 480 − 94 − 10 − 30 from the top).
  EXPECT_EQ(toolbar->geometry(), QRect(150, 346, 100, 30));
  EXPECT_TRUE(view->indicatorField()->isVisible());
}

// The steps build on each other: each drag starts from the rectangle the one before it left, so
// changing one step moves the expected numbers of those after it.
TEST_F(CropOverlaySelection, PressesMoveAndResizeButNeverDrawAnew) {
  auto* view =
      GKResizeableCropOverlayView::withInitialContentRect(frame_, QRectF(100, 100, 200, 100), OneDisplay(), &parent_);
  // Inside: a move keeps the size.
  Drag(view, QPointF(200, 150), QPointF(230, 170));
  EXPECT_EQ(view->contentViewFrame(), QRectF(130, 120, 200, 100));
  // The top-right handle: the bottom-left corner stays.
  Drag(view, QPointF(334, 224), QPointF(384, 254));
  // The press at (334, 224) lies between the content's corner (330, 220) and the border's corner
  // (336, 226). The pull of (50, 30) then grows 200 × 100 to 250 × 130.
  EXPECT_EQ(view->contentViewFrame(), QRectF(130, 120, 250, 130));
  // Outside the border: nothing, where a clip's selection would draw anew.
  Drag(view, QPointF(20, 20), QPointF(60, 60));
  // The border now starts at (124, 114), so the press at (20, 20) misses both the selection and
  // its handles.
  EXPECT_EQ(view->contentViewFrame(), QRectF(130, 120, 250, 130));
  // A pointer move without a button changes nothing either.
  Mouse(view, QEvent::MouseMove, QPointF(10, 10), Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(view->contentViewFrame(), QRectF(130, 120, 250, 130));
  // A double click is one more press: it moves too.
  Mouse(view, QEvent::MouseButtonPress, QPointF(200, 180), Qt::LeftButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseButtonRelease, QPointF(200, 180), Qt::LeftButton, Qt::NoButton);
  // Qt sends the second press of a double click as this event instead of a press. If the view
  // ignored it, the move by −10 below would find no drag under way and x would stay at 130.
  Mouse(view, QEvent::MouseButtonDblClick, QPointF(200, 180), Qt::LeftButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseMove, QPointF(190, 180), Qt::NoButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseButtonRelease, QPointF(190, 180), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(view->contentViewFrame(), QRectF(120, 120, 250, 130));
}

TEST_F(CropOverlaySelection, RightButtonAndEscapeCancelOtherKeysAreSwallowed) {
  Actions actions;
  auto* view =
      GKResizeableCropOverlayView::withInitialContentRect(frame_, QRectF(100, 100, 200, 100), OneDisplay(), &parent_);
  view->setDelegate(&actions);
  Mouse(view, QEvent::MouseButtonPress, QPointF(200, 150), Qt::RightButton, Qt::RightButton);
  Mouse(view, QEvent::MouseButtonRelease, QPointF(200, 150), Qt::RightButton, Qt::NoButton);
  // A press and a release together must give one cancel, not one each.
  EXPECT_EQ(actions.viewCancels, 1);
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(view, &letter);
  // A key event that a widget ignores travels on to its parent. Staying accepted shows that the
  // letter stops at the view.
  EXPECT_TRUE(letter.isAccepted());
  EXPECT_EQ(actions.viewCancels, 1);
  // The hint under the selection says "Press ESC key to exit".
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(view, &escape);
  EXPECT_EQ(actions.viewCancels, 2);
}

TEST_F(CropOverlaySelection, TheSpinnerSitsInTheMiddleOfTheBorder) {
  auto* view =
      GKResizeableCropOverlayView::withInitialContentRect(frame_, QRectF(100, 100, 200, 100), OneDisplay(), &parent_);
  view->showOrHiddenProgressIndicator(true);
  ASSERT_TRUE(view->progressIndicator());
  // The border (94, 94, 212, 112) y up is (94, 274) from the top.
  EXPECT_EQ(view->progressIndicator()->geometry(), QRect(94 + 106 - 8, 274 + 56 - 8, 16, 16));
  view->showOrHiddenProgressIndicator(false);
  // Hiding leaves no spinner behind: the accessor gives null, not a hidden widget.
  EXPECT_FALSE(view->progressIndicator());
}

class CropOverlayWindowRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  Actions actions_;
};

TEST_F(CropOverlayWindowRules, TheOwnFrameIsChosenAtOnceUnderTheOrangeFrame) {
  QVCropOverlayWindow window(QRectF(0, 0, 640, 480), OneDisplay());
  // The delegate goes in before the rectangle, because the choice is reported during the next
  // call.
  window.setActionsdelegate(&actions_);
  window.showCropOverlayWithFrame(QRectF(0, 0, 640, 480));
  EXPECT_EQ(actions_.selected, std::vector<QRectF>{QRectF(0, 0, 640, 480)});
  // showInteratorFrame is left at its default of false here, so the frame comes from the rectangle
  // being the window's own, not from that setting.
  ASSERT_TRUE(window.indicatorView());
  EXPECT_EQ(window.indicatorView()->geometry(), QRect(0, 0, 640, 480));
  EXPECT_FALSE(window.cropOverlayView());
  EXPECT_TRUE(window.ignoresMouseEvents());
  EXPECT_TRUE(window.isVisible());
}

TEST_F(CropOverlayWindowRules, AChosenRectangleIsFramedOrHidden) {
  // Both rounds report to the same actions_, so back() reads the current round's rectangle and the
  // total after the loop is two.
  for (const bool keep : {true, false}) {
    QVCropOverlayWindow window(QRectF(0, 0, 640, 480), OneDisplay());
    window.setActionsdelegate(&actions_);
    window.setShowInteratorFrame(keep);
    window.showCropOverlayWithFrame(QRectF(100, 80, 200, 120));
    ASSERT_TRUE(window.cropOverlayView()) << keep;
    EXPECT_FALSE(window.ignoresMouseEvents());
    EXPECT_DOUBLE_EQ(window.cropOverlayView()->overlayAlpha(), 0);
    EXPECT_EQ(window.selectedRect(), QRectF(100, 80, 200, 120));
    // The test acts as the caller that makes the selection final, handing back what selectedRect
    // gave.
    window.resizeableCropOverlayViewDidSelectedRect(*window.cropOverlayView(), *window.selectedRect());
    EXPECT_EQ(actions_.selected.back(), QRectF(100, 80, 200, 120));
    EXPECT_EQ(window.isVisible(), keep);
    EXPECT_EQ(window.indicatorView() != nullptr, keep);
    if (keep) {
      // y up from the bottom: 480 − 80 − 120 from the top.
      EXPECT_EQ(window.indicatorView()->geometry(), QRect(100, 280, 200, 120));
      EXPECT_TRUE(window.ignoresMouseEvents());
      // The selection view is hidden but still exists, so the window's pointer to it can be
      // followed here.
      EXPECT_FALSE(window.cropOverlayView()->isVisible());
    }
  }
  EXPECT_EQ(actions_.selected.size(), 2u);
}

TEST_F(CropOverlayWindowRules, TheSelectionReportsItsCancelThroughTheWindow) {
  // The lookup passed in answers for whatever process is asked, so this test needs no X server
  // windows.
  QVCropOverlayWindow window(QRectF(0, 0, 640, 480), OneDisplay(),
                             [](int32_t pid) {
                               return std::vector<QVGlobalMonitor::Window>{{"app", pid, QRectF(10, 20, 300, 200)}};
                             });
  window.setActionsdelegate(&actions_);
  window.showCropOverlayWithPid(99);
  ASSERT_TRUE(window.cropOverlayView());
  EXPECT_EQ(window.cropOverlayView()->initialContentRect(), QRectF(10, 20, 300, 200));
  // A release without a press is enough, since the cancel hangs on the release. The view tells the
  // window, its delegate, and the window tells actions_.
  Mouse(window.cropOverlayView(), QEvent::MouseButtonRelease, QPointF(50, 50), Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(actions_.cancels, 1);
  EXPECT_TRUE(actions_.selected.empty());
}

TEST_F(CropOverlayWindowRules, TheFramePaintsTwoOrangePixelsInside) {
  QWidget parent;
  parent.resize(50, 40);
  // The view sits at (5, 5) in its parent, but render draws it from its own corner, so the picture
  // is just its 40 × 30.
  QVIndicatorView frame(QRect(5, 5, 40, 30), &parent);
  QImage picture(40, 30, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  frame.render(&picture);
  const QRgb orange = qRgba(255, 132, 0, 255);
  EXPECT_EQ(picture.pixel(0, 0), orange);
  // The left band covers columns 0 and 1, so column 1 is its last orange one and column 2, checked
  // below, is already clear. The bottom band covers rows 28 and 29 of 30.
  EXPECT_EQ(picture.pixel(1, 15), orange);
  EXPECT_EQ(picture.pixel(39, 29), orange);
  EXPECT_EQ(picture.pixel(20, 28), orange);
  EXPECT_EQ(qAlpha(picture.pixel(2, 15)), 0);
  EXPECT_EQ(qAlpha(picture.pixel(20, 15)), 0);
}

class CropOverlayCountdown : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  // The clock is installed before the test body makes its window and removed after the body's
  // locals are gone, so the whole countdown runs on it.
  void SetUp() override { clock_->Install(); }
  void TearDown() override { clock_->Uninstall(); }
  std::shared_ptr<qvtest::TestClock> clock_ = std::make_shared<qvtest::TestClock>();
  Actions actions_;
};

TEST_F(CropOverlayCountdown, RunsOnTheFrameAndEndsOnce) {
  QVCropOverlayWindow window(QRectF(0, 0, 640, 480), OneDisplay());
  window.setActionsdelegate(&actions_);
  // No frame yet: nothing to count on.
  window.showCircleDownCounter();
  window.showCropOverlayWithFrame(QRectF(0, 0, 640, 480));
  window.showCircleDownCounter();
  CircleCounterView* counter = CircleDownCounter::circleViewInView(window.indicatorView());
  ASSERT_TRUE(counter);
  // The 200 × 220 counter is centred in 640 × 480: (640 − 200) / 2 is 220 and (480 − 220) / 2 is
  // 130.
  EXPECT_EQ(counter->geometry(), QRect(220, 130, 200, 220));
  EXPECT_EQ(counter->delegate(), &window);
  EXPECT_EQ(counter->text(), "3");
  EXPECT_EQ(counter->numberColor, QColor(Qt::white));
  EXPECT_EQ(counter->circleColor, QColor(Qt::white));
  EXPECT_EQ(counter->numberFont.pixelSize(), 60);
  EXPECT_DOUBLE_EQ(CircleCounterView::ringRadius(counter->width(), counter->circleBorderWidth), 50);
  // This stops 100 ms short of the end at 3 s; the next step brings the total to 3.9 s.
  clock_->Advance(std::chrono::milliseconds(2900));
  EXPECT_EQ(actions_.countdownEnds, 0);
  // The number's chain ends it at 3 s, the ring's sees the end again later.
  clock_->Advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(actions_.countdownEnds, 1);
  EXPECT_FALSE(counter->isVisible());
  // With no delegate left, a later end has nobody to report to. The counter is hidden rather than
  // deleted, so the pointer can still be read.
  EXPECT_EQ(counter->delegate(), nullptr);
}

}  // namespace
