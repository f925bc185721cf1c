/*
 * Turns presses, drags, releases and pointer moves into the frames of the selection, its border,
 * the toolbar and the hint. A first press starts a rectangle that drags redraw; after the release,
 * a press chooses between moving and resizing, and the following drags shift the border by the
 * distance from the last pointer position. Drawn rectangles enter through setFrameForContentView,
 * which also records contentRect_, while moves and resizes go through resetFramesToThisOne and
 * leave contentRect_ as it was. Both end in setContentFrame, which keeps the hole 6 points inside
 * the border.
 */
#include "app/clip/QVClipSelection.h"

#include <algorithm>
#include <cmath>

#include "app/clip/GKCropBorderGeometry.h"
#include "app/clip/SnipUtil.h"

namespace {

// A negative "by" shrinks the rectangle, which is how the hole is found from the border: 6 points
// out from (200, 200, 300, 200) is (194, 194, 312, 212), and -6 leads back.
QRectF Outset(const QRectF& rect, double by) { return rect.adjusted(-by, -by, by, by); }

bool WithinView(const QPointF& point, const QSizeF& view) {
  return SnipUtil::isPointInRect(point, QRectF(QPointF(0, 0), view));
}

}  // namespace

QVClipSelection::QVClipSelection(const QSizeF& viewSize, Type type, Clock clock)
    : viewSize_(viewSize), type_(type), clock_(std::move(clock)) {}

void QVClipSelection::showClipViewWithFrame(const QRectF& rect) {
  clipState_ = kHovering;
  contentRect_ = rect;
  toolbarShown_ = false;
  // The subviews: the hole, the border around it (shown from the first
  // press), the toolbar's place and the hint, shown at once.
  contentViewFrame_ = rect;
  borderFrame_ = Outset(rect, kBorderOutset);
  contentFrame_ = borderFrame_;
  resetToolBarFrame();
  hintFrame_ = hintFrameFor(borderFrame_);
  hintVisible_ = true;
}

void QVClipSelection::showSelectedWithFrame(const QRectF& rect) {
  showClipViewWithFrame(rect);
  // These follow the call above because it puts the state back to hovering and hides the toolbar.
  clipState_ = kSelected;
  borderShown_ = true;
  toolbarShown_ = true;
}

void QVClipSelection::setFrameForContentView(const QRectF& rect) {
  contentRect_ = rect;
  contentViewFrame_ = rect;
  borderFrame_ = Outset(rect, kBorderOutset);
  // This derives the hole again from the border and decides whether the hint shows. The hint's
  // frame is then set below even when the hint is hidden.
  setContentFrame(borderFrame_);
  resetToolBarFrame();
  hintFrame_ = hintFrameFor(borderFrame_);
}

void QVClipSelection::setContentFrame(const QRectF& rect) {
  contentFrame_ = rect;
  borderFrame_ = rect;
  contentViewFrame_ = Outset(rect, -kBorderOutset);
  resetToolBarFrame();
  resetIndicatorField();
}

void QVClipSelection::resetToolBarFrame() {
  // Centred on the border, 10 points above its bottom edge: a 160 wide toolbar on a border at x
  // 194, 312 wide, starts at 194 + 156 - 80 = 270.
  toolbarFrame_ = QRectF(borderFrame_.x() + borderFrame_.width() * 0.5 - toolbarSize_.width() * 0.5,
                         borderFrame_.y() + 10, toolbarSize_.width(), toolbarSize_.height());
}

QRectF QVClipSelection::hintFrameFor(const QRectF& border) const {
  const double width = static_cast<float>(hintTextSize_.width() + 10);
  const double height = static_cast<float>(hintTextSize_.height());
  // Right-aligned with the border and overlapping its bottom edge by 5 points: with a 15 high hint
  // and a border at y 194, y is 194 - 15 + 5 = 184.
  return QRectF(border.x() + border.width() - width, border.y() - height + 5, width, height);
}

void QVClipSelection::resetIndicatorField() {
  const QRectF frame = hintFrameFor(borderFrame_);
  hintVisible_ = borderFrame_.width() >= frame.width();
  // A border narrower than the hint hides it and leaves the previous frame in place.
  if (hintVisible_) hintFrame_ = frame;
}

std::array<QPointF, 8> QVClipSelection::handlePositions(const QSizeF& border) {
  const double w = border.width();
  const double h = border.height();
  return {QPointF(0, 0), QPointF(w / 2, 0), QPointF(w, 0), QPointF(w, h / 2),
          QPointF(w, h), QPointF(w / 2, h), QPointF(0, h), QPointF(0, h / 2)};
}

QPointF QVClipSelection::anchorFrom(const QPointF& point, const QSizeF& border) {
  double smallest = 3000;
  QPointF anchor(0, 0);
  for (const QPointF& position : handlePositions(border)) {
    const double distance = calcuateDistanceOfTwoPoints(point, position);
    if (distance <= smallest) {
      smallest = distance;
      anchor = position;
    }
  }
  return anchor;
}

double QVClipSelection::calcuateDistanceOfTwoPoints(const QPointF& a, const QPointF& b) {
  return std::sqrt(SnipUtil::pointDistance(a, b));
}

// The exact comparisons work because the anchor comes from handlePositions for the same border
// size. Width and height have opposite signs at the left and bottom because resizeWithTouchPoint
// measures x as start minus pointer and y as pointer minus start. The x and y factors are 1 where
// the dragged edge is the one holding the origin, so the origin moves with it.
QVClipSelection::Multiplyer QVClipSelection::multiplyerFor(const QPointF& anchor, const QSizeF& border) {
  Multiplyer m;
  m.widhtMultiplyer = anchor.x() == 0 ? 1 : anchor.x() == border.width() ? -1 : 0;
  m.heightMultiplyer = anchor.y() == 0 ? -1 : anchor.y() == border.height() ? 1 : 0;
  m.xMultiplyer = anchor.x() == 0 ? 1 : 0;
  m.yMultiplyer = anchor.y() == 0 ? 1 : 0;
  return m;
}

void QVClipSelection::mouseDown(const QPointF& point, int clickCount) {
  if (clickCount == 2) {
    if (delegate_) delegate_->clipViewMouseDoubleClick(*this);
    return;
  }
  if (clipState_ == kHovering) {
    lastDate_ = clock_();
    clipState_ = kPressed;
    if (WithinView(point, viewSize_)) rectBeginPoint_ = point;
  }
  borderShown_ = true;
  const QPointF inBorder = point - borderFrame_.topLeft();
  // The hole is tested first, but a point in it that isInResizeRect claims still resizes.
  // Elsewhere on the border the nearest handle is taken. While a first rectangle is being drawn
  // the mode chosen here has no effect, since mouseDragged returns before reading it.
  if (SnipUtil::isPointInRect(point, contentViewFrame_) &&
      !GKCropBorderGeometry::isInResizeRect(inBorder, borderFrame_.width(), borderFrame_.height())) {
    dragMode_ = kMove;
  } else if (SnipUtil::isPointInRect(point, borderFrame_)) {
    theAnchor_ = anchorFrom(inBorder, borderFrame_.size());
    dragMode_ = kResize;
    resizeMultiplyer_ = multiplyerFor(theAnchor_, borderFrame_.size());
  } else {
    dragMode_ = kNoDrag;
  }
  resetToolBarFrame();
  resetIndicatorField();
  startPoint_ = point;
}

void QVClipSelection::mouseDragged(const QPointF& point) {
  onlyClipCurrentWindow_ = false;
  if (clipState_ == kPressed || clipState_ == kDrawing) {
    clipState_ = kDrawing;
    rectEndPoint_ = point;
    setFrameForContentView(QRectF(std::min(rectBeginPoint_.x(), rectEndPoint_.x()),
                                  std::min(rectBeginPoint_.y(), rectEndPoint_.y()),
                                  std::fabs(rectEndPoint_.x() - rectBeginPoint_.x()),
                                  std::fabs(rectEndPoint_.y() - rectBeginPoint_.y())));
    return;
  }
  if (dragMode_ == kMove) moveWithTouchPoint(point);
  if (dragMode_ == kResize) resizeWithTouchPoint(point);
  resetToolBarFrame();
  resetIndicatorField();
}

void QVClipSelection::mouseUp() {
  if (!toolbarShown_) {
    if (clipState_ == kPressed && type_ == kClip) {
      if (delegate_) delegate_->clipViewClipCurrentWindow(*this);
    } else {
      toolbarShown_ = true;
      // The accidental drag is looked for before the enlargement below; the other way round, a 30
      // × 10 rectangle would already be 64 × 64 and never count as small.
      if (clock_() - lastDate_ < kAccidentalDrag && contentRect_.width() < kMinimumSize &&
          contentRect_.height() < kMinimumSize) {
        setFrameForContentView(lastContentRect_);
      }
      resetToolBarFrame();
      if (delegate_) delegate_->recordViewDidShowToolBar(*this);
    }
  }
  if (clipState_ == kDrawing) {
    if (contentRect_.width() < kMinimumSize) {
      setFrameForContentView(QRectF(contentRect_.x(), contentRect_.y(), kMinimumSize, contentRect_.height()));
    }
    if (contentRect_.height() < kMinimumSize) {
      setFrameForContentView(QRectF(contentRect_.x(), contentRect_.y(), contentRect_.width(), kMinimumSize));
    }
  }
  if (contentRect_ == mainDisplayFrame_ && delegate_) delegate_->clipViewClipFullScreen(*this);
  // Set last, because the branches above tell a click from a drawn rectangle by the old state.
  clipState_ = kSelected;
}

void QVClipSelection::mouseMoved(const QPointF& pointer) {
  if (clipState_ != kHovering || !delegate_) return;
  // The delegate may pick a new rectangle during this call, so it is remembered afterwards, for
  // mouseUp to restore.
  delegate_->clipViewMouseMoved(*this, pointer);
  lastContentRect_ = contentRect_;
}

void QVClipSelection::rightMouseUp() {
  if (delegate_) delegate_->clipViewCancleSelected(*this);
}

// Dragging the bottom-left handle of (194, 194, 312, 212) by (-20, -30) gives changes of 20 and
// 30, so the border becomes (174, 164, 332, 242). The clamped point is stored as the next start,
// so the following drag is measured from where the edge could follow.
void QVClipSelection::resizeWithTouchPoint(const QPointF& point) {
  const double px = std::min(std::max(kEdgeMargin, point.x()), viewSize_.width() - kEdgeMargin);
  const double py = std::min(std::max(kEdgeMargin, point.y()), viewSize_.height() - kEdgeMargin);
  const double heightChange = resizeMultiplyer_.heightMultiplyer * (py - startPoint_.y());
  const double widthChange = resizeMultiplyer_.widhtMultiplyer * (startPoint_.x() - px);
  const double xChange = resizeMultiplyer_.xMultiplyer * widthChange;
  const double yChange = resizeMultiplyer_.yMultiplyer * heightChange;
  resetFramesToThisOne(preventBorderFrameFromGettingTooSmall(
      QRectF(borderFrame_.x() - xChange, borderFrame_.y() - yChange, borderFrame_.width() + widthChange,
             borderFrame_.height() + heightChange)));
  startPoint_ = QPointF(px, py);
}

void QVClipSelection::moveWithTouchPoint(const QPointF& point) {
  resetFramesToThisOne(borderFrame_.translated(point - startPoint_));
  startPoint_ = point;
}

// Each axis is judged alone: one under 64 falls back to the current border's position and size on
// that axis, and the other axis keeps its change.
QRectF QVClipSelection::preventBorderFrameFromGettingTooSmall(const QRectF& rect) const {
  QRectF kept = rect;
  if (kept.width() < kMinimumSize) kept = QRectF(borderFrame_.x(), kept.y(), borderFrame_.width(), kept.height());
  if (kept.height() < kMinimumSize) kept = QRectF(kept.x(), borderFrame_.y(), kept.width(), borderFrame_.height());
  return kept;
}

QRectF QVClipSelection::preventBorderFrameFromGettingTooSmallOrTooBig(const QRectF& rect) const {
  QRectF kept = preventBorderFrameFromGettingTooSmall(rect);
  // The view fills its window, so its own origin is (0, 0).
  if (kept.x() < 0) kept = QRectF(0, kept.y(), kept.width() + borderFrame_.x(), kept.height());
  if (kept.y() < 0) kept = QRectF(kept.x(), 0, kept.width(), kept.height() + borderFrame_.y());
  if (kept.right() > viewSize_.width()) kept.setWidth(viewSize_.width() - borderFrame_.x());
  if (kept.bottom() > viewSize_.height()) kept.setHeight(viewSize_.height() - borderFrame_.y());
  return kept;
}

void QVClipSelection::resetFramesToThisOne(const QRectF& rect) {
  borderFrame_ = rect;
  contentViewFrame_ = Outset(rect, -kBorderOutset);
  setContentFrame(borderFrame_);
}
