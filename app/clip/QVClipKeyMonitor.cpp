#include "app/clip/QVClipKeyMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>

QVClipKeyMonitor::QVClipKeyMonitor(std::function<void()> onEscape) : onEscape_(std::move(onEscape)) {
  QCoreApplication::instance()->installEventFilter(this);
}

QVClipKeyMonitor::~QVClipKeyMonitor() { stop(); }

void QVClipKeyMonitor::stop() {
  QCoreApplication::instance()->removeEventFilter(this);
  onEscape_ = nullptr;
}

bool QVClipKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
  // A key press reaches the filter once for each object it passes on its
  // way (window, then widget): only the window's counts.
  if (watched->isWindowType() && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
    if (onEscape_) onEscape_();
  }
  return false;
}
