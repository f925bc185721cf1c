/*
 * Draws a hollow frame as four filled bands, worked out from the widget's current size at each
 * repaint, so a resize needs no further call.
 */
#include "app/record/QVIndicatorView.h"

#include <QPainter>

QVIndicatorView::QVIndicatorView(const QRect& frame, QWidget* parent) : QWidget(parent) {
  setGeometry(frame);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void QVIndicatorView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect bounds = rect();
  // Four bands along the edges, as a frame drawn inside the bounds.
  painter.fillRect(QRect(0, 0, bounds.width(), kLineWidth), frameColor());
  // At a height of 30 this covers rows 28 and 29. The bands overlap at the corners, which does not
  // show because the colour is opaque.
  painter.fillRect(QRect(0, bounds.height() - kLineWidth, bounds.width(), kLineWidth), frameColor());
  painter.fillRect(QRect(0, 0, kLineWidth, bounds.height()), frameColor());
  painter.fillRect(QRect(bounds.width() - kLineWidth, 0, kLineWidth, bounds.height()), frameColor());
}
