// The crop overlay's own drawing (darkened, a light frame, a clear crop in
// the middle, centred and rounded down from the bottom), and the clip's
// selection surface keeping its crop size to the selection while painting
// over all of that drawing, taking screen points into its own and sliding
// its toolbar in; and which buttons the selection window passes on.
#include "app/clip/GKImageCropOverlayView.h"

#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <vector>

#include <gtest/gtest.h>

#include "app/clip/QVClipView.h"
#include "app/clip/QVClipWindow.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/WidgetLooks.h"

namespace {

QImage Rendered(QWidget& widget) { return qvtest::PaintedOver(widget, Qt::red); }

TEST(KitCropOverlay, DarkenedWithAFramedClearCrop) {
  qvtest::EnsureOffscreenApplication("GKImageCropOverlayView_test");
  EXPECT_EQ(GKImageCropOverlayView::cropOrigin(QSizeF(100, 80), QSizeF(41, 31)), QPointF(29, 24));
  GKImageCropOverlayView view(nullptr);
  view.resize(100, 80);
  view.setCropSize(QSizeF(40, 30));
  const QImage image = Rendered(view);
  // The crop spans x 30..69 and, from the bottom, y 25..54: rows 25..54 down.
  struct Pixel {
    const char* what;
    QPoint at;
    int alpha;
    int grey;
  };
  const Pixel pixels[] = {
      {"outside", QPoint(5, 5), 128, 0},       {"the frame's left", QPoint(28, 40), 128, 255},
      {"the frame's top", QPoint(50, 23), 128, 255}, {"the frame's corner", QPoint(71, 56), 128, 255},
      {"inside the crop", QPoint(30, 25), 0, -1},   {"the crop's far corner", QPoint(69, 54), 0, -1},
      {"past the frame", QPoint(72, 40), 128, 0},
  };
  for (const Pixel& p : pixels) {
    const QColor color = image.pixelColor(p.at);
    EXPECT_NEAR(color.alpha(), p.alpha, 1) << p.what;
    if (p.grey >= 0) {
      EXPECT_NEAR(color.red(), p.grey, 1) << p.what;
    }
  }
}

TEST(KitCropOverlay, TheClipSurfaceKeepsItsCropToTheSelectionAndCoversTheDrawing) {
  qvtest::EnsureOffscreenApplication("GKImageCropOverlayView_test");
  QVDisplayList displays;
  displays.frames = {QRectF(0, 0, 200, 100)};
  QVClipView view(QSize(200, 100), QVClipSelection::kClip, displays, nullptr);
  view.showClipViewWithFrame(QRectF(10, 20, 60, 30), nullptr);
  EXPECT_EQ(view.cropSize(), QSizeF(60, 30));
  view.setFrameForContentView(QRectF(100, 10, 80, 70));
  EXPECT_EQ(view.cropSize(), QSizeF(80, 70));
  // No trace of the light frame: the dimming outside, the hole clear.
  const QImage image = Rendered(view);
  const QColor where = image.pixelColor(58, 45);
  EXPECT_EQ(where.red(), 0) << "where the base frame would be";
  EXPECT_NEAR(where.alpha(), 128, 1) << "where the base frame would be";
  EXPECT_EQ(image.pixelColor(120, 50).alpha(), 0) << "in the hole";
}

TEST(KitCropOverlay, TheClipSurfaceTakesScreenPointsIntoItsOwn) {
  qvtest::EnsureOffscreenApplication("GKImageCropOverlayView_test");
  QVDisplayList displays;
  displays.frames = {QRectF(0, 0, 400, 300)};
  QVClipView view(QSize(200, 100), QVClipSelection::kClip, displays, nullptr);
  view.move(50, 30);
  struct Case {
    QPointF screen;
    QPointF inView;
  };
  // The view covers x 50..250 and, from the display's bottom, y 170..270.
  const Case cases[] = {
      {QPointF(50, 170), QPointF(0, 0)},
      {QPointF(60, 260), QPointF(10, 90)},
      {QPointF(250, 270), QPointF(200, 100)},
      {QPointF(0, 0), QPointF(-50, -170)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view.fetchLocationFromScreen(c.screen), c.inView) << c.screen.x() << "," << c.screen.y();
  }
}

void Send(QWidget& view, QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &event);
}

// The bar that a release shows moves in from the middle of the main display
// to its place under the selection, and stays there.
TEST(KitCropOverlay, TheToolbarSlidesInFromTheMainDisplaysMiddle) {
  qvtest::EnsureOffscreenApplication("GKImageCropOverlayView_test");
  QVDisplayList displays;
  displays.frames = {QRectF(0, 0, 400, 300)};
  QVClipView view(QSize(400, 300), QVClipSelection::kRecord, displays, nullptr);
  auto* toolbar = new QWidget;
  toolbar->resize(60, 20);
  view.showClipViewWithFrame(QRectF(100, 100, 80, 80), toolbar);
  view.show();
  Send(view, QEvent::MouseButtonPress, QPointF(20, 20), Qt::LeftButton);
  Send(view, QEvent::MouseMove, QPointF(220, 170), Qt::LeftButton);
  Send(view, QEvent::MouseButtonRelease, QPointF(220, 170), Qt::NoButton);
  ASSERT_TRUE(view.selection().toolbarShown());
  // Its top-left corner: x half the width, bottom edge half the height up.
  EXPECT_EQ(toolbar->pos(), QPoint(200, 130));
  const QRectF place = view.selection().toolbarFrame();
  const QPoint target(qRound(place.x()), qRound(300 - place.y() - place.height()));
  EXPECT_NE(target, QPoint(200, 130));
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return toolbar->pos() == target; }));
  EXPECT_EQ(toolbar->pos(), target);
}

class HeardEvents final : public QVClipWindowMouseEventDelegate {
 public:
  void clipWindowMouseEvent(QMouseEvent& event) override { heard.push_back({event.type(), event.button()}); }
  std::vector<std::pair<QEvent::Type, Qt::MouseButton>> heard;
};

// What reaches the selection window itself (no view over it): the left
// button's events go to its mouse delegate, the other buttons' nowhere.
TEST(KitCropOverlay, TheSelectionWindowPassesOnlyTheLeftButton) {
  qvtest::EnsureOffscreenApplication("GKImageCropOverlayView_test");
  QVClipWindow window(QRect(0, 0, 100, 80));
  HeardEvents delegate;
  window.setMouseDelegate(&delegate);
  window.show();
  for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
    QTest::mousePress(&window, button, {}, QPoint(10, 10));
    QTest::mouseRelease(&window, button, {}, QPoint(10, 10));
  }
  const std::vector<std::pair<QEvent::Type, Qt::MouseButton>> left = {{QEvent::MouseButtonPress, Qt::LeftButton},
                                                                      {QEvent::MouseButtonRelease, Qt::LeftButton}};
  EXPECT_EQ(delegate.heard, left);
  window.orderOut();
}

}  // namespace
