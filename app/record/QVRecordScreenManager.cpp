/*
 * Takes a recording from set-up to handover. readyToRecordScreen notes the displays and the
 * windows on them and starts one controller for each display; from then on the controllers drive
 * it through the delegate calls. Finish, cancel and reset each drop the controllers and lower
 * isWorking_, which is what lets the next recording start. The window server and the upload window
 * are kept from one recording to the next.
 */
#include "app/record/QVRecordScreenManager.h"

#include "app/uikit/QVAlertBlocks.h"
#include "base/QvTracerClient.h"
#include "platform/services/WindowServer.h"
#include "platform/services/XcbWindowServer.h"

QVRecordScreenManager::QVRecordScreenManager(Services services) : services_(std::move(services)) {
  // Only these two get a default here. The recorder, the upload window factory and the folder are
  // called unchecked, and calling an empty std::function throws, so the caller must supply them.
  if (!services_.windowServer) services_.windowServer = [] { return std::make_unique<XcbWindowServer>(); };
  if (!services_.alert) services_.alert = &QVAlertBlocks::showModleMessage;
}

QVRecordScreenManager::~QVRecordScreenManager() { clearRecordWindowControllerArray(); }

void QVRecordScreenManager::readyToRecordScreen() {
  if (isWorking_) return;
  // Raised before any controller starts, so a second start during the set-up returns at the check
  // above.
  isWorking_ = true;
  clearRecordWindowControllerArray();
  if (!windowServer_) windowServer_ = services_.windowServer();
  displays_ = QVDisplayList::fromApplication();
  const QVScreenMap screens = QVScreenMap::fromApplication();
  // Taken before any overlay exists.
  arrayRect_.clear();
  // Window bounds are converted to logical coordinates once, here; the controllers read the
  // finished list through arrayRect().
  for (const WindowServerWindow& window : windowServer_->onScreenWindows()) {
    arrayRect_.push_back({screens.toLogical(window.bounds), window.layer, window.number});
  }
  for (size_t screen = 0; screen < displays_.frames.size(); ++screen) {
    auto controller = std::make_shared<QVRecordScreenWindowController>(this, *this);
    controller->startRecorderScreen(screen);
    recordWindowControllerArray_.push_back(std::move(controller));
  }
}

void QVRecordScreenManager::changeKeyWindowWithScreen(size_t screen) {
  for (const auto& controller : recordWindowControllerArray_) {
    if (controller->screen() == screen) controller->makeKeyAndOrderFront();
  }
}

void QVRecordScreenManager::showUploadWindowToFront() {
  if (uploadFileWindowController_ && uploadFileWindowController_->isVisible()) {
    uploadFileWindowController_->bringToFront();
  }
}

void QVRecordScreenManager::reset() {
  isWorking_ = false;
  clearRecordWindowControllerArray();
}

// A recorder still finishing outlives its controller, reports to nobody and
// removes the movie nobody took.
void QVRecordScreenManager::clearRecordWindowControllerArray() {
  for (const auto& controller : recordWindowControllerArray_) {
    // The delegate goes before cleanup, so nothing that cleanup sets off can call back and change
    // the array while this loop walks it.
    controller->setDelegate(nullptr);
    controller->cleanup();
  }
  recordWindowControllerArray_.clear();
}

void QVRecordScreenManager::recordScreenWindowControllerFinishRecordWithFileName(QVRecordScreenWindowController&,
                                                                                 const std::string& path,
                                                                                 bool saveToLocal) {
  clearRecordWindowControllerArray();
  isWorking_ = false;
  if (uploadFileWindowController_) {
    // The flag is set before the path, so the window already has it when the movie arrives.
    uploadFileWindowController_->setSaveToLocal(saveToLocal);
    uploadFileWindowController_->setUploadvideoFile(path);
  } else {
    uploadFileWindowController_ = services_.uploadWindows(path, saveToLocal);
  }
  // If the factory returned no window, nothing is shown and the next movie asks it again.
  if (uploadFileWindowController_) uploadFileWindowController_->show();
}

void QVRecordScreenManager::recordScreenWindowControllerDidSelectRegion(QVRecordScreenWindowController& chosen) {
  for (const auto& controller : recordWindowControllerArray_) {
    // Hidden, not removed: the other controllers stay in the array until the recording ends.
    if (controller.get() != &chosen) controller->orderOut();
  }
}

void QVRecordScreenManager::recordScreenWindowControllerRemoveEventMonitor(QVRecordScreenWindowController&) {
  // Goes to all controllers, not just the caller, since each display's set-up can have a monitor
  // of its own.
  for (const auto& controller : recordWindowControllerArray_) controller->removeEventMonitor();
}

void QVRecordScreenManager::recordScreenWindowControllerDidCancel(QVRecordScreenWindowController&) {
  QV_LOG_INFO("screen recording: cancelled");
  clearRecordWindowControllerArray();
  isWorking_ = false;
}

void QVRecordScreenManager::showModleMessage(const QString& message, const QString& title) {
  services_.alert(message, title);
}
