// The bandwidth probe between a sending monitor (with its estimator) and a
// receiving one: the cycle's plan, the far end's answers, the evaluation of a
// result, and an unanswered cycle.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "transport/media/CQosControlPdu.h"
#include "transport/qos/CQoSTransport.h"
#include "transport/qos/CQvBandwidthEstimate.h"
#include "transport/qos/CQvMonitor.h"
#include "transport/qos/IBandwidthEvaluatorSink.h"
#include "transport/qos/IMonitorSink.h"
#include "transport/qos/IQoSFeedbackSink.h"
#include "transport/qos/IQoSTransport.h"
#include "transport/qos/QoSPdu.h"
#include "transport/qos/QvQosClock.h"
#include "transport/session/QvByteBuffer.h"

namespace {

uint32_t g_probe_now = 0;
uint32_t ProbeNow() {
  return g_probe_now;
}

// Collects the probe messages a monitor sends or answers.
class ProbeWire : public IQoSTransport, public IQoSFeedbackSink {
 public:
  int SendData(QvByteBuffer& data) override {
    std::string bytes(data.Data(), data.Length());
    QvByteBuffer message(bytes.data(), bytes.size());
    CQosControlPdu envelope;
    if (envelope.Decode(message)) {
      QvByteBuffer payload(envelope.m_payload.data(), envelope.m_payload.size());
      Keep(payload);
    } else {
      ++media;
    }
    return static_cast<int>(bytes.size());
  }
  int GetOption(uint32_t id, void* value, std::string&) override {
    if (id == kQosOptConnectionKind) *static_cast<uint32_t*>(value) = 1;
    return kQosOk;
  }
  int SetOption(uint32_t, void*) override { return kQosFailure; }
  void OnFeedback(QvByteBuffer& feedback, uint32_t) override { Keep(feedback); }

  void Keep(QvByteBuffer& buffer) {
    CQoSNetworkProbe probe;
    if (probe.Decode(buffer)) probes.push_back(probe);
  }
  std::vector<CQoSNetworkProbe> probes;
  int media = 0;
};

class ProbeBitrateSink : public IBandwidthEvaluatorSink {
 public:
  int OnAdjustment(uint16_t state, uint32_t bandwidth, uint32_t, float, uint32_t, uint32_t) override {
    states.push_back(state);
    last_bandwidth = bandwidth;
    return kQosOk;
  }
  void OpenEvaluator(IMonitorSink*, bool, uint32_t) override {}
  int SetOption(uint32_t, void*) override { return kQosOk; }
  int GetOption(uint32_t, void*) override { return kQosFailure; }
  std::vector<uint16_t> states;
  uint32_t last_bandwidth = 0;
};

class ProbeOutcome : public INetworkProberSink {
 public:
  int OnRecvProbeResult(int a, int b, float loss) override {
    results.push_back({a, b, loss});
    return kQosOk;
  }
  struct Result {
    int a, b;
    float loss;
  };
  std::vector<Result> results;
};

class CQvMonitorProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_probe_now = 70000;
    QvQosClock::SetSource(&ProbeNow);
    bitrate->AddReference();
    estimate = new CQvBandwidthEstimate(bitrate, 80000);
    sender = std::make_unique<CQvMonitor>(estimate, &wire, true, nullptr, &CQoSTransport::s_funUpdateTick, nullptr,
                                          &CQoSTransport::s_funUpdateSequ, &CQoSTransport::s_funPeekFlag, &wire);
    QosUpdateFlag flag_writer = &CQoSTransport::s_funUpdateFlag;
    sender->SetOption(kQosOptUpdateFlag, &flag_writer);
    sender->SetNetworkProberSink(&outcome);
  }
  void TearDown() override {
    sender.reset();
    bitrate->ReleaseReference();
    QvQosClock::SetSource(nullptr);
  }
  // Sends "count" media packets of "size" bytes, one every "gap" ms.
  void Send(int count, size_t size, uint32_t gap) {
    const std::string packet = std::string("\x00\x08", 2) + std::string(size - 2, '\0');
    for (int i = 0; i < count; ++i) {
      QvByteBuffer buffer(packet.data(), packet.size());
      sender->ForwardData(buffer, g_probe_now);
      g_probe_now += gap;
    }
  }
  void Acknowledge(uint8_t response) {
    sender->OnReceiveProbeControlPacket(CQoSNetworkProbe(CQoSNetworkProbe::kAcknowledgement, wire.probes.back().GetSequence(), response));
  }

  ProbeWire wire;
  ProbeBitrateSink* bitrate = new ProbeBitrateSink;
  CQvBandwidthEstimate* estimate = nullptr;
  std::unique_ptr<CQvMonitor> sender;
  ProbeOutcome outcome;
};

TEST_F(CQvMonitorProbeTest, CyclePlans) {
  struct Case {
    int mode, target;
    uint32_t want_target, amount;
    int padding;
  };
  const Case cases[] = {
      {0, 20000, 100000, 12000, 480},  // the current 80000 added
      {0, 10000, 90000, 10800, 432},
      {0, 420000, 500000, 25000, 1000},
      {1, 100000, 100000, 10000, 1000},
      {0, 0, 0, 10000, 1000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sender->StartNetworkProbe(c.mode, c.target, 200, 32000), kQosOk) << c.target;
    const CQvMonitor::ProbePlan plan = sender->GetProbePlan();
    EXPECT_EQ(plan.target, c.want_target) << c.target;
    EXPECT_EQ(plan.amount, c.amount) << c.target;
    EXPECT_EQ(plan.padding, c.padding) << c.target;
    const CQoSNetworkProbe& request = wire.probes.back();
    EXPECT_EQ(request.GetProbePacketType(), CQoSNetworkProbe::kRequest);
    EXPECT_EQ(request.GetReceivedPacketNum(), 80000) << "the current bandwidth";
    EXPECT_EQ(request.GetReceiveRate(), static_cast<int32_t>(c.want_target));
  }
  EXPECT_EQ(sender->StartNetworkProbe(0, -1, 200, 32000), kQosBadArgument);
  // Below 5000 bytes the padding packets are 200 bytes: a cycle of 30000 in all.
  CQvMonitor alone(nullptr, &wire, true);
  alone.StartNetworkProbe(0, 30000, 200, 32000);
  EXPECT_EQ(alone.GetProbePlan().amount, 3600u);
  EXPECT_EQ(alone.GetProbePlan().padding, 200);
}

TEST_F(CQvMonitorProbeTest, ResultsWithinTheLossToleranceAreEvaluated) {
  struct Case {
    int received;
    int a, b;
    float loss;
  };
  // 100 packets of 100 bytes 2 ms apart: sent at about 50500 B/s, received
  // at 50000; the result is at least the current bandwidth.
  const Case cases[] = {{90, -1, 80000, 0.1f}, {85, -1, 80000, 0.15f}};
  for (const Case& c : cases) {
    outcome.results.clear();
    sender->SetNetworkProberSink(&outcome);
    sender->StartNetworkProbe(1, 100000, 200, 32000);
    Acknowledge(1);
    Send(100, 100, 2);
    const CQoSNetworkProbe& finish = wire.probes.back();
    ASSERT_EQ(finish.GetProbePacketType(), CQoSNetworkProbe::kFinish);
    EXPECT_EQ(finish.GetReceivedPacketNum(), 100);
    EXPECT_EQ(sender->OnReceiveProbeControlPacket(
                  CQoSNetworkProbe(CQoSNetworkProbe::kResult, finish.GetSequence(), c.received, 50000)),
              kQosOk);
    ASSERT_EQ(outcome.results.size(), 1u) << c.received;
    EXPECT_EQ(outcome.results[0].a, c.a) << c.received;
    EXPECT_EQ(outcome.results[0].b, c.b) << c.received;
    EXPECT_FLOAT_EQ(outcome.results[0].loss, c.loss) << c.received;
  }
}

TEST_F(CQvMonitorProbeTest, UnansweredRequestsEndTheCycle) {
  sender->StartNetworkProbe(1, 100000, 200, 32000);
  for (int second = 0; second < 6; ++second) {
    g_probe_now += 1000;
    sender->OnTimer(nullptr);
  }
  int requests = 0;
  for (const CQoSNetworkProbe& probe : wire.probes) requests += probe.GetProbePacketType() == CQoSNetworkProbe::kRequest;
  EXPECT_EQ(requests, 5);
  ASSERT_EQ(outcome.results.size(), 1u);
  EXPECT_EQ(outcome.results[0].a, -1);
  EXPECT_EQ(outcome.results[0].b, 0);
  EXPECT_EQ(estimate->GetRetryInterval(), 4000u);
  uint32_t bandwidth = 0;
  estimate->GetOption(kQosOptBitrate, &bandwidth);
  EXPECT_EQ(bandwidth, 80000u);
}

TEST_F(CQvMonitorProbeTest, ReceivingSideCountsAndAnswers) {
  ProbeWire far_wire;
  CQvMonitor receiver(nullptr, nullptr, true, &CQoSTransport::s_funPeekTick, nullptr, &CQoSTransport::s_funPeekSequ,
                      nullptr, &CQoSTransport::s_funPeekFlag, &far_wire);
  const auto control = [&](const CQoSNetworkProbe& probe) {
    QvByteBuffer body(64), message(64);
    CQoSNetworkProbe copy = probe;
    copy.Encode(body);
    CQosControlPdu(body).Encode(message);
    return receiver.OnReceive(message, g_probe_now);
  };
  // A finish notice of a cycle never requested is refused.
  EXPECT_EQ(control(CQoSNetworkProbe(CQoSNetworkProbe::kFinish, 3, 10, 1000)), INetworkFeedbackGenerator::kEngineOwn);
  ASSERT_EQ(far_wire.probes.size(), 1u);
  EXPECT_EQ(far_wire.probes[0].GetProbePacketType(), CQoSNetworkProbe::kAcknowledgement);
  EXPECT_EQ(far_wire.probes[0].GetResponse(), 0);
  // Request, ten data packets 5 ms apart, finish: 10 packets at 10000 / 0.045 s.
  control(CQoSNetworkProbe(CQoSNetworkProbe::kRequest, 4, 80000, 100000));
  EXPECT_EQ(far_wire.probes.back().GetResponse(), 1);
  const std::string data = std::string("\x00\x08\x00\x01\x00\x00\x00\x00\x41", 9) + std::string(991, '\0');
  for (int i = 0; i < 10; ++i) {
    QvByteBuffer packet(data.data(), data.size());
    EXPECT_NE(receiver.OnReceive(packet, g_probe_now), INetworkFeedbackGenerator::kEngineOwn);
    g_probe_now += 5;
  }
  control(CQoSNetworkProbe(CQoSNetworkProbe::kFinish, 4, 10, 0));
  const CQoSNetworkProbe& result = far_wire.probes.back();
  EXPECT_EQ(result.GetProbePacketType(), CQoSNetworkProbe::kResult);
  EXPECT_EQ(result.GetReceivedPacketNum(), 10);
  EXPECT_EQ(result.GetReceiveRate(), 222222);
}

}  // namespace
