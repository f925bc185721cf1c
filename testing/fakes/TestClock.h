// A main loop whose time a test moves on: delayed tasks and timers wait until
// Advance has moved the clock past them, however long that takes in real time.
// Posted tasks run on the inner loop when one is given (so that the core's
// answers still arrive while a test waits there), else when the test calls
// RunPosted or Advance.
//
// Installed as the main loop (Install), it also holds the core's own delayed
// work: install it for the stretch of a test that moves time, and put the
// inner loop back after (Uninstall). Main thread only, but for Post.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/MainLoop.h"

namespace qvtest {

class TestClock final : public MainLoop, public std::enable_shared_from_this<TestClock> {
 public:
  // inner may be null.
  explicit TestClock(std::shared_ptr<MainLoop> inner = nullptr) : inner_(std::move(inner)) {}
  // Destroys what never ran.
  ~TestClock() override = default;
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  // Installs this clock as the main loop; Uninstall puts the inner one back.
  void Install() { MainLoop::Install(shared_from_this()); }
  void Uninstall() { MainLoop::Install(inner_); }

  // The time moved on so far.
  std::chrono::milliseconds Now() const { return now_; }
  // Moves the clock on by step: each delayed task and timer tick that falls
  // due runs in time order (equal times in the order they were made), the
  // posted tasks without an inner loop before and after each.
  void Advance(std::chrono::milliseconds step);
  // Runs the posted tasks (only without an inner loop).
  void RunPosted();
  // Delayed tasks and timers waiting.
  size_t Waiting() const;

  // ---- MainLoop ----
  void Post(Task task) override;
  void PostDelayed(std::chrono::milliseconds delay, Task task) override;
  TimerId StartTimer(std::chrono::milliseconds interval, Task tick) override;
  void CancelTimer(TimerId id) override;

 private:
  struct Timer {
    std::chrono::milliseconds interval;
    std::shared_ptr<Task> tick;
  };
  // A delayed task, or the next tick of a timer (timer != 0).
  struct Due {
    Task task;
    TimerId timer = 0;
  };
  using Key = std::pair<std::chrono::milliseconds, uint64_t>;  // when, then the order of making

  std::shared_ptr<MainLoop> inner_;
  std::chrono::milliseconds now_{0};
  uint64_t made_ = 0;
  std::map<Key, Due> due_;
  std::map<TimerId, Timer> timers_;
  TimerId lastTimerId_ = 0;
  std::mutex postedLock_;
  std::deque<Task> posted_;
};

}  // namespace qvtest
