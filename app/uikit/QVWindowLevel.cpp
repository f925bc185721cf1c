#include "app/uikit/QVWindowLevel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {

// A top-level window that the window manager stacks with the documents:
// one that comes up over a window kept above would cover it.
bool StacksWithTheDocuments(const QWidget& widget) {
  if (!widget.isWindow()) return false;
  if (widget.windowFlags() & (Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)) return false;
  switch (widget.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Tool:
      return true;
    default:
      return false;
  }
}

// Watches the application's windows coming up for one window kept above,
// whose child it is.
class KeptAboveWindow final : public QObject {
 public:
  explicit KeptAboveWindow(QWidget& window) : QObject(&window), window_(window) {
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    // The X server stacks a window where it is made or raised; mapping it
    // again leaves it where it stood.
    if (type != QEvent::WinIdChange && type != QEvent::ZOrderChange) return false;
    if (watched == &window_ || !watched->isWidgetType() ||
        !StacksWithTheDocuments(*static_cast<QWidget*>(watched)))
      return false;
    // The window that came up may still be raised by the code that showed
    // it: the raise waits until that has run.
    if (window_.isVisible() && !raising_) {
      raising_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            raising_ = false;
            if (window_.isVisible()) window_.raise();
          },
          Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QWidget& window_;
  bool raising_ = false;
};

}  // namespace

void QVWindowLevel::keepAbove(QWidget& window) {
  window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  new KeptAboveWindow(window);
}
