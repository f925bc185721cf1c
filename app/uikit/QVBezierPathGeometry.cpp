/*
 * Rotates paths through one matrix built about a given point, or about the centre of the path's
 * bounds when none is given.
 */
#include "app/uikit/QVBezierPathGeometry.h"

QPointF QVBezierPathGeometry::centerOfBounds(const QPainterPath& path) {
  return path.boundingRect().center();
}

QTransform QVBezierPathGeometry::rotationTransformAboutPoint(float angle, const QPointF& point) {
  QTransform transform;
  // QTransform applies the last call to a point first, so the pivot goes to the origin, turns
  // there and returns.
  transform.translate(point.x(), point.y());
  transform.rotateRadians(angle);
  transform.translate(-point.x(), -point.y());
  return transform;
}

QPainterPath QVBezierPathGeometry::rotatedBezierPath(const QPainterPath& path, float angle, const QPointF& point) {
  if (angle == 0) return path;
  return rotationTransformAboutPoint(angle, point).map(path);
}

QPainterPath QVBezierPathGeometry::rotatedBezierPath(const QPainterPath& path, float angle) {
  return rotatedBezierPath(path, angle, centerOfBounds(path));
}
