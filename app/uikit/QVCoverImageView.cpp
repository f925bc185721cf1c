/*
 * Keeps a copy of the cover made for the view's size and paints it through a rounded clip, with
 * the border drawn over it.
 */
#include "app/uikit/QVCoverImageView.h"

#include <QPainter>
#include <QPainterPath>

#include "app/uikit/QVImageExtension.h"

void QVCoverImageView::showCoverImage(const QImage& image) {
  // Uses the present size: after a resize, paintEvent stretches this copy until a cover is shown
  // again.
  cover_ = QVImageExtension::imageWithSize(image, size());
  update();
}

void QVCoverImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath frame;
  frame.addRoundedRect(QRectF(rect()), 4, 4);
  painter.setClipPath(frame);
  painter.drawImage(QRectF(rect()), cover_);
  painter.setPen(QPen(borderColor(), 2));  // half of it falls outside the clip
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(frame);
}
