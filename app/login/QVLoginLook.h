// Small looks the login window's views share.
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

// The widget's text in the colour (labels, fields and buttons alike).
inline void QVSetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}
