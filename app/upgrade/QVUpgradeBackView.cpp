/*
 * Fills the widget's whole area with one antialiased rounded rectangle and no outline.
 */
#include "app/upgrade/QVUpgradeBackView.h"

#include <QLinearGradient>
#include <QPainter>

void QVUpgradeBackView::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  const QColor grey = QColor::fromRgbF(0.9254902f, 0.9254902f, 0.9254902f, 1);
  QLinearGradient gradient(0, 0, 0, height());
  // Both stops hold the same grey, so the fill is even.
  gradient.setColorAt(0, grey);
  gradient.setColorAt(1, grey);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
}
