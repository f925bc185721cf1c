/*
 * Runs one worker loop that waits on a condition variable for two flags guarded by a mutex. Arm
 * and the destructor just raise a flag and wake the loop, which does the waiting, ticking and
 * re-arming itself.
 */
#include "core/resource/TimerAsync.h"

namespace quorvel {

TimerAsync::TimerAsync(std::chrono::milliseconds interval, std::function<bool()> tick)
    : m_interval(interval), m_tick(std::move(tick)), m_thread([this] { Loop(); }) {}

TimerAsync::~TimerAsync() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void TimerAsync::Arm() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (m_bArmed) return;
    m_bArmed = true;
  }
  m_wake.notify_all();
}

void TimerAsync::Loop() {
  std::unique_lock<std::mutex> hold(m_mutex);
  for (;;) {
    m_wake.wait(hold, [this] { return m_bStop || m_bArmed; });
    const auto due = std::chrono::steady_clock::now() + m_interval;
    if (m_wake.wait_until(hold, due, [this] { return m_bStop; })) return;
    // An Arm during the tick stands for a change the tick may not have seen.
    m_bArmed = false;
    // Unlocked during the call, so the tick may call Arm without a deadlock.
    hold.unlock();
    const bool more = m_tick();
    hold.lock();
    if (more) m_bArmed = true;
  }
}

}  // namespace quorvel
