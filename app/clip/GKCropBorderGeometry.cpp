/*
 * Computes where the eight handles of a crop border lie and which cursor belongs at a point.
 * Handle rectangles, dots and cursors share one index order, set in Squares, and the y axis points
 * up.
 */
#include "app/clip/GKCropBorderGeometry.h"

#include "app/clip/SnipUtil.h"

namespace {

// The lower-left corners of the handles, for a square of "size" points.
std::array<QRectF, GKCropBorderGeometry::kHandleCount> Squares(double width, double height, double size) {
  // Centres the square in a 10 point cell: size 10 gives inset 0, size 6 gives 2. At width 100 the
  // right-hand dot then spans 92 to 98.
  const double inset = (10 - size) / 2;
  const double right = width - 10 + inset;
  const double top = height - 10 + inset;
  const double midX = width / 2 - size / 2;
  const double midY = height / 2 - size / 2;
  const QSizeF square(size, size);
  // Runs counterclockwise from the bottom left. Opposite handles are four apart, which
  // cursorForHandle's modulo relies on, so reordering would give wrong cursors.
  return {QRectF(QPointF(inset, inset), square), QRectF(QPointF(midX, inset), square),
          QRectF(QPointF(right, inset), square), QRectF(QPointF(right, midY), square),
          QRectF(QPointF(right, top), square),   QRectF(QPointF(midX, top), square),
          QRectF(QPointF(inset, top), square),   QRectF(QPointF(inset, midY), square)};
}

}  // namespace

std::array<QRectF, GKCropBorderGeometry::kHandleCount> GKCropBorderGeometry::handleRects(double width, double height) {
  return Squares(width, height, 10);
}

std::array<QRectF, GKCropBorderGeometry::kHandleCount> GKCropBorderGeometry::dotRects(double width, double height) {
  return Squares(width, height, 6);
}

bool GKCropBorderGeometry::isInResizeRect(const QPointF& point, double width, double height) {
  for (const QRectF& handle : handleRects(width, height)) {
    if (SnipUtil::isPointInRect(point, handle)) return true;
  }
  return false;
}

Qt::CursorShape GKCropBorderGeometry::cursorForHandle(size_t index) {
  // By the handle's place modulo 4: the rising diagonal (bottom-left and
  // top-right), up-down, the falling diagonal, left-right.
  constexpr Qt::CursorShape kShapes[] = {Qt::SizeBDiagCursor, Qt::SizeVerCursor, Qt::SizeFDiagCursor,
                                         Qt::SizeHorCursor};
  return kShapes[index % 4];
}

std::optional<Qt::CursorShape> GKCropBorderGeometry::cursorAt(const QPointF& point, double width, double height,
                                                              bool beDragging, bool hideHandleRect) {
  if (hideHandleRect) return std::nullopt;
  std::optional<Qt::CursorShape> shape;
  const auto handles = handleRects(width, height);
  // There is no early exit, so where handles overlap on a small border the highest index wins.
  for (size_t i = 0; i < handles.size(); ++i) {
    if (SnipUtil::isPointInRect(point, handles[i])) shape = cursorForHandle(i);
  }
  // Tested last, so the hand cursor replaces a resize cursor where the areas overlap. A point in
  // neither yields nullopt.
  if (SnipUtil::isPointInRect(point, contentTrackRect(width, height))) {
    shape = beDragging ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
  }
  return shape;
}
