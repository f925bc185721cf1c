// The QoS control manager: registering services into sharing groups, the
// monitors they share, their options, the far end's QoS messages, and the
// process-wide pieces (instance, log throttle).
#include "transport/qos/CQvQoSControlMgr.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "base/ITracerCollectSink.h"
#include "base/QvTracerClient.h"
#include "testing/QvHexText.h"
#include "transport/qos/CQoSTransport.h"
#include "transport/qos/CQvBitrateControl.h"
#include "transport/qos/IFilter.h"
#include "transport/qos/IMonitor.h"
#include "transport/qos/IMonitorSink.h"
#include "transport/qos/IQoSFeedbackSink.h"
#include "transport/qos/IQoSTransport.h"
#include "transport/qos/QvLogThrottle.h"
#include "transport/qos/QvQosClock.h"
#include "transport/session/QvByteBuffer.h"

namespace {

using qvtest::Hex;
using qvtest::Unhex;

// The fake clock, in milliseconds. Tests move it by hand, so elapsed times are exact however fast
// the test runs; it is a global because Ms() takes no argument through which it could reach the
// fixture.
uint32_t g_ms = 0;
uint32_t Ms() {
  return g_ms;
}

// Drops nothing and keeps the bandwidth of its latest adjustment, which a test reads to see what
// the service was allocated.
class MgrFilter : public IFilter {
 public:
  int Filter(IQvByteBuffer*, uint32_t, int8_t& drop, uint32_t) override {
    drop = 0;
    return 0;
  }
  void OnAdjustment(uint16_t, uint32_t bandwidth, uint32_t, float, uint32_t, uint32_t) override {
    allocated = bandwidth;
  }
  int QueryRequire(uint8_t, void*) override { return 0; }
  uint8_t GetDropFlag(int8_t) override { return 0; }
  uint8_t GetSessionType() override { return 2; }
  uint32_t allocated = 0;
};

// Transport and feedback sink in one object, so a test finds everything that left its service in
// one place. IQoSTransport must stay the first base: tests hand a MgrTransport* over as void*, and
// CQvQoSSender::SetOption casts that back to IQoSTransport*.
class MgrTransport : public IQoSTransport, public IQoSFeedbackSink {
 public:
  explicit MgrTransport(std::string key = "conference-7", uint32_t kind = 1) : key(std::move(key)), kind(kind) {}
  int SendData(QvByteBuffer& data) override {
    sent.emplace_back(data.Data(), data.Length());
    return static_cast<int>(data.Length());
  }
  // Writes through the pointer for the connection kind alone, so the sharing key can be asked for
  // with a null value, as CQvQoSSender does. An option it does not know changes nothing and still
  // answers kQosOk.
  int GetOption(uint32_t id, void* value, std::string& text) override {
    if (id == kQosOptConnectionKind) *static_cast<uint32_t*>(value) = kind;
    if (id == kQosOptSharingKey) text = key;
    return kQosOk;
  }
  // Takes the quality sample alone and reads exactly 16 bytes from the pointer, four 32-bit
  // fields, keeping them as 32 hex digits.
  int SetOption(uint32_t id, void* value) override {
    if (id != kQosOptQualitySample) return kQosFailure;
    samples.push_back(Hex(std::string(static_cast<const char*>(value), 16)));
    return kQosOk;
  }
  // Logs the flag, a colon and the bytes in hex: flag 1 with the six bytes 02 00 00 00 00 01
  // becomes "1:020000000001".
  void OnFeedback(QvByteBuffer& feedback, uint32_t flag) override {
    feedback_log.push_back(std::to_string(flag) + ":" + Hex(std::string(feedback.Data(), feedback.Length())));
  }

  std::string key;
  // CQvQoSSender takes the lowest bit as its sharing flag: 1 sets it, 0 does not.
  uint32_t kind;
  std::vector<std::string> sent;
  std::vector<std::string> feedback_log;
  std::vector<std::string> samples;
};

// A desktop-share evaluator: answers its transport as option 16.
class DsEvaluator : public IMonitorSink {
 public:
  explicit DsEvaluator(IQoSTransport* transport) : transport(transport) {}
  int OnNetworkAdjustment(uint16_t, uint32_t, float, float, uint32_t, uint32_t, IMonitor*) override {
    return 0;
  }
  int Register(IMonitor*) override { return kQosOk; }
  int Unregister(IMonitor*) override { return kQosOk; }
  int SetOption(uint32_t, void*) override { return kQosFailure; }
  // Answers kQosOk even when the transport is null, so a caller has to check the pointer as well
  // as the result.
  int GetOption(uint32_t option, void* value) override {
    if (option != kQosOptTransport) return kQosFailure;
    *static_cast<IQoSTransport**>(value) = transport;
    return kQosOk;
  }
  int CreateSnapshot(bool) override { return kQosOk; }
  int RecoverLatestSnapshot(bool) override { return kQosOk; }
  int OnRecvProbeResult(int, int, float) override { return kQosOk; }
  IQoSTransport* transport;
};

struct CollectedLines : ITracerCollectSink {
  void OnCollectLog(const char* line) override { lines.push_back(line); }
  std::vector<std::string> lines;
};

class CQvQoSControlMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Well above zero, so that a test can report a tick in the past, such as g_ms - 60, without
    // wrapping around.
    g_ms = 200000;
    QvQosClock::SetSource(&Ms);
  }
  // The manager outlives the fixture, so a service left registered would keep pointers to a
  // transport and a filter that are destroyed right after this. The real clock comes back last,
  // once the services are gone.
  void TearDown() override {
    for (S_HANDLE handle : handles) mgr->UnregisterService(handle);
    QvQosClock::SetSource(nullptr);
  }
  S_HANDLE Register(MgrTransport& transport, MgrFilter& filter, uint8_t priority = 0) {
    S_HANDLE handle = nullptr;
    // The transport goes in twice, as the transport and, in the last argument, as the feedback
    // sink.
    EXPECT_EQ(mgr->RegisterService(handle, priority, 0, &filter, &transport, false, &transport), kQosOk);
    if (handle) handles.push_back(handle);
    return handle;
  }
  void Unregister(S_HANDLE handle) {
    // Taken off the list first, or TearDown would unregister the same handle a second time.
    std::erase(handles, handle);
    EXPECT_EQ(mgr->UnregisterService(handle), kQosOk);
  }
  // A service's transport and filter, kept by the test until TearDown has
  // unregistered the services that use them.
  MgrTransport& Transport(std::string key = "conference-7", uint32_t kind = 1) {
    return transports.emplace_back(std::move(key), kind);
  }
  MgrFilter& Filter() { return filters.emplace_back(); }
  template <typename T>
  T Option(S_HANDLE handle, uint32_t option) {
    // Starts as null or zero, which is what the caller gets when the manager refuses the option,
    // because the result of GetOption is not looked at.
    T value{};
    mgr->GetOption(handle, option, &value);
    return value;
  }

  // One manager serves all the tests of the process, so each test has to undo what it sets there.
  CQvQoSControlMgr* mgr = CQvQoSControlMgr::Instance();
  // A deque, because adding at its end leaves earlier elements where they are: the references that
  // Transport() and Filter() returned, and the pointers the manager holds, stay valid.
  std::deque<MgrTransport> transports;
  std::deque<MgrFilter> filters;
  std::vector<S_HANDLE> handles;
};

TEST_F(CQvQoSControlMgrTest, OneInstanceForAllThreads) {
  std::vector<CQvQoSControlMgr*> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes its own slot, so no lock is needed; the joins make the writes visible
  // before they are compared.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = CQvQoSControlMgr::Instance(); });
  for (auto& thread : threads) thread.join();
  for (CQvQoSControlMgr* instance : seen) EXPECT_EQ(instance, mgr);
}

// 63 is the highest priority taken and 64 the first refused. A refused registration leaves the
// handle null and no monitor behind, and the same transport can be registered afterwards. A null
// filter is refused in the same way.
TEST_F(CQvQoSControlMgrTest, PriorityAtMost63) {
  MgrTransport& transport = Transport();
  MgrFilter& filter = Filter();
  S_HANDLE handle = nullptr;
  EXPECT_EQ(mgr->RegisterService(handle, 64, 0, &filter, &transport, false, &transport), kQosBadArgument);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(mgr->FindMonitor(&transport), nullptr);
  EXPECT_EQ(mgr->RegisterService(handle, 0, 0, nullptr, &transport, false, &transport), kQosBadArgument);
  EXPECT_NE(Register(transport, filter, 63), nullptr);
}

// A group is the key together with the kind. The first two transports agree in both and share
// bitrate control and monitor sink; the third differs in its key, the fourth has the same key but
// kind 0, and each gets a control apart from the first group's.
TEST_F(CQvQoSControlMgrTest, SharingGroupsByKeyAndKind) {
  MgrTransport &one = Transport(), &two = Transport(), &other = Transport("conference-8"),
               &tcp = Transport("conference-7", 0);
  MgrFilter &f1 = Filter(), &f2 = Filter(), &f3 = Filter(), &f4 = Filter();
  S_HANDLE h1 = Register(one, f1), h2 = Register(two, f2), h3 = Register(other, f3), h4 = Register(tcp, f4);
  using Control = CQvBitrateControl*;
  EXPECT_EQ(Option<Control>(h1, kQosOptBitrateControl), Option<Control>(h2, kQosOptBitrateControl));
  EXPECT_EQ(Option<IMonitorSink*>(h1, kQosOptMonitorSink), Option<IMonitorSink*>(h2, kQosOptMonitorSink));
  EXPECT_NE(Option<Control>(h1, kQosOptBitrateControl), Option<Control>(h3, kQosOptBitrateControl));
  EXPECT_NE(Option<Control>(h1, kQosOptBitrateControl), Option<Control>(h4, kQosOptBitrateControl));
  EXPECT_NE(mgr->FindMonitor(&one), mgr->FindMonitor(&two)) << "a monitor per transport";
  // The wrapper found for the second transport is the first service of the group, h1, not the
  // transport's own h2.
  EXPECT_EQ(mgr->FindSharingWrapper(&two), h1);
}

// The monitor stays as long as one service of its transport is left: it survives the end of h1,
// which came first, and goes with h2.
TEST_F(CQvQoSControlMgrTest, ServicesOfOneTransportShareItsMonitor) {
  MgrTransport& transport = Transport();
  MgrFilter &f1 = Filter(), &f2 = Filter();
  S_HANDLE h1 = Register(transport, f1), h2 = Register(transport, f2);
  IMonitor* monitor = mgr->FindMonitor(&transport);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(Option<IMonitor*>(h2, kQosOptMonitor), monitor);
  Unregister(h1);
  EXPECT_EQ(mgr->FindMonitor(&transport), monitor);
  Unregister(h2);
  EXPECT_EQ(mgr->FindMonitor(&transport), nullptr);
  // A null handle is kQosFailure here, whereas NetworkReport and Feedback answer it with
  // kQosBadArgument.
  EXPECT_EQ(mgr->UnregisterService(nullptr), kQosFailure);
}

TEST_F(CQvQoSControlMgrTest, MovingToAnotherTransport) {
  MgrTransport &transport = Transport(), &next = Transport();
  MgrFilter& filter = Filter();
  S_HANDLE handle = Register(transport, filter);
  IMonitor* monitor = mgr->FindMonitor(&transport);
  // Setting this option takes the transport pointer itself as the value, while reading it takes
  // the address of a pointer to fill. A move to the transport already in use is refused; a real
  // move takes the monitor along, so the old transport has none afterwards.
  EXPECT_EQ(mgr->SetOption(handle, kQosOptTransport, &transport), kQosBadArgument);
  EXPECT_EQ(mgr->SetOption(handle, kQosOptTransport, &next), kQosOk);
  EXPECT_EQ(mgr->FindMonitor(&next), monitor);
  EXPECT_EQ(mgr->FindMonitor(&transport), nullptr);
  EXPECT_EQ(Option<IQoSTransport*>(handle, kQosOptTransport), &next);
}

// Media go out stamped; the far end's report gives the round-trip time.
TEST_F(CQvQoSControlMgrTest, SendAndReport) {
  MgrTransport& transport = Transport();
  MgrFilter& filter = Filter();
  S_HANDLE handle = Register(transport, filter);
  // A function pointer does not convert to void* by itself, so each of these options gets the
  // address of a variable that holds one.
  QosUpdateTick tick_writer = &CQoSTransport::s_funUpdateTick;
  QosUpdateSeq seq_writer = &CQoSTransport::s_funUpdateSequ;
  QosPeekFlag flag_reader = &CQoSTransport::s_funPeekFlag;
  QosUpdateFlag flag_writer = &CQoSTransport::s_funUpdateFlag;
  EXPECT_EQ(mgr->SetOption(handle, kQosOptUpdateTick, &tick_writer), kQosOk);
  EXPECT_EQ(mgr->SetOption(handle, kQosOptUpdateSeq, &seq_writer), kQosOk);
  EXPECT_EQ(mgr->SetOption(handle, kQosOptPeekFlag, &flag_reader), kQosOk);
  EXPECT_EQ(mgr->SetOption(handle, kQosOptUpdateFlag, &flag_writer), kQosOk);
  // Nine header bytes and 991 of filling make 1000 bytes. The sequence number and the tick are
  // zero here, so the values found later must have been stamped on the way out.
  const std::string packet = Unhex("0008000000000000" "00") + std::string(991, 'x');
  QvByteBuffer buffer(packet.data(), packet.size());
  EXPECT_EQ(mgr->ForwardData(handle, buffer, g_ms), kQosOk);
  ASSERT_EQ(transport.sent.size(), 1u);
  // Bytes 2 and 3 now hold sequence number 1, and bytes 4 to 7 the tick 200000, which is
  // 0x00030d40, high byte first. The bytes around them are unchanged.
  EXPECT_EQ(Hex(transport.sent[0].substr(0, 9)), "00080001" + Hex(Unhex("00030d40")) + "00");
  EXPECT_EQ(filter.allocated, 102400u) << "registration allocates the start bandwidth";
  g_ms += 120;
  // The report echoes the stamped tick 200000 and arrives at 200120, which makes 120 ms. That is
  // above the 50 ms floor of CRTT, and a first sample is not cut.
  EXPECT_EQ(mgr->NetworkReport(handle, 5, 0.0f, 1000, 200000, 0), kQosOk);
  uint32_t rtt = 0;
  EXPECT_EQ(mgr->GetCaluedRtt(handle, rtt), kQosOk);
  EXPECT_EQ(rtt, 120u);
  EXPECT_EQ(mgr->NetworkReport(nullptr, 5, 0.0f, 1000, 200000, 0), kQosBadArgument);
}

TEST_F(CQvQoSControlMgrTest, SnapshotOptionTellsTheFeedbackSink) {
  MgrTransport& transport = Transport();
  MgrFilter& filter = Filter();
  S_HANDLE handle = Register(transport, filter);
  // The estimator knows the monitor (and its feedback sink) from its first report.
  mgr->NetworkReport(handle, 5, 0.0f, 1000, g_ms - 60, 0);
  // The option and the notice count in opposite ways: option value 0 creates a snapshot and the
  // notice ends in 01, value 1 recovers one and the notice ends in 00.
  uint32_t create = 0, recover = 1;
  EXPECT_EQ(mgr->SetOption(handle, kQosOptSnapshot, &create), kQosOk);
  EXPECT_EQ(mgr->SetOption(handle, kQosOptSnapshot, &recover), kQosOk);
  EXPECT_EQ(transport.feedback_log, (std::vector<std::string>{"1:020000000001", "1:020000000000"}));
}

TEST_F(CQvQoSControlMgrTest, FeedbackFromTheFarEnd) {
  MgrTransport& transport = Transport();
  MgrFilter& filter = Filter();
  S_HANDLE handle = Register(transport, filter);
  struct Case {
    const char* name;
    std::string bytes;
    int want;
  };
  // The first byte names the message: 01 a lost request, 02 a snapshot, 03 a network type, 05 a
  // probe. A whole lost request has 7 bytes and the cut one 6; a whole snapshot has 6 and the cut
  // one 5.
  const Case cases[] = {
      {"network type: not handled", Unhex("030000000001"), kQosOk},
      {"type 9", Unhex("090000000001"), kQosFailure},
      {"empty", "", kQosFailure},
      {"lost request: refused by the monitor", Unhex("01000000001234"), kQosFailure},
      // Cut messages are bad messages: refused, and they act on nothing.
      {"cut lost request", Unhex("010000000012"), kQosFailure},
      {"cut snapshot", Unhex("0200000000"), kQosFailure},
      {"cut probe", Unhex("0500000000010000"), kQosFailure},
      {"snapshot: create", Unhex("020000000001"), kQosOk},
  };
  // All the cases go to one service, so the empty log checked afterwards speaks for the whole
  // table.
  for (const Case& c : cases) {
    QvByteBuffer buffer(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(mgr->Feedback(handle, buffer, 0), c.want) << c.name;
  }
  EXPECT_TRUE(transport.feedback_log.empty()) << "a snapshot asked by the far end is not echoed to it";
  // This message is cut as well, but the null handle decides the answer: kQosBadArgument, not
  // kQosFailure.
  QvByteBuffer none("\x02", 1);
  EXPECT_EQ(mgr->Feedback(nullptr, none, 0), kQosBadArgument);
}

// The sample reaches the evaluator's transport as the four 32-bit fields that
// the desktop-share transport reads: 0, the rate in hundredths, the third and
// the first argument, in the host's byte order.
TEST_F(CQvQoSControlMgrTest, DesktopShareSampleGoesToTheEvaluatorsTransport) {
  MgrTransport& transport = Transport();
  DsEvaluator evaluator(&transport), without(nullptr);
  struct Case {
    IMonitorSink* evaluator;
    uint32_t first;
    float rate;
    uint32_t third;
    std::vector<std::string> samples;
  };
  // Without an evaluator, or with one that has no transport, nothing is sent. In the others, 0.25
  // becomes 25, or 0x19, and 999 is 0x3e7; the expected hex has the low byte first, as on a
  // little-endian host.
  const Case cases[] = {
      {nullptr, 3, 0.25f, 7, {}},
      {&without, 3, 0.25f, 7, {}},
      {&evaluator,
       3,
       0.25f,
       7,
       {"00000000"
        "19000000"
        "07000000"
        "03000000"}},
      {&evaluator,
       999,
       0.5f,
       0x01020304,
       {"00000000"
        "32000000"
        "04030201"
        "e7030000"}},
  };
  for (const Case& c : cases) {
    transport.samples.clear();
    mgr->SetDsEvaluator(c.evaluator);
    mgr->NotifyDS(c.first, c.rate, c.third);
    EXPECT_EQ(transport.samples, c.samples) << c.first;
  }
  // The evaluators live on this test's stack, so the manager must let go of them before they are
  // destroyed.
  mgr->SetDsEvaluator(nullptr);
}

// The network-report line goes to the log and, as a copy, to the tracing
// library's collect sink, once per period.
TEST_F(CQvQoSControlMgrTest, NetworkReportLineIsAlsoCollected) {
  MgrTransport& transport = Transport();
  MgrFilter& filter = Filter();
  S_HANDLE handle = Register(transport, filter);
  // Far beyond the period of any earlier line of this process.
  static uint32_t runs = 0;
  // The first run in a process starts at 5000000 ms and a repeated one at 6000000, so the
  // throttle, which lasts as long as the process, lets each run write its line.
  g_ms = 4000000u + 1000000u * ++runs;
  CollectedLines sink;
  CTracerCollectEnabled(&sink);
  EXPECT_EQ(mgr->NetworkReport(handle, 5, 0.25f, 1000, g_ms, 0), kQosOk);
  // At the same tick as the first report, so its line is held back, and the one line collected
  // carries the first report's numbers.
  EXPECT_EQ(mgr->NetworkReport(handle, 6, 0.5f, 2000, g_ms, 0), kQosOk);
  // Detached before the checks, because a failing ASSERT leaves the function at once and the sink
  // is a local.
  CTracerCollectEnabled(nullptr);
  char line[80];
  // The handle is logged as the low 32 bits of its address, hence the cast. The text stops after
  // recvrate because it is searched for as a part of the line.
  std::snprintf(line, sizeof line, "handle=0x%08X,jitter=5,lossrate=0.2500,recvrate=1000",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)));
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_NE(sink.lines[0].find(std::string(">") + line), std::string::npos) << sink.lines[0];
}

TEST(QvLogThrottleTest, OnceAPeriodForAllThreads) {
  QvLogThrottle throttle(10000);
  std::atomic<int> allowed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Every thread begins at 5000, so the one call let through is made at that tick whichever
    // thread wins. The period then ends at exactly 15000, and 14999 is still inside it.
    threads.emplace_back([&] {
      for (uint32_t i = 0; i < 25; ++i)
        if (throttle.Allow(5000 + i * 10)) ++allowed;
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(allowed.load(), 1) << "100 calls within a second";
  EXPECT_FALSE(throttle.Allow(14999));
  EXPECT_TRUE(throttle.Allow(15000));
}

}  // namespace
