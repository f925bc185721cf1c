/*
 * Draws a source image onto a fresh premultiplied ARGB canvas, or tints a converted copy, so the
 * caller's pixels stay as they were. Size calculations are kept apart from the painting: one pair
 * shrinks to fit inside a maximum, another picks the crop that fills a target. The blur combines
 * enlargement, edge padding and a graphics scene, while JPEG output goes through a temporary file.
 */
#include "app/uikit/QVImageExtension.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>
#include <QSaveFile>
#include <cmath>

QImage QVImageExtension::transparentImage(const QSize& size) {
  // A new QImage holds uninitialised pixels, so the fill is needed before anything is blended onto
  // it.
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QSizeF QVImageExtension::scaledMaxSize(const QSizeF& size, const QSizeF& maximum) {
  const double w = size.width(), h = size.height();
  const double maxW = maximum.width(), maxH = maximum.height();
  if (!(maxW < w || maxH < h)) return size;
  // The smaller ratio is the tighter limit and scales both sides. For 100x300 into 500x150 the
  // ratios are 0.5 for height and 5 for width, giving 50x150.
  if (maxH / h < maxW / w) return QSizeF(w * maxH / h, maxH);
  return QSizeF(maxW, h * maxW / w);
}

QImage QVImageExtension::imageWithScaledMaxSize(const QImage& image, const QSizeF& maximum) {
  const QSize size = scaledMaxSize(image.size(), maximum).toSize();
  QImage scaled = transparentImage(size);
  QPainter painter(&scaled);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(scaled.rect(), image);
  return scaled;
}

QRect QVImageExtension::aspectFillCrop(const QSize& size, const QSize& target) {
  const int w = size.width(), h = size.height();
  // Single precision, as the crop has always been computed.
  const float ratioH = float(target.height()) / float(h);
  const float ratioW = float(target.width()) / float(w);
  QSize crop;
  // The side with the larger ratio is kept whole and the other is cut. For 100x100 onto 200x50 the
  // ratios are 0.5 and 2, so the crop is 100 wide and 50 / 2 = 25 high, starting at y = floor(75 *
  // 0.5) = 37.
  if (ratioH < ratioW) {
    crop = QSize(w, int(std::floor(float(target.height()) / ratioW)));
  } else {
    crop = QSize(int(std::floor(float(target.width()) / ratioH)), h);
  }
  const QPoint origin(int(std::floor((w - crop.width()) * 0.5)), int(std::floor((h - crop.height()) * 0.5)));
  return QRect(origin, crop);
}

QImage QVImageExtension::imageWithSize(const QImage& image, const QSize& size) {
  // This also keeps zero out of the divisions in aspectFillCrop.
  if (size.width() == 0 || size.height() == 0 || image.width() == 0 || image.height() == 0) return image;
  QImage filled = transparentImage(size);
  QPainter painter(&filled);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(filled.rect(), image, aspectFillCrop(image.size(), size));
  return filled;
}

namespace {

// The image with its edge pixels repeated outwards by pad on every side.
QImage Clamped(const QImage& image, int pad) {
  const int w = image.width(), h = image.height();
  // The canvas starts uninitialised; the nine strips below cover it completely, so no fill is
  // needed.
  QImage clamped(w + 2 * pad, h + 2 * pad, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&clamped);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  const struct {
    QRect to, from;
  } strips[] = {
      {{pad, pad, w, h}, {0, 0, w, h}},
      {{0, pad, pad, h}, {0, 0, 1, h}},          {{pad + w, pad, pad, h}, {w - 1, 0, 1, h}},
      {{pad, 0, w, pad}, {0, 0, w, 1}},          {{pad, pad + h, w, pad}, {0, h - 1, w, 1}},
      {{0, 0, pad, pad}, {0, 0, 1, 1}},          {{pad + w, 0, pad, pad}, {w - 1, 0, 1, 1}},
      {{0, pad + h, pad, pad}, {0, h - 1, 1, 1}}, {{pad + w, pad + h, pad, pad}, {w - 1, h - 1, 1, 1}},
  };
  for (const auto& strip : strips) painter.drawImage(strip.to, image, strip.from);
  return clamped;
}

}  // namespace

QImage QVImageExtension::imageWithBlurRadius(const QImage& image, double radius) {
  // A null image has no edge pixels for Clamped to repeat.
  if (image.isNull()) return image;
  const int w = image.width(), h = image.height();
  const QSize enlargedSize(int(std::lround(w * 1.2)), int(std::lround(h * 1.2)));
  const QImage enlarged = image.scaled(enlargedSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // The blur reaches about six radii out.
  const int pad = int(std::ceil(radius * 6)) + 2;
  QGraphicsScene scene;
  // The scene owns the item and the item owns the effect, so both go when the scene does.
  auto* item = scene.addPixmap(QPixmap::fromImage(Clamped(enlarged, pad)));
  auto* blur = new QGraphicsBlurEffect;
  blur->setBlurRadius(radius);
  blur->setBlurHints(QGraphicsBlurEffect::QualityHint);
  item->setGraphicsEffect(blur);
  QImage blurred = transparentImage(image.size());
  QPainter painter(&blurred);
  // The lower-left corner stays where it was; the enlargement spills over
  // the top and the right.
  const QRectF source(pad, pad + enlargedSize.height() - h, w, h);
  scene.render(&painter, QRectF(blurred.rect()), source, Qt::IgnoreAspectRatio);
  return blurred;
}

QImage QVImageExtension::maskImageNamed(const QImage& image, const QColor& color) {
  QImage tinted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&tinted);
  // Source-atop keeps the image's alpha: the colour lands only where the
  // image is drawn.
  painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
  painter.fillRect(tinted.rect(), color);
  return tinted;
}

bool QVImageExtension::saveJpgToPath(const QImage& image, const QString& path) {
  QSaveFile file(path);
  // The target is replaced only by commit(), which is skipped when opening or encoding fails, so
  // an existing file then survives.
  return file.open(QIODevice::WriteOnly) && image.save(&file, "JPG", 100) && file.commit();
}
