/*
 * Builds the display list from Qt's screens and mirrors y about the primary display's height; the
 * pointer lookup uses the mirrored frames.
 */
#include "app/clip/QVDisplayList.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

QVDisplayList QVDisplayList::fromApplication() {
  QVDisplayList list;
  const QList<QScreen*> screens = QGuiApplication::screens();
  for (qsizetype i = 0; i < screens.size(); ++i) {
    list.frames.push_back(QRectF(screens[i]->geometry()));
    if (screens[i] == QGuiApplication::primaryScreen()) list.mainIndex = static_cast<size_t>(i);
  }
  return list;
}

QRectF QVDisplayList::primaryFrame() const {
  QRectF primary = mainFrame();
  for (const QRectF& frame : frames) {
    // Truncation lets an origin with a fraction, such as 0.5, still count as zero.
    if (std::trunc(frame.x()) == 0 && std::trunc(frame.y()) == 0) primary = frame;
  }
  return primary;
}

// The height is subtracted as well because the origin moves to the opposite edge: with a primary
// height of 1080, y 100 and height 200 give y 780, and flipping again gives 100.
QRectF QVDisplayList::flip(const QRectF& rect) const {
  return QRectF(rect.x(), primaryFrame().height() - rect.height() - rect.y(), rect.width(), rect.height());
}

QPointF QVDisplayList::flip(const QPointF& point) const {
  return QPointF(point.x(), primaryFrame().height() - point.y());
}

std::optional<size_t> QVDisplayList::currentScreenForMouseLocation(const QPointF& pointer) const {
  for (size_t i = 0; i < frames.size(); ++i) {
    const QRectF frame = screenFrame(i);
    // In y-up frames top() is the smaller y, the display's lower edge. A pointer at window-server
    // y 0 flips to the primary height, which equals bottom() and so must count as inside.
    if (pointer.x() >= frame.left() && pointer.x() < frame.right() && pointer.y() > frame.top() &&
        pointer.y() <= frame.bottom()) {
      return i;
    }
  }
  return std::nullopt;
}
