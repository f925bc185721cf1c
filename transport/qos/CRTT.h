// The round-trip time of one media path as the network monitor sees it: the
// current sample, a smoothed value held between the window minimum and the
// minimum + 100 ms, the minimum over a window of up to five minutes, fast and
// slow deviations, and a state from them (0 steady, 1 growing, 2 settled).
// Times are milliseconds on the monitor's 32-bit tick clock.
//
// Not thread-safe: the monitor calls it under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

class CRTT {
 public:
  // Weights of the newest sample in the fast and the slow deviation.
  struct Factors {
    float fast;
    float slow;
  };

  // Takes a measurement: "echo" is the tick the far end echoed, "now" the
  // tick it arrived at.
  void Update(uint32_t echo, uint32_t now, Factors factors);

  uint32_t GetSmoothed() const { return m_nSmoothed; }
  uint32_t GetMin() const { return m_nMin; }
  uint32_t GetMax() const { return m_nMax; }
  uint32_t GetCurrent() const { return m_nCurrent; }
  uint32_t GetRaw() const { return m_nRaw; }
  uint32_t GetFastDeviation() const { return m_nFastDeviation; }
  uint32_t GetSlowDeviation() const { return m_nSlowDeviation; }
  int GetState() const { return m_nState; }

 private:
  static constexpr uint32_t kFloor = 50;            // samples below count as this
  static constexpr uint32_t kWindowSlot = 59000;    // one entry of the minimum list
  static constexpr size_t kWindowEntries = 5;

  static uint32_t Deviation(uint32_t smoothed, uint32_t deviation, uint32_t sample, float weight, uint32_t least);

  uint32_t m_nWindowStart = 0;
  std::deque<uint32_t> m_minima;  // oldest first
  uint32_t m_nMax = kFloor;
  uint32_t m_nMin = kFloor;
  uint32_t m_nSmoothed = kFloor;
  uint32_t m_nCurrent = kFloor;
  uint32_t m_nFastDeviation = kFloor / 2;
  uint32_t m_nSlowDeviation = kFloor / 4;
  uint32_t m_nRaw = 0;
  int m_nState = 0;
  bool m_bInitialised = false;
};
