/*
 * Paints three nested fills, largest first, placing the hole afresh from the widget's size and the
 * crop size at every paint.
 */
#include "app/clip/GKImageCropOverlayView.h"

#include <QPainter>
#include <cmath>

GKImageCropOverlayView::GKImageCropOverlayView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
}

QPointF GKImageCropOverlayView::cropOrigin(const QSizeF& view, const QSizeF& crop) {
  return QPointF(std::floor((view.width() - crop.width()) / 2), std::floor((view.height() - crop.height()) / 2));
}

void GKImageCropOverlayView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawCropOverlay(painter);
}

void GKImageCropOverlayView::drawCropOverlay(QPainter& painter) const {
  const QPointF origin = cropOrigin(QSizeF(size()), cropSize_);
  // The widget's y runs down; the origin counts from the bottom.
  const QRectF crop(origin.x(), height() - origin.y() - cropSize_.height(), cropSize_.width(), cropSize_.height());
  painter.save();
  // Source mode writes colour and alpha as they are; with blending, the transparent fill would
  // change nothing and no hole would appear.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), QColor::fromRgbF(0.f, 0.f, 0.f, 0.5f));
  // Two points wider on each side; the clear fill after it leaves only that margin as the frame.
  painter.fillRect(crop.adjusted(-2, -2, 2, 2), QColor::fromRgbF(1.f, 1.f, 1.f, 0.5f));
  painter.fillRect(crop, Qt::transparent);
  painter.restore();
}
