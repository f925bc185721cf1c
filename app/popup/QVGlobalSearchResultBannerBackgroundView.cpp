/*
 * Paints the widget as one translucent white rounded rectangle.
 */
#include "app/popup/QVGlobalSearchResultBannerBackgroundView.h"

#include <QLinearGradient>
#include <QPainter>

void QVGlobalSearchResultBannerBackgroundView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor white = QColor::fromRgbF(1, 1, 1, 0.95f);
  // Both stops have the same colour, so the fill is even over the whole height.
  QLinearGradient gradient(rect().topLeft(), rect().bottomLeft());
  gradient.setColorAt(0, white);
  gradient.setColorAt(1, white);
  // Without this the default pen would draw an outline.
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
}
