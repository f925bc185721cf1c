// The arrow cursor as the desktop's cursor theme draws it ("left_ptr" of
// $XCURSOR_THEME, else of the "default" theme and what it inherits), at the
// size nearest 24 pixels; a plain drawn arrow when no theme has one.
#pragma once

#include <QImage>
#include <QPoint>
#include <string>
#include <vector>

struct QVArrowCursor {
  QImage image;
  QPoint hotSpot;

  static QVArrowCursor fromTheme();
  // The image of the size nearest "size" in an Xcursor file's bytes; a null
  // image when the bytes hold none.
  static QVArrowCursor fromXcursorFile(const std::vector<char>& bytes, int size = 24);
  static QVArrowCursor drawn();
};
