/*
 * Runs the tick on one thread that sleeps on a condition variable, so the destructor can cut the
 * wait short.
 */
#include "net/TimerAsync.h"

namespace quorvel {

TimerAsync::TimerAsync(std::chrono::milliseconds interval, std::function<void()> tick)
    : m_interval(interval), m_tick(std::move(tick)), m_thread([this] { Loop(); }) {}

TimerAsync::~TimerAsync() {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

void TimerAsync::Loop() {
  std::unique_lock<std::mutex> hold(m_mutex);
  auto due = std::chrono::steady_clock::now() + m_interval;
  while (!m_wake.wait_until(hold, due, [this] { return m_bStop; })) {
    // Released during the tick, so the destructor can set the stop flag meanwhile.
    hold.unlock();
    m_tick();
    hold.lock();
    due = std::chrono::steady_clock::now() + m_interval;
  }
}

}  // namespace quorvel
