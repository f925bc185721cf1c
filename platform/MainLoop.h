// The application's main loop as the core sees it: work posted from any thread
// runs one item at a time on the thread that runs the loop (the main thread).
// The application installs its loop at start-up; tools and tests install a
// PlainMainLoop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class MainLoop {
 public:
  using Task = std::function<void()>;
  using TimerId = uint64_t;  // never 0

  virtual ~MainLoop() = default;

  // All of these may be called from any thread. A task that never runs (the
  // loop ends first) is destroyed unrun, so whatever it holds is freed.

  // Tasks posted by one thread run in the order they were posted.
  virtual void Post(Task task) = 0;
  // Runs the task once "delay" has passed, after the tasks already due.
  virtual void PostDelayed(std::chrono::milliseconds delay, Task task) = 0;
  // Runs "tick" every "interval", the first time one interval from now, until
  // the timer is cancelled.
  virtual TimerId StartTimer(std::chrono::milliseconds interval, Task tick) = 0;
  // No tick of the timer starts after this returns, except one already taken
  // off the loop when it was called; that one still runs before any task posted
  // after this call. May be called from inside the tick itself.
  virtual void CancelTimer(TimerId id) = 0;

  // The loop that work for the main thread is posted to; null when none is
  // installed. The returned reference keeps the loop alive while it is used.
  static std::shared_ptr<MainLoop> Current();
  // Installs "loop" (null to remove it) for every later Current().
  static void Install(std::shared_ptr<MainLoop> loop);
};
