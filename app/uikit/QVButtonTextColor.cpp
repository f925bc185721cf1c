/*
 * Stores a button's title colour in its palette and builds two title styles on that. Both styled
 * setters call setTextColor first, then change the graphics effect or the font, and set the text
 * last.
 */
#include "app/uikit/QVButtonTextColor.h"

#include <QAbstractButton>
#include <QGraphicsDropShadowEffect>

QColor QVButtonTextColor::textColor(const QAbstractButton& button) {
  return button.palette().color(QPalette::ButtonText);
}

void QVButtonTextColor::setTextColor(QAbstractButton& button, const QColor& color) {
  QPalette palette = button.palette();
  // Without a colour group this sets the active, inactive and disabled groups alike, so a disabled
  // button keeps the colour.
  palette.setColor(QPalette::ButtonText, color);
  button.setPalette(palette);
}

void QVButtonTextColor::setTextWithColorIsShadow(QAbstractButton& button, const QString& text, const QColor& color,
                                                 bool isShadow) {
  setTextColor(button, color);
  if (isShadow) {
    auto* shadow = new QGraphicsDropShadowEffect(&button);
    shadow->setColor(Qt::gray);
    shadow->setOffset(0, 1);
    shadow->setBlurRadius(1);
    // The button owns the effect and deletes its previous one, so repeated calls do not pile up
    // shadows.
    button.setGraphicsEffect(shadow);
  } else if (qobject_cast<QGraphicsDropShadowEffect*>(button.graphicsEffect())) {
    // Reached only when the current effect is a drop shadow; an effect of another kind stays on
    // the button.
    button.setGraphicsEffect(nullptr);
  }
  button.setText(text);
}

void QVButtonTextColor::setTextWithColorIsUnderLine(QAbstractButton& button, const QString& text,
                                                    const QColor& color, bool isUnderLine) {
  setTextColor(button, color);
  QFont font = button.font();
  font.setUnderline(isUnderLine);
  button.setFont(font);
  button.setText(text);
}
