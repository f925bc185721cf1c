// Names for controls that show no words of their own, given once for both of
// their readers: what the pointer or the eye sees, and the accessible name a
// screen reader speaks. Main thread.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

// A control that shows only a picture: its tool tip.
inline void QVSetControlName(QWidget& control, const QString& name) {
  control.setToolTip(name);
  control.setAccessibleName(name);
}

// A field whose placeholder is all that says what it asks for: a screen
// reader takes a placeholder for a description only, and typing hides it.
inline void QVSetFieldPlaceholder(QLineEdit& field, const QString& placeholder) {
  field.setPlaceholderText(placeholder);
  field.setAccessibleName(placeholder);
}
