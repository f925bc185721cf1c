// Images made from images: scaled into a maximum size, cropped to fill a
// size, blurred, tinted through their own shape, and written as JPEG. No
// state; each operation makes a new image (sizes in pixels). Any thread
// but the blur's, which is the main thread's.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSizeF>
#include <QString>

class QVImageExtension {
 public:
  // A fully transparent image of the size to draw into.
  static QImage transparentImage(const QSize& size);

  // The size that fits into the maximum with the size's aspect ratio; a size
  // that fits already is kept.
  static QSizeF scaledMaxSize(const QSizeF& size, const QSizeF& maximum);
  // A new image of scaledMaxSize (rounded to whole pixels).
  static QImage imageWithScaledMaxSize(const QImage& image, const QSizeF& maximum);

  // The centred part of an image of the size that, stretched to the target,
  // fills it without distortion (top-down coordinates, rounded down).
  static QRect aspectFillCrop(const QSize& size, const QSize& target);
  // A new image of exactly the size filled with that crop; the image itself
  // when either size has a dimension of 0.
  static QImage imageWithSize(const QImage& image, const QSize& size);

  // A blurred copy of the image's size: the image enlarged 1.2 times from
  // its lower-left corner, its edge pixels carried outwards so that the blur
  // does not fade at the borders, then blurred by the radius. Needs a
  // QApplication.
  static QImage imageWithBlurRadius(const QImage& image, double radius);

  // The colour laid over the image where it is drawn, its alpha kept: an
  // icon in the colour.
  static QImage maskImageNamed(const QImage& image, const QColor& color);

  // Highest quality, replacing the file atomically; false when it could not
  // be written.
  static bool saveJpgToPath(const QImage& image, const QString& path);
};
