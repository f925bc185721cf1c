#include "app/login/QVLoginCloseButton.h"

#include "app/login/QVLoginImages.h"

QVLoginCloseButton::QVLoginCloseButton(QWidget* parent) : QPushButton(parent) {
  // The mark is drawn: a style's title-bar glyph reads as a picture that
  // failed to load on the login window's panels.
  setIcon(QVLoginImages::closeIcon());
  setIconSize(QSize(14, 14));
  setFlat(true);
  setStyleSheet("QPushButton { border: none; background: transparent; }");
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setGeometry(6, 6, 16, 16);
  setAccessibleName(tr("Close"));
}
