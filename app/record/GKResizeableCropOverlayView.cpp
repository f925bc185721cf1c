/*
 * Presents a selection rectangle that is already chosen, on top of the clip view's selection and
 * drawing. The constructor makes the dimmed form with border and hint hidden; the static makers
 * turn the dimming off, and those given a rectangle or windows store initialContentRect_ before
 * addContentViews reads it to show the selection. The view is its own clip view delegate, so a
 * cancel from the base class and the Escape key both end in the same call to the outer delegate.
 */
#include "app/record/GKResizeableCropOverlayView.h"

#include <QKeyEvent>
#include <QLabel>

#include "app/clip/GKCropBorderView.h"
#include "app/uikit/QVLineSpinnerView.h"
#include "base/QvTracerClient.h"

GKResizeableCropOverlayView::GKResizeableCropOverlayView(const QRectF& frame, QVDisplayList displays,
                                                         QWidget* parent)
    : QVClipView(frame.size().toSize(), QVClipSelection::kRecord, std::move(displays), parent), frame_(frame) {
  // Qualified because this class has a setDelegate of its own, which hides the base class's and
  // takes another delegate type.
  QVClipView::setDelegate(this);
  // Key events go to the widget with focus; this policy lets the view take it by click or by Tab,
  // so that Escape can reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  cropBorderView()->hide();
  indicatorField()->hide();
}

GKResizeableCropOverlayView* GKResizeableCropOverlayView::undimmed(const QRectF& frame, QVDisplayList displays,
                                                                  QWidget* parent) {
  auto* view = new GKResizeableCropOverlayView(frame, std::move(displays), parent);
  view->setOverlayAlpha(0);
  return view;
}

GKResizeableCropOverlayView* GKResizeableCropOverlayView::withInitialContentRect(const QRectF& frame,
                                                                               const QRectF& rect,
                                                                               QVDisplayList displays,
                                                                               QWidget* parent) {
  GKResizeableCropOverlayView* view = undimmed(frame, std::move(displays), parent);
  view->initialContentRect_ = rect;
  view->addContentViews(nullptr);
  return view;
}

GKResizeableCropOverlayView* GKResizeableCropOverlayView::withInitialContentSize(const QRectF& frame,
                                                                               const QSizeF& size,
                                                                               QVDisplayList displays,
                                                                               QWidget* parent) {
  // The selection stays on the empty rectangle.
  GKResizeableCropOverlayView* view = withInitialContentRect(frame, QRectF(), std::move(displays), parent);
  // Stored after the selection was built on the empty rectangle, so the size has no effect on what
  // is shown; initialContentSize hands it back.
  view->initialContentSize_ = size;
  return view;
}

GKResizeableCropOverlayView* GKResizeableCropOverlayView::withProcessId(const QRectF& frame, int32_t pid,
                                                                      std::vector<QVGlobalMonitor::Window> windows,
                                                                      QVDisplayList displays, QWidget* parent) {
  GKResizeableCropOverlayView* view = undimmed(frame, std::move(displays), parent);
  view->initialPid_ = pid;
  view->winodwArray_ = std::move(windows);
  // Without windows addContentViews is not called, so hasContentViews stays false and the border
  // and hint stay hidden.
  if (view->winodwArray_.empty()) return view;
  // Takes the window from screen to view coordinates: with the view's frame at (100, 50), a window
  // at (300, 200) lands on (200, 150) with its size unchanged.
  view->initialContentRect_ = view->winodwArray_.front().winFrame.translated(-frame.topLeft());
  view->addContentViews(nullptr);
  return view;
}

GKResizeableCropOverlayView::~GKResizeableCropOverlayView() { QV_LOG_INFO("crop overlay view released"); }

void GKResizeableCropOverlayView::showCropOverlayWithFrame(const QRectF& rect, QWidget* toolbar) {
  QV_LOG_INFO("crop overlay on {{%g, %g}, {%g, %g}}", rect.x(), rect.y(), rect.width(), rect.height());
  initialContentRect_ = rect;
  addContentViews(toolbar);
}

// The hole, the border around it and the hint at once, and the toolbar when
// there is one.
void GKResizeableCropOverlayView::addContentViews(QWidget* toolbar) {
  hasContentViews_ = true;
  showSelectedWithFrame(initialContentRect_, toolbar);
}

void GKResizeableCropOverlayView::showOrHiddenProgressIndicator(bool show) {
  if (!show) {
    // The QPointer becomes null when the spinner is deleted, so hiding twice does nothing and a
    // later show makes a new one.
    delete progressIndicator_;
    return;
  }
  if (!progressIndicator_) progressIndicator_ = new QVLineSpinnerView(this);
  auto* spinner = static_cast<QVLineSpinnerView*>(progressIndicator_.data());
  spinner->setLineLength(3);
  spinner->setInnerMargin(3);
  // Read on every show, so calling it again moves the existing spinner to the middle of the border
  // as it now stands.
  const QRect border = cropBorderView()->geometry();
  // Half the spinner's 16 is taken off the centre: a border at x 100 and 200 wide puts it at 192.
  spinner->setGeometry(border.x() + border.width() / 2 - 8, border.y() + border.height() / 2 - 8, 16, 16);
  spinner->show();
  spinner->raise();
}

// The hint promises that Escape leaves, so Escape cancels as a right-button
// release does; every other key is swallowed.
void GKResizeableCropOverlayView::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (event->key() == Qt::Key_Escape && delegate_) delegate_->resizeableCropOverlayViewCancleSelected(*this);
}

void GKResizeableCropOverlayView::clipViewCancleSelected(QVClipSelection&) {
  if (delegate_) delegate_->resizeableCropOverlayViewCancleSelected(*this);
}
