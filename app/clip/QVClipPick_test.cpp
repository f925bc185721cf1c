// The clip's rules over the window snapshot: which window the pointer picks,
// which windows the picture leaves out, and the rectangle pictured.
#include "app/clip/QVClipPick.h"

#include <gtest/gtest.h>

namespace {

// One display 1440 × 900; window-server bounds, front to back.
const QVDisplayList kDisplays{{QRectF(0, 0, 1440, 900)}, 0};
// The order matters, since the picking walk takes the list as front to back. Only the editor and
// the terminal have layer 0, so a pointer outside both runs on to the desktop, which covers the
// whole display.
const std::vector<QVClipWindowDescription> kWindows = {
    {QRectF(0, 0, 1440, 22), 25, 11},      // menu bar
    {QRectF(600, 300, 200, 200), 3, 12},   // floating panel over the editor
    {QRectF(500, 200, 500, 400), 0, 13},   // editor
    {QRectF(400, 150, 300, 300), 0, 14},   // terminal behind it
    {QRectF(0, 850, 1440, 50), 20, 15},    // dock
    {QRectF(0, 0, 1440, 900), -1, 16},     // desktop
};

// At (700, 400) the panel, index 1, matches first, but its layer is 3, so the walk goes on and
// stops at the editor, index 2.
TEST(ClipPickWalk, FrontmostNormalWindowElseTheBackmostUnderThePointer) {
  struct Case {
    const char* name;
    // Written in the same coordinates as kWindows, so a case can be checked against the list
    // directly; the call below flips it to screen coordinates.
    QPointF windowServerPointer;
    std::optional<size_t> picked;
  };
  const Case cases[] = {
      {"the panel's place picks the editor under it", QPointF(700, 400), 2},
      {"the editor over the terminal", QPointF(550, 250), 2},
      {"the terminal where the editor is not", QPointF(450, 250), 3},
      {"the menu bar: the desktop behind it", QPointF(10, 10), 5},
      {"the dock: the desktop behind it", QPointF(10, 870), 5},
      {"bare desktop", QPointF(1200, 700), 5},
      {"the editor's right edge is outside", QPointF(1000, 250), 5},
      {"nothing off the display", QPointF(2000, 250), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVClipPick::pickWindow(kWindows, kDisplays.flip(c.windowServerPointer), kDisplays), c.picked)
        << c.name;
  }
}

// The picked window is number 13, the editor, in each case. The lists are compared element by
// element, so the selection windows 901 and 902 must come first and the others follow in snapshot
// order.
TEST(ClipPickWalk, PicturesLeaveOutTheSelectionsAndWithAPickEveryOtherWindow) {
  const QRectF display(0, 0, 1440, 900);
  struct Case {
    const char* name;
    bool onlyCurrentWindow;
    QRectF lastWindowRect;
    std::vector<int64_t> excluded;
  };
  const Case cases[] = {
      {"a picked window alone", true, QRectF(500, 300, 500, 400), {901, 902, 11, 12, 14, 15, 16}},
      {"a drawn or dragged selection", false, QRectF(500, 300, 500, 400), {901, 902}},
      {"the whole-display desktop", true, QRectF(0, 0, 1440, 900), {901, 902}},
      {"display-wide but lower", true, QRectF(0, 0, 1440, 850), {901, 902, 11, 12, 14, 15, 16}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVClipPick::excludedWindows({901, 902}, c.onlyCurrentWindow, c.lastWindowRect, display, kWindows, 13),
              c.excluded)
        << c.name;
  }
}

// Five points go from each side, so 10 by 300 would leave 0 by 290 and gives none, while 10.5 by
// 11 still leaves 0.5 by 1.
TEST(ClipPickWalk, ThePictureIsTenPointsSmallerAndNoneUnderTen) {
  struct Case {
    QRectF selection;
    std::optional<QRectF> pictured;
  };
  const Case cases[] = {
      {QRectF(100, 100, 300, 200), QRectF(105, 105, 290, 190)},
      {QRectF(0, 0, 10.5, 11), QRectF(5, 5, 0.5, 1)},
      {QRectF(100, 100, 10, 300), std::nullopt},
      {QRectF(100, 100, 300, 4), std::nullopt},
      {QRectF(100, 100, 0, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QVClipPick::pictureRect(c.selection), c.pictured) << c.selection.width() << "x" << c.selection.height();
  }
}

}  // namespace
