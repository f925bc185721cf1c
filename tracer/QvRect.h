// Rectangles and sizes of the layout and window utilities, in place of the
// platform's: four doubles, origin x and y, width and height.
#pragma once

#include <limits>

struct QvSize {
  double width;
  double height;
};

struct QvRect {
  double x;
  double y;
  double width;
  double height;
};

inline constexpr QvRect kQvRectZero{0, 0, 0, 0};
// "No rectangle": an infinite origin and an empty size.
inline constexpr QvRect kQvRectNull{std::numeric_limits<double>::infinity(),
                                    std::numeric_limits<double>::infinity(), 0, 0};

inline bool QvRectIsNull(const QvRect& rect) {
  return rect.x == kQvRectNull.x || rect.y == kQvRectNull.y;
}
