#include "app/uikit/QVWindowFront.h"

#include <QWidget>

void QVWindowFront::bringForward(QWidget& window) {
  // Only the minimised state goes: a maximised or full-screen window stays so.
  if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
}
