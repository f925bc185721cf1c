#include "QVImageExtension.h"

#include <QPainter>
#include <QSaveFile>
#include <cmath>

QSizeF QVImageExtension::scaledMaxSize(const QSizeF& size, const QSizeF& maximum) {
  const double w = size.width(), h = size.height();
  const double maxW = maximum.width(), maxH = maximum.height();
  if (!(maxW < w || maxH < h)) return size;
  if (maxH / h < maxW / w) return QSizeF(w * maxH / h, maxH);
  return QSizeF(maxW, h * maxW / w);
}

QImage QVImageExtension::imageWithScaledMaxSize(const QImage& image, const QSizeF& maximum) {
  const QSize size = scaledMaxSize(image.size(), maximum).toSize();
  QImage scaled(size, QImage::Format_ARGB32_Premultiplied);
  scaled.fill(Qt::transparent);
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
  if (ratioH < ratioW) {
    crop = QSize(w, int(std::floor(float(target.height()) / ratioW)));
  } else {
    crop = QSize(int(std::floor(float(target.width()) / ratioH)), h);
  }
  const QPoint origin(int(std::floor((w - crop.width()) * 0.5)), int(std::floor((h - crop.height()) * 0.5)));
  return QRect(origin, crop);
}

QImage QVImageExtension::imageWithSize(const QImage& image, const QSize& size) {
  if (size.width() == 0 || size.height() == 0 || image.width() == 0 || image.height() == 0) return image;
  QImage filled(size, QImage::Format_ARGB32_Premultiplied);
  filled.fill(Qt::transparent);
  QPainter painter(&filled);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(filled.rect(), image, aspectFillCrop(image.size(), size));
  return filled;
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
  return file.open(QIODevice::WriteOnly) && image.save(&file, "JPG", 100) && file.commit();
}
