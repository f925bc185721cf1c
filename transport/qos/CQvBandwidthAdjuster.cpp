/*
 * Turns a congestion verdict with its measured rates and losses into a new bandwidth estimate.
 * Adjust derives a ceiling from input rate and loss, then hands over to Congestion, UnderUse or
 * Other by state; the first two may move the bandwidth. On UDP a cut is provisional: Congestion
 * saves earlier values as snapshots, and later calls either keep the cut or return to the oldest
 * snapshot. The congestion level, smoothed over past cuts, sets how fast UnderUse grows. Calls for
 * the monitor are collected and returned to the caller.
 */
#include "transport/qos/CQvBandwidthAdjuster.h"

#include <algorithm>
#include <cmath>

#include "base/QvTracerClient.h"
#include "transport/qos/QvQosTypes.h"

// Moves the level towards the bandwidth, or towards its midpoint with a lower receive rate: 100000
// and 80000 give 90000. The smoothing factor works differently each way. At 0.25, a level of
// 120000 falls to 97500, keeping a quarter of the distance, while one of 60000 rises to 67500,
// covering a quarter of it.
void CQvBandwidthAdjuster::AdjustCongestLevel(uint32_t target, uint32_t receive_rate) {
  const uint32_t bw = m_dwBandwidth;
  const uint32_t b = bw <= receive_rate ? bw : static_cast<uint32_t>((uint64_t{bw} + receive_rate) / 2);
  uint32_t level;
  if (m_dwCongestLevel > b) {
    level = b + static_cast<uint32_t>(m_fCongestLevelSmoothing * static_cast<float>(m_dwCongestLevel - b));
  } else {
    level = m_dwCongestLevel + static_cast<uint32_t>(m_fCongestLevelSmoothing * static_cast<float>(b - m_dwCongestLevel));
  }
  const uint64_t cap = uint64_t{target} * (m_bUdp ? 2 : 4);
  // The minimum is applied last, so it wins over a cap that lies below it.
  m_dwCongestLevel = static_cast<uint32_t>(std::max<uint64_t>(std::min<uint64_t>(level, cap), m_dwMinBandwidth));
}

// Needs at least one snapshot. The oldest holds the values from before the first recorded cut, so
// the whole series is undone at once.
void CQvBandwidthAdjuster::RestoreOldest() {
  m_dwBandwidth = m_snapshots.front().bandwidth;
  m_dwCongestLevel = m_snapshots.front().congest_level;
  m_snapshots.clear();
}

// Needs at least one snapshot. True once a quarter of the timeout has passed and the loss is under
// half of what the oldest recorded: below 0.1 for a recorded 0.2.
bool CQvBandwidthAdjuster::SnapshotsOutgrown(float smoothed_loss, uint32_t now) const {
  return SnapshotAge(now) >= TimeoutMs() / 4 && smoothed_loss < 0.5f * m_snapshots.front().loss;
}

CQvBandwidthAdjuster::MonitorCalls CQvBandwidthAdjuster::Adjust(uint16_t& state, uint32_t receive_rate,
                                                                float smoothed_loss, float loss, uint32_t now) {
  MonitorCalls calls;
  // An input rate of 1000000 with a loss of 0.2 gives f of about 830000 and a ceiling g of about
  // 871500.
  const uint32_t f =
      static_cast<uint32_t>((1 - 0.85f * std::max(smoothed_loss, loss)) * static_cast<float>(m_dwInputRate));
  const uint32_t g = static_cast<uint32_t>(f * 1.05);
  const uint32_t before = m_dwBandwidth;
  // An estimate over twice the ceiling loses 15 percent per call: with g at 871500, 2000000
  // becomes 1700000. "before" keeps the value from ahead of this cut for UnderUse.
  if (f >= 102400 && m_dwBandwidth > uint64_t{2} * g) m_dwBandwidth = static_cast<uint32_t>(0.85 * m_dwBandwidth);

  const uint16_t kind = state & ~kFromMonitor;
  if (kind == kCongestion || kind == kSevereCongestion) {
    Congestion(state, receive_rate, smoothed_loss, loss, now, f, g, calls);
  } else if (kind == kUnderUse) {
    // False means a growth step could not be computed; returning here leaves m_bAppLimited as it
    // is and reports no state.
    if (!UnderUse(state, smoothed_loss, loss, now, g, before, calls)) return calls;
  } else {
    Other(state, smoothed_loss, loss, now, g, calls);
  }

  m_bAppLimited = false;
  if (m_bUdp && state != kNone && m_dwBandwidth != 0) {
    // Low bandwidths get a longer timeout, up to double: 25600 gives 90, 19200 and less give 120.
    m_dwSnapshotTimeout =
        m_dwBandwidth <= 38400 ? std::min<uint32_t>(static_cast<uint32_t>(38400.0 / m_dwBandwidth * 60), 120) : 60;
  }
  calls.stat = state;
  calls.stat_due = true;
  return calls;
}

void CQvBandwidthAdjuster::Congestion(uint16_t& state, uint32_t receive_rate, float smoothed_loss, float loss,
                                      uint32_t now, uint32_t f, uint32_t g, MonitorCalls& calls) {
  const float m = 1 - std::max(loss, kQvQosLossBar);
  if (m_bUdp) {
    if (smoothed_loss > 0.25f || loss > 0.25f) {
      m_bCongested = true;
      m_dwBandwidth = std::max(std::min(m_dwBandwidth, f), m_dwMinBandwidth);
      calls.genes.push_back(true);
    }
    // While the flag is unset, moderate loss does not cut the bandwidth; only the heavy loss above
    // sets it here.
    if (!m_bCongested) {
      state = m_dwBandwidth > g ? kHold : kNone;
      return;
    }
    uint32_t target = static_cast<uint32_t>(0.95 * receive_rate);
    // Restarted on each call that finds no snapshot, so the age runs from the start of a series of
    // cuts.
    if (m_snapshots.empty()) m_dwSnapshotTimerStart = now;
    // The target lies between 0.95 and 1.9 times the receive rate, but at most 95 percent of the
    // bandwidth. With a receive rate of 100000, an output rate of 300000 and m at 0.8, 240000 is
    // limited to 190000, and a bandwidth of 150000 lowers that to 142500.
    target = std::max(std::min({std::max(static_cast<uint32_t>(m * static_cast<float>(m_dwOutputRate)), target),
                                static_cast<uint32_t>(std::min<uint64_t>(uint64_t{2} * target, UINT32_MAX)),
                                static_cast<uint32_t>(0.95 * m_dwBandwidth)}),
                      m_dwMinBandwidth);
    if (SnapshotAge(now) < TimeoutMs()) {
      // With four snapshots held, no further cut is made until the timeout.
      if (m_snapshots.size() > 3) {
        state = kCongestion;
        return;
      }
      // Saved before the cut below, so that RestoreOldest can bring back the uncut values.
      if (smoothed_loss > kQvQosLossBar)
        m_snapshots.push_back({m_dwBandwidth, m_dwCongestLevel, std::max(smoothed_loss, loss)});
      AdjustCongestLevel(target, receive_rate);
      m_dwBandwidth = std::min(m_dwBandwidth, target);
      state = kCongestion;
    } else if (!m_snapshots.empty()) {
      float worst = 0;
      for (const Snapshot& s : m_snapshots) worst = std::max(worst, s.loss);
      // The cuts did not halve the worst recorded loss, so they are undone: after a worst of 0.3,
      // anything above 0.15 restores. Otherwise the cut stays and the snapshots go.
      if (smoothed_loss > 0.5f * worst) {
        RestoreOldest();
        m_bCongested = false;
        state = kRestored;
        return;
      }
      m_snapshots.clear();
      calls.genes.push_back(false);
      m_bCongested = true;
    } else if (m_bCongested) {
      state = kCongestion;
      m_dwBandwidth = std::min(m_dwBandwidth, target);
    }
  } else {
    const float t = (state & kSevereCongestion) ? 0.5f : m_fDecreaseFactor;
    // Severe congestion at least halves the bandwidth, unless the minimum is higher; v also never
    // exceeds the output rate.
    const uint32_t v = std::min(static_cast<uint32_t>((1 - t) * static_cast<float>(m_dwBandwidth)), m_dwOutputRate);
    const uint32_t target = std::max(
        std::min({std::max(static_cast<uint32_t>(m * static_cast<float>(m_dwOutputRate)),
                           static_cast<uint32_t>(0.8 * receive_rate)),
                  static_cast<uint32_t>(std::min<uint64_t>(uint64_t{2} * receive_rate, UINT32_MAX)), v}),
        m_dwMinBandwidth);
    AdjustCongestLevel(target, receive_rate);
    m_dwBandwidth = std::min(m_dwBandwidth, target);
  }
  m_dwCongestLevel = std::max(m_dwCongestLevel, m_dwMinBandwidth);
  if (!(state & kSevereCongestion)) state = kCongestion;
}

bool CQvBandwidthAdjuster::UnderUse(uint16_t& state, float smoothed_loss, float loss, uint32_t now, uint32_t g,
                                    uint32_t before, MonitorCalls& calls) {
  // Open snapshots are settled before any growth. If the loss has fallen enough, they are dropped
  // and growth goes on below; at the timeout the old values return; until then the state stays
  // kCongestion.
  if (m_bUdp && !m_snapshots.empty()) {
    if (SnapshotsOutgrown(smoothed_loss, now)) {
      m_snapshots.clear();
    } else if (SnapshotAge(now) >= TimeoutMs()) {
      RestoreOldest();
      m_bCongested = false;
      calls.genes.push_back(false);
      state = kRestored;
      return true;
    } else {
      state = kCongestion;
      return true;
    }
  }
  // Without m_bCongested "next" stays at "before" and no growth step is computed, so low loss on
  // UDP is what opens the way to growth.
  if (m_bUdp && (smoothed_loss <= 0.05f || loss <= 0.002f)) m_bCongested = true;
  if (!m_bAppLimited && m_dwBandwidth > m_dwInputRate) {
    state = kHold;
    return true;
  }
  uint64_t next = before;
  if (m_bCongested) {
    if (!(m_fCongestSection > 0.0f)) {
      QV_LOG_ERROR("m_fCongestSection > 0.0f");
      return false;
    }
    if (m_dwCongestLevel == 0) {
      QV_LOG_ERROR("m_dwCongestLevel > 0");
      return false;
    }
    // In single precision, as the section and the losses are kept.
    const float level = static_cast<float>(m_dwCongestLevel);
    const float d = std::fabs(static_cast<float>(m_dwBandwidth) - level);
    // Growth is slow near the congestion level and faster away from it. For a bandwidth of 120000,
    // a level of 100000 and a section of 0.1, the terms are 0.1 and 0.016; the smaller gives a
    // step of 1.6 percent, unless the limits below change it.
    const float r = std::min(d / (2 * level), std::pow(d / level, 4.0f) / m_fCongestSection);
    float step;
    if (m_bUdp) {
      // On UDP the largest step shrinks as the smoothed loss nears the bar, down to half a
      // percent.
      const float a = std::min(std::max(kQvQosLossBar - smoothed_loss, 0.005f), 0.15f);
      step = std::min(a, std::max(r, 0.005f));
    } else {
      step = std::min(std::max(r, 0.0025f), 0.02f);
    }
    next = static_cast<uint64_t>(static_cast<float>(m_dwBandwidth) * (1 + step));
  }
  if (next > g) {
    state = kHold;
    next = g;
  }
  // The estimate only rises here; one already at or above the ceiling is held, not lowered.
  if (m_dwBandwidth < next) {
    m_dwBandwidth = static_cast<uint32_t>(next);
  } else {
    state = kHold;
  }
  return true;
}

void CQvBandwidthAdjuster::Other(uint16_t& state, float smoothed_loss, float loss, uint32_t now, uint32_t g,
                                 MonitorCalls& calls) {
  // Unlike in UnderUse, the timeout does not restore the old values here: until the loss has
  // fallen enough, the state stays kCongestion.
  if (m_bUdp && !m_snapshots.empty()) {
    if (SnapshotsOutgrown(smoothed_loss, now)) {
      m_snapshots.clear();
      calls.genes.push_back(false);
    } else {
      state = kCongestion;
      return;
    }
  }
  if (m_bUdp) {
    if (smoothed_loss > 0.4f || loss > 0.5f) calls.genes.push_back(true);
    if (smoothed_loss <= 0.002f) m_bCongested = true;
  }
  const bool rtt_raised = (state & ~kFromMonitor) == kRttRaised;
  // kRttRaised survives only while the bandwidth is within the ceiling; above it the answer is
  // kHold.
  state = m_dwBandwidth > g ? kHold : rtt_raised ? kRttRaised : kNone;
}
