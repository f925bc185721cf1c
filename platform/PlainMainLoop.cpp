/*
 * Runs posted tasks, delayed tasks and repeating timers on the thread inside Run(). Callers change
 * the queues under one lock; Run() picks work under that lock and executes it with the lock
 * released. Delayed tasks join the ready queue once due, while timers stay in their own map and
 * are rescheduled before each tick.
 */
#include "platform/PlainMainLoop.h"

void PlainMainLoop::Post(Task task) {
  std::lock_guard hold(lock_);
  ready_.push_back(std::move(task));
  wake_.notify_one();
}

void PlainMainLoop::PostDelayed(std::chrono::milliseconds delay, Task task) {
  std::lock_guard hold(lock_);
  delayed_.emplace(Clock::now() + delay, std::move(task));
  wake_.notify_one();
}

MainLoop::TimerId PlainMainLoop::StartTimer(std::chrono::milliseconds interval, Task tick) {
  std::lock_guard hold(lock_);
  const TimerId id = ++lastTimerId_;
  timers_.emplace(id, Timer{interval, Clock::now() + interval, std::make_shared<Task>(std::move(tick))});
  wake_.notify_one();
  return id;
}

void PlainMainLoop::CancelTimer(TimerId id) {
  std::shared_ptr<Task> tick;  // destroyed outside the lock
  std::lock_guard hold(lock_);
  if (auto it = timers_.find(id); it != timers_.end()) {
    tick = std::move(it->second.tick);
    timers_.erase(it);
  }
}

void PlainMainLoop::Quit() {
  std::lock_guard hold(lock_);
  quit_ = true;
  wake_.notify_one();
}

void PlainMainLoop::MoveDueTasks(Clock::time_point now) {
  while (!delayed_.empty() && delayed_.begin()->first <= now) {
    ready_.push_back(std::move(delayed_.begin()->second));
    delayed_.erase(delayed_.begin());
  }
}

PlainMainLoop::Timer* PlainMainLoop::DueTimer(Clock::time_point now) {
  Timer* due = nullptr;
  for (auto& [id, timer] : timers_) {
    // The strict comparison lets the lower id win when two timers are due at the same time.
    if (timer.due <= now && (!due || timer.due < due->due)) due = &timer;
  }
  return due;
}

bool PlainMainLoop::NextDue(Clock::time_point* when) const {
  bool any = !delayed_.empty();
  if (any) *when = delayed_.begin()->first;
  for (const auto& [id, timer] : timers_) {
    if (!any || timer.due < *when) *when = timer.due;
    any = true;
  }
  return any;
}

void PlainMainLoop::Run() {
  std::unique_lock hold(lock_);
  while (!quit_) {
    const Clock::time_point now = Clock::now();
    MoveDueTasks(now);
    // One due tick and one ready task per pass, so that neither can starve the other.
    std::shared_ptr<Task> tick;
    if (Timer* timer = DueTimer(now)) {
      tick = timer->tick;
      timer->due += timer->interval;
      // With a 30 ms interval, a tick due at 30 but taken at 100 moves to 60, still past, so the
      // next is due at 130.
      if (timer->due <= now) timer->due = now + timer->interval;  // skip ticks missed while busy
    }
    Task task;
    if (!ready_.empty()) {
      task = std::move(ready_.front());
      ready_.pop_front();
    }
    if (!tick && !task) {
      Clock::time_point when;
      if (NextDue(&when)) {
        wake_.wait_until(hold, when);
      } else {
        wake_.wait(hold);
      }
      continue;
    }
    // The lock is not recursive, and the work may itself post, cancel or quit.
    hold.unlock();
    // The tick goes first: a task posted after a cancel must not overtake a tick already taken.
    if (tick) (*tick)();
    if (task) task();
    // Released before relocking, since destroying captured objects may call back into the loop.
    tick.reset();
    task = nullptr;
    hold.lock();
  }
  quit_ = false;
}
