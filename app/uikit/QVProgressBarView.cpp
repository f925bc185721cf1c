/*
 * Paints a rounded track and a fill over it, with the fill's frame worked out from the current
 * width at each paint, so a resize needs no other step.
 */
#include "app/uikit/QVProgressBarView.h"

#include <QPainter>

#include <cmath>

#include "app/uikit/QVColorExtension.h"

void QVProgressBarView::setProgress(double progress) {
  progress_ = progress;
  update();
}

QRectF QVProgressBarView::foregroundFrame() const {
  // At a width of 200, a progress of 0.333 gives 66.6, rounded to 67.
  return QRectF(0, 0, std::round(availableWidth() * progress_), height());
}

void QVProgressBarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const double radius = height() / 2.0;
  painter.setBrush(QColor::fromRgbF(0.8f, 0.8f, 0.8f));
  painter.drawRoundedRect(rect(), radius, radius);
  painter.setBrush(QVColorExtension::quorvelBrandingColor());
  painter.drawRoundedRect(foregroundFrame(), radius, radius);
}
