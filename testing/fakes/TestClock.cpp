/*
 * Keeps delayed tasks and timer ticks in one map ordered by due time, then by a running number
 * that keeps equal times apart. A tick's entry holds just the timer's id, looked up in a second
 * table when due. Posted tasks wait in a separate queue, the one part under a lock.
 */
#include "testing/fakes/TestClock.h"

#include <utility>

namespace qvtest {

void TestClock::Post(Task task) {
  if (inner_) return inner_->Post(std::move(task));
  const std::lock_guard<std::mutex> hold(postedLock_);
  posted_.push_back(std::move(task));
}

void TestClock::RunPosted() {
  for (;;) {
    Task task;
    {
      const std::lock_guard<std::mutex> hold(postedLock_);
      if (posted_.empty()) return;
      task = std::move(posted_.front());
      posted_.pop_front();
    }
    // Runs with the lock released, so a task may post another, which this same loop then picks up.
    task();
  }
}

void TestClock::PostDelayed(std::chrono::milliseconds delay, Task task) {
  due_.emplace(Key{now_ + delay, ++made_}, Due{std::move(task), 0});
}

MainLoop::TimerId TestClock::StartTimer(std::chrono::milliseconds interval, Task tick) {
  const TimerId id = ++lastTimerId_;
  timers_[id] = Timer{interval, std::make_shared<Task>(std::move(tick))};
  due_.emplace(Key{now_ + interval, ++made_}, Due{nullptr, id});
  return id;
}

// The queued tick stays in due_; Waiting leaves it out and Advance drops it.
void TestClock::CancelTimer(TimerId id) { timers_.erase(id); }

size_t TestClock::Waiting() const {
  size_t waiting = 0;
  for (const auto& [key, due] : due_) {
    if (!due.timer || timers_.count(due.timer)) ++waiting;
  }
  return waiting;
}

void TestClock::Advance(std::chrono::milliseconds step) {
  const std::chrono::milliseconds until = now_ + step;
  RunPosted();
  while (!due_.empty() && due_.begin()->first.first <= until) {
    auto first = due_.begin();
    // Set before the work runs, so delays it asks for count from its own due time.
    now_ = first->first.first;
    Due due = std::move(first->second);
    due_.erase(first);
    if (due.timer) {
      const auto timer = timers_.find(due.timer);
      if (timer == timers_.end()) continue;  // cancelled
      // This copy keeps the callback alive if the tick cancels its own timer.
      const std::shared_ptr<Task> tick = timer->second.tick;
      // Queued before the tick runs: a 100 ms timer advanced by 250 from 0 ticks at 100 and 200,
      // leaving 300 queued.
      due_.emplace(Key{now_ + timer->second.interval, ++made_}, Due{nullptr, due.timer});
      (*tick)();
    } else {
      due.task();
    }
    RunPosted();
  }
  now_ = until;
}

}  // namespace qvtest
