/*
 * Estimates packet loss by comparing the packets received with the span of their sequence numbers.
 * Notify gathers packets into blocks of ten and hands each closed block to Compute, which
 * recalculates the rate at intervals over the blocks kept. A result of 0 means the rate was
 * recalculated, 1 that it was not.
 */
#include "transport/qos/CLossRate.h"

#include <cstddef>

namespace {
constexpr uint32_t kBlockSize = 10;       // a block closes after more than 9 packets
constexpr size_t kBlocks = 9;             // blocks kept after a computation
constexpr uint32_t kBlockLifetime = 10000;
constexpr uint32_t kComputeEvery = 1000;
constexpr uint32_t kComputeSoonest = 250;
constexpr int kJump = 100;  // a sequence this far from the block restarts the count
constexpr float kHeavyLoss = 0.5f;
}  // namespace

void CLossRate::Clear() {
  m_blocks.clear();
  m_fLossRate = 0.0f;
  m_nCount = 0;
}

int CLossRate::Notify(uint16_t sequence, uint32_t now, bool reset) {
  if (reset) {
    Clear();
    m_nLastBlocks = 0;
    m_nStart = sequence;
    m_nCount = 1;
    m_nComputeTimer = now;
    return 1;
  }
  if (m_nCount == 0) {
    m_nStart = sequence;
    m_nCount = 1;
  } else {
    ++m_nCount;
    // The signed 16-bit difference handles the wrap: from 65530 to 3 is 9, not -65527.
    const int distance = static_cast<int16_t>(static_cast<uint16_t>(sequence - m_nStart));
    if (distance >= kJump || distance < -kJump) {
      Clear();
      return 1;
    }
  }
  // The sequence wrapped: the blocks before cannot be compared with what follows.
  if (sequence == 0) {
    Clear();
    return 1;
  }
  if (m_nCount < kBlockSize) return 1;

  m_blocks.push_back({m_nStart, sequence, m_nCount, now});
  m_nCount = 0;
  // This start lasts only when Compute carries a surplus into the count; with a count of 0 the
  // next packet sets its own.
  m_nStart = static_cast<uint16_t>(sequence + 1);
  if (now - m_blocks.front().time >= kBlockLifetime || (m_blocks.size() > kBlocks + 1 && m_nLastBlocks != 0)) {
    m_blocks.pop_front();
    if (m_nLastBlocks != 0) --m_nLastBlocks;
  }
  return Compute(sequence, now);
}

int CLossRate::Compute(uint16_t sequence, uint32_t now) {
  const uint32_t since = now - m_nComputeTimer;
  // Normally once a second, but after 250 ms when more than nine blocks are waiting and the last
  // count of blocks was below five.
  const bool due = since >= kComputeEvery || (m_blocks.size() > kBlocks && since >= kComputeSoonest && m_nLastBlocks < 5);
  if (!due || (since >= kComputeEvery && m_nLastBlocks == m_blocks.size()) || m_blocks.empty()) return 1;

  const uint16_t oldest = m_blocks.front().start;
  const uint16_t newest = m_blocks.back().end;
  const uint16_t behind = static_cast<uint16_t>(oldest - newest);
  // Blocks from 101 to 200 expect 100 packets, including any lost between blocks; 95 received give
  // 0.05. When the newest end lies up to 100 behind the oldest start, through reordering, that
  // distance is used instead.
  const uint16_t expected = behind > 0 && behind <= kJump ? behind : static_cast<uint16_t>(newest - oldest + 1);
  uint32_t received = 0;
  for (const Block& block : m_blocks) received += block.count;

  if (received < expected) {
    m_fLossRate = static_cast<float>(expected - received) / static_cast<float>(expected);
    if (m_fLossRate >= kHeavyLoss) {
      // At half or more lost, the rate stands but the blocks go, so the next rate rests on new
      // packets only.
      m_blocks.clear();
      m_nStart = sequence;
      m_nLastBlocks = 0;
      m_nComputeTimer = now;
      return 0;
    }
  } else {
    m_fLossRate = 0.0f;
    // Packets counted twice stand against the next block.
    m_nCount = static_cast<uint16_t>(received - expected);
  }
  // Leaves at most nine blocks, each younger than ten seconds, for the next computation to build
  // on.
  while (!m_blocks.empty() && (m_blocks.size() > kBlocks || now - m_blocks.front().time >= kBlockLifetime)) {
    m_blocks.pop_front();
    m_nLastBlocks = static_cast<uint16_t>(m_blocks.size());
  }
  m_nComputeTimer = now;
  return 0;
}
