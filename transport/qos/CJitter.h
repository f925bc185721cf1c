// The jitter of a received media stream: how much later than their send ticks
// the packets arrive, against a base pair of ticks that moves to the calmest
// moment of the last half minute. Ticks are milliseconds; the receive tick is
// also the time of the measurement.
//
// Not thread-safe: the monitor calls it under its own lock.
#pragma once

#include <cstdint>
#include <deque>

class CJitter {
 public:
  // Takes one packet; with "rebase" its ticks become the base.
  void Notify(uint32_t send_tick, uint32_t recv_tick, bool rebase = false);
  uint32_t GetJitter() const { return m_nJitter; }

 private:
  struct Entry {
    uint32_t jitter;
    uint32_t send_tick;
    uint32_t recv_tick;
  };

  void Rebase(uint32_t send_tick, uint32_t recv_tick, uint32_t now);
  void Record(uint32_t send_tick, uint32_t recv_tick);

  uint32_t m_nJitter = 0;
  bool m_bHasBase = false;
  uint32_t m_nBaseSend = 0;
  uint32_t m_nBaseRecv = 0;
  uint32_t m_nBaseTimer = 0;
  uint32_t m_nHistoryTimer = 0;  // start of the newest slot
  std::deque<Entry> m_history;   // oldest first
};
