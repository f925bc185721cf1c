/*
 * Puts a frameless window over a screen area for choosing a region, then outlines the final region
 * and counts down on it. The selection view starts from a rectangle or a process's windows; when
 * it reports its region, an indicator can take its place, pointer input passes through, and the
 * delegate is told. The countdown is drawn on that indicator, so it has to come after the choice.
 * Callers' rectangles have y running up and are flipped for Qt. If a backdrop was grabbed, it is
 * painted in place of transparency and a mask later cuts the window to the outline.
 */
#include "app/record/QVCropOverlayWindow.h"

#include <QPainter>

#include "app/clip/QVScreenBackdrop.h"
#include "app/clip/QVScreenMap.h"
#include "platform/services/XcbWindowServer.h"

namespace {

std::vector<QVGlobalMonitor::Window> XWindowsForPid(int32_t pid, const QVDisplayList& displays) {
  XcbWindowServer server;
  const QVScreenMap screens = QVScreenMap::fromApplication();
  std::vector<WindowServerWindow> windows = server.onScreenWindows();
  // Bounds become logical units first, since the display list they are matched against is in those
  // units too.
  for (WindowServerWindow& window : windows) {
    const QRect logical = screens.toLogical(window.bounds).toRect();
    window.bounds = {logical.x(), logical.y(), logical.width(), logical.height()};
  }
  return QVGlobalMonitor::windowsForPid(windows, pid, displays);
}

}  // namespace

QVCropOverlayWindow::QVCropOverlayWindow(const QRectF& frame, QVDisplayList displays, WindowsForPid windowsForPid)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint),
      frame_(frame),
      displays_(std::move(displays)),
      windowsForPid_(std::move(windowsForPid)) {
  if (!windowsForPid_) {
    windowsForPid_ = [displays = displays_](int32_t pid) { return XWindowsForPid(pid, displays); };
  }
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(displays_.flip(frame_).toRect());
  // Grabbed before show(), or the overlay would be in its own backdrop; the geometry must already
  // be set.
  backdrop_ = QVScreenBackdrop::grabUnlessComposited(geometry());
  show();
  raise();
  activateWindow();
}

QVCropOverlayWindow::~QVCropOverlayWindow() { actionsdelegate_ = nullptr; }

// With a 640 × 480 frame at the origin, (100, 229) 160 × 120 flips to y = 480 - 229 - 120 = 131.
QRect QVCropOverlayWindow::toWidget(const QRectF& rect) const {
  return displays_.flip(rect).translated(-displays_.flip(frame_).topLeft()).toRect();
}

void QVCropOverlayWindow::showCropOverlayWithFrame(const QRectF& rect) {
  // The whole frame leaves nothing to adjust, so it is final at once, with no selection view.
  if (rect == frame_) {
    showIndicator(rect);
    if (actionsdelegate_) actionsdelegate_->cropOverlayWindowDidSelectedRect(*this, rect);
    return;
  }
  addSelection(GKResizeableCropOverlayView::withInitialContentRect(frame_, rect.translated(-frame_.topLeft()),
                                                                   displays_, this));
}

void QVCropOverlayWindow::showCropOverlayWithPid(int32_t pid) {
  addSelection(GKResizeableCropOverlayView::withProcessId(frame_, pid, windowsForPid_(pid), displays_, this));
}

// The selection follows the pointer itself (it tracks moves).
void QVCropOverlayWindow::addSelection(GKResizeableCropOverlayView* view) {
  delete cropOverlayView_;
  cropOverlayView_ = view;
  view->setDelegate(this);
  view->setBackdrop(backdrop_);
  view->show();
  view->setFocus();
}

std::optional<QRectF> QVCropOverlayWindow::selectedRect() const {
  if (!cropOverlayView_ || !cropOverlayView_->hasContentViews()) return std::nullopt;
  // The view works relative to the frame; this undoes the shift made when it was created.
  return cropOverlayView_->contentViewFrame().translated(frame_.topLeft());
}

void QVCropOverlayWindow::showIndicator(const QRectF& rect) {
  delete indicatorView_;
  indicatorView_ = new QVIndicatorView(toWidget(rect), this);
  indicatorView_->show();
  ignoreMouseEvents();
  shapeToIndicator();
}

void QVCropOverlayWindow::shapeToIndicator() {
  if (backdrop_.isNull() || !indicatorView_) return;
  const QRect frame = indicatorView_->geometry();
  const int line = QVIndicatorView::kLineWidth;
  QRegion shape = QRegion(frame) - QRegion(frame.adjusted(line, line, -line, -line));
  for (const auto* counter : indicatorView_->findChildren<CircleCounterView*>()) {
    // Counters are placed relative to the indicator, the mask relative to the window. Hidden ones
    // are left out.
    if (!counter->isHidden()) shape += QRegion(counter->geometry().translated(frame.topLeft()));
  }
  setMask(shape);
}

void QVCropOverlayWindow::paintEvent(QPaintEvent*) {
  if (backdrop_.isNull()) return;
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(rect(), backdrop_);
}

void QVCropOverlayWindow::ignoreMouseEvents() {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The window system's input shape: pointer events reach the windows below.
  const bool shown = isVisible();
  // Changing a window flag hides the widget, so visibility is read beforehand and restored.
  setWindowFlag(Qt::WindowTransparentForInput, true);
  if (shown) show();
}

void QVCropOverlayWindow::resizeableCropOverlayViewDidSelectedRect(GKResizeableCropOverlayView& view,
                                                                   const QRectF& rect) {
  if (showInteratorFrame_) {
    // Deferred, because the view may itself be the caller; hiding takes it off the screen right
    // away.
    if (&view == cropOverlayView_) view.deleteLater();
    view.hide();
    showIndicator(rect);
  } else {
    destroyFrame();
  }
  if (actionsdelegate_) actionsdelegate_->cropOverlayWindowDidSelectedRect(*this, rect);
}

void QVCropOverlayWindow::resizeableCropOverlayViewCancleSelected(GKResizeableCropOverlayView&) {
  if (actionsdelegate_) actionsdelegate_->cropOverlayWindowCancleSelected(*this);
}

void QVCropOverlayWindow::showCircleDownCounter() {
  if (!indicatorView_) return;
  CircleCounterView* counter =
      CircleDownCounter::showCircleDownWithSeconds(kCountdownSeconds, indicatorView_, QSize(200, 220), 0);
  counter->setDelegate(this);
  counter->numberColor = Qt::white;
  QFont font("Courier");
  font.setBold(true);
  font.setPixelSize(60);
  counter->numberFont = font;
  counter->circleColor = Qt::white;
  counter->circleBorderWidth = 10;
  // The mask set with the indicator has no room for the counter yet.
  shapeToIndicator();
}

void QVCropOverlayWindow::counterDownFinished(CircleCounterView& view) {
  view.setDelegate(nullptr);
  // Hidden before reshaping: until the deferred delete runs it is still a child, and would keep
  // its place in the mask.
  view.hide();
  view.deleteLater();
  shapeToIndicator();
  if (actionsdelegate_) actionsdelegate_->cropOverlayWindowCircleDownCounterFinished(*this);
}
