// Lets a log line through at most once per period, for all threads that share
// the throttle (the QoS engine's process-wide quality lines).
//
// Threading: Allow may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>

class QvLogThrottle {
 public:
  explicit QvLogThrottle(uint32_t period_ms) : m_nPeriod(period_ms) {}
  // True for the first call of each period, "now" in milliseconds.
  bool Allow(uint32_t now);

 private:
  const uint32_t m_nPeriod;
  std::atomic<int64_t> m_nLast{-1};  // -1: nothing let through yet
};
