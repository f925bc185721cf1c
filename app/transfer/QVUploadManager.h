// The process-wide queue of uploads to binders: one task at a time, in the
// order queued. Each task's progress window stands in a column below the top
// right corner of the primary screen; a finished or cancelled task's window
// fades out, the windows after it move up one slot, a finished one sounds,
// and the next task starts. A failed head stays until the user cancels it or
// it succeeds on Try again. Main thread.
#pragma once

#include <QObject>
#include <QRect>
#include <QSoundEffect>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/transfer/QVUploadTask.h"

class QVUploadManager final : public QObject, public QVUploadTaskDelegate {
 public:
  struct Services {
    QVUploadTask::Services task;
    // The completion sound; by default "upload".
    std::function<void()> playSound;
    // The primary screen's geometry, whose column holds the windows.
    std::function<QRect()> primaryScreen;
    // The title bars of the other windows shown, on the screen: a progress
    // window keeps clear of them where the screen allows.
    std::function<std::vector<QRect>()> titleBars;
    static Services standard();
  };

  // The space above a window's top in its slot, and between two slots.
  static constexpr int kColumnTop = 150;
  static constexpr int kSlotGap = 10;
  static constexpr int kColumnRight = 15;

  explicit QVUploadManager(Services services);
  ~QVUploadManager() override;

  // Made on first use with the standard services.
  static QVUploadManager& sharedInstance();

  using Binders = QVUploadTask::Binders;
  // Nothing is queued when either list is empty.
  void uploadFiles(const std::vector<std::string>& files, const Binders& binders);
  void uploadImage(const QImage& image, const std::string& comment, const Binders& binders);
  void uploadMedia(const std::string& mediaFile, QVUploadTask::MediaHold hold, const std::string& comment,
                   uint64_t duration, const Binders& binders);
  // Drops every task; their windows are closed where they stand.
  void cancelAllTask();
  bool isRunning() const { return isRunning_; }
  std::shared_ptr<QVUploadTask> nextUploadTask() const;
  bool isFirstUploadTask() const { return taskArray_.empty(); }
  const std::vector<std::shared_ptr<QVUploadTask>>& taskArray() const { return taskArray_; }

  // The frame, Qt's way (from the top), of slot n for a window of that size.
  static QRect slotFrame(const QRect& screen, const QSize& window, size_t n);
  // Where the window of slot n stands: its slot, but at least a gap below the
  // window above it (none: a null rectangle), and moved down below each title
  // bar it would cover, unless that would take it past the screen's bottom.
  static QRect placedFrame(const QRect& screen, const QSize& window, size_t n, const QRect& above,
                           const std::vector<QRect>& titleBars);
  void showProgressWinodwForTask(QVUploadTask& task);

  // The length of one animation step, by default kAnimationMilliseconds;
  // tests shorten it.
  static constexpr int kAnimationMilliseconds = 250;
  void setAnimationMilliseconds(int milliseconds) { animationMilliseconds_ = milliseconds; }

  // QVUploadTaskDelegate
  void uploadTaskSuccess(QVUploadTask& task) override;
  void uploadTaskFialed(QVUploadTask& task, const std::string& message) override;
  void uploadTaskCancle(QVUploadTask& task) override;

 private:
  void enqueue(const std::shared_ptr<QVUploadTask>& task);
  // Fades the task's window out, moves the windows after it up one slot,
  // then removes it and runs the next task (sounding when finished).
  void leave(QVUploadTask& task, bool finished);
  void moveUpWindowsAfter(const std::shared_ptr<QVUploadTask>& task, std::function<void()> then);
  void removeTask(const std::shared_ptr<QVUploadTask>& task, bool finished);
  std::vector<QRect> titleBars() const;
  // Runs the first task that is neither leaving nor cancelled, unless it has
  // run already.
  void runHead();

  Services services_;
  std::vector<std::shared_ptr<QVUploadTask>> taskArray_;
  bool isRunning_ = false;
  int animationMilliseconds_ = kAnimationMilliseconds;
  // Tasks that finished or were cancelled and wait for their animations to
  // end: none of them is the head any more.
  std::set<const QVUploadTask*> leaving_;
  // Where each task's window stands, or is on its way to.
  std::map<const QVUploadTask*, QRect> placed_;
};
