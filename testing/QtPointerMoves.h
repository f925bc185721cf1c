// The pointer moved on the X server and the move heard by this process's Qt:
// a test that moves the pointer over the application's windows waits for the
// move to arrive instead of a fixed time.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "QtWaitFor.h"
#include "XvfbDesktop.h"

namespace qvtest {

// True once a widget of the application heard a pointer move after this one
// was made; the pointer must land on a window of the application.
class PointerMoveHeard : public QObject {
 public:
  PointerMoveHeard() { QCoreApplication::instance()->installEventFilter(this); }
  ~PointerMoveHeard() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool heard() const { return heard_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) heard_ = true;
    return false;
  }

 private:
  bool heard_ = false;
};

// Moves the pointer to (x, y) in the server's pixels; true once the
// application heard it.
inline bool MovePointerHeard(XvfbDesktop& desktop, int16_t x, int16_t y) {
  PointerMoveHeard move;
  desktop.MovePointer(x, y);
  return QtWaitFor([&] { return move.heard(); });
}

}  // namespace qvtest
