// One display's part of a screen recording: the dimmed overlay in which the
// user picks a region (the window under the pointer proposed), the "Start
// Record" bar, then the recording bar, the 3-2-1 countdown, the recorder on
// the region and the elapsed time. It reports the finished movie, the chosen
// region and a cancel to its delegate (the manager). Held by a shared_ptr;
// the recorder holds it weakly, so a controller the manager discarded gets
// no more reports. Main thread.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/clip/QVClipPick.h"
#include "app/clip/QVClipView.h"
#include "app/clip/QVClipViewDelegate.h"
#include "app/clip/QVClipWindow.h"
#include "app/record/CircleCounterView.h"
#include "app/record/QVCaptureScreenSession.h"
#include "app/record/QVRecordToolbarViewController.h"
#include "app/record/QVRecordToolbarWindowController.h"

class QVClipKeyMonitor;
class QVRecordScreenWindowController;

class QVRecordScreenWindowControllerDelegate {
 public:
  virtual ~QVRecordScreenWindowControllerDelegate() = default;
  virtual void recordScreenWindowControllerFinishRecordWithFileName(QVRecordScreenWindowController& controller,
                                                                    const std::string& path, bool saveToLocal) = 0;
  virtual void recordScreenWindowControllerDidSelectRegion(QVRecordScreenWindowController& controller) = 0;
  virtual void recordScreenWindowControllerRemoveEventMonitor(QVRecordScreenWindowController& controller) = 0;
  virtual void recordScreenWindowControllerDidCancel(QVRecordScreenWindowController& controller) = 0;
};

// What every display's controller shares during one recording (the manager).
class QVRecordScreens {
 public:
  virtual ~QVRecordScreens() = default;
  // The window list when the set-up started, front to back.
  virtual const std::vector<QVClipWindowDescription>& arrayRect() const = 0;
  virtual const QVDisplayList& displays() const = 0;
  virtual void changeKeyWindowWithScreen(size_t screen) = 0;
  virtual std::shared_ptr<QVCaptureScreenSession> makeRecorder() = 0;
  virtual std::string resourceTmpFolder() const = 0;
  // Bytes; 0 for no limit.
  virtual uint64_t userCap() const = 0;
  virtual void showModleMessage(const QString& message, const QString& title) = 0;
};

class QVRecordScreenWindowController final : public QVClipViewDelegate,
                                             public QVRecordToolbarViewControllerDelegate,
                                             public QVRecordToolbarWindowControllerDelegate,
                                             public QVCaptureScreenSessionDelegate,
                                             public CircleCounterViewDelegate,
                                             public std::enable_shared_from_this<QVRecordScreenWindowController> {
 public:
  // "screens" must outlive the controller's set-up and recording.
  QVRecordScreenWindowController(QVRecordScreenWindowControllerDelegate* delegate, QVRecordScreens& screens);
  ~QVRecordScreenWindowController() override;

  // ---- rules ----
  // The countdown's side for a region of that size.
  static int counterSize(const QSizeF& region);
  // "mm:ss" + "s" of the recorded seconds (minutes wrap at the hour); none
  // for a negative time.
  static std::optional<QString> durationText(int64_t seconds);
  // A proposal clipped at the display's left and bottom edges.
  static QRectF clippedProposal(QRectF rect);
  // What the user is told when nothing could be recorded: the cause when
  // the recorder named one.
  static QString startFailureMessage(const std::optional<QVRecordingStartError>& error);

  void setDelegate(QVRecordScreenWindowControllerDelegate* delegate) { delegate_ = delegate; }
  // The recorder is made at the first call.
  void startRecorderScreen(size_t screen);
  void removeEventMonitor();
  void cleanup();
  void startRecording();
  void stopRecording();
  void showCircleDownCounter();
  void timerDurationTimeOut();
  void makeKeyAndOrderFront();
  void orderOut();

  size_t screen() const { return screen_; }
  QVClipWindow* window() const { return window_; }
  QVClipView* recordScreenView() const { return recordScreenView_; }
  QVRecordToolbarViewController* toolbarViewController() const { return toolbarViewController_.get(); }
  QVRecordToolbarWindowController* toolbarWindowController() const { return toolbarWindowController_.get(); }
  const std::shared_ptr<QVCaptureScreenSession>& captureSession() const { return captureSession_; }
  const QRectF& selectedRegion() const { return selectedRegion_; }
  const std::string& recordFileName() const { return recordFileName_; }
  bool hasEventMonitor() const { return eventMonitor_ != nullptr; }
  CircleCounterView* counter() const { return counter_; }

  // ---- QVClipViewDelegate ----
  void clipViewMouseMoved(QVClipSelection&, const QPointF& pointer) override;
  void recordViewDidShowToolBar(QVClipSelection&) override;
  // ---- QVRecordToolbarViewControllerDelegate ----
  void recordToolbarViewControllerStartNote(QVRecordToolbarViewController&) override;
  // ---- QVRecordToolbarWindowControllerDelegate ----
  void recordToolbarWindowControllerRecord(QVRecordToolbarWindowController&) override;
  void recordToolbarWindowControllerStop(QVRecordToolbarWindowController&) override { stopRecording(); }
  // ---- QVCaptureScreenSessionDelegate ----
  void captureScreenSessionDidReadyToRecordingToPath(QVCaptureScreenSession&, const std::string&) override {
    showCircleDownCounter();
  }
  void captureScreenSessionDidStartRecordingToPath(QVCaptureScreenSession&, const std::string&) override;
  void captureScreenSessionDidPauseRecordingToPath(QVCaptureScreenSession&, const std::string&) override;
  void captureScreenSessionDidResumeRecordingToPath(QVCaptureScreenSession&, const std::string&) override;
  void captureScreenSessionDidFinishRecordingToPath(QVCaptureScreenSession&, const std::string& path,
                                                    uint32_t error) override;
  void captureScreenSessionRuntimeErrorDidOccur(QVCaptureScreenSession&, const std::string& error) override;
  void captureScreenSessionStartWriteError(QVCaptureScreenSession&,
                                           const QVRecordingStartError& error) override;
  // ---- CircleCounterViewDelegate ----
  void counterDownFinished(CircleCounterView& view) override;

 private:
  // Where translucency does not work, the window is cut down to the border
  // and the countdown while recording, so the live screen shows around them.
  void shapeToBorder();
  // Ends a set-up that cannot record: the alert, then the cancel.
  void endSetUp(const QString& message);

  QVRecordScreenWindowControllerDelegate* delegate_;
  QVRecordScreens& screens_;
  size_t screen_ = 0;
  std::shared_ptr<QVCaptureScreenSession> captureSession_;
  QPointer<QVClipWindow> window_;
  QPointer<QVClipView> recordScreenView_;
  std::unique_ptr<QVRecordToolbarViewController> toolbarViewController_;
  std::unique_ptr<QVRecordToolbarWindowController> toolbarWindowController_;
  QVClipKeyMonitor* eventMonitor_ = nullptr;
  QRectF lastWindowRect_;
  QRectF selectedRegion_;
  // Where the countdown is shown: over the region, in the overlay.
  QPointer<QWidget> countdownHost_;
  QPointer<CircleCounterView> counter_;
  bool countdownDone_ = false;
  MainLoop::TimerId timerDuration_ = 0;
  std::string recordFileName_;
  // Why the recorder could not start, once it said so.
  std::optional<QVRecordingStartError> startError_;
};
