/*
 * Runs one display's overlay from the choice of a region to the hand-over of the movie. Pointer
 * moves update lastWindowRect_; the start button fixes the region in selectedRegion_, fades the
 * overlay and leads to startRecording(), which gives the session its path and region. The
 * session's ready report brings the countdown, whose end starts the session and the elapsed-time
 * timer. Session reports, not clicks, switch the recording bar between its running and paused
 * looks. Methods that tell the delegate of a cancel or a finish hold a shared_ptr to the
 * controller first, because the delegate may drop its own during the call.
 */
#include "app/record/QVRecordScreenWindowController.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVariantAnimation>
#include <filesystem>

#include "app/clip/GKCropBorderView.h"
#include "app/clip/QVClipKeyMonitor.h"
#include "app/clip/QVScreenBackdrop.h"
#include "app/record/QVRecordScreenFile.h"
#include "app/tools/QVSystemInfo.h"
#include "base/QvTracerClient.h"

namespace {

const QColor kRecordDimming = QColor::fromRgbF(0, 0, 0, 0.4);
// In 8-bit terms rgb(201, 51, 20), the red of the start button: 0.79 * 255 = 201.45, 0.20 * 255 =
// 51 and 0.08 * 255 = 20.4.
const QColor kRecordingBorder = QColor::fromRgbF(0.79, 0.20, 0.08, 1.0);
// Shorter than the one-second step of the shown text, so a new second reaches the bar within about
// half a second.
constexpr auto kElapsedPeriod = std::chrono::milliseconds(500);

QString ControllerTr(const char* text) {
  return QCoreApplication::translate("QVRecordScreenWindowController", text);
}

// A function rather than a constant, so the text is looked up when it is needed, with the
// translators installed by then.
QString cannotSaveMessage() { return ControllerTr("The recording cannot be saved."); }

}  // namespace

QVRecordScreenWindowController::QVRecordScreenWindowController(QVRecordScreenWindowControllerDelegate* delegate,
                                                               QVRecordScreens& screens)
    : delegate_(delegate), screens_(screens) {}

// cleanup() only hides the window, so it is deleted here. For a controller that was never started
// window_ is null and the delete does nothing.
QVRecordScreenWindowController::~QVRecordScreenWindowController() {
  cleanup();
  delete window_;
}

// Follows the shorter side: a 640 x 360 region gives 200, a 300 x 120 one gives 60. The size jumps
// at the limit, since a side of 199 gives 99 (99.5 cut to an integer).
int QVRecordScreenWindowController::counterSize(const QSizeF& region) {
  const double m = std::min(region.width(), region.height());
  return m >= 200 ? 200 : static_cast<int>(m * 0.5);
}

// The minutes are taken modulo 60: 3725 seconds are 62 minutes and 5 seconds, and 62 % 60 = 2, so
// the text is "02:05s".
std::optional<QString> QVRecordScreenWindowController::durationText(int64_t seconds) {
  if (seconds < 0) return std::nullopt;
  const auto s = static_cast<uint64_t>(seconds);
  return QString::asprintf("%02lu:%02lu", static_cast<unsigned long>((s / 60) % 60), static_cast<unsigned long>(s % 60)) +
         "s";
}

QString QVRecordScreenWindowController::startFailureMessage(
    const std::optional<QVRecordingStartError>& error) {
  if (!error) return ControllerTr("The recording could not start.");
  const QString text = QString::fromStdString(error->text);
  // Without a default case a compiler can warn when a new cause has no sentence here; a value
  // outside the listed ones reaches the general sentence at the end.
  switch (error->cause) {
    case QVRecordingStartError::kNoSoundServer:
      return ControllerTr(
                 "The recording could not start: a recording takes its sound from the microphone, and "
                 "no sound server (PulseAudio or PipeWire) answers (%1).")
          .arg(text);
    case QVRecordingStartError::kNoMicrophone:
      return ControllerTr(
                 "The recording could not start: a recording takes its sound from the microphone, and "
                 "none was found (%1).")
          .arg(text);
    case QVRecordingStartError::kMicrophone:
      return ControllerTr("The recording could not start: the microphone could not be opened (%1).")
          .arg(text);
    case QVRecordingStartError::kWriter:
      return ControllerTr("The recording could not start: the movie could not be written (%1).").arg(text);
  }
  return ControllerTr("The recording could not start.");
}

// The size must shrink while x() or y() still holds the negative offset, and only then may the
// edge move to 0. For x = -30 and width 200 the width becomes 170, then the left edge goes to 0,
// so the right edge stays at 170. The far edges are not clipped here.
QRectF QVRecordScreenWindowController::clippedProposal(QRectF rect) {
  if (rect.x() < 0) {
    rect.setWidth(rect.width() + rect.x());
    rect.moveLeft(0);
  }
  if (rect.y() < 0) {
    rect.setHeight(rect.height() + rect.y());
    rect.moveTop(0);
  }
  return rect;
}

// The controller must already be held by a shared_ptr, or weak_from_this() gives the session an
// empty delegate; for the same reason this cannot move to the constructor. "screen" must be a
// valid index into displays().frames.
void QVRecordScreenWindowController::startRecorderScreen(size_t screen) {
  screen_ = screen;
  if (!captureSession_) {
    captureSession_ = screens_.makeRecorder();
    captureSession_->setDelegate(weak_from_this());
  }
  const QRect frame = screens_.displays().frames.at(screen).toRect();
  window_ = new QVClipWindow(frame);
  recordScreenView_ = new QVClipView(frame.size(), QVClipSelection::kRecord, screens_.displays(), window_);
  recordScreenView_->setDelegate(this);
  recordScreenView_->setLayerBackground(kRecordDimming);
  recordScreenView_->setHaveSetClearColor(false);
  recordScreenView_->setBackdrop(QVScreenBackdrop::grabUnlessComposited(frame));
  toolbarViewController_ = std::make_unique<QVRecordToolbarViewController>(this);
  // In the view's own coordinates, so it starts at (0, 0) wherever the display lies. The whole
  // display stays the proposal until the pointer first picks a window.
  const QRectF whole(0, 0, frame.width(), frame.height());
  recordScreenView_->showClipViewWithFrame(whole, toolbarViewController_->view());
  makeKeyAndOrderFront();
  lastWindowRect_ = whole;
  // The callback may capture a bare "this" because cleanup(), which the destructor also runs,
  // stops the monitor. "self" keeps the controller alive until the delegate call has returned.
  eventMonitor_ = new QVClipKeyMonitor([this] {
    const auto self = shared_from_this();
    cleanup();
    if (delegate_) delegate_->recordScreenWindowControllerDidCancel(*this);
  });
}

void QVRecordScreenWindowController::makeKeyAndOrderFront() {
  if (window_) window_->makeKeyAndOrderFront();
}

void QVRecordScreenWindowController::orderOut() {
  if (window_ && window_->isVisible()) window_->orderOut();
}

// Proposes the window under the pointer. When none is picked, the last proposal stays, so the
// frame does not vanish between windows.
void QVRecordScreenWindowController::clipViewMouseMoved(QVClipSelection&, const QPointF& pointer) {
  if (!recordScreenView_) return;
  // The dimming goes at the first pointer move only; the flag keeps later moves from setting the
  // background again.
  if (!recordScreenView_->haveSetClearColor()) {
    recordScreenView_->setLayerBackground(std::nullopt);
    recordScreenView_->setHaveSetClearColor(true);
  }
  const QVDisplayList& displays = screens_.displays();
  if (const std::optional<size_t> picked = QVClipPick::pickWindow(screens_.arrayRect(), pointer, displays)) {
    const std::optional<size_t> under = displays.currentScreenForMouseLocation(pointer);
    // An empty "under" equals no screen, so a pointer on no display changes no key window. On
    // another display, that display's controller is to take over through screens_.
    if (under == screen_) {
      if (!window_->isKeyWindow()) makeKeyAndOrderFront();
    } else if (under) {
      screens_.changeKeyWindowWithScreen(*under);
    }
    // flip() turns the listed bounds over vertically, and the translation makes them relative to
    // this display. On a display starting at x = 1920, a window at 1900 lands at -20, which
    // clippedProposal() then cuts off.
    lastWindowRect_ = displays.flip(screens_.arrayRect()[*picked].bounds)
                          .translated(-displays.screenFrame(screen_).topLeft());
  }
  lastWindowRect_ = clippedProposal(lastWindowRect_);
  recordScreenView_->setFrameForContentView(lastWindowRect_);
}

void QVRecordScreenWindowController::recordViewDidShowToolBar(QVClipSelection&) {
  if (delegate_) delegate_->recordScreenWindowControllerDidSelectRegion(*this);
}

void QVRecordScreenWindowController::removeEventMonitor() {
  if (!eventMonitor_) return;
  eventMonitor_->stop();
  // Deferred, because the cancel callback reaches this point through cleanup() while the monitor
  // is still running it.
  eventMonitor_->deleteLater();
  eventMonitor_ = nullptr;
}

void QVRecordScreenWindowController::recordToolbarViewControllerStartNote(QVRecordToolbarViewController& toolbar) {
  // An existing recording bar means the start was already taken, so a second click does nothing.
  if (!recordScreenView_ || toolbarWindowController_) return;
  if (delegate_) delegate_->recordScreenWindowControllerRemoveEventMonitor(*this);
  // Clicks go through to the windows being recorded.
  window_->setWindowFlag(Qt::WindowTransparentForInput, true);
  // Changing a window flag hides a Qt window, so it has to be shown again.
  window_->show();
  QVButton* start = toolbar.startNoteButton();
  // Read while the button is still shown in its place; the recording bar appears at the same spot.
  const QPoint buttonOrigin = start->mapToGlobal(QPoint(0, 0));
  start->hide();
  toolbar.startNoteTextField()->hide();
  recordScreenView_->cropBorderView()->setHideHandleRect(true);
  recordScreenView_->indicatorField()->hide();
  recordScreenView_->cropBorderView()->setBorderColor(kRecordingBorder);

  toolbarWindowController_ = std::make_unique<QVRecordToolbarWindowController>(this);
  QWidget* bar = toolbarWindowController_->window();
  bar->move(buttonOrigin);
  bar->show();
  toolbarWindowController_->changeToStatus(0);
  // The ids are read after the flag change and both show() calls, since Qt may give a widget
  // another native window id when its flags change.
  captureSession_->setExceptWinodwArray(
      {static_cast<int64_t>(window_->winId()), static_cast<int64_t>(bar->winId())});

  // From here on the region is fixed: view coordinates are mapped to global ones and flipped, the
  // form in which recordToPath() receives them.
  const QRect content = recordScreenView_->contentViewGeometry();
  const QRectF global(recordScreenView_->mapToGlobal(content.topLeft()), content.size());
  selectedRegion_ = screens_.displays().flip(global);
  shapeToBorder();

  // The animation is a child of the view, so it goes away with the view if the set-up is cancelled
  // during the fade.
  auto* fade = new QVariantAnimation(recordScreenView_);
  fade->setStartValue(recordScreenView_->overlayAlpha());
  fade->setEndValue(0.1);
  fade->setDuration(250);
  QObject::connect(fade, &QVariantAnimation::valueChanged, recordScreenView_,
                   [view = recordScreenView_](const QVariant& value) { view->setOverlayAlpha(value.toDouble()); });
  // Weak, so a running fade does not keep a discarded controller alive.
  std::weak_ptr<QVRecordScreenWindowController> weak = weak_from_this();
  QObject::connect(fade, &QVariantAnimation::finished, recordScreenView_, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // Released only now: the start click runs inside this toolbar's own handler, so resetting it
    // there would destroy the object whose method is still on the stack.
    self->toolbarViewController_.reset();
    self->startRecording();
  });
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// The overlay is taken down before the message, so it does not lie over the alert. "self" is
// needed up to the delegate call, which comes last.
void QVRecordScreenWindowController::endSetUp(const QString& message) {
  const auto self = shared_from_this();
  cleanup();
  screens_.showModleMessage(message, ControllerTr("Error"));
  if (delegate_) delegate_->recordScreenWindowControllerDidCancel(*this);
}

void QVRecordScreenWindowController::startRecording() {
  QV_LOG_INFO("start");
  std::string error;
  // The file is reserved before the session is touched, so a folder that cannot be written ends
  // the set-up with a message and no recorder to stop.
  const auto reserved =
      QVRecordScreenFile::reserve(screens_.resourceTmpFolder(), QVSystemInfo::newUUIDString(), error);
  if (!reserved) {
    QV_LOG_ERROR("cannot reserve the recording's file: %s", error.c_str());
    endSetUp(cannotSaveMessage());
    return;
  }
  recordFileName_ = reserved->movie;
  QV_LOG_INFO("record file path= %s, clip region = {{%g, %g}, {%g, %g}}", recordFileName_.c_str(), selectedRegion_.x(),
              selectedRegion_.y(), selectedRegion_.width(), selectedRegion_.height());
  captureSession_->setMaximumFileSize(screens_.userCap());
  captureSession_->setFrameRate(4.0f);
  // Only prepares the recording. The session's ready report leads to the countdown, and
  // counterDownFinished() calls the session's startRecording().
  captureSession_->recordToPath(recordFileName_, selectedRegion_);
  std::error_code ignored;
  // The base file is removed after the session has been given the movie's path; a failure to
  // remove it is ignored.
  std::filesystem::remove(reserved->base, ignored);
  QV_LOG_INFO("end");
}

void QVRecordScreenWindowController::showCircleDownCounter() {
  // countdownDone_ is not set back, so a controller counts down once, and a repeated ready report
  // has no effect.
  if (!recordScreenView_ || counter_ || countdownDone_) return;
  const QRect content = recordScreenView_->contentViewGeometry();
  countdownHost_ = new QWidget(recordScreenView_);
  countdownHost_->setGeometry(content);
  countdownHost_->show();
  const int size = counterSize(content.size());
  counter_ = CircleDownCounter::showCircleDownWithSeconds(4, countdownHost_, QSize(size, size), 0);
  counter_->setDelegate(this);
  counter_->numberColor = Qt::white;
  counter_->circleColor = Qt::white;
  counter_->circleBorderWidth = 10;
  // The mask was cut to the border alone before the host existed; without a new one the countdown
  // would be masked away.
  shapeToBorder();
}

// Subtracting the content from the border view's rectangle leaves a ring. The mask is not updated
// by itself, so this must run again whenever the countdown host appears or goes.
void QVRecordScreenWindowController::shapeToBorder() {
  if (!window_ || !recordScreenView_ || !recordScreenView_->hasBackdrop()) return;
  const QRect content = recordScreenView_->contentViewGeometry();
  QRegion shape = QRegion(recordScreenView_->cropBorderView()->geometry()) - QRegion(content);
  if (countdownHost_ && !countdownHost_->isHidden()) shape += QRegion(countdownHost_->geometry());
  window_->setMask(shape);
}

// Acts on the first end only: both of the counter's chains report it.
void QVRecordScreenWindowController::counterDownFinished(CircleCounterView& view) {
  if (countdownDone_) return;
  countdownDone_ = true;
  // Cleared first, so the other chain cannot report again; the deletion is deferred because this
  // call comes from the view itself.
  view.setDelegate(nullptr);
  view.hide();
  view.deleteLater();
  if (countdownHost_) {
    countdownHost_->hide();
    countdownHost_->deleteLater();
  }
  // Must follow the hiding of the host, whose area would otherwise stay in the mask, and precede
  // the start of the recording.
  shapeToBorder();
  std::weak_ptr<QVRecordScreenWindowController> weak = weak_from_this();
  timerDuration_ = MainLoop::Current()->StartTimer(kElapsedPeriod, [weak] {
    if (auto self = weak.lock()) self->timerDurationTimeOut();
  });
  captureSession_->startRecording();
}

// The cast drops any fraction, so 65.9 seconds show as "01:05s". A negative duration leaves the
// last text standing.
void QVRecordScreenWindowController::timerDurationTimeOut() {
  const auto seconds = static_cast<int64_t>(captureSession_->countRecordedDuration());
  const std::optional<QString> text = durationText(seconds);
  if (!text) {
    QV_LOG_INFO("get error record duration= %ld", static_cast<long>(seconds));
    return;
  }
  if (toolbarWindowController_) toolbarWindowController_->durationTextField()->setText(*text);
}

// Only asks the session; the bar changes when the session reports the pause or the resume. In any
// other status the click does nothing.
void QVRecordScreenWindowController::recordToolbarWindowControllerRecord(QVRecordToolbarWindowController&) {
  if (captureSession_->status() == QVCaptureScreenSession::kStatusRecording) {
    captureSession_->pauseRecording();
  } else if (captureSession_->status() == QVCaptureScreenSession::kStatusPaused) {
    captureSession_->resumeRecording();
  }
}

void QVRecordScreenWindowController::captureScreenSessionDidStartRecordingToPath(QVCaptureScreenSession&,
                                                                                 const std::string&) {
  if (toolbarWindowController_) toolbarWindowController_->changeToStatus(1);
}

void QVRecordScreenWindowController::captureScreenSessionDidPauseRecordingToPath(QVCaptureScreenSession&,
                                                                                 const std::string&) {
  if (toolbarWindowController_) toolbarWindowController_->changeToStatus(2);
}

void QVRecordScreenWindowController::captureScreenSessionDidResumeRecordingToPath(QVCaptureScreenSession&,
                                                                                  const std::string&) {
  if (toolbarWindowController_) toolbarWindowController_->changeToStatus(1);
}

void QVRecordScreenWindowController::captureScreenSessionRuntimeErrorDidOccur(QVCaptureScreenSession&,
                                                                              const std::string& error) {
  QV_LOG_INFO("record failed, reson=%s", error.c_str());
}

void QVRecordScreenWindowController::captureScreenSessionStartWriteError(QVCaptureScreenSession&,
                                                                         const QVRecordingStartError& error) {
  QV_LOG_INFO("record failed, reson=%s", error.text.c_str());
  // Stored before stopping, because the finish report reads it to choose the message.
  startError_ = error;
  stopRecording();
}

// Needs the session made by startRecorderScreen(). The pointer is cleared at once, since
// deleteLater() leaves the view alive until the event loop runs and other methods test
// recordScreenView_.
void QVRecordScreenWindowController::stopRecording() {
  if (timerDuration_) MainLoop::Current()->CancelTimer(timerDuration_);
  timerDuration_ = 0;
  orderOut();
  if (recordScreenView_) recordScreenView_->deleteLater();
  recordScreenView_ = nullptr;
  captureSession_->stopRecording();
}

// Repeats the teardown of stopRecording(), because the session may also end by itself, for
// instance at the size limit. Null pointers and a zero timer id make the second pass do nothing.
void QVRecordScreenWindowController::captureScreenSessionDidFinishRecordingToPath(QVCaptureScreenSession&,
                                                                                  const std::string& path,
                                                                                  uint32_t error) {
  const auto self = shared_from_this();
  if (timerDuration_) MainLoop::Current()->CancelTimer(timerDuration_);
  timerDuration_ = 0;
  if (recordScreenView_) recordScreenView_->deleteLater();
  recordScreenView_ = nullptr;
  orderOut();
  toolbarWindowController_.reset();
  if (error == QVCaptureScreenSession::kErrorNothingWritten) {
    // Nothing was recorded (no microphone, or the writer never started).
    endSetUp(startFailureMessage(startError_));
    return;
  }
  if (error == QVCaptureScreenSession::kErrorNotFinished) {
    endSetUp(cannotSaveMessage());
    return;
  }
  // At the size limit the movie is still handed over, with saveToLocal set, after the user has
  // been told.
  const bool saveToLocal = error == QVCaptureScreenSession::kErrorFileSize;
  if (saveToLocal) screens_.showModleMessage(ControllerTr("reach the maximum file size"), ControllerTr("Error"));
  if (delegate_) delegate_->recordScreenWindowControllerFinishRecordWithFileName(*this, path, saveToLocal);
}

// Can run repeatedly, as each step tests what is left. The destructor calls it too, so it must not
// use shared_from_this(), which throws by then.
void QVRecordScreenWindowController::cleanup() {
  orderOut();
  if (captureSession_ && (captureSession_->status() == QVCaptureScreenSession::kStatusRecording ||
                          captureSession_->status() == QVCaptureScreenSession::kStatusPaused)) {
    captureSession_->stopRecording();
  }
  if (timerDuration_) MainLoop::Current()->CancelTimer(timerDuration_);
  timerDuration_ = 0;
  removeEventMonitor();
  if (recordScreenView_) recordScreenView_->deleteLater();
  recordScreenView_ = nullptr;
  toolbarViewController_.reset();
  toolbarWindowController_.reset();
}
