/*
 * Paints a label's text cut to the width of its contents. When the cut changes nothing, QLabel
 * does the painting, so its usual drawing applies to text that fits.
 */
#include "app/uikit/QVTailTruncatedLabel.h"

#include <QPainter>

QString QVTailTruncatedLabel::displayedText() const {
  return fontMetrics().elidedText(text(), elideMode_, contentsRect().width());
}

void QVTailTruncatedLabel::setElideMode(Qt::TextElideMode mode) {
  elideMode_ = mode;
  update();
}

void QVTailTruncatedLabel::paintEvent(QPaintEvent* event) {
  const QString shown = displayedText();
  if (shown == text()) return QLabel::paintEvent(event);
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
}
