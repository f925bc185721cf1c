// The bandwidth estimator's arithmetic, case by case with the figures worked
// out by hand from its rules.
#include "transport/qos/CQvBandwidthAdjuster.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Adjuster = CQvBandwidthAdjuster;

// A case gives the bandwidth, the receive rate, the level before and the target, and expects the
// level after one call.
TEST(QvBandwidthAdjusterTest, CongestLevelMovesTowardsWhatArrives) {
  struct Case {
    const char* name;
    bool udp;
    uint32_t bandwidth, receive_rate, level, target;
    uint32_t want;
  };
  // The two cap cases reuse the first one's figures, which uncapped would give 95000; 2 x 40000
  // and 4 x 20000 both cap it at 80000. In the last case the mean and the cap of 2 x 100 lie below
  // the default minimum of 4096, so the minimum wins.
  const Case cases[] = {
      // b = (100000 + 60000) / 2 = 80000; 80000 + 0.75 x 20000.
      {"falls towards the mean", true, 100000, 60000, 100000, 1000000, 95000},
      {"capped at twice the target (UDP)", true, 100000, 60000, 100000, 40000, 80000},
      {"capped at four times the target (TCP)", false, 100000, 60000, 100000, 20000, 80000},
      // b = BW when it is all received: 40000 + 0.75 x 40000.
      {"rises towards the bandwidth", true, 80000, 90000, 40000, 1000000, 70000},
      {"never below the minimum", true, 1000, 500, 1000, 100, 4096},
  };
  for (const Case& c : cases) {
    Adjuster adjuster(c.bandwidth);
    adjuster.m_bUdp = c.udp;
    adjuster.m_dwCongestLevel = c.level;
    adjuster.AdjustCongestLevel(c.target, c.receive_rate);
    EXPECT_EQ(adjuster.m_dwCongestLevel, c.want) << c.name;
  }
}

// The adjuster starts from BW 110000 and the defaults (CL 4096, UDP, congested, no snapshots);
// "setup" changes what the case needs before the single Adjust call.
TEST(QvBandwidthAdjusterTest, AdjustCases) {
  struct Case {
    const char* name;
    std::function<void(Adjuster&)> setup;
    uint16_t state;
    uint32_t receive_rate;
    float smoothed_loss, loss;
    uint32_t now;
    // Outcome.
    uint16_t want_state;
    uint32_t want_bandwidth;
    // The reset arguments of the UpdateGene calls in order; empty means that none may be owed.
    std::vector<bool> want_genes;
    bool want_stat = true;
  };
  const Case cases[] = {
      // f = int(0.745 x 100000) = 74500: BW is cut to it, then to 0.95 x 74500.
      {"heavy loss cuts to the loss-scaled input first",
       [](Adjuster& a) {
         a.m_dwBandwidth = 200000;
         a.m_dwInputRate = 100000;
       },
       Adjuster::kCongestion | Adjuster::kFromMonitor, 100000, 0, 0.3f,
       1000, Adjuster::kCongestion, 70775, {true}},
      // d = 10000, r = 0.0005, step 0.0025.
      {"TCP increase",
       [](Adjuster& a) {
         // The step scales BW: 110000 x 1.0025 = 110275.
         a.m_bUdp = false;
         a.m_dwCongestLevel = 100000;
         a.m_dwInputRate = 200000;
       },
       Adjuster::kUnderUse, 110000, 0, 0, 1000, Adjuster::kUnderUse, 110275, {}},
      // a = 0.15, step 0.005.
      {"UDP increase",
       [](Adjuster& a) {
         // 110000 x 1.005 = 110550.
         a.m_dwCongestLevel = 100000;
         a.m_dwInputRate = 200000;
       },
       Adjuster::kUnderUse, 110000, 0, 0, 1000, Adjuster::kUnderUse, 110550, {}},
      {"no growth past the input", [](Adjuster& a) { a.m_dwInputRate = 50000; }, Adjuster::kUnderUse, 110000, 0, 0,
       1000, Adjuster::kHold, 110000, {}},
      {"growth stops at 1.05 f",
       [](Adjuster& a) {
         // The limit is 1.05 x 105000 = 110250: BW lands on it and the state turns from under-use
         // to hold.
         a.m_dwBandwidth = 100000;
         a.m_dwCongestLevel = 10000;
         a.m_dwInputRate = 105000;
       },
       Adjuster::kUnderUse, 100000, 0, 0, 1000, Adjuster::kHold, 110250, {}},
      {"congestion while not congested holds",
       [](Adjuster& a) {
         // With the flag off, reported congestion neither cuts BW nor resets a gene.
         a.m_bCongested = false;
         a.m_dwInputRate = 50000;
       },
       Adjuster::kCongestion, 100000, 0.1f, 0.1f, 1000, Adjuster::kHold, 110000, {}},
      {"timed-out snapshots are restored when loss stays",
       [](Adjuster& a) {
         // The age of 61000 ms is past the 60 s timeout and the loss of 0.3 is not below half of
         // 0.3, so the oldest entry's 200000 comes back, not the newer 150000.
         a.m_snapshots = {{200000, 150000, 0.3f}, {150000, 120000, 0.4f}};
         a.m_dwSnapshotTimerStart = 0;
         a.m_dwInputRate = 500000;
       },
       Adjuster::kCongestion, 100000, 0.3f, 0.3f, 61000, Adjuster::kRestored, 200000, {true}},
      {"young snapshots keep the state congested",
       [](Adjuster& a) {
         // The age is 10000 ms, short of the 15000 that make a quarter of the timeout, and 0.2 is
         // not below 0.15 either, so the under-use is overruled and BW stays.
         a.m_snapshots = {{200000, 150000, 0.3f}};
         a.m_dwSnapshotTimerStart = 50000;
         a.m_dwInputRate = 500000;
       },
       Adjuster::kUnderUse, 100000, 0.2f, 0.2f, 60000, Adjuster::kCongestion, 110000, {}},
  };
  for (const Case& c : cases) {
    Adjuster adjuster(110000);
    c.setup(adjuster);
    uint16_t state = c.state;
    // Adjust writes the state it settled on back into "state", which the checks below read.
    const Adjuster::MonitorCalls calls = adjuster.Adjust(state, c.receive_rate, c.smoothed_loss, c.loss, c.now);
    EXPECT_EQ(state, c.want_state) << c.name;
    EXPECT_EQ(adjuster.m_dwBandwidth, c.want_bandwidth) << c.name;
    EXPECT_EQ(calls.genes, c.want_genes) << c.name;
    EXPECT_EQ(calls.stat_due, c.want_stat) << c.name;
    // "stat" has a meaning only when it is due, and must then be the final state.
    if (calls.stat_due) {
      EXPECT_EQ(calls.stat, state) << c.name;
    }
  }
}

TEST(QvBandwidthAdjusterTest, AnIncreaseThatCannotBeComputedChangesNothing) {
  Adjuster adjuster(110000);
  adjuster.m_dwInputRate = 200000;
  // With a congest section of 0 the increase has no computable step. State and BW must stay as
  // they were and no UpdateStat may be owed.
  adjuster.m_fCongestSection = 0;
  uint16_t state = Adjuster::kUnderUse;
  const Adjuster::MonitorCalls calls = adjuster.Adjust(state, 110000, 0, 0, 1000);
  EXPECT_EQ(state, Adjuster::kUnderUse);
  EXPECT_EQ(adjuster.m_dwBandwidth, 110000u);
  EXPECT_FALSE(calls.stat_due);
}

TEST(QvBandwidthAdjusterTest, SnapshotTimeoutFollowsTheBandwidth) {
  // The figures fit 2304000 / BW, truncated and held between 60 and 120 seconds: 30000 gives 76.8
  // and so 76, 10000 would give 230 and gets 120.
  const std::pair<uint32_t, uint32_t> cases[] = {{19200, 120}, {38400, 60}, {38401, 60}, {30000, 76}, {10000, 120}};
  for (const auto& [bandwidth, seconds] : cases) {
    Adjuster adjuster(bandwidth);
    uint16_t state = Adjuster::kNone;  // with no input, every bandwidth is above 1.05 f: hold
    adjuster.Adjust(state, 0, 0, 0, 1000);
    EXPECT_EQ(state, Adjuster::kHold);
    EXPECT_EQ(adjuster.m_dwSnapshotTimeout, seconds) << bandwidth;
  }
}

}  // namespace
