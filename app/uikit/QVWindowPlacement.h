// Where a new window appears: centred on the window it belongs to (its parent
// widget's window, else the window it is transient for), else on the screen
// under the pointer, so that it never opens at a screen's corner where no
// window manager places it. Installed on the application, it centres each
// top-level window once, at its first showing, unless the window was moved
// before (a window that places itself keeps its place). A window that opens
// at a point (the tray popup at its icon or at the pointer) is placed whole
// on the screen of that point. A window without an owner that would open
// over another shown window of ours (two windows of one size, both centred
// on the screen, the shown one framed by the window manager) is stepped down
// and right from it instead, so that both show. Main thread.
#pragma once

#include <QObject>
#include <QRect>

#include <vector>

class QWidget;

class QVWindowPlacement final : public QObject {
 public:
  // Owned by the application; watches every window from now on.
  static void install();
  // The frame of the size centred in the area, kept inside it when it fits.
  static QRect centredFrame(const QSize& size, const QRect& area);
  // The step between windows that would open at one place.
  static constexpr int kCascadeStep = 30;
  // The frame stepped down and right by kCascadeStep as long as its top left
  // corner lies less than a step from one of the others' in both directions,
  // while it stays inside the area; as it was when no step is needed or none
  // fits.
  static QRect cascadedFrame(QRect frame, const std::vector<QRect>& others, const QRect& area);
  // Centres the window on the window it belongs to, else on the pointer's
  // screen (its available area), there cascaded from the shown windows.
  static void centre(QWidget& window);
  // The frame of the size opened at the anchor (a point as a one-pixel
  // rectangle, or an icon's rectangle), whole inside the area: below the
  // anchor from its left edge; above it where there is no room below; moved
  // left where it would pass the area's right edge; where it fits neither
  // below nor above, moved up or down into the area. A frame larger than the
  // area keeps its top left corner in it.
  static QRect frameAtAnchor(const QSize& size, const QRect& anchor, const QRect& area);
  // Moves the window to its frame at the anchor on the screen that holds the
  // anchor (that screen's available area).
  static void placeAt(QWidget& window, const QRect& anchor);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using QObject::QObject;
};
