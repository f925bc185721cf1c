// The displays as the screen clip's geometry sees them, and the one flip
// between the two coordinate systems it meets:
// - window-server coordinates: Qt's global coordinates (the X root's, in
//   logical pixels), origin top-left, y down;
// - screen coordinates: origin at the bottom-left of the primary display, y
//   up, as the clip's views and pointer arithmetic use them.
// Every flip in the clip uses the primary display's height, so that the two
// systems map onto each other exactly.
#pragma once

#include <QPointF>
#include <QRectF>
#include <cstddef>
#include <optional>
#include <vector>

struct QVDisplayList {
  // Window-server frames in the system's order.
  std::vector<QRectF> frames;
  // The display that holds the key window (the application's main screen).
  size_t mainIndex = 0;

  // The application's screens (Qt's list, its primary screen as main).
  static QVDisplayList fromApplication();

  QRectF mainFrame() const { return frames.empty() ? QRectF() : frames[mainIndex]; }
  // The display whose frame starts at (0, 0) (the last such one), else the
  // main display.
  QRectF primaryFrame() const;
  // Screen to window-server coordinates and back (the same flip).
  QRectF flip(const QRectF& rect) const;
  QPointF flip(const QPointF& point) const;
  // A display's frame in screen coordinates.
  QRectF screenFrame(size_t index) const { return flip(frames[index]); }
  // The first display whose frame holds the pointer (screen coordinates;
  // bottom edge outside, top edge inside, as a pointer test of y-up frames).
  std::optional<size_t> currentScreenForMouseLocation(const QPointF& pointer) const;
};
