// The selection border's handles: eight 10-point circles (corners and edge
// middles) with a 6-point dot in each, the inner area that moves the
// selection, and the pointer shape over each. Rectangles in the border's own
// coordinates (origin bottom-left, y up) for a border of width W and height H.
#pragma once

#include <QRectF>
#include <Qt>
#include <array>
#include <optional>

class GKCropBorderGeometry {
 public:
  static constexpr size_t kHandleCount = 8;
  // Bottom-left, bottom middle, bottom-right, right middle, top-right, top
  // middle, top-left, left middle.
  static std::array<QRectF, kHandleCount> handleRects(double width, double height);
  static std::array<QRectF, kHandleCount> dotRects(double width, double height);
  static QRectF contentTrackRect(double width, double height) { return QRectF(10, 10, width - 20, height - 20); }
  // Whether the point lies on a handle.
  static bool isInResizeRect(const QPointF& point, double width, double height);
  // The resize pointer of a handle.
  static Qt::CursorShape cursorForHandle(size_t index);
  // The pointer to show where the pointer enters: a handle's resize pointer,
  // a hand over the inside (closed while dragging); none elsewhere or with
  // the handles hidden.
  static std::optional<Qt::CursorShape> cursorAt(const QPointF& point, double width, double height, bool beDragging,
                                                 bool hideHandleRect);
};
