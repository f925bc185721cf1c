#include "transport/qos/CRTT.h"

#include <algorithm>

uint32_t CRTT::Deviation(uint32_t smoothed, uint32_t deviation, uint32_t sample, float weight, uint32_t least) {
  const int64_t moved = static_cast<int64_t>((1 - weight) * static_cast<float>(smoothed + deviation) +
                                             weight * static_cast<float>(sample)) -
                        smoothed;
  return static_cast<uint32_t>(std::max<int64_t>(moved, least));
}

void CRTT::Update(uint32_t echo, uint32_t now, Factors factors) {
  // An echo later than now (a clock step on either side) measures nothing.
  uint32_t sample = static_cast<int32_t>(now - echo) < 0 ? 0 : now - echo;
  // A jump to more than four times the last measurement is cut; before the
  // first measurement there is nothing to cut against, and cutting against the
  // initial value would hold the window minimum far below a slow path's RTT.
  if (m_bInitialised) sample = std::min<uint64_t>(sample, 4ull * m_nCurrent);
  m_nCurrent = sample;

  m_nFastDeviation = Deviation(m_nSmoothed, m_nFastDeviation, sample, factors.fast, m_nSmoothed / 4);
  m_nSlowDeviation = Deviation(m_nSmoothed, m_nSlowDeviation, sample, factors.slow, m_nSmoothed / 2);

  m_nRaw = sample;
  m_nCurrent = std::max(m_nCurrent, kFloor);
  m_nMin = std::min(m_nMin, m_nCurrent);
  if (!m_minima.empty() && m_nCurrent < m_minima.back()) m_minima.back() = m_nCurrent;

  const bool window_over = now - m_nWindowStart > kWindowSlot;
  if (window_over || m_minima.empty()) {
    if (window_over && m_minima.size() >= kWindowEntries) m_minima.pop_front();
    m_minima.push_back(m_nCurrent);
    m_nMin = *std::min_element(m_minima.begin(), m_minima.end());
    m_nWindowStart = now;
  }

  if (!m_bInitialised) {
    m_bInitialised = true;
    m_nMax = m_nCurrent;
    m_nMin = m_nCurrent;
    m_nSmoothed = m_nCurrent;
    m_nFastDeviation = m_nCurrent / 4;
    m_nSlowDeviation = m_nCurrent / 2;
    m_nState = 0;
    return;
  }

  if (m_nCurrent > m_nMax) {
    m_nMax = m_nCurrent;
  } else {
    m_nMin = std::min(m_nMin, m_nCurrent);
  }
  const uint64_t m = m_nMin;
  const uint64_t averaged = static_cast<uint64_t>(0.98 * m_nSmoothed + 0.02 * m_nCurrent);
  const uint64_t capped = static_cast<uint64_t>((1 + factors.fast) * static_cast<float>(m_nSmoothed));
  m_nSmoothed = static_cast<uint32_t>(std::max(std::min({averaged, capped, 2 * m, m + 100}), m));

  if (m_nFastDeviation <= m_nSlowDeviation && m_nSlowDeviation <= m_nSmoothed) {
    m_nState = 2;
  } else if ((m_nSlowDeviation > 0 && static_cast<float>(m_nFastDeviation) / m_nSlowDeviation > 1.2f &&
              m_nFastDeviation > m_nSmoothed && m_nCurrent > 2ull * m_nSmoothed) ||
             (m_nFastDeviation > 4 * m && m_nSlowDeviation > 4 * m)) {
    m_nState = 1;
  } else {
    m_nState = 0;
  }
}
