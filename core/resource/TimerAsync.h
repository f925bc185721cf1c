// Calls a function on a thread of its own one interval after it is armed, and
// again every interval while the function says it has more to do. Unarmed, the
// thread sleeps without waking. Destroying the timer wakes the thread at once;
// a call in progress finishes first.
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
  // tick runs on the timer's thread and returns true while work remains, which
  // arms the timer again for one more interval.
  TimerAsync(std::chrono::milliseconds interval, std::function<bool()> tick);
  // Stops the thread and waits for it.
  ~TimerAsync();
  TimerAsync(const TimerAsync&) = delete;
  TimerAsync& operator=(const TimerAsync&) = delete;

  // Any thread. An unarmed timer ticks one interval from now; an armed one
  // keeps the time it is already due.
  void Arm();

 private:
  void Loop();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_bStop = false;   // guarded by m_mutex
  bool m_bArmed = false;  // guarded by m_mutex
  const std::chrono::milliseconds m_interval;
  const std::function<bool()> m_tick;
  std::thread m_thread;  // last: starts once the rest is ready
};

}  // namespace quorvel
