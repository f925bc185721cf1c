// A main loop without a toolkit, for tools and tests: the thread that calls
// Run() becomes the loop's thread until Quit().
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/MainLoop.h"

class PlainMainLoop final : public MainLoop {
 public:
  PlainMainLoop() = default;
  // Destroys the tasks that never ran. No thread may be in Run().
  ~PlainMainLoop() override = default;
  PlainMainLoop(const PlainMainLoop&) = delete;
  PlainMainLoop& operator=(const PlainMainLoop&) = delete;

  void Post(Task task) override;
  void PostDelayed(std::chrono::milliseconds delay, Task task) override;
  TimerId StartTimer(std::chrono::milliseconds interval, Task tick) override;
  void CancelTimer(TimerId id) override;

  // Runs tasks, delayed tasks and timers as they fall due until Quit() is
  // called; one thread at a time.
  void Run();
  // Any thread: Run() returns once the work it is running ends (the next Run()
  // at once when none is running). Work not yet run stays queued for the next Run().
  void Quit();

 private:
  using Clock = std::chrono::steady_clock;
  struct Timer {
    std::chrono::milliseconds interval;
    Clock::time_point due;
    std::shared_ptr<Task> tick;  // shared so that cancelling inside the tick keeps it alive
  };

  // Moves delayed tasks that are due to the back of the ready queue.
  void MoveDueTasks(Clock::time_point now);
  // The timer due longest ago, or null.
  Timer* DueTimer(Clock::time_point now);
  // When the next delayed task or timer falls due; false when none waits.
  bool NextDue(Clock::time_point* when) const;

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Task> ready_;
  std::multimap<Clock::time_point, Task> delayed_;  // equal times keep their posting order
  std::map<TimerId, Timer> timers_;
  TimerId lastTimerId_ = 0;
  bool quit_ = false;
};
