// test-label: gui
// Images scaled into a maximum size, cropped to fill a size, blurred, tinted
// through their alpha and written as JPEG; background images stretched in nine and
// three parts, checked pixel by pixel; paths rotated about a point.
#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/uikit/QVBezierPathGeometry.h"
#include "app/uikit/QVImageExtension.h"
#include "app/uikit/QVStretchableImage.h"
#include "testing/QtTestApplication.h"

namespace {

// Registered during static initialisation, before the tests run; googletest owns the environment
// and deletes it.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QVImageExtension_test"));

// An image of the size painted with the given rectangles of colour.
QImage Painted(const QSize& size, const std::vector<std::pair<QRect, QColor>>& fills) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // Fills land in list order, so a later rectangle covers an earlier one; Framed and the JPEG test
  // rely on this.
  for (const auto& [rect, color] : fills) painter.fillRect(rect, color);
  return image;
}

TEST(KitImageSizes, ScaledIntoAMaximum) {
  const struct {
    QSizeF size, maximum, expected;
  } cases[] = {
      {{400, 200}, {100, 100}, {100, 50}},
      {{200, 400}, {100, 100}, {50, 100}},
      {{50, 50}, {100, 100}, {50, 50}},  // fits already
      {{300, 100}, {100, 200}, {100, 100.0 / 3}},
      {{100, 300}, {500, 150}, {50, 150}},  // only the height is too big
  };
  // The fourth case is limited by width: 100 / 300 is smaller than 200 / 100, so the height
  // becomes 100 / 3. Hence the comparison with a tolerance.
  for (const auto& c : cases) {
    const QSizeF got = QVImageExtension::scaledMaxSize(c.size, c.maximum);
    EXPECT_NEAR(got.width(), c.expected.width(), 1e-9) << c.size.width() << "x" << c.size.height();
    EXPECT_NEAR(got.height(), c.expected.height(), 1e-9);
  }
  const QImage small = Painted({50, 50}, {{QRect(0, 0, 50, 50), Qt::red}});
  const QImage same = QVImageExtension::imageWithScaledMaxSize(small, {100, 100});
  EXPECT_EQ(same.size(), QSize(50, 50));
  // Copies of a QImage that share pixels have equal cache keys, so differing keys show that even
  // an image that already fits is redrawn.
  EXPECT_NE(same.cacheKey(), small.cacheKey());  // a new image
  EXPECT_EQ(QVImageExtension::imageWithScaledMaxSize(Painted({400, 200}, {}), {100, 100}).size(), QSize(100, 50));
}

TEST(KitImageSizes, AspectFillCropIsCentredAndRoundedDown) {
  const struct {
    QSize size, target;
    QRect crop;
  } cases[] = {
      {{400, 200}, {100, 100}, {100, 0, 200, 200}},
      {{200, 400}, {100, 100}, {0, 100, 200, 200}},
      {{101, 50}, {10, 10}, {25, 0, 50, 50}},
      {{300, 100}, {300, 100}, {0, 0, 300, 100}},
      {{100, 100}, {200, 50}, {0, 37, 100, 25}},
  };
  // The third case has an odd remainder: the crop of 101x50 is 50 wide, leaving 51 columns, and
  // 25.5 rounds down to x = 25. The last one cuts the height instead, leaving 75 rows and y = 37.
  for (const auto& c : cases) {
    EXPECT_EQ(QVImageExtension::aspectFillCrop(c.size, c.target), c.crop) << c.size.width() << "x" << c.size.height();
  }
}

TEST(KitImageSizes, ImageWithSizeShowsTheCentre) {
  // Red, green and blue thirds: only the green centre fills a square.
  const QImage image = Painted({400, 200}, {{QRect(0, 0, 100, 200), Qt::red},
                                            {QRect(100, 0, 200, 200), Qt::green},
                                            {QRect(300, 0, 100, 200), Qt::blue}});
  const QImage square = QVImageExtension::imageWithSize(image, {100, 100});
  ASSERT_EQ(square.size(), QSize(100, 100));
  // The crop is x 100 to 299, exactly the green band, so a crop shifted sideways would bring red
  // or blue into the corners.
  for (const QPoint p : {QPoint(0, 0), QPoint(99, 0), QPoint(0, 99), QPoint(99, 99), QPoint(50, 50)}) {
    EXPECT_EQ(square.pixelColor(p), QColor(Qt::green)) << p.x() << "," << p.y();
  }
  // A dimension of 0, asked or owned, gives the image itself.
  EXPECT_EQ(QVImageExtension::imageWithSize(image, {0, 100}).cacheKey(), image.cacheKey());
  EXPECT_EQ(QVImageExtension::imageWithSize(image, {100, 0}).cacheKey(), image.cacheKey());
  const QImage empty;
  EXPECT_TRUE(QVImageExtension::imageWithSize(empty, {10, 10}).isNull());
}

TEST(KitImageBlur, EnlargedFromTheLowerLeftWithoutFadingEdges) {
  // Black left half, white right half.
  const QImage image = Painted({40, 40}, {{QRect(0, 0, 20, 40), Qt::black}, {QRect(20, 0, 20, 40), Qt::white}});
  const QImage blurred = QVImageExtension::imageWithBlurRadius(image, 4);
  ASSERT_EQ(blurred.size(), image.size());
  // Every edge keeps its full colour: the edge pixels were carried outwards.
  for (const QPoint corner : {QPoint(0, 0), QPoint(0, 39), QPoint(39, 0), QPoint(39, 39)}) {
    // Without the carried edges, the blur would mix in transparent surroundings here and the alpha
    // would drop below 255.
    EXPECT_EQ(blurred.pixelColor(corner).alpha(), 255) << corner.x() << "," << corner.y();
  }
  // Both points lie well away from the colour border, 22 and 14 pixels, so the blur of radius 4
  // leaves them almost pure.
  EXPECT_LT(blurred.pixelColor(2, 20).red(), 10);
  EXPECT_GT(blurred.pixelColor(38, 20).red(), 245);
  // The border moved from 20 to 24 and is soft.
  const int middle = blurred.pixelColor(24, 20).red();
  // The bounds are wide on purpose: they ask for a grey between the halves, not for an exact blur
  // profile.
  EXPECT_GT(middle, 60);
  EXPECT_LT(middle, 200);
  EXPECT_LT(blurred.pixelColor(21, 20).red(), blurred.pixelColor(27, 20).red());
  // Tells the enlargement apart from a plain blur: with the border still at 20, column 21 would be
  // on the white side and lighter than mid-grey.
  EXPECT_LT(blurred.pixelColor(21, 20).red(), 100);
}

TEST(KitImageTint, ColourTakesTheShapeOfTheImage) {
  // Three zones: columns 0 to 9 are opaque, 10 to 14 half transparent and 15 to 19 left empty.
  const QImage icon = Painted({20, 10}, {{QRect(0, 0, 10, 10), Qt::black}, {QRect(10, 0, 5, 10), QColor(0, 0, 0, 128)}});
  const QColor tint = QColor(0xF0, 0xF2, 0xF5);
  const QImage tinted = QVImageExtension::maskImageNamed(icon, tint);
  ASSERT_EQ(tinted.size(), icon.size());
  EXPECT_EQ(tinted.pixelColor(3, 3), tint);
  EXPECT_EQ(tinted.pixelColor(12, 3).alpha(), 128);
  // Premultiplied 8-bit storage loses precision: 240 at alpha 128 is held as about 120 and reads
  // back as about 239.
  EXPECT_NEAR(tinted.pixelColor(12, 3).red(), 0xF0, 2);
  EXPECT_EQ(tinted.pixelColor(17, 3).alpha(), 0);  // nothing where the icon is not drawn
  EXPECT_EQ(icon.pixelColor(3, 3), QColor(Qt::black));  // the icon itself unchanged
}

TEST(KitImageJpeg, WrittenAtomicallyAndReadable) {
  QTemporaryDir folder;
  const QString path = folder.filePath("clip.jpg");
  const QImage image = Painted({64, 32}, {{QRect(0, 0, 64, 32), Qt::white}, {QRect(0, 0, 32, 32), Qt::red}});
  ASSERT_TRUE(QVImageExtension::saveJpgToPath(image, path));
  QImageReader reader(path);
  EXPECT_EQ(reader.format(), "jpeg");
  const QImage back = reader.read();
  ASSERT_EQ(back.size(), QSize(64, 32));
  // The sample is 24 columns from the red and white border, out of reach of compression artefacts
  // along it.
  EXPECT_NEAR(back.pixelColor(8, 8).red(), 255, 3);  // quality 100: barely changed
  EXPECT_NEAR(back.pixelColor(8, 8).green(), 0, 3);
  // The folder "missing" does not exist, so the file cannot be opened for writing.
  EXPECT_FALSE(QVImageExtension::saveJpgToPath(image, folder.filePath("missing/clip.jpg")));
  // Exactly one file is left after a success and a failure, so no temporary file stays behind.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"clip.jpg"});
}

TEST(KitStretchGeometry, NinePartsInOrder) {
  // The insets run top, left, bottom, right. The middle part is therefore 40 - 2 - 4 = 34 wide and
  // 30 - 1 - 3 = 26 high, and the parts go row by row from the top left.
  const auto parts = QVStretchableImage::nineParts(QRectF(10, 20, 40, 30), {1, 2, 3, 4});
  const std::array<QRectF, 9> expected = {
      QRectF(10, 20, 2, 1),  QRectF(12, 20, 34, 1),  QRectF(46, 20, 4, 1),
      QRectF(10, 21, 2, 26), QRectF(12, 21, 34, 26), QRectF(46, 21, 4, 26),
      QRectF(10, 47, 2, 3),  QRectF(12, 47, 34, 3),  QRectF(46, 47, 4, 3)};
  for (size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i], expected[i]) << "part " << i;
}

// A 20 by 20 image with 5 by 5 red corners on blue.
QImage Framed() {
  // The blue base has to come first, as the corners are painted over it.
  std::vector<std::pair<QRect, QColor>> fills = {{QRect(0, 0, 20, 20), Qt::blue}};
  for (const QPoint corner : {QPoint(0, 0), QPoint(15, 0), QPoint(0, 15), QPoint(15, 15)}) {
    fills.push_back({QRect(corner, QSize(5, 5)), Qt::red});
  }
  return Painted({20, 20}, fills);
}

TEST(KitStretchImages, NinePartCornersKeepTheirSize) {
  const QImage stretched = QVStretchableImage::stretchableImageWithSize(Framed(), {60, 40}, {5, 5, 5, 5});
  ASSERT_EQ(stretched.size(), QSize(60, 40));
  // With insets of 5 on 60x40, the corners take columns 0 to 4 and 55 to 59, and rows 0 to 4 and
  // 35 to 39. The points sit on both sides of those borders, so a corner that grew, shrank or
  // blended would show.
  const struct {
    QPoint at;
    QColor color;
  } cases[] = {{{0, 0}, Qt::red},   {{4, 4}, Qt::red},   {{5, 0}, Qt::blue},   {{55, 0}, Qt::red},
               {{54, 4}, Qt::blue}, {{59, 39}, Qt::red}, {{55, 35}, Qt::red},  {{0, 35}, Qt::red},
               {{0, 34}, Qt::blue}, {{30, 20}, Qt::blue}, {{30, 39}, Qt::blue}};
  for (const auto& c : cases) EXPECT_EQ(stretched.pixelColor(c.at), c.color) << c.at.x() << "," << c.at.y();
}

TEST(KitStretchImages, EmptyPartsAreLeftOutAndTheRestDrawn) {
  // No top or left inset: the top-left part is empty both ways.
  const QImage stretched = QVStretchableImage::stretchableImageWithSize(Framed(), {60, 40}, {0, 0, 5, 5});
  ASSERT_EQ(stretched.size(), QSize(60, 40));
  EXPECT_EQ(stretched.pixelColor(59, 39), QColor(Qt::red));
  EXPECT_EQ(stretched.pixelColor(30, 20), QColor(Qt::blue));
  // Only that something is drawn is checked here: without top and left insets, the middle part
  // starts at the origin and is 55x35.
  EXPECT_NE(stretched.pixelColor(0, 0).alpha(), 0);
  // A target without area yields a null image.
  EXPECT_TRUE(QVStretchableImage::stretchableImageWithSize(Framed(), {0, 0}, {5, 5, 5, 5}).isNull());
}

TEST(KitStretchImages, ThreePartsOfCapsAndMiddle) {
  const QImage bar = Painted({30, 10}, {{QRect(0, 0, 10, 10), Qt::red},
                                        {QRect(10, 0, 10, 10), Qt::green},
                                        {QRect(20, 0, 10, 10), Qt::blue}});
  // A middle of width 0 leaves just the two caps, 10 + 10 = 20 wide, so red meets blue directly at
  // column 10.
  const QImage caps = QVStretchableImage::stretchableImageWithLeftCapWidth(bar, 10, 0, 10);
  ASSERT_EQ(caps.size(), QSize(20, 10));
  EXPECT_EQ(caps.pixelColor(9, 5), QColor(Qt::red));
  EXPECT_EQ(caps.pixelColor(10, 5), QColor(Qt::blue));

  const QImage wide = QVStretchableImage::stretchableImageWithLeftCapWidth(bar, 10, 40, 10);
  ASSERT_EQ(wide.size(), QSize(60, 10));
  EXPECT_EQ(wide.pixelColor(5, 5), QColor(Qt::red));
  // The middle covers columns 10 to 49 of the 60; 12 and 47 lie near its two ends, so the green
  // has to be stretched all the way across.
  EXPECT_EQ(wide.pixelColor(12, 5), QColor(Qt::green));
  EXPECT_EQ(wide.pixelColor(47, 5), QColor(Qt::green));
  EXPECT_EQ(wide.pixelColor(55, 5), QColor(Qt::blue));
}

TEST(KitPathRotation, AboutAPointAndAboutTheCentre) {
  const QPointF pivot(10, 20);
  const QTransform quarter = QVBezierPathGeometry::rotationTransformAboutPoint(float(M_PI / 2), pivot);
  // A quarter turn takes an offset (dx, dy) from the pivot to (-dy, dx): (13, 24) is (3, 4) away,
  // which becomes (-4, 3) and so (6, 23). With y pointing down, that is clockwise on screen.
  const struct {
    QPointF from, to;
  } cases[] = {{{10, 20}, {10, 20}}, {{11, 20}, {10, 21}}, {{10, 22}, {8, 20}}, {{13, 24}, {6, 23}}};
  for (const auto& c : cases) {
    const QPointF got = quarter.map(c.from);
    EXPECT_NEAR(got.x(), c.to.x(), 1e-5) << c.from.x() << "," << c.from.y();
    EXPECT_NEAR(got.y(), c.to.y(), 1e-5);
  }

  QPainterPath bar;
  bar.addRect(0, 0, 40, 10);
  EXPECT_EQ(QVBezierPathGeometry::centerOfBounds(bar), QPointF(20, 5));
  // No pivot is passed, so the bar turns about its centre (20, 5). The 40x10 bounds become 10x40
  // around that point, with the left edge at 20 - 5 = 15 and the top at 5 - 20 = -15.
  const QRectF turned = QVBezierPathGeometry::rotatedBezierPath(bar, float(M_PI / 2)).boundingRect();
  EXPECT_NEAR(turned.x(), 15, 1e-4);
  EXPECT_NEAR(turned.y(), -15, 1e-4);
  EXPECT_NEAR(turned.width(), 10, 1e-4);
  EXPECT_NEAR(turned.height(), 40, 1e-4);
  // An angle of 0 gives the path itself, its elements shared.
  const QPainterPath same = QVBezierPathGeometry::rotatedBezierPath(bar, 0, QPointF(3, 3));
  EXPECT_EQ(same, bar);
  EXPECT_EQ(same.elementAt(0).x, 0);
}

}  // namespace
