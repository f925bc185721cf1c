// Distances inward from each edge of a rectangle, in points.
#pragma once

struct QVEdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  bool operator==(const QVEdgeInsets&) const = default;
};
