#include "app/uikit/QVWindowPlacement.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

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

// The frame moved the least that keeps it inside the area; a frame wider or
// taller than the area keeps its top left corner in it.
QRect KeptInside(QRect frame, const QRect& area) {
  frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
  frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
  return frame;
}

// The available area of the screen at the point, else of the first screen.
QRect ScreenAreaAt(const QPoint& point) {
  QScreen* screen = QGuiApplication::screenAt(point);
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

void QVWindowPlacement::install() {
  qApp->installEventFilter(new QVWindowPlacement(qApp));
}

QRect QVWindowPlacement::centredFrame(const QSize& size, const QRect& area) {
  QRect frame(QPoint(), size);
  frame.moveCenter(area.center());
  return KeptInside(frame, area);
}

QRect QVWindowPlacement::frameAtAnchor(const QSize& size, const QRect& anchor, const QRect& area) {
  QRect frame(QPoint(anchor.left(), anchor.bottom() + 1), size);
  if (frame.bottom() > area.bottom() && anchor.top() - size.height() >= area.top())
    frame.moveBottom(anchor.top() - 1);
  return KeptInside(frame, area);
}

void QVWindowPlacement::placeAt(QWidget& window, const QRect& anchor) {
  const QRect area = ScreenAreaAt(anchor.center());
  if (area.isEmpty()) return;
  window.move(frameAtAnchor(window.frameGeometry().size(), anchor, area).topLeft());
}

QRect QVWindowPlacement::cascadedFrame(QRect frame, const std::vector<QRect>& others, const QRect& area) {
  // Near counts as on: before a window maps, its frame lacks the decoration
  // the window manager adds, so a frame centred like a shown one lies a
  // few pixels off it and then maps exactly over it.
  const auto covers = [&frame](const QRect& other) {
    const QPoint off = other.topLeft() - frame.topLeft();
    return std::abs(off.x()) < kCascadeStep && std::abs(off.y()) < kCascadeStep;
  };
  const QRect first = frame;
  while (std::any_of(others.begin(), others.end(), covers)) {
    frame.translate(kCascadeStep, kCascadeStep);
    if (!area.contains(frame)) return first;
  }
  return frame;
}

void QVWindowPlacement::centre(QWidget& window) {
  const QRect owner = OwnerFrame(window);
  const QRect area = owner.isEmpty() ? ScreenAreaAt(QCursor::pos()) : owner;
  if (area.isEmpty()) return;
  QRect frame = centredFrame(window.frameGeometry().size(), area);
  if (owner.isEmpty()) {
    std::vector<QRect> shown;
    for (const QWidget* other : QApplication::topLevelWidgets()) {
      if (other != &window && other->isVisible()) shown.push_back(other->frameGeometry());
    }
    frame = cascadedFrame(frame, shown, area);
  }
  window.move(frame.topLeft());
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
