// One upload of the upload queue: local files (a folder as a zip archive of
// its contents), a screenshot or a screen clip, sent to binders with an
// optional comment, shown in its own progress window. Run by the queue when
// it becomes the head; reports success, failure or the user's Cancel to its
// delegate, once per attempt. From the Cancel on it starts and reports
// nothing more, and removes the files it wrote when no transfer had begun;
// they go at the latest when the task ends. A
// failed request is kept for Try again (and, for a screenshot or clip, Save
// To Local). Model answers that arrive after the task is gone are dropped;
// the transfers already handed over go on. Made through its makers (shared);
// main thread, but for the preparation of files, which runs on the thread
// pool.
#pragma once

#include <QImage>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/transfer/QVUploadDestination.h"
#include "app/transfer/QVUploadProgressWindowController.h"
#include "app/transfer/QVUploadRequest.h"
#include "app/transfer/QVUploadSendSteps.h"
#include "platform/MainLoop.h"

class QVBinder;
class QVUploadTask;

class QVUploadTaskDelegate {
 public:
  virtual ~QVUploadTaskDelegate() = default;
  virtual void uploadTaskSuccess(QVUploadTask& task) = 0;
  virtual void uploadTaskFialed(QVUploadTask& task, const std::string& message) = 0;
  virtual void uploadTaskCancle(QVUploadTask& task) = 0;
};

class QVUploadTask final : public QVUploadProgressWindowControllerDelegate,
                           public std::enable_shared_from_this<QVUploadTask> {
 public:
  enum Type : int64_t { kFiles = 0, kScreenShot = 1, kClip = 2 };
  using Binders = std::vector<std::shared_ptr<QVBinder>>;
  using Requests = std::vector<std::shared_ptr<QVUploadRequest>>;

  // How long a screenshot's comment waits for the new file's first page; a
  // clip waits this many times as long as its page file took to make.
  static constexpr std::chrono::milliseconds kImageCommentWait{15000};
  static constexpr int kClipCommentWaitFactor = 20;
  static constexpr std::chrono::milliseconds kCommentPoll{100};

  // What the task uses around it; tests give their own.
  struct Services {
    std::function<std::unique_ptr<QVUploadDestination>(const std::shared_ptr<QVBinder>&)> destinationFor;
    // Where archives, screenshots and thumbnails are written, asked at each
    // run (it is the signed-in user's).
    std::function<std::string()> tmpFolder;
    // The time the comment step measures.
    std::function<std::chrono::milliseconds()> now;
    QVUploadSendSteps::SavePlaceChooser chooseSavePlace;
    // Shows a saved file in the file manager.
    std::function<void(const std::string& path)> reveal;

    // The binder upload destination, the model's temporary resource folder,
    // the steady clock, a save dialog and the file manager.
    static Services standard();
  };

  static std::shared_ptr<QVUploadTask> initWithFiles(std::vector<std::string> files, const Binders& binders,
                                                     Services services);
  static std::shared_ptr<QVUploadTask> initImage(const QImage& image, std::string comment, const Binders& binders,
                                                 Services services);
  // Keeps a recorded movie on disk: it goes when the last holder lets go of
  // it, the last task that sends it having ended (the binder model sends a
  // copy of its own, which goes at its request's final answer).
  using MediaHold = std::shared_ptr<const void>;
  static MediaHold holdMedia(const std::string& mediaFile);
  static std::shared_ptr<QVUploadTask> initMedia(std::string mediaFile, MediaHold hold, std::string comment,
                                                 uint64_t duration, const Binders& binders, Services services);
  ~QVUploadTask() override;
  QVUploadTask(const QVUploadTask&) = delete;
  QVUploadTask& operator=(const QVUploadTask&) = delete;

  // The delegate must outlive the task or be reset first.
  void setDelegate(QVUploadTaskDelegate* delegate) { delegate_ = delegate; }
  // Prepares the upload and starts the first request. Runs once: later calls,
  // and any call after the user pressed Cancel, do nothing.
  void run();
  // The user pressed Cancel in the task's window.
  bool isCancelled() const { return cancelled_; }
  // A request has been started and has not ended.
  bool isRunning() const { return !runningRequestArray_.empty(); }
  // Logs only: it stops no transfer.
  void close();

  Type taskType() const { return taskType_; }
  const std::string& comment() const { return comment_; }
  const Binders& binderArray() const { return binderArray_; }
  const Requests& requestArray() const { return requestArray_; }
  const Requests& runningRequestArray() const { return runningRequestArray_; }
  const Requests& failedRequestArray() const { return failedRequestArray_; }
  QVUploadProgressWindowController& progressWindowController() const { return *progressWindowController_; }

  // QVUploadProgressWindowControllerDelegate
  void uploadProgressWindowCancelPressed(QVUploadProgressWindowController& controller) override;
  void uploadProgressWindowCancle(QVUploadProgressWindowController& controller) override;
  void uploadProgressWindowTryAgain(QVUploadProgressWindowController& controller) override;
  void uploadProgressWindowSaveLocol(QVUploadProgressWindowController& controller) override;

 private:
  QVUploadTask(Type type, const Binders& binders, Services services);

  QString runningTitle() const;
  // Into runningRequestArray, then runningRequest.
  void startHeadRequest();
  void runningRequest(const std::shared_ptr<QVUploadRequest>& request);
  void runFiles(const std::shared_ptr<QVUploadFilesRequest>& request);
  void runPageFile(const std::shared_ptr<QVUploadRequest>& request);
  // One copy of the prototype per destination that is a binder, in order.
  template <typename Request>
  void addRequests(const Request& prototype) {
    for (const auto& binder : binderArray_) {
      if (!binder) continue;
      auto request = std::make_shared<Request>(prototype);
      request->binder = binder;
      requestArray_.push_back(std::move(request));
    }
  }
  struct Preparation;
  void prepareFiles();
  void filesPrepared(Preparation& preparation);
  void cancel();
  void commentStep(std::chrono::milliseconds waitLimit);
  void pollComment();
  void stopCommentTimer();
  // The request ended: the next one starts, or the task reports success.
  void requestSucceeded(const std::shared_ptr<QVUploadRequest>& request);
  // The request moves to the failed ones and the window offers Try again.
  void requestFailed(const std::shared_ptr<QVUploadRequest>& request, const QVErrorOpt& error);
  // Preparation failed before any request was made.
  void preparationFailed(const QString& why);
  void showFailure(bool offerRetry);
  void saveCopyTo(const QString& path);

  Services services_;
  QVUploadTaskDelegate* delegate_ = nullptr;
  bool cancelled_ = false;
  bool wasRun_ = false;
  // A transfer was handed to a destination: the files it names are in use.
  bool handedOver_ = false;
  // The files preparing wrote (archives, screenshot, poster, thumbnails).
  std::vector<std::string> temporaryFiles_;
  std::shared_ptr<Preparation> preparation_;
  Type taskType_;
  std::vector<std::string> files_;
  QImage image_;
  std::string mediaFile_;
  MediaHold mediaHold_;
  uint64_t mediaDuration_ = 0;
  std::string comment_;
  Binders binderArray_;
  Requests requestArray_;
  Requests runningRequestArray_;
  Requests failedRequestArray_;
  std::unique_ptr<QVUploadProgressWindowController> progressWindowController_;
  // The destination of the request being sent; replaced for each.
  std::unique_ptr<QVUploadDestination> destination_;
  // The comment step.
  std::shared_ptr<QVUploadRequest> commentRequest_;
  std::chrono::milliseconds commentDeadline_{0};
  bool commentSent_ = false;
  MainLoop::TimerId commentTimer_ = 0;
};
