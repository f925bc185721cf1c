/*
 * Saves the palette's base colour before making it transparent, then paints border and background
 * itself and lets QLineEdit draw the text on top.
 */
#include "app/uikit/KBTextField.h"

#include <QPainter>
#include <QPainterPath>

KBTextField::KBTextField(QWidget* parent) : QLineEdit(parent), background_(palette().color(QPalette::Base)) {
  // The border below is the frame; nothing else paints a background.
  setFrame(false);
  QPalette clear = palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  setPalette(clear);
  setTextMargins(4, 0, 4, 0);
}

void KBTextField::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = rect();
    QPainterPath outer;
    outer.addRoundedRect(frame, 4, 4);
    painter.fillPath(outer, QColor::fromRgbF(0.5f, 0.5f, 0.5f));
    QPainterPath inner;
    // One point smaller on each side, with radius 3 instead of 4, so the grey rim keeps an even
    // width round the corners.
    inner.addRoundedRect(frame.adjusted(1, 1, -1, -1), 3, 3);
    painter.fillPath(inner, background_);
  }
  // The block above ends the local painter first, because the base class opens its own on this
  // widget.
  QLineEdit::paintEvent(event);
}
