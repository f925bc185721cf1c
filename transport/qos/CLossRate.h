// The loss rate of a received media stream from its 16-bit sequence numbers:
// packets are counted in blocks of ten, and the loss is computed over the
// blocks of the last ten seconds, about once a second. Times in milliseconds.
//
// Not thread-safe: the monitor calls it under its own lock.
#pragma once

#include <cstdint>
#include <deque>

class CLossRate {
 public:
  // Counts one packet received at "now". Answers 0 when the loss rate was
  // recomputed, 1 otherwise; "reset" starts the counting again.
  int Notify(uint16_t sequence, uint32_t now, bool reset = false);
  float GetLossRate() const { return m_fLossRate; }

 private:
  struct Block {
    uint16_t start;
    uint16_t end;
    uint32_t count;
    uint32_t time;
  };

  void Clear();
  // The recomputation of a closed block; answers as Notify.
  int Compute(uint16_t sequence, uint32_t now);

  std::deque<Block> m_blocks;  // oldest first
  float m_fLossRate = 0.0f;
  uint32_t m_nComputeTimer = 0;
  uint16_t m_nCount = 0;       // packets of the current block
  uint16_t m_nStart = 0;       // first sequence of the current block
  uint16_t m_nLastBlocks = 0;  // blocks held at the last computation
};
