/*
 * Adds up bytes until at least a second has passed, then divides by the time really elapsed and
 * starts the next window at that tick.
 */
#include "transport/qos/CThruputStat.h"

bool CThruputStat::OnTraffIn(uint32_t bytes, uint32_t tick, bool smooth, float weight) {
  // A tick before the window (the clock went back) starts it again here.
  if (!m_bStarted || static_cast<int32_t>(tick - m_dwStart) < 0) {
    m_bStarted = true;
    m_dwStart = tick;
    m_nBytes = 0;
  }
  m_nBytes += bytes;
  const uint32_t elapsed = tick - m_dwStart;
  if (elapsed < kWindow) return false;
  // 1500 bytes in 1200 ms give 1250 a second.
  uint64_t rate = m_nBytes * 1000 / elapsed;
  if (smooth && m_dwRate != 0)
    rate = static_cast<uint64_t>(static_cast<float>(m_dwRate) * weight + static_cast<float>(rate) * (1 - weight));
  m_dwRate = rate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rate);
  m_nBytes = 0;
  m_dwStart = tick;
  return true;
}
