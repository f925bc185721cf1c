#include "QVWindowPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

// Marks a window already placed, so that showing it again keeps it where the
// user left it.
constexpr char kPlacedProperty[] = "qvPlaced";

// The window this one belongs to, if any is shown.
QRect OwnerFrame(const QWidget& window) {
  if (const QWidget* parent = window.parentWidget(); parent && parent->window()->isVisible())
    return parent->window()->frameGeometry();
  if (const QWindow* handle = window.windowHandle())
    if (const QWindow* owner = handle->transientParent(); owner && owner->isVisible()) return owner->frameGeometry();
  return {};
}

}  // namespace

void QVWindowPlacement::install() {
  qApp->installEventFilter(new QVWindowPlacement(qApp));
}

QRect QVWindowPlacement::centredFrame(const QSize& size, const QRect& area) {
  QRect frame(QPoint(), size);
  frame.moveCenter(area.center());
  // A window wider or taller than the area keeps its top left corner in it.
  frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
  frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
  return frame;
}

void QVWindowPlacement::centre(QWidget& window) {
  QRect area = OwnerFrame(window);
  if (area.isEmpty()) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    area = screen->availableGeometry();
  }
  window.move(centredFrame(window.frameGeometry().size(), area).topLeft());
}

bool QVWindowPlacement::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
  auto* window = static_cast<QWidget*>(watched);
  const Qt::WindowType type = window->windowType();
  if (!window->isWindow() || (type != Qt::Window && type != Qt::Dialog)) return false;
  if (window->property(kPlacedProperty).toBool()) return false;
  window->setProperty(kPlacedProperty, true);
  if (!window->testAttribute(Qt::WA_Moved)) centre(*window);
  return false;
}
