// The main loop on Qt's event loop: tasks and timers run on the thread of the
// application object. Made after the QApplication and dropped before it.
#pragma once

#include <QObject>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/MainLoop.h"

class QTimer;

class QtMainLoop final : public MainLoop {
 public:
  QtMainLoop();
  ~QtMainLoop() override;

  void Post(Task task) override;
  void PostDelayed(std::chrono::milliseconds delay, Task task) override;
  TimerId StartTimer(std::chrono::milliseconds interval, Task tick) override;
  void CancelTimer(TimerId id) override;

 private:
  // Lives on the main thread; posted tasks are queued calls on it.
  std::unique_ptr<QObject> context_;
  std::mutex mutex_;
  TimerId nextTimer_ = 1;
  // Cleared when cancelled: a tick already queued sees it and does not run.
  std::map<TimerId, std::shared_ptr<std::atomic<bool>>> timers_;
  std::map<TimerId, QTimer*> qtTimers_;  // main thread only
};
