// Small looks the login window's views share.
#pragma once

#include <QColor>
#include <QPalette>
#include <QWidget>

#include "app/uikit/QVColorExtension.h"

// The widget's text in the colour (labels, fields and buttons alike).
inline void QVSetTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  palette.setColor(QPalette::Text, color);
  widget->setPalette(palette);
}

// A link of the forms: in the branding colour while enabled, light grey only
// while disabled (light grey on the white form reads as a disabled control).
inline void QVSetLinkColor(QWidget* widget) {
  QVSetTextColor(widget, QVColorExtension::quorvelBrandingColor());
  QPalette palette = widget->palette();
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
    palette.setColor(QPalette::Disabled, role, Qt::lightGray);
  }
  widget->setPalette(palette);
}
