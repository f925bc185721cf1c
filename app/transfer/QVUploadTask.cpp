/*
 * Carries one upload from its source material to the binders. run() prepares the files, makes one
 * request per binder and starts the first; requests then go one at a time, moving from
 * requestArray_ to runningRequestArray_ and, on failure, to failedRequestArray_. A files request
 * sends its files together, while a screenshot or clip opens the destination, creates the page
 * file and then goes through the polled comment step. Callbacks hold the task weakly and end in
 * requestSucceeded or requestFailed, which decide whether to go on or report to the delegate.
 * cancelled_ is checked along the way, and handedOver_ decides whether Cancel may delete the
 * temporary files.
 */
#include "app/transfer/QVUploadTask.h"

#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "app/text/QVDateFormatter.h"
#include "app/tools/QVFileUtility.h"
#include "app/tools/QVSystemInfo.h"
#include "app/transfer/QVBinderUploadDestination.h"
#include "app/transfer/QVFileManagerReveal.h"
#include "app/transfer/ThumbsUtilities.h"
#include "base/QvTracerClient.h"
#include "model/binder/QVBinder.h"
#include "model/bridge/QVModelWrapper.h"
#include "platform/services/ZipFileRender.h"

namespace {

namespace fs = std::filesystem;

// "Screen shot <the user's long date and short time>".
std::string pageName(const QString& format) {
  // When the formatter yields no text, the placeholder is filled with nothing and the name keeps
  // just its fixed words.
  const auto stamp = QVDateFormatter::getLocalizedFullDateTimeString(std::chrono::system_clock::now());
  return format.arg(QString::fromStdString(stamp.value_or(std::string()))).toStdString();
}

// Errors are dropped on purpose: a listed path may not have been written at all, and one missing
// file must not keep the others from being removed.
void removeFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

// The comment of a screenshot or clip request.
const std::string& commentOf(const QVUploadRequest& request) {
  // The pointer form of dynamic_cast gives null for a clip, which then takes the unchecked cast
  // below. A files request must therefore not get here; runFiles ends without the comment step.
  if (const auto* image = dynamic_cast<const QVUploadImageRequest*>(&request)) return image->comment;
  return static_cast<const QVUploadMoviceRequest&>(request).comment;
}

}  // namespace

// The files of one files task as the pool prepares them: the list in the
// order the items finish and the archives made, under a lock. A Cancel stops
// the items that have not begun an archive.
struct QVUploadTask::Preparation {
  // Guards the two lists, which several pool threads append to. The counters and flags below are
  // atomic and are used without it.
  std::mutex lock;
  std::vector<std::string> prepared;
  std::vector<std::string> archives;
  // Items still to finish. The one that brings it to zero triggers filesPrepared.
  std::atomic<size_t> remaining{0};
  // Turns false when any folder fails to archive; the other items still run to their end, and
  // filesPrepared then fails the whole task.
  std::atomic<bool> archived{true};
  std::atomic<bool> cancelled{false};
};

QVUploadTask::Services QVUploadTask::Services::standard() {
  Services services;
  services.destinationFor = [](const std::shared_ptr<QVBinder>& binder) {
    return std::make_unique<QVBinderUploadDestination>(binder);
  };
  services.tmpFolder = [] {
    const auto wrapper = QVModelWrapper::sharedInstance();
    return wrapper ? wrapper->resourceTmpFolder() : std::string();
  };
  services.now = [] {
    // A steady clock keeps the comment deadline unaffected when the system time is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  };
  services.chooseSavePlace = &QVUploadSendSteps::chooseSavePlaceInDialog;
  services.reveal = &QVFileManagerReveal::reveal;
  return services;
}

QVUploadTask::QVUploadTask(Type type, const Binders& binders, Services services)
    : services_(std::move(services)),
      taskType_(type),
      binderArray_(binders),
      progressWindowController_(
          std::make_unique<QVUploadProgressWindowController>(binders, QObject::tr("Preparing to upload..."))) {
  progressWindowController_->setDelegate(this);
  progressWindowController_->setIndeterminate(true);
}

// The task's end (sent, cancelled, or dropped by the queue): the files it
// wrote go with it. The binder model sent copies of its own, so a transfer
// that goes on needs none of them.
QVUploadTask::~QVUploadTask() {
  stopCommentTimer();
  // The window controller is a member and outlives this body, so it must lose its pointer to the
  // task before the members are torn down.
  progressWindowController_->setDelegate(nullptr);
  removeFiles(temporaryFiles_);
}

std::shared_ptr<QVUploadTask> QVUploadTask::initWithFiles(std::vector<std::string> files, const Binders& binders,
                                                          Services services) {
  // The constructor is private, so make_shared cannot reach it. The task must be owned by a
  // shared_ptr, since run() relies on weak_from_this().
  std::shared_ptr<QVUploadTask> task(new QVUploadTask(kFiles, binders, std::move(services)));
  task->files_ = std::move(files);
  return task;
}

std::shared_ptr<QVUploadTask> QVUploadTask::initImage(const QImage& image, std::string comment, const Binders& binders,
                                                      Services services) {
  std::shared_ptr<QVUploadTask> task(new QVUploadTask(kScreenShot, binders, std::move(services)));
  task->image_ = image;
  task->comment_ = std::move(comment);
  return task;
}

QVUploadTask::MediaHold QVUploadTask::holdMedia(const std::string& mediaFile) {
  // The handle holds a null pointer but still owns a deleter, which runs when the last copy goes.
  // It therefore tests as null even while it keeps the file, so it must not be checked for truth.
  return MediaHold(nullptr, [mediaFile](const void*) { removeFiles({mediaFile}); });
}

std::shared_ptr<QVUploadTask> QVUploadTask::initMedia(std::string mediaFile, MediaHold hold, std::string comment,
                                                      uint64_t duration, const Binders& binders, Services services) {
  std::shared_ptr<QVUploadTask> task(new QVUploadTask(kClip, binders, std::move(services)));
  task->mediaFile_ = std::move(mediaFile);
  task->mediaHold_ = std::move(hold);
  task->mediaDuration_ = duration;
  task->comment_ = std::move(comment);
  return task;
}

QString QVUploadTask::runningTitle() const {
  switch (taskType_) {
    case kFiles:
      return QObject::tr("Uploading File...");
    case kScreenShot:
      return QObject::tr("Upload Screen Shot...");
    case kClip:
      return QObject::tr("Upload Clip...");
  }
  return QString();
}

void QVUploadTask::close() { QV_LOG_INFO("upload task closed"); }

void QVUploadTask::run() {
  // A retry does not come through here; uploadProgressWindowTryAgain restarts the kept requests
  // without preparing again.
  if (cancelled_ || wasRun_) {
    QV_LOG_INFO("upload task not run: %s", cancelled_ ? "cancelled" : "already run");
    return;
  }
  wasRun_ = true;
  QVUploadProgressWindowController& window = *progressWindowController_;
  window.progressBar()->show();
  window.tryAgainButton()->hide();
  window.saveLocolButton()->hide();
  if (taskType_ == kFiles) {
    prepareFiles();
    return;
  }
  if (taskType_ == kScreenShot) {
    // One new UUID names both files, giving <folder>/<uuid>.png and <folder>/<uuid>.jpg.
    const std::string base = QVFileUtility::appendingPathComponent(services_.tmpFolder(), QVSystemInfo::newUUIDString());
    auto request = std::make_shared<QVUploadImageRequest>();
    request->imageFilePath = base + ".png";
    request->thumbnailFilePath = base + ".jpg";
    // Listed before anything is written, so a file left half written by a failure is removed as
    // well.
    temporaryFiles_ = {request->imageFilePath, request->thumbnailFilePath};
    // A screenshot that cannot be written would be sent as a missing file.
    if (!ThumbsUtilities::createImageFile(image_, QString::fromStdString(request->imageFilePath), &request->imageSize) ||
        !ThumbsUtilities::createScaledImageFile(image_, QString::fromStdString(request->thumbnailFilePath),
                                                ThumbsUtilities::kThumbnailBox, nullptr,
                                                ThumbsUtilities::kThumbnailCompression))
      return preparationFailed(QObject::tr("The screen shot could not be saved."));
    request->comment = comment_;
    request->pageName = pageName(QObject::tr("Screen shot %1"));
    addRequests(*request);
  } else {
    // The poster and thumbnail are put beside the movie: clip.mov gives clip.png and clip.jpg.
    const std::string base = QVFileUtility::deletingPathExtension(mediaFile_);
    auto request = std::make_shared<QVUploadMoviceRequest>();
    request->moviceFilePath = mediaFile_;
    request->thumbnailFilePath = base + ".jpg";
    // The movie itself is left out: mediaHold_ decides when it goes, as other tasks may still be
    // sending it.
    temporaryFiles_ = {base + ".png", request->thumbnailFilePath};
    if (!ThumbsUtilities::createImageForVedio(QString::fromStdString(mediaFile_), QString::fromStdString(base + ".png"),
                                              QString::fromStdString(request->thumbnailFilePath), &request->imageSize))
      return preparationFailed(QObject::tr("The clip could not be read."));
    request->medialength = mediaDuration_;
    request->comment = comment_;
    request->pageName = pageName(QObject::tr("Clip %1"));
    addRequests(*request);
  }
  window.setIndeterminate(false);
  window.setTitle(runningTitle());
  startHeadRequest();
}

// Starts one pool item per file and returns; the rest of the preparation happens in filesPrepared,
// once the last item is done. The items share only the Preparation and copies of what they need,
// so they do not touch the task's own members.
void QVUploadTask::prepareFiles() {
  auto preparation = std::make_shared<Preparation>();
  // Kept so that cancel() can reach the items still waiting in the pool.
  preparation_ = preparation;
  // Must be set before the first item starts, or a quick item could reach zero while others are
  // still to be queued. With three files it goes 3, 2, 1, 0 and only the last item calls finish.
  preparation->remaining = files_.size();
  const std::weak_ptr<QVUploadTask> weak = weak_from_this();
  // Called by the item that finishes last; the task may be gone by then, and
  // then nothing is sent from its archives.
  auto finish = [weak, preparation] {
    MainLoop::Current()->Post([weak, preparation] {
      const auto task = weak.lock();
      if (!task) return removeFiles(preparation->archives);
      task->filesPrepared(*preparation);
    });
  };
  // Without items nothing would count down to zero, so finish is called directly.
  if (files_.empty()) return finish();
  for (const std::string& file : files_) {
    // The folder is asked for here, while the item is being queued, and captured by value.
    QThreadPool::globalInstance()->start([file, folder = services_.tmpFolder(), preparation, finish] {
      std::string prepared = file;
      // After a Cancel a folder passes through unarchived; that does no harm, as filesPrepared
      // drops the whole list then.
      const bool archive = QVFileUtility::isDirectoryPath(file) && !preparation->cancelled;
      if (archive) {
        fs::path named = fs::path(file).lexically_normal();
        // A trailing slash leaves the path without a file name: "/home/a/Photos/" steps back to
        // "/home/a/Photos", and the archive becomes "Photos.zip".
        if (!named.has_filename()) named = named.parent_path();
        prepared = (fs::path(folder) / (named.filename().string() + ".zip")).string();
        std::error_code ignored;
        fs::remove(prepared, ignored);
        // A folder that does not archive would be sent as a missing file.
        if (!ZipFileRender::zipFolder(file, prepared)) {
          QV_LOG_ERROR("archiving a folder for upload failed: %s", file.c_str());
          preparation->archived = false;
        }
      }
      {
        std::lock_guard<std::mutex> hold(preparation->lock);
        preparation->prepared.push_back(prepared);
        // Recorded even when archiving failed, so that a partial archive is cleaned up too.
        if (archive) preparation->archives.push_back(prepared);
      }
      // Comes after the lists are filled: whoever sees zero may rely on every item having added
      // its entry. The decrement is atomic, so exactly one item sees it.
      if (--preparation->remaining == 0) finish();
    });
  }
}

void QVUploadTask::filesPrepared(Preparation& preparation) {
  // From here on the task owns the archives, and the destructor or cancel() removes them. No lock
  // is needed, because all items have finished.
  temporaryFiles_ = std::move(preparation.archives);
  // cancel() may have run while the archives were known only to the Preparation, so it could not
  // remove them; that is made up for here.
  if (cancelled_) return removeFiles(std::exchange(temporaryFiles_, {}));
  if (!preparation.archived) return preparationFailed(QObject::tr("The folder could not be archived."));
  QVUploadFilesRequest request;
  // The files are in the order the items finished, which need not be the order they were given in.
  request.fileArray = std::move(preparation.prepared);
  addRequests(request);
  progressWindowController_->setIndeterminate(false);
  progressWindowController_->setTitle(runningTitle());
  startHeadRequest();
}

// Takes the front request from the waiting ones and makes it the running one, from which moment
// isRunning() is true. Called after preparation, after each success with requests left, and on Try
// again.
void QVUploadTask::startHeadRequest() {
  if (cancelled_) return;
  if (requestArray_.empty()) {
    // Nothing to send (no binder among the destinations).
    return preparationFailed(QObject::tr("There is no binder to upload to."));
  }
  const std::shared_ptr<QVUploadRequest> head = requestArray_.front();
  runningRequestArray_.push_back(head);
  requestArray_.erase(requestArray_.begin());
  runningRequest(head);
}

void QVUploadTask::runningRequest(const std::shared_ptr<QVUploadRequest>& request) {
  // Each request gets a new destination for its own binder, and assigning it destroys the previous
  // one.
  destination_ = services_.destinationFor(request->binder);
  if (auto files = std::dynamic_pointer_cast<QVUploadFilesRequest>(request)) return runFiles(files);
  runPageFile(request);
}

void QVUploadTask::runFiles(const std::shared_ptr<QVUploadFilesRequest>& request) {
  // Every file starts at once; the request ends when all have, and fails
  // when any did.
  struct Outcome {
    size_t remaining = 0;
    QVErrorOpt error;
  };
  // Shared by the completion callbacks of all files. With three files of which the second fails,
  // the count goes 3, 2, 1, 0 and requestFailed is called once, at zero, so Try again sends all
  // three anew.
  auto outcome = std::make_shared<Outcome>();
  // Set before the first upload starts, so an early answer cannot end the request too soon.
  outcome->remaining = request->fileArray.size();
  // From now on Cancel leaves the temporary files alone, since a destination may be reading them.
  handedOver_ = true;
  const std::weak_ptr<QVUploadTask> weak = weak_from_this();
  for (const std::string& path : request->fileArray) {
    const std::string name = QVFileUtility::lastPathComponent(path);
    progressWindowController_->setTitle(QString::fromStdString(name));
    destination_->uploadFileWithPath(
        path, name,
        [weak](uint64_t sent, uint64_t total) {
          // A total of zero would divide by zero and is skipped. The files share one bar, which
          // shows the latest report: 512 of 2048 bytes sets it to 0.25, whatever the other files
          // have reached.
          if (const auto task = weak.lock(); task && total > 0)
            task->progressWindowController_->setProgress(static_cast<double>(sent) / static_cast<double>(total));
        },
        [weak, request, outcome](const QVErrorOpt& error) {
          // Only the first error is kept for the report.
          if (error && !outcome->error) outcome->error = error;
          if (--outcome->remaining > 0) return;
          const auto task = weak.lock();
          if (!task) return;
          if (outcome->error) return task->requestFailed(request, outcome->error);
          task->requestSucceeded(request);
        });
  }
}

void QVUploadTask::runPageFile(const std::shared_ptr<QVUploadRequest>& request) {
  const std::weak_ptr<QVUploadTask> weak = weak_from_this();
  destination_->open([weak, request](const QVErrorOpt& error) {
    const auto task = weak.lock();
    // A Cancel while the destination was opening ends it here, before anything is handed over;
    // cancel() has then already removed the temporary files.
    if (!task || task->cancelled_) return;
    if (error) return task->requestFailed(request, error);
    task->handedOver_ = true;
    auto progress = [weak](float fraction) {
      if (const auto task = weak.lock()) task->progressWindowController_->setProgress(fraction);
    };
    if (const auto image = std::dynamic_pointer_cast<QVUploadImageRequest>(request)) {
      task->destination_->createImageFile(
          image->imageFilePath, image->pageName, static_cast<uint64_t>(image->imageSize.width()),
          static_cast<uint64_t>(image->imageSize.height()), image->thumbnailFilePath, progress,
          [weak, request](const QVErrorOpt& error) {
            const auto task = weak.lock();
            if (!task) return;
            if (error) return task->requestFailed(request, error);
            // Kept in a member because the comment step runs across several timer calls.
            task->commentRequest_ = request;
            task->commentStep(kImageCommentWait);
          });
      return;
    }
    const auto movie = std::static_pointer_cast<QVUploadMoviceRequest>(request);
    // Taken just before the page file is made, to measure how long that takes.
    const std::chrono::milliseconds called = task->services_.now();
    task->destination_->createVideoFile(
        movie->moviceFilePath, movie->pageName, static_cast<uint64_t>(movie->imageSize.width()),
        static_cast<uint64_t>(movie->imageSize.height()), movie->thumbnailFilePath, movie->medialength, progress,
        [weak, request, called](const QVErrorOpt& error) {
          const auto task = weak.lock();
          if (!task) return;
          if (error) return task->requestFailed(request, error);
          task->commentRequest_ = request;
          // The wait grows with the clip: a page file that took 3 seconds to make gives its
          // comment up to 60 seconds.
          task->commentStep(kClipCommentWaitFactor * (task->services_.now() - called));
        });
  });
}

void QVUploadTask::commentStep(std::chrono::milliseconds waitLimit) {
  if (cancelled_) return;
  const std::string& comment = commentOf(*commentRequest_);
  // Without a comment there is nothing to wait for. The exchange clears the member and keeps the
  // request alive for the call, which may already start the next request.
  if (comment.empty()) return requestSucceeded(std::exchange(commentRequest_, nullptr));
  commentDeadline_ = services_.now() + waitLimit;
  commentSent_ = false;
  // Polled by a timer that holds the task weakly: a task the queue drops
  // meanwhile simply stops being asked.
  const std::weak_ptr<QVUploadTask> weak = weak_from_this();
  // The timer id must be stored before the first poll below, because that poll may end the step
  // and has to be able to stop the timer.
  commentTimer_ = MainLoop::Current()->StartTimer(kCommentPoll, [weak] {
    if (const auto task = weak.lock()) task->pollComment();
  });
  // Asks once right away, so a page that is already there gets its comment without waiting for the
  // first tick.
  pollComment();
}

void QVUploadTask::pollComment() {
  // A comment sent, or a deadline passed, ends the step in success: a page
  // that came too late only loses its comment.
  if (commentSent_ || services_.now() >= commentDeadline_) {
    // Stopped before success is handled, as that may start another request whose own comment step
    // sets a new timer.
    stopCommentTimer();
    return requestSucceeded(std::exchange(commentRequest_, nullptr));
  }
  // No page yet; the next tick asks again until the deadline.
  if (!destination_->newFileHasPage()) return;
  const std::string& comment = commentOf(*commentRequest_);
  // The answer only gets logged, so a refused comment does not fail the upload. The callback
  // captures nothing and does not need the task to be alive.
  destination_->createComment(comment, [](const QVErrorOpt& error) {
    if (error) QV_LOG_WARN("the comment of an upload was refused: %lld", static_cast<long long>(error->code));
  });
  commentSent_ = true;
}

void QVUploadTask::stopCommentTimer() {
  // Zero means no timer is running, which makes repeated calls harmless.
  if (commentTimer_ == 0) return;
  // The destructor may call this when no loop is current any more; then only the id is cleared.
  if (const auto loop = MainLoop::Current()) loop->CancelTimer(commentTimer_);
  commentTimer_ = 0;
}

void QVUploadTask::requestSucceeded(const std::shared_ptr<QVUploadRequest>& request) {
  // Done even after a Cancel, so that isRunning() turns false; the delegate is told after that.
  std::erase(runningRequestArray_, request);
  if (cancelled_) return;
  if (!requestArray_.empty()) return startHeadRequest();
  if (delegate_) delegate_->uploadTaskSuccess(*this);
}

// Stops the sequence instead of going on to the next binder. With binders A, B and C where B
// fails, C stays in requestArray_ and B moves to failedRequestArray_ until the user tries again.
void QVUploadTask::requestFailed(const std::shared_ptr<QVUploadRequest>& request, const QVErrorOpt& error) {
  QV_LOG_ERROR("an upload failed: %lld", static_cast<long long>(error ? error->code : 0));
  std::erase(runningRequestArray_, request);
  failedRequestArray_.push_back(request);
  if (cancelled_) return;
  showFailure(true);
  if (delegate_) delegate_->uploadTaskFialed(*this, std::string());
}

void QVUploadTask::preparationFailed(const QString& why) {
  QV_LOG_ERROR("an upload could not be prepared: %s", why.toUtf8().constData());
  // No retry is offered, since no request exists that could be sent again.
  showFailure(false);
  // Must follow showFailure, which sets the general "Upload failed" title that the reason
  // replaces.
  progressWindowController_->setTitle(why);
  if (delegate_) delegate_->uploadTaskFialed(*this, std::string());
}

void QVUploadTask::showFailure(bool offerRetry) {
  QVUploadProgressWindowController& window = *progressWindowController_;
  window.setTitle(QObject::tr("Upload failed"));
  window.progressBar()->hide();
  window.tryAgainButton()->setVisible(offerRetry);
  // A files task gets no save button: saveCopyTo only knows the file of a screenshot or clip.
  window.saveLocolButton()->setVisible(offerRetry && taskType_ != kFiles);
}

// Settled the moment Cancel is pressed, whatever the window's and the
// queue's animations still hold the task for: nothing further starts or is
// reported (a transfer already handed to a binder goes on), and the files
// written for a transfer that never started are removed.
void QVUploadTask::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  stopCommentTimer();
  // Tells waiting pool items to skip archiving. Archives already made are removed by
  // filesPrepared, or by the posted call itself when the task is gone.
  if (preparation_) preparation_->cancelled = true;
  // The exchange empties the list, so the destructor does not go through the same paths again.
  if (!handedOver_) removeFiles(std::exchange(temporaryFiles_, {}));
}

// Settles the task without telling the delegate; the report comes from uploadProgressWindowCancle.
// Both may arrive for one Cancel, as cancel() does nothing the second time.
void QVUploadTask::uploadProgressWindowCancelPressed(QVUploadProgressWindowController&) { cancel(); }

void QVUploadTask::uploadProgressWindowCancle(QVUploadProgressWindowController&) {
  cancel();
  if (delegate_) delegate_->uploadTaskCancle(*this);
}

void QVUploadTask::uploadProgressWindowTryAgain(QVUploadProgressWindowController&) {
  if (isRunning() || failedRequestArray_.empty()) return;
  QVUploadProgressWindowController& window = *progressWindowController_;
  window.progressBar()->show();
  window.tryAgainButton()->hide();
  window.saveLocolButton()->hide();
  window.setProgress(0);
  window.setTitle(runningTitle());
  // Failed requests go behind those still waiting: with C waiting and B failed, the order becomes
  // C, then B. The files are not prepared again, so the temporary ones must still exist.
  requestArray_.insert(requestArray_.end(), failedRequestArray_.begin(), failedRequestArray_.end());
  failedRequestArray_.clear();
  startHeadRequest();
}

void QVUploadTask::uploadProgressWindowSaveLocol(QVUploadProgressWindowController& controller) {
  if (isRunning() || taskType_ == kFiles || failedRequestArray_.empty()) return;
  // The dialog can stay open longer than the task lives, so its answer holds the task weakly.
  const std::weak_ptr<QVUploadTask> weak = weak_from_this();
  services_.chooseSavePlace(&controller, taskType_ == kScreenShot ? "untitle.png" : "untitle.mov",
                            [weak](const QString& path) {
                              if (const auto task = weak.lock()) task->saveCopyTo(path);
                            });
}

void QVUploadTask::saveCopyTo(const QString& path) {
  const std::string target = path.toStdString();
  // All requests of a task are copies of one prototype and name the same file, so writing to the
  // same target more than once leaves the same content.
  for (const auto& request : failedRequestArray_) {
    const auto image = std::dynamic_pointer_cast<QVUploadImageRequest>(request);
    const auto movie = std::dynamic_pointer_cast<QVUploadMoviceRequest>(request);
    // A request of neither kind yields an empty source, which saveCopy refuses.
    if (!QVUploadSendSteps::saveCopy(image ? image->imageFilePath : movie ? movie->moviceFilePath : std::string(),
                                     target)) {
      // Nothing is reported to the delegate here; the failed request stays, and the user can
      // choose another place or try again.
      progressWindowController_->setTitle(QObject::tr("The file could not be saved."));
      return;
    }
  }
  if (services_.reveal) services_.reveal(target);
  // Reported only now, after the copy: the task lives on until the file is
  // in place.
  if (delegate_) delegate_->uploadTaskSuccess(*this);
}
