// A throughput meter: bytes counted over windows of a second, the rate of the
// last full window in bytes per second, optionally smoothed with the one
// before. Ticks are milliseconds.
//
// Not thread-safe: its owner's lock covers it.
#pragma once

#include <cstdint>

class CThruputStat {
 public:
  // Counts "bytes" at "tick"; true when a window ended and GetRate() is new.
  // With "smooth", a new rate keeps "weight" of the previous one.
  bool OnTraffIn(uint32_t bytes, uint32_t tick, bool smooth, float weight);
  uint32_t GetRate() const { return m_dwRate; }

 private:
  static constexpr uint32_t kWindow = 1000;

  uint64_t m_nBytes = 0;
  uint32_t m_dwStart = 0;
  uint32_t m_dwRate = 0;
  bool m_bStarted = false;
};
