// The recorder's pictures: where the closing card's logo goes, the card with
// the built-in logo, where the arrow is drawn, and the frame buffer.
#include "app/record/QVRecorderFrames.h"

#include <gtest/gtest.h>

namespace {

TEST(RecorderFramesLogo, FittedIntoTheMiddleFourFifths) {
  struct Case {
    QSizeF logo, card;
    QRectF expected;
  };
  const Case cases[] = {
      {QSizeF(100, 50), QSizeF(1000, 500), QRectF(100, 50, 800, 400)},
      {QSizeF(100, 50), QSizeF(1000, 1000), QRectF(100, 300, 800, 400)},
      {QSizeF(50, 100), QSizeF(1000, 1000), QRectF(300, 100, 400, 800)},
      // Below 1.25 points the box is under one point: no logo.
      {QSizeF(100, 50), QSizeF(1.2, 500), QRectF(0.12, 50, 0, 0)},
      {QSizeF(0, 0), QSizeF(1000, 500), QRectF(100, 50, 0, 0)},
  };
  for (const Case& c : cases) {
    const QRectF rect = QVRecorderFrames::logoRect(c.logo, c.card);
    EXPECT_NEAR(rect.x(), c.expected.x(), 1e-9) << c.card.width() << "x" << c.card.height();
    EXPECT_NEAR(rect.y(), c.expected.y(), 1e-9);
    EXPECT_NEAR(rect.width(), c.expected.width(), 1e-9);
    EXPECT_NEAR(rect.height(), c.expected.height(), 1e-9);
  }
}

TEST(RecorderFramesLogo, TheCardIsAGreyVeilWithTheBuiltInLogo) {
  const QImage card = QVRecorderFrames::logoImageForRecording(QSizeF(400, 200), QImage());
  ASSERT_EQ(card.size(), QSize(400, 200));
  // Outside the logo: grey 33 at 0.75 (premultiplied).
  const QRgb veil = qUnpremultiply(card.pixel(5, 5));
  EXPECT_NEAR(qAlpha(veil), 191, 1);
  EXPECT_NEAR(qRed(veil), 33, 1);
  // The built-in logo's white frame lies at the box's edge: (40, 20) to (360, 180).
  EXPECT_EQ(QColor::fromRgba(card.pixel(42, 100)).rgb(), QColor(Qt::white).rgb());
  // Without a logo (too narrow), only the veil.
  const QImage narrow = QVRecorderFrames::logoImageForRecording(QSizeF(1, 200), QImage());
  EXPECT_NEAR(qRed(qUnpremultiply(narrow.pixel(0, 100))), 33, 1);
}

TEST(RecorderFramesLogo, AnEmptyWatermarkPathGivesTheBuiltInLogo) {
  QVRecorderFrames frames(nullptr, QVScreenMap({}), QVDisplayList{}, nullptr, QVArrowCursor::drawn(), "");
  EXPECT_EQ(frames.waterMarkerImage(QSizeF(400, 200)),
            QVRecorderFrames::logoImageForRecording(QSizeF(400, 200), QImage()));
}

TEST(RecorderFramesCursor, PlacedByTheHotSpotFromTheBottomLeft) {
  QVArrowCursor cursor;
  cursor.image = QImage(10, 20, QImage::Format_ARGB32_Premultiplied);
  cursor.hotSpot = QPoint(2, 3);
  const QRectF region(100, 200, 300, 150);
  struct Case {
    QPointF pointer;
    QRect expected;  // top-left origin in the frame
  };
  // x = px − 100 − 2; y (up) = py − 200 − (10 + 3); top = 150 − y − 20.
  const Case cases[] = {
      {QPointF(150, 300), QRect(48, 43, 10, 20)},
      {QPointF(150.9, 300.9), QRect(48, 43, 10, 20)},
      {QPointF(100, 200), QRect(-2, 143, 10, 20)},
  };
  for (const Case& c : cases) EXPECT_EQ(QVRecorderFrames::cursorRect(region, c.pointer, cursor), c.expected);
}

TEST(RecorderFramesCursor, DrawnOnlyWhereItOverlapsTheRegion) {
  QVArrowCursor cursor;
  cursor.image = QImage(4, 4, QImage::Format_ARGB32_Premultiplied);
  cursor.image.fill(Qt::red);
  QImage picture(40, 30, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::blue);
  const QRectF region(0, 0, 40, 30);
  const QImage inside = QVRecorderFrames::appendMouseCursor(picture, region, QPointF(10, 20), cursor);
  const QRect at = QVRecorderFrames::cursorRect(region, QPointF(10, 20), cursor);
  EXPECT_EQ(inside.pixel(at.center()), QColor(Qt::red).rgb());
  const QImage outside = QVRecorderFrames::appendMouseCursor(picture, region, QPointF(500, 500), cursor);
  EXPECT_EQ(outside, picture);
}

TEST(RecorderFramesBuffer, TheScaledDownGrabAndTheUnscaledBuffer) {
  // A grab of a 2× display has twice the pixels: the frame has the region's.
  QImage grab(80, 60, QImage::Format_ARGB32_Premultiplied);
  grab.fill(Qt::green);
  const QImage frame = QVRecorderFrames::appendMouseCursor(grab, QRectF(0, 0, 40, 30), QPointF(-100, -100),
                                                           QVArrowCursor::drawn());
  EXPECT_EQ(frame.size(), QSize(40, 30));
  const QImage buffer = QVRecorderFrames::pixelBuffer(frame, QSize(40, 30));
  EXPECT_EQ(buffer.format(), QImage::Format_RGB32);
  EXPECT_EQ(buffer.pixel(39, 29), QColor(Qt::green).rgb());
}

TEST(RecorderArrowCursor, ReadsTheNearestSizeOfAnXcursorFile) {
  // Two images, 8 and 32 nominal, each w × h with its hot spot.
  auto word = [](std::vector<char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  std::vector<char> file = {'X', 'c', 'u', 'r'};
  word(file, 16);
  word(file, 0x10000);
  word(file, 2);
  const uint32_t first = 16 + 24;
  const uint32_t second = first + 36 + 2 * 2 * 4;
  for (auto [size, at] : {std::pair<uint32_t, uint32_t>{8, first}, {32, second}}) {
    word(file, 0xfffd0002);
    word(file, size);
    word(file, at);
  }
  for (auto [size, w, hx] : {std::tuple<uint32_t, uint32_t, uint32_t>{8, 2, 1}, {32, 3, 2}}) {
    for (uint32_t v : {36u, 0xfffd0002u, size, 1u, w, 2u, hx, 1u, 0u}) word(file, v);
    for (uint32_t i = 0; i < w * 2; ++i) word(file, 0xff00ff00);
  }
  const QVArrowCursor cursor = QVArrowCursor::fromXcursorFile(file, 24);
  EXPECT_EQ(cursor.image.size(), QSize(3, 2));
  EXPECT_EQ(cursor.hotSpot, QPoint(2, 1));
  EXPECT_EQ(cursor.image.pixel(0, 0), 0xff00ff00u);
  EXPECT_TRUE(QVArrowCursor::fromXcursorFile(std::vector<char>(file.begin(), file.begin() + 60)).image.isNull());
}

}  // namespace
