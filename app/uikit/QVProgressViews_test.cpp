// test-label: gui
// The progress cover, the radial progress overlay and the progress bar, on
// the offscreen Qt platform: geometry, swallowed events, radii, drawing and
// animation steps.
#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/text/QVStringExtension.h"
#include "app/uikit/QVCenterTextFieldCell.h"
#include "app/uikit/QVFontExtension.h"
#include "app/uikit/QVLineSpinnerView.h"
#include "app/uikit/QVProgressBarView.h"
#include "app/uikit/QVProgressCoverView.h"
#include "app/uikit/RadialProgressOverlayView.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/WidgetLooks.h"

namespace {

// Registered during static initialisation, before any test runs. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVProgressViews_test"));

// A rectangle given with y growing upwards from the bottom of a view of this
// height, as the cover's layout is usually told, in the toolkit's terms.
QRectF FromBottom(double x, double y, double width, double height, double viewHeight) {
  // For example, a 40 high box 142 above the bottom of a 300 high view has its top at 300 - 142 -
  // 40 = 118.
  return QRectF(x, viewHeight - y - height, width, height);
}

QImage Paint(QWidget& widget) { return qvtest::PaintedOver(widget, Qt::white); }

// ---- cover ----

TEST(QVProgressCover, SpinnerAndMessagePlaces) {
  // Measured with the same call and font as the cover uses, so the expected width holds whatever
  // fonts the machine has.
  const double m = QVStringExtension::caculateSizeWithFontType(
                       "Starting the agent", QVFontExtension::quorvelRegularFontWithSize(13))
                       .width();
  QVProgressCoverView withMessage(QRect(0, 0, 400, 300), "Starting the agent");
  EXPECT_DOUBLE_EQ(withMessage.coverLayerWidth(), m + 40);
  // 142 from the bottom is 118 from the top, 12 above the centred place of 130.
  EXPECT_EQ(QRectF(withMessage.progressIndicator()->geometry()), FromBottom(180, 142, 40, 40, 300));
  ASSERT_NE(withMessage.messageTextField(), nullptr);
  EXPECT_EQ(withMessage.messageTextField()->geometry(),
            FromBottom((400 - (m + 40)) / 2, 120, m + 40, 20, 300).toRect());
  EXPECT_EQ(withMessage.messageTextField()->text(), "Starting the agent");
  EXPECT_EQ(withMessage.progressIndicator()->numberOfLines(), 12);
  EXPECT_EQ(withMessage.progressIndicator()->lineLength(), 7);
  EXPECT_EQ(withMessage.progressIndicator()->innerMargin(), 6);

  QVProgressCoverView plain(QRect(0, 0, 400, 300), QString());
  // A 60 square centred in a height of 300 is 120 from either edge, so the direction of y makes no
  // difference here.
  EXPECT_EQ(QRectF(plain.progressIndicator()->geometry()), FromBottom(170, 120, 60, 60, 300));
  EXPECT_EQ(plain.messageTextField(), nullptr);
}

TEST(QVProgressCover, FollowsTheCoveredView) {
  QWidget content;
  content.resize(400, 300);
  // Made with new because stopAnimation deletes the cover later; a cover that is never stopped
  // goes with content, its parent.
  auto* plain = new QVProgressCoverView(content.rect(), QString());
  plain->startAnimationForView(&content);
  auto* withMessage = new QVProgressCoverView(content.rect(), "Wait");
  withMessage->startAnimationForView(&content);
  content.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&content));
  EXPECT_EQ(plain->progressIndicator()->size(), QSize(60, 60));  // showing is no resize
  EXPECT_TRUE(plain->progressIndicator()->isAnimating());
  content.resize(500, 400);
  // The view grew by 100 each way, and the cover with it.
  EXPECT_EQ(plain->geometry(), QRect(0, 0, 500, 400));
  EXPECT_EQ(plain->progressIndicator()->geometry(), QRect(230, 180, 40, 40));  // 40, not 60
  // A message and its spinner follow too.
  EXPECT_EQ(QRectF(withMessage->progressIndicator()->geometry()), FromBottom(230, 192, 40, 40, 400));
  // The message's top is (400 - 20) / 2 + 20 = 210, the same as 170 up from the bottom.
  EXPECT_EQ(withMessage->messageTextField()->geometry().y(), qRound(400 - 170.0 - 20));
  plain->stopAnimation();
  // The pointer may still be read here, as no event loop has run since stopAnimation to carry out
  // the deletion.
  EXPECT_FALSE(plain->isVisible());
}

// A view that records every pointer event that reaches it.
class Recording final : public QWidget {
 public:
  int events = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++events; }
  void mouseReleaseEvent(QMouseEvent*) override { ++events; }
  void mouseMoveEvent(QMouseEvent*) override { ++events; }
  void wheelEvent(QWheelEvent*) override { ++events; }
};

// Mouse events go to the window, not to a chosen widget, so Qt's own search for the widget under
// the pointer decides who receives them. The button's click count and the content's event count
// must both stay at zero while the cover is up.
TEST(QVProgressCover, NothingBelowIsReached) {
  Recording content;
  content.resize(300, 200);
  auto* button = new QPushButton("Below", &content);
  button->setGeometry(100, 80, 100, 30);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, &content, [&] { ++clicks; });
  auto* cover = new QVProgressCoverView(content.rect(), QString());
  cover->startAnimationForView(&content);
  content.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&content));
  QWindow* window = content.windowHandle();
  // The middle of the button: 100 + 100 / 2 and 80 + 30 / 2.
  const QPoint onButton(150, 95);
  EXPECT_EQ(content.childAt(onButton), cover);
  QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
  QTest::mouseClick(window, Qt::RightButton, {}, onButton);
  // Away from the button, where the content itself would record the click if the cover let it
  // through.
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 10));
  // A drag that begins on bare content and ends on the button, to show that the move and the
  // release are stopped as well as the press.
  QTest::mousePress(window, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseMove(window, onButton);
  QTest::mouseRelease(window, Qt::LeftButton, {}, onButton);
  QWheelEvent wheel(QPointF(onButton), QPointF(content.mapToGlobal(onButton)), QPoint(), QPoint(0, 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // Sent straight to the cover: if the cover ignored it, Qt would offer it to the parent, whose
  // count would rise.
  QApplication::sendEvent(cover, &wheel);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(content.events, 0);
  // Once it has gone the button works again.
  cover->stopAnimation();
  QTest::mouseClick(window, Qt::LeftButton, {}, onButton);
  EXPECT_EQ(clicks, 1);
}

TEST(QVProgressCover, TranslucentWhiteFill) {
  QVProgressCoverView cover(QRect(0, 0, 100, 100), QString());
  QImage image(cover.size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  // The empty flags leave out the window background and the children, both drawn by default, so
  // the black ground stays and no spinner gets in the way.
  cover.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  // Over black only the white's share remains: 0.8 * 255 = 204.
  EXPECT_EQ(image.pixel(5, 5), qRgb(204, 204, 204));  // white at 0.8 over what lies below
}

TEST(QVProgressCover, TheMessageStandsOutFromTheCover) {
  QWidget content;  // a light window below
  content.setAutoFillBackground(true);
  content.setPalette(QPalette(Qt::white));
  content.resize(400, 300);
  auto* cover = new QVProgressCoverView(content.rect(), "Starting the agent");
  cover->startAnimationForView(&content);
  content.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&content));
  // The grab takes in the content with its children, so the message is seen over the cover as a
  // user would see it.
  const QImage image = content.grab().toImage();
  const QRect message = cover->messageTextField()->geometry();
  // Starts at the lightest grey, so the first darker pixel replaces it. One dark glyph pixel is
  // enough, since antialiased edges are paler than the strokes.
  int darkest = 255;
  // QRect's bottom and right are the last pixels inside it, hence <= in both loops.
  for (int y = message.top(); y <= message.bottom(); ++y)
    for (int x = message.left(); x <= message.right(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  // The cover is white; its glyphs must be far from it to be read.
  EXPECT_LT(darkest, 100);
}

// ---- radial overlay ----

// An overlay that counts its paintings.
class CountedOverlay final : public RadialProgressOverlayView {
 public:
  int paintings = 0;

 protected:
  // Counts first, then paints as the base class does, so the counted overlay looks the same as a
  // plain one.
  void paintEvent(QPaintEvent* event) override {
    ++paintings;
    RadialProgressOverlayView::paintEvent(event);
  }
};

// Puts an overlay on screen and lets its first paintings pass, so that a test counts only those
// its own calls cause.
struct ShownOverlay {
  ShownOverlay() {
    overlay.resize(100, 100);
    overlay.show();
    // EXPECT rather than ASSERT, because ASSERT returns from the function, which a constructor
    // does not allow.
    EXPECT_TRUE(qvtest::QtWaitForExposed(&overlay));
    QApplication::processEvents();
    overlay.paintings = 0;
  }
  // Delivers the pending repaints, then reads and clears the count, so each call reports only what
  // happened since the one before. Qt may merge several updates into one painting, so a count is
  // not the number of updates.
  int PaintingsAfterEvents() {
    QApplication::processEvents();
    const int count = overlay.paintings;
    overlay.paintings = 0;
    return count;
  }
  CountedOverlay overlay;
};

TEST(QVRadialOverlay, RadiiByState) {
  RadialProgressOverlayView overlay;
  overlay.resize(100, 100);
  EXPECT_EQ(overlay.state(), RadialProgressOverlayView::kWaiting);
  EXPECT_EQ(overlay.innerRadius(), 0);  // a new overlay darkens all of itself
  EXPECT_EQ(overlay.outerRadius(), 0);
  overlay.setProgress(0.25);
  EXPECT_EQ(overlay.state(), RadialProgressOverlayView::kInProgress);
  // Half the side is 50; the radii are 0.6 and 0.7 of it.
  EXPECT_DOUBLE_EQ(overlay.innerRadius(), 30);
  EXPECT_DOUBLE_EQ(overlay.outerRadius(), 35);
  // The width doubles but the shorter side is still 100, so the radius must not change.
  overlay.resize(200, 100);  // half the shorter side
  EXPECT_DOUBLE_EQ(overlay.outerRadius(), 35);
  // Ratios outside 0 to 1 are held to the nearer end.
  overlay.setInnerRadiusRatio(1.7);
  EXPECT_EQ(overlay.innerRadiusRatio(), 1);
  overlay.setOuterRadiusRatio(-1);
  EXPECT_EQ(overlay.outerRadiusRatio(), 0);
  // Back to 0.6, so that the animation below starts from an inner radius of 30.
  overlay.setInnerRadiusRatio(0.6);
  // Finishing: from the base to the half diagonal of the longer side.
  overlay.displayOperationDidFinishAnimation();
  // Ticks are driven by hand, so the result does not hang on timing: three of 0.16 make 0.48.
  for (int tick = 0; tick < 3; ++tick) overlay.updateAnimation();
  // 200 / 1.41421354 is about 141.42, so the radius has gone 0.48 of the way from 30 to there, to
  // about 83.48.
  EXPECT_NEAR(overlay.innerRadius(), 30 + 0.48 * (200 / 1.41421354 - 30), 1e-4);
}

TEST(QVRadialOverlay, QuarterProgressLeavesThreeQuartersDark) {
  RadialProgressOverlayView overlay;
  overlay.resize(100, 100);
  overlay.setOverlayColor(Qt::black);
  overlay.setProgress(0.25);
  const QImage image = Paint(overlay);
  const QRgb dark = qRgb(0, 0, 0);
  const QRgb clear = qRgb(255, 255, 255);
  struct Case {
    QPoint at;
    QRgb color;
  };
  // Distances are from the centre (50, 50): (97, 50) is 47 away, beyond the outer radius of 35,
  // and (82, 50) and (50, 17) are 32 and 33 away, between the radii. The last four lie about 14
  // away, one in each quarter, and only the upper right one is cleared by a progress of 0.25.
  const Case cases[] = {
      {{3, 3}, dark},         {{97, 50}, dark},
      {{50 + 32, 50}, clear}, {{50, 50 - 33}, clear},  // outside; the ring
      {{60, 40}, clear},      {{40, 40}, dark},
      {{40, 60}, dark},       {{60, 60}, dark},  // the pie's quarters
  };
  for (const Case& c : cases) {
    // Names the point in a failure's message, which the loop would otherwise not tell.
    SCOPED_TRACE(std::to_string(c.at.x()) + "," + std::to_string(c.at.y()));
    EXPECT_EQ(image.pixel(c.at), c.color);
  }
}

TEST(QVRadialOverlay, ProgressValues) {
  ShownOverlay shown;
  RadialProgressOverlayView& overlay = shown.overlay;
  // Too large a value is held to 1, and going straight there from waiting neither starts the
  // finishing animation nor repaints.
  overlay.setProgress(1.5);
  EXPECT_EQ(overlay.progress(), 1);
  EXPECT_EQ(overlay.state(), RadialProgressOverlayView::kWaiting);
  EXPECT_FALSE(overlay.isAnimating());
  EXPECT_EQ(shown.PaintingsAfterEvents(), 0);
  overlay.setProgress(-0.5);
  EXPECT_EQ(overlay.progress(), 0);
  EXPECT_EQ(shown.PaintingsAfterEvents(), 0);
  overlay.setProgress(0.5);
  EXPECT_EQ(overlay.state(), RadialProgressOverlayView::kInProgress);
  // At least one, as how often Qt paints is not fixed.
  EXPECT_GE(shown.PaintingsAfterEvents(), 1);
  // Setting the same value again must cost no repaint.
  overlay.setProgress(0.5);
  EXPECT_EQ(shown.PaintingsAfterEvents(), 0);
  // Without the automatic finish, reaching 1 leaves the overlay in progress.
  overlay.setTriggersDownloadDidFinishAnimationAutomatically(false);
  overlay.setProgress(1);
  EXPECT_EQ(overlay.state(), RadialProgressOverlayView::kInProgress);
  EXPECT_FALSE(overlay.isAnimating());
  // Steps back below 1 so that the next call is a change to 1 again, this time with the automatic
  // finish on.
  overlay.setProgress(0.9);
  overlay.setTriggersDownloadDidFinishAnimationAutomatically(true);
  overlay.setProgress(1);
  EXPECT_EQ(overlay.state(), RadialProgressOverlayView::kFinished);
  EXPECT_TRUE(overlay.isAnimating());
}

// Six ticks of 0.16 reach 0.96; the seventh would make 1.12, so the value is held at exactly 1 and
// the animation ends.
TEST(QVRadialOverlay, AnimationStopsAtOneOnTheSeventhTick) {
  RadialProgressOverlayView overlay;
  overlay.displayOperationWillTriggerAnimation();
  EXPECT_TRUE(overlay.isAnimating());
  for (int tick = 1; tick <= 6; ++tick) {
    overlay.updateAnimation();
    // Sums of 0.16 are not exact in binary, hence the tolerance; the final 1 is compared exactly.
    EXPECT_NEAR(overlay.animationProggress(), 0.16 * tick, 1e-9);
    EXPECT_TRUE(overlay.isAnimating());
  }
  overlay.updateAnimation();
  EXPECT_EQ(overlay.animationProggress(), 1);
  EXPECT_FALSE(overlay.isAnimating());
}

TEST(QVRadialOverlay, NewAnimationStopsTheEarlierOne) {
  ShownOverlay shown;
  RadialProgressOverlayView& overlay = shown.overlay;
  overlay.displayOperationWillTriggerAnimation();
  // Gives the first animation time to run before the second replaces it.
  QTest::qWait(50);
  overlay.displayOperationDidFinishAnimation();
  // The second starts from 0 and does not carry on from where the first had got to.
  EXPECT_EQ(overlay.animationProggress(), 0);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !overlay.isAnimating(); }, 5000));
  EXPECT_EQ(overlay.animationProggress(), 1);
  // Throws away the paintings the animation left, so that the count below covers only the quiet
  // time after it.
  shown.PaintingsAfterEvents();
  // Nothing ticks any more.
  QTest::qWait(300);
  EXPECT_EQ(shown.PaintingsAfterEvents(), 0);
}

// ---- bar ----

TEST(QVProgressBar, FillWidthIsNotClamped) {
  QVProgressBarView bar;
  bar.resize(200, 10);
  EXPECT_EQ(bar.foregroundFrame(), QRectF(0, 0, 0, 10));
  bar.setProgress(0.333);
  // 200 * 0.333 = 66.6, rounded to 67.
  EXPECT_EQ(bar.foregroundFrame(), QRectF(0, 0, 67, 10));
  const QImage image = Paint(bar);
  // x = 30 lies within the 67 wide fill, and x = 150 below lies on the bare track.
  EXPECT_GT(qBlue(image.pixel(30, 5)), qRed(image.pixel(30, 5)) + 50);  // the branding blue
  EXPECT_EQ(image.pixel(150, 5), QColor::fromRgbF(0.8f, 0.8f, 0.8f).rgb());
  bar.setProgress(1.2);
  EXPECT_EQ(bar.foregroundFrame().width(), 240);
  bar.resize(300, 10);
  // 300 * 1.2: the fill follows a resize with no new call to setProgress.
  EXPECT_EQ(bar.foregroundFrame().width(), 360);
}

// ---- centred text ----

TEST(QVCenterText, TitleSitsInTheMiddle) {
  QVCenterTextFieldCell cell("Binders");
  cell.resize(200, 60);
  const double measured = QVStringExtension::caculateSizeWithFontType(
                              "Binders", QVFontExtension::quorvelRegularFontWithSize(15), 200)
                              .height();
  const QRectF title = cell.titleRectForBounds(QRectF(0, 10, 200, 60));
  // The bounds start at y = 10, which shows that their own origin is added to the centring offset.
  EXPECT_DOUBLE_EQ(title.y(), 10 + (60 - measured) / 2);
  EXPECT_EQ(title.x(), 0);
  EXPECT_EQ(title.width(), 200);
  QVCenterTextFieldCell empty;
  EXPECT_DOUBLE_EQ(empty.titleRectForBounds(QRectF(0, 0, 100, 40)).y(), 20);  // nothing measures nothing
}

}  // namespace
