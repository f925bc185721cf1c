/*
 * Gives rectangles a non-negative size and makes points relative to a frame.
 */
#include "app/clip/SnipUtil.h"

#include <cmath>

QRectF SnipUtil::uniformRect(const QRectF& rect) {
  QRectF uniform = rect;
  if (rect.width() < 0) uniform = QRectF(rect.x() + rect.width(), uniform.y(), -rect.width(), uniform.height());
  // Starts from the x and width already corrected, so a rectangle negative in both directions
  // comes out right.
  if (rect.height() < 0) uniform = QRectF(uniform.x(), rect.y() + rect.height(), uniform.width(), -rect.height());
  return uniform;
}

QPointF SnipUtil::convertPointToScreenCoordinates(const QRectF& frame, const QPointF& point) {
  const float x = static_cast<float>(std::fabs(std::fabs(frame.x()) - std::fabs(point.x())));
  const float y = static_cast<float>(point.y() - frame.y());
  return QPointF(x, y);
}
