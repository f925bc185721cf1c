// The pictures a screen recorder turns into frames: the recorded region as
// the screen shows it, and the closing card. Called on the recorder's video
// queue only.
#pragma once

#include <QImage>
#include <QRectF>
#include <cstdint>
#include <vector>

class QVRecorderFrameSource {
 public:
  virtual ~QVRecorderFrameSource() = default;
  // The region (screen coordinates: origin at the bottom-left of the primary
  // display, y up) without the windows numbered in "except", with the arrow.
  virtual QImage capturedImage(const QRectF& region, const std::vector<int64_t>& except) = 0;
  // The closing card of a region of that size.
  virtual QImage waterMarkerImage(const QSizeF& size) = 0;
};
