// What the screen clip and recording pictures share: plain coloured windows
// to select over, and left-button events sent straight to a selection view.
#pragma once

#include <QApplication>
#include <QColor>
#include <QMouseEvent>
#include <QPalette>
#include <QRect>
#include <QWidget>

namespace qvpictures {

inline QWidget* ColouredWindow(const QRect& frame, const QColor& colour) {
  auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window->setAutoFillBackground(true);
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, colour);
  window->setPalette(palette);
  window->setGeometry(frame);
  window->show();
  return window;
}

// A left-button event at a point of the widget.
inline void Send(QWidget* widget, QEvent::Type type, const QPoint& at, Qt::MouseButtons held) {
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)),
                    type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace qvpictures
