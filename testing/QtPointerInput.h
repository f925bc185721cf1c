// Pointer input sent to the X server and heard by this process's Qt: a test
// that moves or presses over the application's windows waits for that very
// event to arrive instead of a fixed time. Only the event itself counts: Qt
// also makes moves of its own (when a window maps under the pointer), and a
// move left over from an earlier step must not end the wait.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QObject>
#include <QScreen>
#include <cmath>
#include <functional>
#include <utility>

#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"

namespace qvtest {

// True once the application heard an event that "match" accepts, after this
// watch was made.
class InputHeard : public QObject {
 public:
  explicit InputHeard(std::function<bool(const QEvent&)> match) : match_(std::move(match)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~InputHeard() override { QCoreApplication::instance()->removeEventFilter(this); }
  bool heard() const { return heard_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (!heard_ && match_(*event)) heard_ = true;
    return false;
  }

 private:
  std::function<bool(const QEvent&)> match_;
  bool heard_ = false;
};

// Where Qt places a pixel of the X server: each screen keeps its corner and
// divides the rest by its pixels per point. (A window held by a drag hears a
// pixel of the neighbour monitor at its own monitor's scale instead.)
inline QPointF LogicalPoint(int x, int y) {
  const QPointF device(x, y);
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect points = screen->geometry();
    const QRectF pixels(points.topLeft(), QSizeF(points.size()) * screen->devicePixelRatio());
    if (pixels.contains(device)) return points.topLeft() + (device - points.topLeft()) / screen->devicePixelRatio();
  }
  return device;
}

// True once a window of the application heard the pointer move to (x, y),
// in the server's pixels.
inline bool MoveHeard(XvfbDesktop& desktop, int16_t x, int16_t y) {
  const QPointF points = LogicalPoint(x, y);
  const QPointF pixels(x, y);
  InputHeard move([points, pixels](const QEvent& event) {
    if (event.type() != QEvent::MouseMove) return false;
    const QPointF position = static_cast<const QMouseEvent&>(event).globalPosition();
    const auto near = [&](const QPointF& at) {
      return std::abs(position.x() - at.x()) < 1 && std::abs(position.y() - at.y()) < 1;
    };
    return near(points) || near(pixels);
  });
  desktop.MovePointer(x, y);
  return QtWaitFor([&] { return move.heard(); });
}

// Moves the pointer to (x, y) in the server's pixels; true once a window of
// the application heard the move there. Qt drops a move to the place where it
// last saw the pointer, and the pointer may have left that place unseen (moved
// while no window of ours lay under it); it also merges moves that arrive
// together. So the pointer first steps beside the target, a place it never
// rests at, and that step is heard before the last one.
inline bool MovePointerHeard(XvfbDesktop& desktop, int16_t x, int16_t y) {
  return MoveHeard(desktop, static_cast<int16_t>(x > 0 ? x - 1 : x + 1), y) && MoveHeard(desktop, x, y);
}

// Releases a pressed button; true once the application heard the release.
inline bool ReleaseHeard(XvfbDesktop& desktop, uint8_t button) {
  InputHeard release([](const QEvent& event) { return event.type() == QEvent::MouseButtonRelease; });
  desktop.Release(button);
  return QtWaitFor([&] { return release.heard(); });
}

}  // namespace qvtest
