// Title colours, shadows and underlines of any button. A button's title
// colour is its palette's button text, so it holds for any later title too.
// Main thread.
#pragma once

#include <QColor>
#include <QString>

class QAbstractButton;

class QVButtonTextColor {
 public:
  static QColor textColor(const QAbstractButton& button);
  static void setTextColor(QAbstractButton& button, const QColor& color);
  // The new title in the colour; with the flag a grey shadow one point below
  // it (blur 1), without it any earlier shadow removed.
  static void setTextWithColorIsShadow(QAbstractButton& button, const QString& text, const QColor& color,
                                       bool isShadow);
  // The same with a single underline in place of the shadow.
  static void setTextWithColorIsUnderLine(QAbstractButton& button, const QString& text, const QColor& color,
                                          bool isUnderLine);
};
