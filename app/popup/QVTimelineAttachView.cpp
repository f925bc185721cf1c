#include "app/popup/QVTimelineAttachView.h"

#include <QLinearGradient>
#include <QPainter>

#include "app/uikit/QVPopupImages.h"

std::optional<QRectF> QVTimelineAttachView::lineRect(double width) {
  if (width <= 20) return std::nullopt;
  return QRectF(10, 0, width - 20, 1);
}

void QVTimelineAttachView::paintEvent(QPaintEvent*) {
  if (backgroundImage_.isNull()) backgroundImage_ = QVPopupImages::imageNamed("bottom_bar__attach_bg");
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(rect()), backgroundImage_);
  const std::optional<QRectF> line = lineRect(width());
  if (!line) return;
  const QRectF bottom = line->translated(0, height() - 1);
  QLinearGradient gradient(bottom.topLeft(), bottom.topRight());
  const QColor grey = QColor::fromRgbF(0.8f, 0.8f, 0.8f);
  QColor clear = grey;
  clear.setAlphaF(0);
  gradient.setColorAt(0, clear);
  gradient.setColorAt(0.35, grey);
  gradient.setColorAt(0.65, grey);
  gradient.setColorAt(1, clear);
  painter.fillRect(bottom, gradient);
}
