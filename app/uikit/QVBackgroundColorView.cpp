/*
 * Fills just the area that each paint event reports as needing a redraw, using the colour last
 * set.
 */
#include "app/uikit/QVBackgroundColorView.h"

#include <QPaintEvent>
#include <QPainter>

void QVBackgroundColorView::setBackgroundColor(const std::optional<QColor>& color) {
  if (color == backgroundColor_) return;
  backgroundColor_ = color;
  update();
}

void QVBackgroundColorView::paintEvent(QPaintEvent* event) {
  if (backgroundColor_) QPainter(this).fillRect(event->rect(), *backgroundColor_);
}
