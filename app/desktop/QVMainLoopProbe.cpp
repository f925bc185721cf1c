/*
 * Measures how long the main thread is held up, with an event filter on the application and the
 * dispatcher's signal that it is about to block. The filter opens a task at its first event and
 * times events back to back; aboutToBlock() closes the task, tells the sink if it was long, and
 * resets the state for the next one. A repeating timer measures its own lateness alongside, and
 * stops after a quiet spell.
 */
#include "app/desktop/QVMainLoopProbe.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QInputEvent>
#include <QTimer>
#include <QWidget>

#include <time.h>

#include <cstdint>

#include "base/QvTracerClient.h"

namespace {

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The X server stamps input in milliseconds of its monotonic clock, 32 bits
// wide; a server on this machine shares the clock.
double MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// A delay beyond this is a stamp of another clock, not a delay.
constexpr double kLongestDelayMs = 60000;

}  // namespace

QVMainLoopProbe::QVMainLoopProbe(Sink sink, QObject* parent)
    : QObject(parent), sink_(std::move(sink)), timer_(new QTimer(this)) {
  // Empty functions are filled in here, so the calls further down need no check.
  if (!sink_.task) {
    sink_.task = [](const Task& task) {
      QV_LOG_INFO("main loop task %.1f ms (thread cpu %.1f ms), longest event %.1f ms: %s", task.wall.count(),
                  task.cpu.count(), task.longestWall.count(), task.longest.c_str());
    };
  }
  if (!sink_.late) sink_.late = [](Duration late) { QV_LOG_INFO("main loop timer late %.1f ms", late.count()); };
  if (!sink_.input) {
    sink_.input = [](const char* kind, Duration delay) {
      QV_LOG_INFO("main loop %s delay %.1f ms", kind, delay.count());
    };
  }
  if (!sink_.stopped) sink_.stopped = [] { QV_LOG_INFO("main loop timer stopped"); };
  clock_.start();
  sinceReported_.start();
  cpuAtBlock_ = ThreadCpuMs();
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(kTick);
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
  lastTick_ = clock_.nsecsElapsed() / 1000;
  timer_->start();
  // Direct, because a queued call would run only after the wait and count it as part of the task.
  connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
          [this] { aboutToBlock(); }, Qt::DirectConnection);
  QCoreApplication::instance()->installEventFilter(this);
}

QVMainLoopProbe::~QVMainLoopProbe() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool QVMainLoopProbe::eventFilter(QObject* watched, QEvent* event) {
  const qint64 now = clock_.nsecsElapsed() / 1000;
  if (taskStart_ < 0) taskStart_ = now;
  // An event ends where the next one begins, so a nested event cuts short the one around it.
  closeEvent(now);
  eventStart_ = now;
  receiver_ = watched->metaObject()->className();
  const QWidget* window = watched->isWidgetType() ? static_cast<QWidget*>(watched)->window() : nullptr;
  window_ = window && window != watched ? window->metaObject()->className() : nullptr;
  type_ = event->type();
  const bool key = type_ == QEvent::KeyPress;
  if ((key || type_ == QEvent::MouseButtonPress) && event->spontaneous()) {
    const uint64_t stamp = static_cast<QInputEvent*>(event)->timestamp();
    // A press passes the filter at each receiver it is offered to.
    const uint64_t press = stamp * 2 + (key ? 1 : 0);
    if (press != lastPress_) {
      lastPress_ = press;
      // Cutting the difference to 32 bits undoes the stamp's wrap: at clock 4294967400 a stamp of
      // 4 gives 100 ms. A stamp 1 ms ahead of the clock gives 4294967295, which the limit below
      // drops.
      const double delay =
          static_cast<double>(static_cast<uint32_t>(static_cast<uint64_t>(MonotonicMs()) - stamp));
      if (delay < kLongestDelayMs) sink_.input(key ? "key" : "button", Duration(delay));
    }
  }
  return false;
}

void QVMainLoopProbe::closeEvent(qint64 now) {
  if (eventStart_ < 0) return;
  if (now - eventStart_ > longestWall_) {
    longestWall_ = now - eventStart_;
    longestReceiver_ = receiver_;
    longestWindow_ = window_;
    longestType_ = type_;
  }
  eventStart_ = -1;
}

void QVMainLoopProbe::aboutToBlock() {
  const qint64 now = clock_.nsecsElapsed() / 1000;
  const double cpu = ThreadCpuMs();
  closeEvent(now);
  Task task;
  // CPU time counts from the previous block but wall time only from the first event, so either can
  // be the larger and both are compared with kReported.
  task.cpu = Duration(cpu - cpuAtBlock_);
  // Work that no event of Qt's carried (a source of the loop's own) has no
  // start: its CPU time is its length.
  task.wall = taskStart_ < 0 ? task.cpu : Duration(static_cast<double>(now - taskStart_) / 1e3);
  if (task.wall >= kReported || task.cpu >= kReported) {
    task.longestWall = Duration(static_cast<double>(longestWall_) / 1e3);
    task.longest = longestReceiver_ ? std::string(longestReceiver_) + " event " + std::to_string(longestType_)
                                    : std::string("no event");
    if (longestReceiver_ && longestWindow_) task.longest += std::string(" in ") + longestWindow_;
    sink_.task(task);
    sinceReported_.start();
    if (!timer_->isActive()) {
      // Without this, the time the timer stood still would be told as lateness at its first tick.
      lastTick_ = now;
      timer_->start();
    }
  }
  cpuAtBlock_ = cpu;
  taskStart_ = -1;
  longestWall_ = 0;
  // The longest window and type may stay stale: they are read only when a receiver is set, and
  // closeEvent() sets them together.
  longestReceiver_ = nullptr;
}

void QVMainLoopProbe::tick() {
  const qint64 now = clock_.nsecsElapsed() / 1000;
  // A tick 25 ms after the last one is 15 ms late.
  const Duration late(static_cast<double>(now - lastTick_) / 1e3 - static_cast<double>(kTick.count()));
  if (late >= kReported) sink_.late(late);
  lastTick_ = now;
  if (sinceReported_.hasExpired(std::chrono::milliseconds(kQuiet).count())) {
    timer_->stop();
    sink_.stopped();
  }
}
