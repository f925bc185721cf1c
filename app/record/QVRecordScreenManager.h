// Screen recordings: on start every display gets a recording set-up; the one
// whose region is chosen hides the others' overlays, records, and hands the
// finished movie to the upload window (made once, reused by later movies).
// One recording at a time; Escape before the start, reset and a set-up that
// cannot record end it. There is no microphone permission to ask for here:
// startRecordScreen goes to readyToRecordScreen at once. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/clip/QVScreenMap.h"
#include "app/record/QVRecordScreenWindowController.h"
#include "app/record/QVVideoUploadWindow.h"

class WindowServer;

class QVRecordScreenManager final : public QVRecordScreenWindowControllerDelegate, public QVRecordScreens {
 public:
  struct Services {
    QVVideoUploadWindowFactory uploadWindows;
    // Made at the first set-up (by default on $DISPLAY).
    std::function<std::unique_ptr<WindowServer>()> windowServer;
    std::function<std::shared_ptr<QVCaptureScreenSession>()> recorder;
    std::function<std::string()> resourceTmpFolder;
    std::function<uint64_t()> userCap;
    // By default the application-modal alert.
    std::function<void(const QString& message, const QString& title)> alert;
  };

  explicit QVRecordScreenManager(Services services);
  ~QVRecordScreenManager() override;

  bool isWorking() const { return isWorking_; }
  void startRecordScreen() { readyToRecordScreen(); }
  void readyToRecordScreen();
  void changeKeyWindowWithScreen(size_t screen) override;
  void showUploadWindowToFront();
  void reset();
  void clearRecordWindowControllerArray();
  const std::vector<std::shared_ptr<QVRecordScreenWindowController>>& recordWindowControllerArray() const {
    return recordWindowControllerArray_;
  }

  // ---- QVRecordScreenWindowControllerDelegate ----
  void recordScreenWindowControllerFinishRecordWithFileName(QVRecordScreenWindowController&, const std::string& path,
                                                            bool saveToLocal) override;
  void recordScreenWindowControllerDidSelectRegion(QVRecordScreenWindowController& controller) override;
  void recordScreenWindowControllerRemoveEventMonitor(QVRecordScreenWindowController&) override;
  void recordScreenWindowControllerDidCancel(QVRecordScreenWindowController&) override;

  // ---- QVRecordScreens ----
  const std::vector<QVClipWindowDescription>& arrayRect() const override { return arrayRect_; }
  const QVDisplayList& displays() const override { return displays_; }
  std::shared_ptr<QVCaptureScreenSession> makeRecorder() override { return services_.recorder(); }
  std::string resourceTmpFolder() const override { return services_.resourceTmpFolder(); }
  uint64_t userCap() const override { return services_.userCap ? services_.userCap() : 0; }
  void showModleMessage(const QString& message, const QString& title) override;

 private:
  Services services_;
  bool isWorking_ = false;
  std::unique_ptr<WindowServer> windowServer_;
  QVDisplayList displays_;
  std::vector<QVClipWindowDescription> arrayRect_;
  std::vector<std::shared_ptr<QVRecordScreenWindowController>> recordWindowControllerArray_;
  std::unique_ptr<QVVideoUploadWindow> uploadFileWindowController_;
};
