/*
 * Remembers where the left button went down and measures later moves against that point. Only the
 * move that starts the window drag is consumed; presses and releases still reach the widget.
 */
#include "app/uikit/QVWindowDrag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

void QVWindowDrag::install(QWidget* widget) { new QVWindowDrag(widget); }

QVWindowDrag::QVWindowDrag(QWidget* widget) : QObject(widget), widget_(widget) {
  widget->installEventFilter(this);
}

bool QVWindowDrag::eventFilter(QObject* watched, QEvent* event) {
  if (watched != widget_) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      const auto* press = static_cast<QMouseEvent*>(event);
      if (press->button() == Qt::LeftButton) pressedAt_ = press->globalPosition();
      return false;
    }
    case QEvent::MouseButtonRelease:
      pressedAt_.reset();
      return false;
    case QEvent::MouseMove: {
      const auto* move = static_cast<QMouseEvent*>(event);
      // The button state is checked too, so a point left over from a release that never arrived
      // starts nothing.
      if (!pressedAt_ || !(move->buttons() & Qt::LeftButton)) return false;
      // With a drag distance of 10, an offset of (6, 3) waits and (6, 4) starts.
      if ((move->globalPosition() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return false;
      // Cleared first, so one press starts at most one move.
      pressedAt_.reset();
      if (QWindow* window = widget_->window()->windowHandle()) window->startSystemMove();
      return true;
    }
    default:
      return false;
  }
}
