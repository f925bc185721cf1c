// Events a runtime thread reports, queued for a test's thread to take in
// order. Next waits for an event under the tree's deadline (times
// QV_TEST_TIME_FACTOR); NextWithin is the stated short wait before a check
// that nothing happens, which stays as it is: stretched, it would reach the
// next timer of the code under test and see what that timer rightly does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "testing/TestTime.h"

namespace qvtest {

template <typename Event>
class QvEventQueue {
 public:
  using Clock = std::chrono::steady_clock;

  void Push(Event event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.emplace_back(std::move(event), Clock::now());
    cv_.notify_all();
  }

  // The next event, or Event{} when none came before the deadline.
  Event Next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) { return Take(Scaled(timeout)); }
  // The next event that comes within window (not scaled), or Event{}.
  Event NextWithin(std::chrono::milliseconds window) { return Take(window); }
  // When the event Next or NextWithin last gave was pushed: the reporting
  // thread's time, free of the test thread's delay in waking up.
  Clock::time_point Arrived() const { return arrived_; }

 private:
  Event Take(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, wait, [this] { return !events_.empty(); })) return {};
    Event event = std::move(events_.front().first);
    arrived_ = events_.front().second;
    events_.pop_front();
    return event;
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<Event, Clock::time_point>> events_;
  Clock::time_point arrived_;
};

}  // namespace qvtest
