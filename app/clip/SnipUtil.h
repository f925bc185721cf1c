// Small geometry utilities of screen clips. Rectangles keep their origin and
// size as given (a negative size is allowed); "top" and "bottom" of QRectF
// read as the minimum and maximum y here.
#pragma once

#include <QPointF>
#include <QRectF>

#include "app/clip/QVDisplayList.h"

class SnipUtil {
 public:
  // A window-server rectangle in screen coordinates.
  static QRectF cgWindowRectToScreenRect(const QRectF& rect, const QVDisplayList& displays) {
    return displays.flip(rect);
  }
  // Minimum edges inside, maximum edges outside.
  static bool isPointInRect(const QPointF& point, const QRectF& rect) {
    return point.x() >= rect.x() && point.x() < rect.x() + rect.width() && point.y() >= rect.y() &&
           point.y() < rect.y() + rect.height();
  }
  // The squared distance.
  static double pointDistance(const QPointF& a, const QPointF& b) {
    const double dx = a.x() - b.x();
    const double dy = a.y() - b.y();
    return dx * dx + dy * dy;
  }
  // The same area with a non-negative size.
  static QRectF uniformRect(const QRectF& rect);
  static QRectF rectToZero(const QRectF& rect) { return QRectF(0, 0, rect.width(), rect.height()); }
  // A point relative to a display frame: (|(|frame.x| − |point.x|)|, point.y − frame.y),
  // at single precision.
  static QPointF convertPointToScreenCoordinates(const QRectF& frame, const QPointF& point);
  // (x, frame height − y).
  static QPointF flipPoint(const QRectF& frame, const QPointF& point) {
    return QPointF(point.x(), frame.height() - point.y());
  }
};
