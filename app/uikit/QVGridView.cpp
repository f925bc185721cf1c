#include "QVGridView.h"

#include <QPaintEvent>
#include <QPainter>

#include "QVColorExtension.h"

void QVGridView::paintEvent(QPaintEvent* event) {
  QPainter(this).fillRect(event->rect(), QVColorExtension::quorvelGridColor());
}
