// The crop overlay's selection: a clear region with its border, handles and
// the hint "Press ESC key to exit", moved by its inside and resized by its
// border (the clip selection's geometry, QVClipSelection), over an optional
// dimming. Unlike a clip's selection it starts as a chosen one: nothing is
// drawn anew, pointer moves and other keys are swallowed, and a right-button
// release or Escape reports a cancel. It never reports a rectangle: the caller decides
// when the selection is final (contentViewFrame). Rectangles are in the
// view's coordinates (origin bottom-left, y up). Main thread.
#pragma once

#include <QPointer>
#include <QRectF>
#include <cstdint>
#include <vector>

#include "app/clip/QVClipView.h"
#include "app/clip/QVGlobalMonitor.h"

class GKResizeableCropOverlayView;

class ResizeableCropOverlayViewDelegate {
 public:
  virtual ~ResizeableCropOverlayViewDelegate() = default;
  virtual void resizeableCropOverlayViewCancleSelected(GKResizeableCropOverlayView&) {}
};

class GKResizeableCropOverlayView final : public QVClipView, private QVClipViewDelegate {
 public:
  // initWithFrame: dims at 0.5 and shows nothing until
  // showCropOverlayWithFrame. "frame": the view's frame in screen
  // coordinates (it fills its window).
  GKResizeableCropOverlayView(const QRectF& frame, QVDisplayList displays, QWidget* parent);
  // The other initialisers do not dim. On a rectangle of the view:
  static GKResizeableCropOverlayView* withInitialContentRect(const QRectF& frame, const QRectF& rect,
                                                             QVDisplayList displays, QWidget* parent);
  // Keeps the size; the selection stays on the empty rectangle.
  static GKResizeableCropOverlayView* withInitialContentSize(const QRectF& frame, const QSizeF& size,
                                                             QVDisplayList displays, QWidget* parent);
  // On the frontmost of the process's windows ("windows": its records, front
  // to back, screen coordinates); with none the view shows nothing.
  static GKResizeableCropOverlayView* withProcessId(const QRectF& frame, int32_t pid,
                                                    std::vector<QVGlobalMonitor::Window> windows,
                                                    QVDisplayList displays, QWidget* parent);
  ~GKResizeableCropOverlayView() override;

  // May be null; must outlive the view otherwise.
  void setDelegate(ResizeableCropOverlayViewDelegate* delegate) { delegate_ = delegate; }
  // Builds the selection on the rectangle with the toolbar (may be null).
  void showCropOverlayWithFrame(const QRectF& rect, QWidget* toolbar);
  // A 16-point spinner in the middle of the border, or none.
  void showOrHiddenProgressIndicator(bool show);

  bool hasContentViews() const { return hasContentViews_; }
  const QRectF& initialContentRect() const { return initialContentRect_; }
  const QSizeF& initialContentSize() const { return initialContentSize_; }
  int32_t initialPid() const { return initialPid_; }
  const std::vector<QVGlobalMonitor::Window>& winodwArray() const { return winodwArray_; }
  QWidget* progressIndicator() const { return progressIndicator_; }
  // The selection as it stands after moves and resizes.
  QRectF contentViewFrame() const { return selection().contentViewFrame(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // A second click is one more press.
  void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }

 private:
  // A view without dimming, as every initialiser but the plain one makes.
  static GKResizeableCropOverlayView* undimmed(const QRectF& frame, QVDisplayList displays, QWidget* parent);
  void addContentViews(QWidget* toolbar);
  void clipViewCancleSelected(QVClipSelection&) override;

  QRectF frame_;
  ResizeableCropOverlayViewDelegate* delegate_ = nullptr;
  QRectF initialContentRect_;
  QSizeF initialContentSize_;
  int32_t initialPid_ = 0;
  std::vector<QVGlobalMonitor::Window> winodwArray_;
  bool hasContentViews_ = false;
  QPointer<QWidget> progressIndicator_;
};
