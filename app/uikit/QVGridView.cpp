/*
 * Fills the exposed rectangle with the palette's grid colour, fetched anew at every paint.
 */
#include "app/uikit/QVGridView.h"

#include <QPaintEvent>
#include <QPainter>

#include "app/uikit/QVColorExtension.h"

void QVGridView::paintEvent(QPaintEvent* event) {
  QPainter(this).fillRect(event->rect(), QVColorExtension::quorvelGridColor());
}
