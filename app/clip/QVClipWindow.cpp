#include "app/clip/QVClipWindow.h"

#include <QMouseEvent>

QVClipWindow::QVClipWindow(const QRect& frame)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setMouseTracking(true);
  setGeometry(frame);
}

void QVClipWindow::makeKeyAndOrderFront() {
  show();
  raise();
  activateWindow();
  // Bypassing the window manager, the window gets no focus from it.
  grabKeyboard();
  keyWindow_ = this;
}

void QVClipWindow::orderOut() {
  if (keyWindow_ == this) {
    releaseKeyboard();
    keyWindow_ = nullptr;
  }
  hide();
}

void QVClipWindow::forward(QMouseEvent& event) {
  // The delegate hears the left button's presses, drags and releases and the
  // moves; the other buttons are dropped.
  const bool left = event.type() == QEvent::MouseMove ? !(event.buttons() & ~Qt::LeftButton)
                                                      : event.button() == Qt::LeftButton;
  if (mouseDelegate_ && left) mouseDelegate_->clipWindowMouseEvent(event);
  event.accept();
}
