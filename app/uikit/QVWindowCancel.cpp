#include "app/uikit/QVWindowCancel.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

void QVWindowCancel::install(QWidget& window, std::function<void()> cancel) {
  new QVWindowCancel(window, std::move(cancel));
}

void QVWindowCancel::install(QWidget& window, QAbstractButton& button) {
  install(window, [&window, held = QPointer<QAbstractButton>(&button)] {
    if (held && held->isEnabled() && held->isVisibleTo(&window)) held->click();
  });
}

void QVWindowCancel::installClose(QWidget& window) {
  install(window, [&window] { window.close(); });
}

QVWindowCancel::QVWindowCancel(QWidget& window, std::function<void()> cancel)
    : QObject(&window), window_(window), cancel_(std::move(cancel)) {
  window.installEventFilter(this);
}

bool QVWindowCancel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &window_) return false;
  // Only the window system's close is spontaneous: close() from the program
  // (the button's own action among them) goes on as asked.
  const bool byWindowManager = event->type() == QEvent::Close && event->spontaneous();
  const bool escape = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
                      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
  if (!byWindowManager && !escape) return false;
  if (escape) {
    cancel_();
    return true;
  }
  // A close event starts accepted: refused, the window stays unless the
  // action closes it, which it can do only once this close is over (a close
  // asked inside another is dropped).
  event->ignore();
  QMetaObject::invokeMethod(this, [this] { cancel_(); }, Qt::QueuedConnection);
  return true;
}
