// A borderless overlay window offered for choosing a region: it hosts a
// resizable selection (started on a rectangle or on a process's frontmost
// window), and once a rectangle is chosen either hides or keeps an orange
// frame around it (showInteratorFrame), on which a 3-2-1 countdown can run.
// Results go to the actions delegate. Rectangles given to and reported by
// the window are in screen coordinates (origin bottom-left of the primary
// display, y up). Main thread.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/clip/QVDisplayList.h"
#include "app/clip/QVGlobalMonitor.h"
#include "app/record/CircleCounterView.h"
#include "app/record/GKResizeableCropOverlayView.h"
#include "app/record/QVIndicatorView.h"

class QVCropOverlayWindow;

// Each call does nothing unless the delegate overrides it.
class QVCropOverlayWindowDelegate {
 public:
  virtual ~QVCropOverlayWindowDelegate() = default;
  virtual void cropOverlayWindowDidSelectedRect(QVCropOverlayWindow&, const QRectF& rect) { (void)rect; }
  virtual void cropOverlayWindowCancleSelected(QVCropOverlayWindow&) {}
  virtual void cropOverlayWindowCircleDownCounterFinished(QVCropOverlayWindow&) {}
};

class QVCropOverlayWindow final : public QWidget,
                                  public ResizeableCropOverlayViewDelegate,
                                  public CircleCounterViewDelegate {
 public:
  // A process's windows, front to back, in screen coordinates.
  using WindowsForPid = std::function<std::vector<QVGlobalMonitor::Window>(int32_t pid)>;
  static constexpr float kCountdownSeconds = 4;

  // frame: screen coordinates. Shown in front at once. Without
  // "windowsForPid" the X server's windows are asked.
  explicit QVCropOverlayWindow(const QRectF& frame, QVDisplayList displays = QVDisplayList::fromApplication(),
                               WindowsForPid windowsForPid = nullptr);
  ~QVCropOverlayWindow() override;

  // Not owned; may be null. It must outlive the window or be cleared first.
  void setActionsdelegate(QVCropOverlayWindowDelegate* delegate) { actionsdelegate_ = delegate; }
  QVCropOverlayWindowDelegate* actionsdelegate() const { return actionsdelegate_; }
  bool showInteratorFrame() const { return showInteratorFrame_; }
  void setShowInteratorFrame(bool show) { showInteratorFrame_ = show; }
  const QRectF& screenFrame() const { return frame_; }
  GKResizeableCropOverlayView* cropOverlayView() const { return cropOverlayView_; }
  QVIndicatorView* indicatorView() const { return indicatorView_; }
  // Whether pointer events pass through to the windows below.
  bool ignoresMouseEvents() const { return testAttribute(Qt::WA_TransparentForMouseEvents); }

  // The window's own frame reports it at once under an orange frame; any
  // other rectangle starts a selection on it.
  void showCropOverlayWithFrame(const QRectF& rect);
  void showCropOverlayWithPid(int32_t pid);
  // The countdown on the orange frame; nothing without one.
  void showCircleDownCounter();
  void destroyFrame() { hide(); }
  // The selection as it stands, for a caller that makes it final; none
  // without a selection.
  std::optional<QRectF> selectedRect() const;

  // The rectangle is final: an orange frame around it (showInteratorFrame)
  // or the window hidden, then reported.
  void resizeableCropOverlayViewDidSelectedRect(GKResizeableCropOverlayView& view, const QRectF& rect);
  void resizeableCropOverlayViewCancleSelected(GKResizeableCropOverlayView& view) override;
  void counterDownFinished(CircleCounterView& view) override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void addSelection(GKResizeableCropOverlayView* view);
  // An orange frame on the rectangle; pointer events pass through from then on.
  void showIndicator(const QRectF& rect);
  void ignoreMouseEvents();
  // Where translucency does not work, the window is cut down to the orange
  // frame and the countdown, so the live screen shows around them.
  void shapeToIndicator();
  // Screen coordinates to the window's widgets (y down).
  QRect toWidget(const QRectF& rect) const;

  QRectF frame_;
  QVDisplayList displays_;
  WindowsForPid windowsForPid_;
  bool showInteratorFrame_ = false;
  QVCropOverlayWindowDelegate* actionsdelegate_ = nullptr;
  QPointer<GKResizeableCropOverlayView> cropOverlayView_;
  QPointer<QVIndicatorView> indicatorView_;
  // The screen as it was before the window showed; null where translucency works.
  QImage backdrop_;
};
