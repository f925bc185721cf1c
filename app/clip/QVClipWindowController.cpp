#include "app/clip/QVClipWindowController.h"

#include <QVariantAnimation>

#include "app/clip/QVClipKeyMonitor.h"
#include "app/clip/QVClipView.h"
#include "app/clip/QVClipWindow.h"
#include "app/clip/QVScreenBackdrop.h"
#include "base/QvTracerClient.h"

namespace {

// The dimming before the first pointer move.
const QColor kStartDimming = QColor::fromRgbF(0.f, 0.f, 0.f, 0.4f);
// The hole opening to the whole display after the picture.
constexpr int kOpeningMs = 250;

}  // namespace

QVClipWindowController::QVClipWindowController(QVClipWindowControllerDelegate* delegate, QVClipScreens& screens)
    : delegate_(delegate), screens_(screens) {
  toolbar_.setDelegate(this);
}

QVClipWindowController::~QVClipWindowController() {
  removeKeyMonitor();
  // The last holder may be a call from inside the window.
  if (window_) window_->deleteLater();
}

void QVClipWindowController::startCaptureWithScreen(size_t screen) {
  screen_ = screen;
  const QRect frame = screens_.displays().frames.at(screen).toRect();
  window_ = new QVClipWindow(frame);
  clipView_ = new QVClipView(frame.size(), QVClipSelection::kClip, screens_.displays(), window_);
  clipView_->setDelegate(this);
  clipView_->setLayerBackground(kStartDimming);
  clipView_->setHaveSetClearColor(false);
  clipView_->setBackdrop(QVScreenBackdrop::grabUnlessComposited(frame));
  const QRectF whole(0, 0, frame.width(), frame.height());
  clipView_->showClipViewWithFrame(whole, toolbar_.view());
  makeKeyAndOrderFront();
  lastWindowRect_ = whole;
  eventMonitor_ = new QVClipKeyMonitor([this] {
    QV_LOG_INFO("screen clip: Escape");
    cancel();
  });
}

void QVClipWindowController::makeKeyAndOrderFront() {
  if (window_) window_->makeKeyAndOrderFront();
}

void QVClipWindowController::removeKeyMonitor() {
  if (!eventMonitor_) return;
  // The watch may be calling us right now.
  eventMonitor_->stop();
  eventMonitor_->deleteLater();
  eventMonitor_ = nullptr;
}

void QVClipWindowController::endCapture() {
  // An opening animation ends with the view; nothing completes it then.
  const auto closing = std::move(closing_);
  if (window_ && window_->isVisible()) window_->orderOut();
  removeKeyMonitor();
  if (clipView_) clipView_->deleteLater();
  clipView_ = nullptr;
}

void QVClipWindowController::cancel() {
  // Once the picture is taken its closing animation ends the clip with it.
  if (closing_) return;
  const auto self = shared_from_this();
  endCapture();
  if (delegate_) delegate_->clipWindowControllerDidCancel(*this);
}

void QVClipWindowController::clipViewMouseMoved(QVClipSelection&, const QPointF& pointer) {
  if (!clipView_) return;
  if (!clipView_->haveSetClearColor()) {
    clipView_->setLayerBackground(std::nullopt);
    clipView_->setHaveSetClearColor(true);
  }
  const QVDisplayList& displays = screens_.displays();
  const std::optional<size_t> picked = QVClipPick::pickWindow(screens_.arrayRect(), pointer, displays);
  if (picked) {
    const std::optional<size_t> under = displays.currentScreenForMouseLocation(pointer);
    if (under == screen_) {
      if (!window_->isKeyWindow()) makeKeyAndOrderFront();
    } else if (under) {
      screens_.changeKeyWindowWithScreen(*under);
    }
    const QVClipWindowDescription& window = screens_.arrayRect()[*picked];
    lastWindowRect_ = displays.flip(window.bounds).translated(-displays.screenFrame(screen_).topLeft());
    lastWindowNumber_ = window.number;
  }
  clipView_->setFrameForContentView(lastWindowRect_);
}

void QVClipWindowController::clipScreen() {
  // The second press of a double click comes after the first release took
  // the picture already.
  if (cliped_ || !clipView_) return;
  cliped_ = true;
  removeKeyMonitor();
  const QVDisplayList& displays = screens_.displays();
  const QRectF selection = clipView_->selection().contentViewFrame().translated(
      displays.screenFrame(screen_).topLeft());
  const std::optional<QRectF> rect = QVClipPick::pictureRect(displays.flip(selection));
  if (!rect) {
    // Nothing left to picture: the clip ends as if cancelled.
    QV_LOG_INFO("screen clip: selection too small for a picture");
    cancel();
    return;
  }
  const std::vector<int64_t> except = QVClipPick::excludedWindows(
      screens_.selectionWindows(), clipView_->selection().onlyClipCurrentWindow(), lastWindowRect_,
      displays.mainFrame(), screens_.arrayRect(), lastWindowNumber_);
  const QImage image = screens_.picture(except, *rect);

  auto* opening = new QVariantAnimation(clipView_);
  opening->setDuration(kOpeningMs);
  opening->setStartValue(clipView_->selection().contentFrame());
  opening->setEndValue(QRectF(0, 0, clipView_->width(), clipView_->height()));
  QObject::connect(opening, &QVariantAnimation::valueChanged, clipView_,
                   [view = clipView_.data()](const QVariant& frame) { view->setContentFrame(frame.toRectF()); });
  // Alive until the animation completes, whoever lets go of it meanwhile.
  closing_ = shared_from_this();
  QObject::connect(opening, &QVariantAnimation::finished, window_, [this, image] { finish(image); });
  opening->start(QAbstractAnimation::DeleteWhenStopped);
}

void QVClipWindowController::finish(const QImage& image) {
  const auto self = shared_from_this();
  endCapture();
  if (delegate_) delegate_->clipWindowControllerDidClipedWithImage(*this, image);
}
