// Rotating a drawing path about a point. No state. Any thread.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QTransform>

class QVBezierPathGeometry {
 public:
  // The centre of the path's bounds.
  static QPointF centerOfBounds(const QPainterPath& path);
  // A rotation by the angle (radians) about the point: a move to the point,
  // the rotation, and the move back.
  static QTransform rotationTransformAboutPoint(float angle, const QPointF& point);
  // The path rotated about the point; the path itself for an angle of 0.
  static QPainterPath rotatedBezierPath(const QPainterPath& path, float angle, const QPointF& point);
  // Rotated about the centre of its bounds.
  static QPainterPath rotatedBezierPath(const QPainterPath& path, float angle);
};
