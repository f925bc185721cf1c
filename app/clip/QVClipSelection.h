// The rules of a clip's selection view without a window: the hole (the
// selection), its border with handles, what a press, drag, release and
// pointer move do to them, and where the toolbar and the hint go. All
// geometry is in the view's coordinates (origin bottom-left of its display,
// y up, points); the widget flips once at its edge. Main thread.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

#include "app/clip/QVClipViewDelegate.h"

class QVClipSelection {
 public:
  enum ClipState : int32_t { kHovering = 0, kPressed = 1, kDrawing = 2, kSelected = 3 };
  enum DragMode : int32_t { kNoDrag = 0, kResize = 1, kMove = 2 };
  enum Type : uint64_t { kClip = 0, kRecord = 1 };
  struct Multiplyer {
    int32_t widhtMultiplyer = 0;
    int32_t heightMultiplyer = 0;
    int32_t xMultiplyer = 0;
    int32_t yMultiplyer = 0;
    bool operator==(const Multiplyer&) const = default;
  };
  using Clock = std::function<std::chrono::milliseconds()>;

  // The outset of the border around the selection.
  static constexpr double kBorderOutset = 6;
  // The smallest border a resize leaves and a drawn selection gets.
  static constexpr double kMinimumSize = 64;
  // How close a resize brings an edge to the display's edges.
  static constexpr double kEdgeMargin = 12;
  // A first drag shorter than this (and smaller than the minimum) was not meant.
  static constexpr std::chrono::milliseconds kAccidentalDrag{500};

  // viewSize: the display's size. "clock" tells the time of presses.
  QVClipSelection(const QSizeF& viewSize, Type type, Clock clock);

  // May be null; must outlive this object otherwise.
  void setDelegate(QVClipViewDelegate* delegate) { delegate_ = delegate; }
  // The toolbar's size and the hint's measured text size.
  void setToolbarSize(const QSizeF& size) { toolbarSize_ = size; }
  void setHintTextSize(const QSizeF& size) { hintTextSize_ = size; }
  // The main display's frame in screen coordinates.
  void setMainDisplayFrame(const QRectF& frame) { mainDisplayFrame_ = frame; }

  void showClipViewWithFrame(const QRectF& rect);
  // The same rectangle as a selection already chosen: border and toolbar
  // shown, presses move or resize it, nothing is drawn anew and pointer moves
  // report nothing (a crop overlay's selection).
  void showSelectedWithFrame(const QRectF& rect);
  void setFrameForContentView(const QRectF& rect);
  void setContentFrame(const QRectF& rect);

  // Events at a point of the view; "pointer" is the pointer in screen
  // coordinates for the delegate.
  void mouseDown(const QPointF& point, int clickCount);
  void mouseDragged(const QPointF& point);
  void mouseUp();
  void mouseMoved(const QPointF& pointer);
  void rightMouseUp();

  // The handle positions of a border of that size (same order as the
  // border's handles), the one nearest a point (later on a tie; (0, 0) when
  // none is within 3000), and what a resize from it changes.
  static std::array<QPointF, 8> handlePositions(const QSizeF& border);
  static QPointF anchorFrom(const QPointF& point, const QSizeF& border);
  static Multiplyer multiplyerFor(const QPointF& anchor, const QSizeF& border);
  // The straight-line distance of two points.
  static double calcuateDistanceOfTwoPoints(const QPointF& a, const QPointF& b);

  // A border frame no smaller than the minimum (as a resize keeps it) and
  // kept inside the view: an edge past the left or bottom goes back to 0
  // with the border's own offset added to its size, an edge past the right
  // or top brings the size back to what lies between the border's origin
  // and that edge.
  QRectF preventBorderFrameFromGettingTooSmallOrTooBig(const QRectF& rect) const;

  bool onlyClipCurrentWindow() const { return onlyClipCurrentWindow_; }
  ClipState clipState() const { return clipState_; }
  DragMode dragMode() const { return dragMode_; }
  Type type() const { return type_; }
  const QRectF& contentRect() const { return contentRect_; }
  const QRectF& lastContentRect() const { return lastContentRect_; }
  const QRectF& contentFrame() const { return contentFrame_; }
  const QRectF& contentViewFrame() const { return contentViewFrame_; }
  const QRectF& borderFrame() const { return borderFrame_; }
  const QPointF& theAnchor() const { return theAnchor_; }
  const Multiplyer& resizeMultiplyer() const { return resizeMultiplyer_; }
  bool borderShown() const { return borderShown_; }
  bool toolbarShown() const { return toolbarShown_; }
  const QRectF& toolbarFrame() const { return toolbarFrame_; }
  const QRectF& hintFrame() const { return hintFrame_; }
  bool hintVisible() const { return hintVisible_; }
  QSizeF viewSize() const { return viewSize_; }

 private:
  void resetToolBarFrame();
  void resetIndicatorField();
  QRectF hintFrameFor(const QRectF& border) const;
  void resizeWithTouchPoint(const QPointF& point);
  void moveWithTouchPoint(const QPointF& point);
  QRectF preventBorderFrameFromGettingTooSmall(const QRectF& rect) const;
  void resetFramesToThisOne(const QRectF& rect);

  QSizeF viewSize_;
  Type type_;
  Clock clock_;
  QVClipViewDelegate* delegate_ = nullptr;
  QSizeF toolbarSize_;
  QSizeF hintTextSize_;
  QRectF mainDisplayFrame_;

  bool onlyClipCurrentWindow_ = true;
  DragMode dragMode_ = kNoDrag;
  ClipState clipState_ = kHovering;
  QRectF contentRect_;
  QRectF lastContentRect_;
  QRectF contentFrame_;
  QRectF contentViewFrame_;
  QRectF borderFrame_;
  std::chrono::milliseconds lastDate_{0};
  QPointF theAnchor_;
  QPointF startPoint_;
  Multiplyer resizeMultiplyer_;
  QPointF rectBeginPoint_;
  QPointF rectEndPoint_;
  bool borderShown_ = false;
  bool toolbarShown_ = false;
  QRectF toolbarFrame_;
  QRectF hintFrame_;
  bool hintVisible_ = false;
};
