// The bandwidth estimator's arithmetic: the bandwidth BW and congestion level
// CL of a sharing group, moved by one combined adjustment state with the
// receive rate and losses it came with, the adjust snapshots to fall back to,
// and the congested flag. Rates are bytes per second, times milliseconds.
//
// It calls no monitor: the calls the monitors are owed (UpdateGene, then
// UpdateStat) are returned, so that the estimator makes them after releasing
// its own lock, and monitors and estimator never wait for each other's.
//
// Not thread-safe: the estimator holds its lock around every call.
#pragma once

#include <cstdint>
#include <vector>

class CQvBandwidthAdjuster {
 public:
  // BANDWIDTH_ADJUSTMENT_STAT values.
  enum : uint16_t {
    kNone = 0,
    kUnderUse = 1,
    kCongestion = 2,
    kSevereCongestion = 4,
    kReallocate = 8,
    kHold = 16,
    kFromMonitor = 0x20,
    kRttRaised = 64,
    kRestored = 128,
    kProbe = 256,
  };

  struct Snapshot {
    uint32_t bandwidth;
    uint32_t congest_level;
    float loss;
  };

  // What the monitors are to be told, in order.
  struct MonitorCalls {
    std::vector<bool> genes;  // UpdateGene(reset) calls
    uint16_t stat = 0;        // UpdateStat(stat), made when "stat_due"
    bool stat_due = false;
  };

  explicit CQvBandwidthAdjuster(uint32_t bandwidth) : m_dwBandwidth(bandwidth ? bandwidth : 102400) {}

  // Moves BW and CL for "state" (changed to the state adjusted to); "now" is
  // the tick of the call, for the snapshot timer.
  MonitorCalls Adjust(uint16_t& state, uint32_t receive_rate, float smoothed_loss, float loss, uint32_t now);
  // Moves CL towards the bandwidth actually received, capped by "target".
  void AdjustCongestLevel(uint32_t target, uint32_t receive_rate);

  // Fields the estimator's options and its other rules read and set.
  uint32_t m_dwBandwidth;
  uint32_t m_dwCongestLevel = 4096;
  uint32_t m_dwMinBandwidth = 4096;
  uint32_t m_dwInputRate = 0;   // IR, measured by the bitrate control
  uint32_t m_dwOutputRate = 0;  // OR, likewise
  uint32_t m_dwSnapshotTimeout = 60;  // seconds
  bool m_bAppLimited = false;
  bool m_bUdp = true;
  bool m_bCongested = true;
  float m_fDecreaseFactor = 0.02f;
  float m_fCongestSection = 0.2f;
  float m_fCongestLevelSmoothing = 0.75f;
  std::vector<Snapshot> m_snapshots;  // oldest first
  uint32_t m_dwSnapshotTimerStart = 0;

 private:
  void Congestion(uint16_t& state, uint32_t receive_rate, float smoothed_loss, float loss, uint32_t now, uint32_t f,
                  uint32_t g, MonitorCalls& calls);
  // False when the increase cannot be computed: nothing more is done.
  bool UnderUse(uint16_t& state, float smoothed_loss, float loss, uint32_t now, uint32_t g, uint32_t before,
                MonitorCalls& calls);
  void Other(uint16_t& state, float smoothed_loss, float loss, uint32_t now, uint32_t g, MonitorCalls& calls);
  // The snapshots are dropped when the loss has fallen below half the oldest
  // one's, a quarter of the timeout after the first.
  bool SnapshotsOutgrown(float smoothed_loss, uint32_t now) const;
  void RestoreOldest();
  uint32_t SnapshotAge(uint32_t now) const { return now - m_dwSnapshotTimerStart; }
  uint32_t TimeoutMs() const { return m_dwSnapshotTimeout * 1000; }
};
