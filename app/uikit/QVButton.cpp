/*
 * Paints the button in layers: the style's bare button, then the icon, then the title, the last
 * two each in a frame moved by its own insets. The setters only store a value and ask for a
 * repaint.
 */
#include "app/uikit/QVButton.h"

#include <QPainter>
#include <QStyleOptionButton>

QVButton::QVButton(QWidget* parent) : QPushButton(parent), textColor_(palette().color(QPalette::ButtonText)) {
  setFlat(true);
}

QRectF QVButton::insetFrame(const QRectF& frame, const QVEdgeInsets& insets) {
  // With left 10 and right 4, a width of 100 becomes 106; equal insets only move the frame.
  return QRectF(frame.x() + insets.left, frame.y() + insets.top, frame.width() - (insets.right - insets.left),
                frame.height() - (insets.bottom - insets.top));
}

void QVButton::setTextColor(const QColor& color) {
  textColor_ = color;
  update();
}

void QVButton::setTexteEdgeInsets(const QVEdgeInsets& insets) {
  texteEdgeInsets_ = insets;
  update();
}

void QVButton::setImageEdgeInsets(const QVEdgeInsets& insets) {
  imageEdgeInsets_ = insets;
  update();
}

void QVButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // The style would otherwise draw title and icon too, at its own places beneath ours.
  option.text.clear();
  option.icon = QIcon();
  style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
  const QRectF bounds = rect();
  if (!icon().isNull()) {
    const QRectF imageFrame = insetFrame(bounds, imageEdgeInsets_);
    icon().paint(&painter, imageFrame.toRect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
  }
  painter.setPen(textColor_);
  painter.setFont(font());
  painter.drawText(insetFrame(bounds, texteEdgeInsets_), Qt::AlignCenter | Qt::TextSingleLine, text());
}
