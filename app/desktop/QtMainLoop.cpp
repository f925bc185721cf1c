#include "app/desktop/QtMainLoop.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

QtMainLoop::QtMainLoop() : context_(std::make_unique<QObject>()) {
  context_->moveToThread(QCoreApplication::instance()->thread());
}

QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::Post(Task task) {
  // Queued calls from one thread to one object keep their order.
  QMetaObject::invokeMethod(
      context_.get(), [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void QtMainLoop::PostDelayed(std::chrono::milliseconds delay, Task task) {
  // The timer is made on the main thread, whatever thread asks.
  Post([this, delay, task = std::move(task)]() mutable {
    QTimer::singleShot(delay, context_.get(), std::move(task));
  });
}

MainLoop::TimerId QtMainLoop::StartTimer(std::chrono::milliseconds interval, Task tick) {
  auto live = std::make_shared<std::atomic<bool>>(true);
  TimerId id;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    id = nextTimer_++;
    timers_[id] = live;
  }
  Post([this, id, interval, live, tick = std::move(tick)] {
    if (!*live) return;
    auto* timer = new QTimer(context_.get());
    timer->setInterval(interval);
    QObject::connect(timer, &QTimer::timeout, context_.get(), [live, tick] {
      if (*live) tick();
    });
    qtTimers_[id] = timer;
    timer->start();
  });
  return id;
}

void QtMainLoop::CancelTimer(TimerId id) {
  std::shared_ptr<std::atomic<bool>> live;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    live = found->second;
    timers_.erase(found);
  }
  *live = false;
  // The Qt timer goes on the main thread, after any start still queued.
  Post([this, id] {
    auto found = qtTimers_.find(id);
    if (found == qtTimers_.end()) return;
    found->second->deleteLater();
    qtTimers_.erase(found);
  });
}
