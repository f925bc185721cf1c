// Calls a function every interval on a thread of its own, until destroyed.
// Destroying the timer wakes the thread at once; a call in progress finishes
// first.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvel {

class TimerAsync {
 public:
  // tick runs on the timer's thread, the first time one interval from now.
  TimerAsync(std::chrono::milliseconds interval, std::function<void()> tick);
  // Stops the thread and waits for it.
  ~TimerAsync();
  TimerAsync(const TimerAsync&) = delete;
  TimerAsync& operator=(const TimerAsync&) = delete;

 private:
  void Loop();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_bStop = false;  // guarded by m_mutex
  const std::chrono::milliseconds m_interval;
  const std::function<void()> m_tick;
  std::thread m_thread;  // last: starts once the rest is ready
};

}  // namespace quorvel
