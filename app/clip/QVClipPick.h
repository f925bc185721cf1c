// The clip's rules over the window list snapshot, without a window: which
// window the pointer picks, which windows the picture leaves out, and the
// rectangle actually pictured.
#pragma once

#include <QPointF>
#include <QRectF>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/clip/QVDisplayList.h"

// One entry of the snapshot: window-server bounds (logical pixels), layer and
// number.
struct QVClipWindowDescription {
  QRectF bounds;
  int32_t layer = 0;
  int64_t number = 0;
};

class QVClipPick {
 public:
  // The inset of the pictured rectangle on every side.
  static constexpr double kPictureInset = 5;

  // The index of the window the pointer (screen coordinates) picks in a
  // front-to-back list: the frontmost layer-0 window under it, else the
  // backmost window of any layer under it; none when nothing is under it.
  static std::optional<size_t> pickWindow(const std::vector<QVClipWindowDescription>& windows,
                                          const QPointF& pointer, const QVDisplayList& displays);
  // The windows the picture leaves out: the selection windows, and, while
  // the selection is the picked window itself (nobody drew or dragged) and
  // that window is not display-sized, every other window of the snapshot.
  static std::vector<int64_t> excludedWindows(const std::vector<int64_t>& selectionWindows,
                                              bool onlyClipCurrentWindow, const QRectF& lastWindowRect,
                                              const QRectF& mainDisplayFrame,
                                              const std::vector<QVClipWindowDescription>& windows,
                                              int64_t lastWindowNumber);
  // The selection inset by 5 on every side; none when that leaves nothing
  // (a selection under 10 points in a dimension).
  static std::optional<QRectF> pictureRect(const QRectF& selection);
};
