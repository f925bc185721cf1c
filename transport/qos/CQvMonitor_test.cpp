// The network monitor: stamping and sending, evaluating the far end's
// reports, measuring received packets, and its calls into the estimator.
#include "transport/qos/CQvMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "testing/QvHexText.h"
#include "testing/TestTime.h"
#include "transport/qos/CQoSTransport.h"
#include "transport/qos/IMonitorSink.h"
#include "transport/qos/IQoSTransport.h"
#include "transport/qos/QvQosClock.h"
#include "transport/session/QvByteBuffer.h"

namespace {

using qvtest::Hex;
using qvtest::Unhex;

// The tests' clock, in milliseconds. SetUp installs Now as the source, and tests move time by
// adding to g_now, so delays and ages come out exact with no sleeping.
uint32_t g_now = 0;
uint32_t Now() {
  return g_now;
}

// A transport that keeps what it is asked to send and answers one option, the connection kind. Bit
// 0 of the kind means UDP, so the default of 1 makes a monitor that asks report UDP mode.
class MonitorTransport : public IQoSTransport {
 public:
  int SendData(QvByteBuffer& data) override {
    // A copy of the bytes is kept, since the buffers in the tests are gone before the sent packets
    // are compared.
    sent.emplace_back(data.Data(), data.Length());
    return static_cast<int>(data.Length());
  }
  int GetOption(uint32_t id, void* value, std::string&) override {
    if (id != kQosOptConnectionKind) return kQosFailure;
    *static_cast<uint32_t*>(value) = kind;
    return kQosOk;
  }
  int SetOption(uint32_t, void*) override { return kQosFailure; }

  uint32_t kind = 1;
  std::vector<std::string> sent;
};

struct Report {
  uint16_t state;
  uint32_t jitter, rtt, recv_rate;
  float smoothed_loss, loss;
};

// Records the reports; "during" runs inside each one.
class MonitorSink : public IMonitorSink {
 public:
  int OnNetworkAdjustment(uint16_t state, uint32_t jitter, float smoothed_loss, float loss, uint32_t rtt,
                          uint32_t recv_rate, IMonitor* monitor) override {
    reports.push_back({state, jitter, rtt, recv_rate, smoothed_loss, loss});
    // Runs on the thread that delivers the report, after the report is recorded, so a test can act
    // in the middle of NotifyFeedback.
    if (during) during(monitor);
    return kQosOk;
  }
  // Register and Unregister move one counter up and down, so 1 means exactly one registration is
  // still open.
  int Register(IMonitor*) override {
    ++registered;
    return kQosOk;
  }
  int Unregister(IMonitor*) override {
    --registered;
    return kQosOk;
  }
  int SetOption(uint32_t, void*) override { return kQosOk; }
  int GetOption(uint32_t, void*) override { return kQosFailure; }
  int CreateSnapshot(bool) override { return kQosOk; }
  int RecoverLatestSnapshot(bool) override { return kQosOk; }
  int OnRecvProbeResult(int, int, float) override { return kQosOk; }

  std::vector<Report> reports;
  std::function<void(IMonitor*)> during;
  int registered = 0;
};

// A type-8 packet: sequence, tick, flag and 991 payload bytes (1000 in all).
std::string Packet(uint16_t sequence, uint32_t tick, uint8_t flag) {
  QvByteBuffer buffer(1000);
  buffer.WriteUInt16(8);
  buffer.WriteUInt16(sequence);
  buffer.WriteUInt32(tick);
  // The flag lands at index 8, after 2 bytes of type, 2 of sequence and 4 of tick. The stamping
  // and probe tests read the header back by these positions.
  buffer.WriteUInt8(flag);
  buffer.WriteString(std::string(991, 'x'));
  return std::string(buffer.Data(), buffer.Length());
}

class CQvMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starting well above zero lets tests form past ticks such as g_now - 1500 without wrapping
    // the unsigned value.
    g_now = 100000;
    QvQosClock::SetSource(&Now);
    // The smoothing factors belong to the process and not to a monitor, so they are reset before
    // and after each test to keep one test's changes out of the next.
    CQvMonitor::ResetFactors();
    sink = new MonitorSink;
    // Keeps the sink readable after a monitor built on it is gone, as when one test makes a new
    // monitor for each case. TearDown gives this reference back.
    sink->AddReference();  // the test's own
  }
  void TearDown() override {
    QvQosClock::SetSource(nullptr);
    CQvMonitor::ResetFactors();
    sink->ReleaseReference();
  }

  static int Receive(CQvMonitor& generator, const std::string& packet) {
    QvByteBuffer buffer(packet.data(), packet.size());
    return generator.OnReceive(buffer, g_now);
  }
  // Builds a receive-side monitor: no estimator, no transport and no stamping hooks, just the
  // readers of tick, sequence and flag. The constructor has no parameter for the flag writer, so
  // it is set as an option, by the address of the function pointer.
  static std::unique_ptr<CQvMonitor> Generator() {
    auto generator = std::make_unique<CQvMonitor>(nullptr, nullptr, true, &CQoSTransport::s_funPeekTick, nullptr,
                                                  &CQoSTransport::s_funPeekSequ, nullptr,
                                                  &CQoSTransport::s_funPeekFlag);
    QosUpdateFlag writer = &CQoSTransport::s_funUpdateFlag;
    generator->SetOption(kQosOptUpdateFlag, &writer);
    return generator;
  }

  MonitorTransport transport;
  MonitorSink* sink = nullptr;
  std::unique_ptr<CQvMonitor> generator_owner = Generator();
};

TEST_F(CQvMonitorTest, StampsTickAndSequenceUnlessUnmeasured) {
  CQvMonitor monitor(sink, &transport, true, nullptr, &CQoSTransport::s_funUpdateTick, nullptr,
                     &CQoSTransport::s_funUpdateSequ, &CQoSTransport::s_funPeekFlag);
  // The middle packet has flag 0x04, which marks it as unmeasured. It is still sent, but its
  // sequence and tick stay zero.
  for (uint8_t flag : {0x00, 0x04, 0x00}) {
    const std::string packet = Packet(0, 0, flag);
    QvByteBuffer buffer(packet.data(), packet.size());
    EXPECT_EQ(monitor.ForwardData(buffer, 0x01020304), kQosOk);
  }
  ASSERT_EQ(transport.sent.size(), 3u);
  EXPECT_EQ(Hex(transport.sent[0].substr(0, 9)), "000800010102030400");
  EXPECT_EQ(Hex(transport.sent[1].substr(0, 9)), "000800000000000004");
  // The sequence here is 2 and not 3: the unmeasured packet in between used up no number, so the
  // far end does not see a gap.
  EXPECT_EQ(Hex(transport.sent[2].substr(0, 9)), "000800020102030400");
}

TEST_F(CQvMonitorTest, SendingNeedsTransportAndHooks) {
  const std::string packet = Packet(0, 0, 0);
  CQvMonitor without_transport(sink, nullptr, true, nullptr, &CQoSTransport::s_funUpdateTick, nullptr,
                               &CQoSTransport::s_funUpdateSequ, &CQoSTransport::s_funPeekFlag);
  CQvMonitor without_hooks(sink, &transport, true);
  for (CQvMonitor* monitor : {&without_transport, &without_hooks}) {
    QvByteBuffer buffer(packet.data(), packet.size());
    EXPECT_EQ(monitor->ForwardData(buffer, 1), kQosFailure);
  }
  // Four bytes or fewer carry no media: nothing to send, no failure.
  QvByteBuffer tiny("\x00\x08\x00\x01", 4);
  // The monitor without hooks is used on purpose: success shows that the length is looked at
  // before the hooks are.
  EXPECT_EQ(without_hooks.ForwardData(tiny, 1), kQosOk);
  EXPECT_TRUE(transport.sent.empty());
}

TEST_F(CQvMonitorTest, FirstReportRegistersAndMeasuresTheFloor) {
  CQvMonitor monitor(sink, &transport, true);
  EXPECT_TRUE(monitor.isPending());
  // The echoed tick is 30 ms old and was held for 0 ms, so the raw round trip is 100000 - 99970 =
  // 30. It is raised to the floor of 50, which both GetRTT and the report then show.
  monitor.NotifyFeedback(7, 0.0f, 5000, g_now - 30, 0);
  EXPECT_FALSE(monitor.isPending());
  EXPECT_EQ(sink->registered, 1);
  EXPECT_EQ(monitor.GetRTT(), 50u);
  ASSERT_EQ(sink->reports.size(), 1u);
  EXPECT_EQ(sink->reports[0].rtt, 50u);
  EXPECT_EQ(sink->reports[0].jitter, 7u);
  EXPECT_EQ(sink->reports[0].recv_rate, 5000u);
  EXPECT_TRUE(sink->reports[0].state & kQosStateFromMonitor);
}

TEST_F(CQvMonitorTest, StaleEchoAfterALongSilenceIsNotEvaluated) {
  struct Case {
    const char* name;
    uint32_t gap;
    size_t reports;
  };
  // Both cases echo a tick 1500 ms old, and only the silence before it differs. After 2500 ms the
  // second report is dropped and the count stays 1; after 1000 ms it is evaluated and the count is
  // 2. An old echo alone is therefore not enough to drop a report.
  const Case cases[] = {{"2.5 s after the last", 2500, 1}, {"1 s after the last", 1000, 2}};
  for (const Case& c : cases) {
    sink->reports.clear();
    // A fresh monitor for each case, so that the time of the previous case's last report does not
    // count as silence.
    CQvMonitor monitor(sink, &transport, true);
    monitor.NotifyFeedback(0, 0.0f, 0, g_now - 40, 0);
    g_now += c.gap;
    monitor.NotifyFeedback(0, 0.0f, 0, g_now - 1500, 0);
    EXPECT_EQ(sink->reports.size(), c.reports) << c.name;
  }
}

// The estimator may read and tell a monitor while one of its reports is
// being evaluated: the monitor does not hold its lock while calling it.
TEST_F(CQvMonitorTest, CallsTheEstimatorWithoutItsLock) {
  CQvMonitor monitor(sink, &transport, true);
  bool free = false;
  // Declared outside the callback because the destructor of a future from std::async waits for its
  // thread. Inside, a monitor that held its lock would deadlock there, and the test would hang
  // where it should fail.
  std::future<void> other_thread;  // joined after the report, should it wait for the lock
  sink->during = [&](IMonitor* reporting) {
    other_thread = std::async(std::launch::async, [reporting] { reporting->UpdateStat(kQosStateHold); });
    free = other_thread.wait_for(qvtest::Scaled(std::chrono::seconds(2))) == std::future_status::ready;
  };
  monitor.NotifyFeedback(0, 0.0f, 0, g_now - 60, 0);
  other_thread.wait();
  EXPECT_TRUE(free);
  // The state set from the other thread in mid-report must outlive the rest of NotifyFeedback,
  // which may not write an older state over it.
  EXPECT_EQ(monitor.GetAdjustmentState(), kQosStateHold);
}

TEST_F(CQvMonitorTest, ReportedLossPassesUnsmoothed) {
  CQvMonitor monitor(sink, &transport, true);
  monitor.NotifyFeedback(0, 0.5f, 0, g_now - 60, 0);
  ASSERT_EQ(sink->reports.size(), 1u);
  // The report carries both figures: after one report of 0.5 the smoothed loss is still 0, while
  // the raw loss arrives unchanged.
  EXPECT_EQ(sink->reports[0].smoothed_loss, 0.0f);
  EXPECT_FLOAT_EQ(sink->reports[0].loss, 0.5f);
}

TEST_F(CQvMonitorTest, ReportIsDueEveryQuarterSecond) {
  CQvMonitor& generator = *generator_owner;
  // The first packet makes a report due at once. The next due time is counted from there: nothing
  // at 100 ms, due again at 100 + 150 = 250 ms.
  EXPECT_EQ(Receive(generator, Packet(1, 10, 0)), INetworkFeedbackGenerator::kReportDue);
  g_now += 100;
  EXPECT_EQ(Receive(generator, Packet(2, 110, 0)), INetworkFeedbackGenerator::kNothing);
  g_now += 150;
  EXPECT_EQ(Receive(generator, Packet(3, 260, 0)), INetworkFeedbackGenerator::kReportDue);
  EXPECT_EQ(generator.GetLatestTick(), 260u);
}

TEST_F(CQvMonitorTest, ProbeAndUnmeasuredPacketsAreNotMeasured) {
  CQvMonitor& generator = *generator_owner;
  Receive(generator, Packet(1, 10, 0));
  // Flag 0xC0 marks the engine's own packet. The caller is told so by the result, and the latest
  // tick stays at 10.
  EXPECT_EQ(Receive(generator, Packet(2, 20, 0xC0)), INetworkFeedbackGenerator::kEngineOwn);
  EXPECT_EQ(generator.GetLatestTick(), 10u);
  Receive(generator, Packet(3, 30, 0x04));
  EXPECT_EQ(generator.GetLatestTick(), 10u);
  // Probe data is media: measured, its probe mark taken off in place.
  const std::string probe = Packet(4, 40, 0x41);
  // The buffer is made here and not through Receive, because the test has to read the flag byte
  // after OnReceive has changed it.
  QvByteBuffer buffer(probe.data(), probe.size());
  generator.OnReceive(buffer, g_now);
  EXPECT_EQ(generator.GetLatestTick(), 40u);
  // Only bit 0x40 is cleared: 0x41 becomes 0x01, and the other flag bits stay for whoever reads
  // the packet next.
  EXPECT_EQ(static_cast<uint8_t>(buffer.Data()[8]), 0x01);
}

TEST_F(CQvMonitorTest, UnreadablePackets) {
  CQvMonitor& generator = *generator_owner;
  CQvMonitor without_readers(nullptr, nullptr, true);
  // Three ways to fail: one byte is too short to read, a monitor without readers cannot read a
  // full packet either, and four bytes hold type and sequence but end before the tick, so a hook
  // fails.
  EXPECT_EQ(Receive(generator, Unhex("00")), INetworkFeedbackGenerator::kUnreadable);
  EXPECT_EQ(Receive(without_readers, Packet(1, 1, 0)), INetworkFeedbackGenerator::kUnreadable);
  EXPECT_EQ(Receive(generator, Unhex("00080001")), INetworkFeedbackGenerator::kHookFailed);
}

TEST_F(CQvMonitorTest, JitterCarriesTheNewLossMarkOnce) {
  CQvMonitor& generator = *generator_owner;
  for (uint16_t s = 1; s <= 10; ++s) {
    // Ticks run 0, 10, 20 and so on in step with arrival, so the jitter itself is 0 and the value
    // read below is the mark at bit 16 alone.
    Receive(generator, Packet(s, g_now - 100000, 0));
    g_now += 10;
  }
  EXPECT_EQ(generator.GetJitter(), 0x10000u);
  // Reading takes the mark away, so a second read without new packets gives plain 0.
  EXPECT_EQ(generator.GetJitter(), 0u);
}

TEST_F(CQvMonitorTest, ProcessWideFactors) {
  CQvMonitor one(nullptr, nullptr, true);
  CQvMonitor other(nullptr, nullptr, false);
  // Two monitors of different modes each raise the factors once, and the sums show up in the one
  // static set.
  one.UpdateGene(true);
  other.UpdateGene(true);
  const CQvMonitor::Factors f = CQvMonitor::GetFactors();
  EXPECT_FLOAT_EQ(f.l_fast, 0.2f);
  EXPECT_FLOAT_EQ(f.l_slow, 0.1f);
  EXPECT_FLOAT_EQ(f.j_slow, 0.075f);
  EXPECT_FLOAT_EQ(f.j_fast, 0.4f);
  // Halving stops once the fast loss factor is at most 0.05.
  for (int i = 0; i < 5; ++i) one.UpdateGene(false);
  EXPECT_FLOAT_EQ(CQvMonitor::GetFactors().l_fast, 0.05f);
}

TEST_F(CQvMonitorTest, Options) {
  CQvMonitor monitor(sink, &transport, false);
  EXPECT_FALSE(monitor.isUDPMode());
  EXPECT_EQ(monitor.SetOption(kQosOptTransport, &transport), kQosOk);
  EXPECT_TRUE(monitor.isUDPMode()) << "the transport's connection kind decides";
  EXPECT_EQ(monitor.SetOption(kQosOptRttThreshold, nullptr), kQosBadArgument);
  IMonitorSink* estimator = nullptr;
  EXPECT_EQ(monitor.GetOption(kQosOptMonitorSink, &estimator), kQosOk);
  EXPECT_EQ(estimator, sink);
  uint32_t rate = 0;
  EXPECT_EQ(monitor.GetOption(kQosOptPacketRate, &rate), kQosOk);
  // A monitor that has sent nothing already answers a packet rate of 10.
  EXPECT_EQ(rate, 10u);
  EXPECT_EQ(monitor.GetOption(kQosOptBitrate, &rate), kQosFailure);
}

}  // namespace
