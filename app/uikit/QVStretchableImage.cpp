#include "app/uikit/QVStretchableImage.h"

#include <QPainter>
#include <cmath>

#include "app/uikit/QVImageExtension.h"

std::array<QRectF, 9> QVStretchableImage::nineParts(const QRectF& rect, const QVEdgeInsets& insets) {
  const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
  const double middleW = w - insets.left - insets.right;
  const double middleH = h - insets.top - insets.bottom;
  const double rightX = x + w - insets.right;
  const double bottomY = y + h - insets.bottom;
  return {QRectF(x, y, insets.left, insets.top),
          QRectF(x + insets.left, y, middleW, insets.top),
          QRectF(rightX, y, insets.right, insets.top),
          QRectF(x, y + insets.top, insets.left, middleH),
          QRectF(x + insets.left, y + insets.top, middleW, middleH),
          QRectF(rightX, y + insets.top, insets.right, middleH),
          QRectF(x, bottomY, insets.left, insets.bottom),
          QRectF(x + insets.left, bottomY, middleW, insets.bottom),
          QRectF(rightX, bottomY, insets.right, insets.bottom)};
}

QImage QVStretchableImage::stretchableImageWithSize(const QImage& image, const QSize& size,
                                                     const QVEdgeInsets& insets) {
  if (size.width() == 0 && size.height() == 0) return QImage();
  const std::array<QRectF, 9> from = nineParts(QRectF(QPointF(), image.size()), insets);
  const std::array<QRectF, 9> to = nineParts(QRectF(QPointF(), size), insets);
  QImage result = QVImageExtension::transparentImage(size);
  QPainter painter(&result);
  for (size_t i = 0; i < from.size(); ++i) {
    if (from[i].width() == 0 && from[i].height() == 0) continue;
    painter.drawImage(to[i], image, from[i]);
  }
  return result;
}

QImage QVStretchableImage::stretchableImageWithLeftCapWidth(const QImage& image, double left, double middle,
                                                             double right) {
  const double w = image.width(), h = image.height();
  QImage result = QVImageExtension::transparentImage(QSize(int(std::lround(left + middle + right)), image.height()));
  QPainter painter(&result);
  const struct {
    QRectF to;
    QRectF from;
  } parts[] = {{QRectF(0, 0, left, h), QRectF(0, 0, left, h)},
               {QRectF(left, 0, middle, h), QRectF(left, 0, w - right - left, h)},
               {QRectF(left + middle, 0, right, h), QRectF(w - right, 0, right, h)}};
  for (const auto& part : parts) {
    if (part.to.width() > 0) painter.drawImage(part.to, image, part.from);
  }
  return result;
}
