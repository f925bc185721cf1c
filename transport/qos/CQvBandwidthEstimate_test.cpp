// The bandwidth estimator: when it evaluates its monitors' reports, what it
// tells the bitrate control and the monitors, the probe's timing and results,
// the manual snapshot, and that it calls out without holding its lock.
#include "transport/qos/CQvBandwidthEstimate.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/TestTime.h"
#include "transport/qos/CQvQoSControlMgr.h"
#include "transport/qos/IBandwidthEvaluatorSink.h"
#include "transport/qos/IMonitor.h"
#include "transport/qos/QvQosClock.h"
#include "transport/qos/QvQosTypes.h"

namespace {

// Milliseconds, moved by hand. Because QvQosClock reads this value, limits such as 599 against 600
// ms are exact and no test has to sleep.
uint32_t g_clock = 0;
uint32_t Clock() {
  return g_clock;
}

// A fake monitor that answers fixed figures and records what the estimator tells it. It lives on a
// test's stack and takes no reference on the estimator.
class EstimateMonitor : public IMonitor {
 public:
  explicit EstimateMonitor(bool udp = true) : udp(udp) {}
  int ForwardData(QvByteBuffer&, uint32_t) override { return kQosOk; }
  int SetOption(uint32_t, void*) override { return kQosFailure; }
  int GetOption(uint32_t option, void* value) override {
    // Tests set packet_rate to weigh one monitor against another, and kind to choose what the
    // probe accessors answer.
    if (option == kQosOptPacketRate || option == kQosOptSessionKind) {
      *static_cast<uint32_t*>(value) = option == kQosOptPacketRate ? packet_rate : kind;
      return kQosOk;
    }
    if (option == kQosOptPause) {
      *static_cast<uint8_t*>(value) = 0;
      return kQosOk;
    }
    return kQosFailure;
  }
  uint32_t GetRTT() override { return 50; }
  void NotifyFeedback(uint32_t, float, uint32_t, uint32_t, uint32_t) override {}
  void UpdateStat(uint16_t state) override { stats.push_back(state); }
  void UpdateGene(bool reset) override { genes.push_back(reset); }
  bool isUDPMode() override { return udp; }
  bool isPending() override { return false; }
  IQoSFeedbackSink* GetFeedbackSink() override { return nullptr; }
  int RequireLost(uint16_t) override { return kQosFailure; }

  bool udp;
  uint32_t packet_rate = 100;
  uint32_t kind = kQosVideoSession;
  std::vector<uint16_t> stats;
  std::vector<bool> genes;
};

struct Adjustment {
  uint16_t state;
  uint32_t bandwidth;
};

// A fake bitrate control that keeps the adjustments in order. The callback runs inside
// OnAdjustment, after the record is made, so a test can act while the estimator is calling out.
class EstimateSink : public IBandwidthEvaluatorSink {
 public:
  int OnAdjustment(uint16_t state, uint32_t bandwidth, uint32_t, float, uint32_t, uint32_t) override {
    adjustments.push_back({state, bandwidth});
    if (during) during();
    return kQosOk;
  }
  // As in CQvBitrateControl, the rate passed is ignored when keep is set, so bitrate still holds
  // the opening rate after the estimator closes.
  void OpenEvaluator(IMonitorSink* evaluator, bool keep, uint32_t bitrate) override {
    opened = evaluator;
    kept = keep;
    if (!keep) this->bitrate = bitrate;
  }
  int SetOption(uint32_t option, void* value) override {
    if (option == kQosOptHoldRealloc) hold = *static_cast<uint8_t*>(value);
    return kQosOk;
  }
  int GetOption(uint32_t, void*) override { return kQosFailure; }

  std::vector<Adjustment> adjustments;
  std::function<void()> during;
  IMonitorSink* opened = nullptr;
  bool kept = false;
  uint32_t bitrate = 0;
  // -1 means not told yet: the option's byte can give 0 to 255.
  int hold = -1;
};

class CQvBandwidthEstimateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_clock = 50000;
    QvQosClock::SetSource(&Clock);
    sink = new EstimateSink;
    sink->AddReference();
    estimate = new CQvBandwidthEstimate(sink, 0);
    estimate->AddReference();
  }
  void TearDown() override {
    // Null when a test has already dropped the reference itself. The estimator goes before the
    // sink that it calls.
    if (estimate) estimate->ReleaseReference();
    sink->ReleaseReference();
    QvQosClock::SetSource(nullptr);
  }
  // Adds the monitor flag, while the tests expect the sink and the monitors to get the plain
  // state. Jitter stays 10 and the round trip 60, so state, receive rate and losses decide the
  // outcome.
  void Report(EstimateMonitor& monitor, uint16_t state, uint32_t rr = 100000, float ls = 0.0f, float l = 0.0f) {
    estimate->OnNetworkAdjustment(state | kQosStateFromMonitor, 10, ls, l, 60, rr, &monitor);
  }
  uint32_t Bandwidth() {
    uint32_t bw = 0;
    estimate->GetOption(kQosOptBitrate, &bw);
    return bw;
  }
  // Passes the address of its own parameter, so the pointer is good during this call only.
  void SetRate(uint32_t option, uint32_t rate) { estimate->SetOption(option, &rate); }

  EstimateSink* sink = nullptr;
  CQvBandwidthEstimate* estimate = nullptr;
};

TEST_F(CQvBandwidthEstimateTest, OpensAndClosesTheBitrateControl) {
  EXPECT_EQ(sink->opened, estimate);
  EXPECT_EQ(sink->bitrate, 102400u);
  // This is the last reference, so the destructor runs and closes with a null evaluator. Clearing
  // the pointer afterwards keeps TearDown from releasing it twice.
  estimate->ReleaseReference();
  estimate = nullptr;
  EXPECT_EQ(sink->opened, nullptr);
  EXPECT_TRUE(sink->kept) << "no snapshots: the bitrate control keeps its rate";
}

TEST_F(CQvBandwidthEstimateTest, RegisterOnceAndTakeTheMonitorsMode) {
  EstimateMonitor tcp(false);
  EXPECT_EQ(estimate->Register(nullptr), kQosBadArgument);
  EXPECT_EQ(estimate->Register(&tcp), kQosOk);
  EXPECT_EQ(estimate->Register(&tcp), kQosFailure);
  // Both start at values that differ from the TCP answers, so an option left unwritten fails the
  // checks below.
  uint8_t udp = 1;
  float factor = 0;
  estimate->GetOption(kQosOptUdp, &udp);
  estimate->GetOption(kQosOptDecreaseFactor, &factor);
  EXPECT_EQ(udp, 0);
  EXPECT_FLOAT_EQ(factor, 0.05f);
  // The registered monitor became the probe instance without a call to SetNetworkProbeInstance.
  EXPECT_EQ(estimate->GetNetworkProbeInstance(), &tcp);
  EXPECT_EQ(estimate->Unregister(&tcp), kQosOk);
  EXPECT_EQ(estimate->Unregister(&tcp), kQosFailure);
}

// A report waits for the other monitors, but not beyond 600 ms.
TEST_F(CQvBandwidthEstimateTest, WaitsForAllMonitorsUpTo600Ms) {
  EstimateMonitor one, other;
  estimate->Register(&one);
  estimate->Register(&other);
  SetRate(kQosOptInputRate, 100000);
  g_clock += 500;
  // Half of the 100000 sent arrives, but at 500 ms only one of the two records is fresh, so the
  // report is just stored.
  Report(one, kQosStateCongestion, 50000);
  EXPECT_TRUE(sink->adjustments.empty()) << "the other monitor has not reported";
  g_clock += 99;
  Report(one, kQosStateCongestion, 50000);
  EXPECT_TRUE(sink->adjustments.empty()) << "599 ms";
  g_clock += 1;
  // At exactly 600 ms the other monitor is no longer waited for: three reports, one adjustment.
  Report(one, kQosStateCongestion, 50000);
  ASSERT_EQ(sink->adjustments.size(), 1u);
  EXPECT_EQ(sink->adjustments[0].state, kQosStateCongestion);
  // Both fresh: evaluated after more than 99 ms.
  g_clock += 100;
  // This report still has to wait for the other monitor; the next one completes the pair, so the
  // two together add one adjustment.
  Report(one, kQosStateCongestion, 50000);
  Report(other, kQosStateCongestion, 50000);
  EXPECT_EQ(sink->adjustments.size(), 2u);
  EXPECT_TRUE(estimate->CongestionSeen());
  EXPECT_EQ(one.stats.back(), kQosStateCongestion) << "every monitor is told the state";
  EXPECT_EQ(other.stats.back(), kQosStateCongestion);
}

// A rate set by the caller is taken before congestion; after it, 300000 leaves the bandwidth where
// the cut put it. The size of the cut is left open, as long as it ends below 200000.
TEST_F(CQvBandwidthEstimateTest, CongestionStopsTheCallersRaise) {
  uint32_t raise = 200000;
  estimate->SetOption(kQosOptBitrate, &raise);
  EXPECT_EQ(Bandwidth(), 200000u);
  EstimateMonitor monitor;
  estimate->Register(&monitor);
  SetRate(kQosOptInputRate, 200000);
  SetRate(kQosOptOutputRate, 100000);
  g_clock += 600;
  Report(monitor, kQosStateCongestion, 100000);
  const uint32_t cut = Bandwidth();
  EXPECT_LT(cut, 200000u);
  raise = 300000;
  estimate->SetOption(kQosOptBitrate, &raise);
  EXPECT_EQ(Bandwidth(), cut);
}

// A group whose traffic mostly arrives is not cut for one lossy monitor.
TEST_F(CQvBandwidthEstimateTest, OneLossyMonitorOfManyDoesNotCut) {
  EstimateMonitor lossy, clean;
  // The lossy monitor carries 10 of 200 packets, so its 30 % loss is 1.5 % of the group's. The
  // receive rates, 10000 and 90000, add up to the whole input rate.
  lossy.packet_rate = 10;
  clean.packet_rate = 190;
  estimate->Register(&lossy);
  estimate->Register(&clean);
  SetRate(kQosOptInputRate, 100000);
  // More than 99 ms but less than 600, so the first report waits and both are judged together.
  g_clock += 200;
  Report(lossy, kQosStateCongestion, 10000, 0.3f, 0.3f);
  Report(clean, kQosStateNone, 90000);
  EXPECT_TRUE(sink->adjustments.empty());
  EXPECT_EQ(Bandwidth(), 102400u);
}

TEST_F(CQvBandwidthEstimateTest, StartNetworkProbe) {
  struct Case {
    const char* name;
    uint32_t bandwidth, input_rate;
    uint8_t app_limited;
    int want;
  };
  // Each case isolates one condition. 350001 is well within 1.4 x 350000, so the ceiling refuses
  // it, even when application-limited. 1.4 x 100000 is 140000: 150000 fails, exactly 140000
  // passes, and the application-limited flag lifts this ratio.
  const Case cases[] = {
      {"above 350000", 350001, 350000, 1, kQosProbeRefused},
      {"above 1.4 x the input rate", 150000, 100000, 0, kQosProbeRefused},
      {"application-limited", 150000, 100000, 1, kQosOk},
      {"within 1.4 x the input rate", 140000, 100000, 0, kQosOk},
  };
  for (const Case& c : cases) {
    // A new estimator per case takes its bandwidth through the constructor and shares no probe
    // timing with the case before.
    EstimateSink case_sink;
    // The sink is on the stack. This reference is not given back, so the estimator's release
    // cannot bring the count to zero.
    case_sink.AddReference();
    auto* case_estimate = new CQvBandwidthEstimate(&case_sink, c.bandwidth);
    case_estimate->AddReference();
    // The casts only satisfy the void pointer. The cases are const, so the estimator must do no
    // more than read them.
    case_estimate->SetOption(kQosOptInputRate, const_cast<uint32_t*>(&c.input_rate));
    case_estimate->SetOption(kQosOptAppLimited, const_cast<uint8_t*>(&c.app_limited));
    EXPECT_EQ(case_estimate->StartNetworkProbe(), c.want) << c.name;
    // A refused probe must not reach the bitrate control.
    EXPECT_EQ(case_sink.adjustments.size(), c.want == kQosOk ? 1u : 0u) << c.name;
    if (c.want == kQosOk) {
      EXPECT_EQ(case_sink.adjustments[0].state, kQosStateProbe) << c.name;
    }
    case_estimate->ReleaseReference();
  }
}

TEST_F(CQvBandwidthEstimateTest, ProbeResultsMoveTheRetryInterval) {
  // With the input rate equal to the bandwidth the 1.4 ratio holds, so the failure below comes
  // from the wait. It is kQosFailure, not the kQosProbeRefused of an unmet condition.
  SetRate(kQosOptInputRate, 102400);
  // Refused or timed out: 4000 ms, the bandwidth kept.
  estimate->OnRecvProbeResult(-1, -1, -1.0f);
  EXPECT_EQ(estimate->GetRetryInterval(), 4000u);
  EXPECT_EQ(Bandwidth(), 102400u);
  EXPECT_EQ(estimate->StartNetworkProbe(), kQosFailure) << "the next probe waits";
  // Results at the bandwidth double the interval up to 32 s.
  for (uint32_t want : {8000u, 16000u, 32000u, 32000u}) {
    estimate->OnRecvProbeResult(-1, 102400, 0.0f);
    EXPECT_EQ(estimate->GetRetryInterval(), want);
  }
  // A higher result becomes the bandwidth; an overshoot waits 8 s.
  estimate->OnRecvProbeResult(-2, 150000, 0.0f);
  EXPECT_EQ(Bandwidth(), 150000u);
  EXPECT_EQ(estimate->GetRetryInterval(), 8000u);
  EXPECT_EQ(sink->adjustments.back().bandwidth, 150000u);
  // A measured rate reaches the bitrate control only, at most 350000.
  estimate->OnRecvProbeResult(400000, -1, -1.0f);
  EXPECT_EQ(sink->adjustments.back().bandwidth, 350000u);
  EXPECT_EQ(Bandwidth(), 150000u);
  // 4000 ms are enough although the overshoot had set 8000. The clock has not moved in between, so
  // the measured result brought the next probe forward.
  g_clock += 4000;
  // The bandwidth is now 150000, above 1.4 x 102400 = 143360; raising the input rate brings it
  // back within the ratio.
  SetRate(kQosOptInputRate, 150000);
  EXPECT_EQ(estimate->StartNetworkProbe(), kQosOk);
}

TEST_F(CQvBandwidthEstimateTest, ManualSnapshot) {
  uint32_t raise = 200000;
  estimate->SetOption(kQosOptBitrate, &raise);
  // Has to come before the cut: the recovery brings back the 200000 of this moment.
  estimate->CreateSnapshot(false);
  estimate->OnRecvProbeResult(-1, -1, 0.0f);  // keeps 200000
  EstimateMonitor monitor;
  estimate->Register(&monitor);
  SetRate(kQosOptInputRate, 200000);
  g_clock += 600;
  Report(monitor, kQosStateCongestion, 80000);
  ASSERT_LT(Bandwidth(), 200000u);
  // Drops the cut's adjustment, so that the count below covers the recovery alone.
  sink->adjustments.clear();
  // Passing false does not silence the bitrate control, which still gets one adjustment.
  estimate->RecoverLatestSnapshot(false);
  EXPECT_EQ(Bandwidth(), 200000u);
  ASSERT_EQ(sink->adjustments.size(), 1u);
  EXPECT_EQ(sink->adjustments[0].state, kQosStateRestored);
  // The recovery skips the next report.
  g_clock += 600;
  // The report that cut the bandwidth before now leaves it alone, which shows that it was skipped.
  Report(monitor, kQosStateCongestion, 80000);
  EXPECT_EQ(Bandwidth(), 200000u);
}

// The bitrate control and the monitors may call the estimator from another
// thread while it tells them something.
TEST_F(CQvBandwidthEstimateTest, CallsOutWithoutItsLock) {
  EstimateMonitor monitor;
  estimate->Register(&monitor);
  SetRate(kQosOptInputRate, 100000);
  bool free = false;
  std::future<void> other_thread;  // joined after the report, should it wait for the lock
  // Runs on the reporting thread while another thread sets an option that needs the estimator's
  // lock. Were the lock held, the wait would time out and the flag stay false. The future is
  // declared outside because the destructor of one from std::async waits for its task, which would
  // then block here for good.
  sink->during = [&] {
    other_thread = std::async(std::launch::async, [this] { SetRate(kQosOptOutputRate, 90000); });
    free = other_thread.wait_for(qvtest::Scaled(std::chrono::seconds(2))) == std::future_status::ready;
  };
  g_clock += 600;
  Report(monitor, kQosStateCongestion, 50000);
  // Also ensures that the callback ran: waiting on a future that was not assigned is undefined.
  ASSERT_EQ(sink->adjustments.size(), 1u);
  other_thread.wait();
  EXPECT_TRUE(free);
}

// Each WiFi level remembers the bandwidth reached at it; moving to a level
// that reached more gives it back.
TEST_F(CQvBandwidthEstimateTest, WiFiLevelsKeepTheirBandwidth) {
  uint8_t level = 5;
  EXPECT_EQ(estimate->SetOption(kQosOptWiFiLevel, &level), kQosOk);
  EXPECT_TRUE(sink->adjustments.empty()) << "not on WiFi: ignored";
  uint32_t wifi = 1, raise = 300000;
  // The network type comes first, since a level is ignored off WiFi, and the raise precedes the
  // level so that 300000 is the bandwidth the levels take.
  estimate->SetOption(kQosOptNetType, &wifi);
  estimate->SetOption(kQosOptBitrate, &raise);
  estimate->SetOption(kQosOptWiFiLevel, &level);
  EXPECT_TRUE(sink->adjustments.empty()) << "levels 0 to 5 now hold 300000";

  EstimateMonitor monitor;
  estimate->Register(&monitor);
  SetRate(kQosOptInputRate, 100000);
  g_clock += 600;
  Report(monitor, kQosStateCongestion, 50000);
  const uint32_t cut = Bandwidth();
  // The levels above 5 still hold the starting 102400, so the cut must be lower for the rise to
  // the top to give anything back.
  ASSERT_LT(cut, 102400u);
  sink->adjustments.clear();

  level = 2;  // falling with less than the level held: levels 2 to 5 take it
  estimate->SetOption(kQosOptWiFiLevel, &level);
  EXPECT_TRUE(sink->adjustments.empty());
  EXPECT_EQ(Bandwidth(), cut);
  level = 12;  // rising (to 9, the top) where 102400 is held: given back
  estimate->SetOption(kQosOptWiFiLevel, &level);
  ASSERT_EQ(sink->adjustments.size(), 1u);
  EXPECT_EQ(sink->adjustments[0].state, kQosStateRestored);
  EXPECT_EQ(sink->adjustments[0].bandwidth, 102400u);
  EXPECT_EQ(Bandwidth(), 102400u);
}

// The probe instance's accessors: any monitor may be set, the kind is
// answered only for the two kinds a probe knows.
TEST_F(CQvBandwidthEstimateTest, ProbeInstanceAccessors) {
  EXPECT_EQ(estimate->SetNetworkProbeInstance(nullptr), kQosFailure);
  struct Case {
    uint32_t kind;
    int result;
    uint32_t answered;
  };
  for (const Case& c : {Case{32, kQosOk, 32}, Case{4, kQosOk, 4}, Case{kQosVideoSession, kQosFailure, 0}}) {
    EstimateMonitor monitor;
    monitor.kind = c.kind;
    estimate->Register(&monitor);
    // 77 is neither answer, so the failing case shows that 0 is really written.
    uint32_t kind = 77;
    EXPECT_EQ(estimate->GetCurrentTypeOfNetworkMonitor(kind), c.result) << c.kind;
    EXPECT_EQ(kind, c.answered) << c.kind;
    EstimateMonitor other;
    EXPECT_EQ(estimate->SetNetworkProbeInstance(&other), kQosOk);
    EXPECT_EQ(estimate->GetNetworkProbeInstance(), &other);
    // The estimator keeps plain pointers, so the monitor is taken out before it leaves scope.
    estimate->Unregister(&monitor);
  }
}

std::string ReportFolder() {
  std::string folder = (std::filesystem::temp_directory_path() / "qv-qos-estimate-XXXXXX").string();
  // mkdtemp replaces the X's in the string's own buffer, so the same string holds the real name on
  // success. An empty result means failure.
  return mkdtemp(folder.data()) ? folder : "";
}

TEST(CQvBandwidthEstimateExportTest, TheProgramTracksStatesAndWritesNoReport) {
  EXPECT_FALSE(CQvQoSControlMgr::IsExportReport());
  EXPECT_TRUE(CQvQoSControlMgr::IsExportTrace());
  const CQvBandwidthEstimate::Export program = CQvBandwidthEstimate::ManagerExport();
  EXPECT_FALSE(program.report);
  EXPECT_TRUE(program.trace);
  EXPECT_EQ(program.folder, "/opt/mms");
}

// What each switch changes: the report switch a file of every evaluation,
// opened by the identification text; the trace switch the tracked state,
// which keeps the last non-zero state and, over TCP, loses it to a calm one.
TEST(CQvBandwidthEstimateExportTest, WhatTheSwitchesChange) {
  struct Case {
    bool report, trace, udp;
    uint16_t tracked_after_congestion, tracked_after_calm;
  };
  // The first two rows differ in the transport alone and show a calm state clearing the tracked
  // one over TCP but not over UDP. With tracing off, the third stays at none even after
  // congestion.
  const Case cases[] = {
      {false, true, false, kQosStateCongestion, kQosStateNone},
      {false, true, true, kQosStateCongestion, kQosStateCongestion},
      {true, false, false, kQosStateNone, kQosStateNone},
      {true, true, true, kQosStateCongestion, kQosStateCongestion},
  };
  QvQosClock::SetSource(&Clock);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "report " << c.report << " trace " << c.trace << " udp " << c.udp);
    const std::string folder = ReportFolder();
    ASSERT_FALSE(folder.empty());
    g_clock = 70000;
    auto* sink = new EstimateSink;
    sink->AddReference();
    auto* estimate = new CQvBandwidthEstimate(sink, 0, {c.report, c.trace, folder});
    estimate->AddReference();
    EstimateMonitor monitor(c.udp);
    estimate->Register(&monitor);
    // A writable array, because the option takes a pointer to non-const.
    char id[] = "video-1";
    estimate->SetOption(kQosOptId, id);
    uint32_t input = 1000000;
    estimate->SetOption(kQosOptInputRate, &input);
    // Past the 600 ms limit; these 2600 ms appear as the 2 that begins the first report line.
    g_clock += 2600;
    estimate->OnNetworkAdjustment(kQosStateCongestion | kQosStateFromMonitor, 10, 0.0f, 0.0f, 60, 90000,
                                  &monitor);
    EXPECT_EQ(estimate->GetTrackedState(), c.tracked_after_congestion);
    g_clock += 600;
    estimate->OnNetworkAdjustment(kQosStateNone | kQosStateFromMonitor, 10, 0.0f, 0.0f, 60, 90000, &monitor);
    EXPECT_EQ(estimate->GetTrackedState(), c.tracked_after_calm);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    if (!c.report) {
      EXPECT_TRUE(files.empty());
    } else {
      ASSERT_EQ(files.size(), 1u);
      EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(relayserver_0x.+_\d+\.txt)")))
          << files[0];
      // Read while the estimator is alive, so each line has to reach the file at its evaluation
      // and not when the file is closed.
      std::ifstream in(files[0]);
      std::stringstream read;
      read << in.rdbuf();
      const std::string text = read.str();
      std::vector<std::string> lines;
      std::stringstream split(text);
      for (std::string line; std::getline(split, line);) lines.push_back(line);
      // The header, then one line per evaluation.
      ASSERT_EQ(lines.size(), 3u) << text;
      EXPECT_EQ(lines[0], "EL(ms)\tBW(Bps)\tCL(Bps)\tRR(Bps)\tIR(Bps)\tOR(Bps)\tJT(ms)\tLR(%)\tRTT(ms)\t");
      // The second and third columns are the estimator's own decisions and may be any number. The
      // rest are inputs: 90000 received, 1000000 sent, no output rate set, jitter 10, no loss,
      // round trip 60.
      EXPECT_TRUE(std::regex_match(
          lines[1], std::regex(R"(    2\t *\d+\t *\d+\t90000\t1000000\t    0\t   10\t0\.000\t   60)")))
          << lines[1];
    }
    // The estimator goes first, while its sink and its report folder still exist.
    estimate->ReleaseReference();
    sink->ReleaseReference();
    std::filesystem::remove_all(folder);
  }
  QvQosClock::SetSource(nullptr);
}

}  // namespace
