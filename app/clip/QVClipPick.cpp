/*
 * Stateless rules that work from their arguments alone: picking tests the pointer against
 * converted window bounds, exclusion extends the caller's list, and the picture rectangle is a
 * shrunken selection or none.
 */
#include "app/clip/QVClipPick.h"

#include "app/clip/SnipUtil.h"

std::optional<size_t> QVClipPick::pickWindow(const std::vector<QVClipWindowDescription>& windows,
                                             const QPointF& pointer, const QVDisplayList& displays) {
  std::optional<size_t> picked;
  for (size_t i = 0; i < windows.size(); ++i) {
    if (!SnipUtil::isPointInRect(pointer, SnipUtil::cgWindowRectToScreenRect(windows[i].bounds, displays))) continue;
    // Each further match overwrites the last, so without a layer-0 window the backmost remains.
    picked = i;
    if (windows[i].layer == 0) break;
  }
  return picked;
}

std::vector<int64_t> QVClipPick::excludedWindows(const std::vector<int64_t>& selectionWindows,
                                                 bool onlyClipCurrentWindow, const QRectF& lastWindowRect,
                                                 const QRectF& mainDisplayFrame,
                                                 const std::vector<QVClipWindowDescription>& windows,
                                                 int64_t lastWindowNumber) {
  std::vector<int64_t> excluded = selectionWindows;
  // One differing dimension is enough, and position plays no part: 1440 by 850 on a 1440 by 900
  // display still leaves the others out.
  if (onlyClipCurrentWindow && (lastWindowRect.width() != mainDisplayFrame.width() ||
                                lastWindowRect.height() != mainDisplayFrame.height())) {
    for (const QVClipWindowDescription& window : windows) {
      if (window.number != lastWindowNumber) excluded.push_back(window.number);
    }
  }
  return excluded;
}

std::optional<QRectF> QVClipPick::pictureRect(const QRectF& selection) {
  const QRectF inset = selection.adjusted(kPictureInset, kPictureInset, -kPictureInset, -kPictureInset);
  // A width of exactly 10 leaves 0 and is refused.
  if (!(inset.width() > 0) || !(inset.height() > 0)) return std::nullopt;
  return inset;
}
