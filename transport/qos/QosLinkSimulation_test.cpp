// The QoS engine end to end in simulated time: a sending transport registered
// with the engine sends 1,000-byte video packets at the allocation the engine
// gives its filter, over a simulated link (capacity, drop-tail queue, delay,
// random loss) to a receiving transport whose feedback generator reports back
// over the reverse path. Each case prints its figures.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/ITracerCollectSink.h"
#include "base/QvTracerClient.h"
#include "testing/transport/QosTestTransport.h"
#include "transport/media/CQvNetworkQosPdu.h"
#include "transport/media/QvPduFormat.h"
#include "transport/qos/CQvQoSControlMgr.h"
#include "transport/qos/QvQosClock.h"
#include "transport/qos/QvQosTypes.h"
#include "transport/session/QvByteBuffer.h"

namespace {

uint32_t g_sim_now = 0;
uint32_t SimNow() {
  return g_sim_now;
}

constexpr uint32_t kPacketSize = 1000;
constexpr uint32_t kNoCap = 0;

// A session transport of the simulation: its own filter face records the
// allocation, and what it sends goes to "send".
class SimTransport : public qvtest::QosTestTransport {
 public:
  explicit SimTransport(uint32_t kind) : QosTestTransport(kind, "simulated") {}
};

struct Link {
  uint32_t cap = kNoCap;          // bytes per second
  uint32_t delay = 20;            // one way, ms
  uint32_t queue_ms = 0;          // drop-tail queue at the cap; 0: without limit
  double loss = 0.0;              // random loss
  uint32_t cap_after = kNoCap;    // a new cap ...
  uint32_t change_at = UINT32_MAX;  // ... from this time (ms from the start)
  // Probe: the sender sends "burst" packets every 100 ms at a fixed
  // allocation, and option 37 with 0 is set at "probe_at".
  uint32_t burst = 0;
  uint32_t probe_at = UINT32_MAX;
};

struct Figures {
  uint32_t min_allocation = UINT32_MAX;
  uint32_t first_at_or_below = UINT32_MAX;   // ms since start (or since the change)
  uint64_t delivered_late = 0;               // bytes delivered in the last 30 s
  uint64_t sent_late = 0, lost_late = 0;     // packets in the last 30 s
  uint32_t last_rtt = 0;
  uint32_t min_rtt = UINT32_MAX, max_rtt = 0;
  std::vector<uint32_t> allocations;         // one per second
  uint32_t probe_allocation = 0;             // the allocation after the probe's result
};

// Runs "seconds" of simulated time; "target" is the allocation to reach
// (counted from "from" ms).
Figures Simulate(const Link& link, uint32_t kind, uint32_t seconds, uint32_t target, uint32_t from) {
  g_sim_now = 1000000;
  QvQosClock::SetSource(&SimNow);
  const uint32_t start = g_sim_now;
  std::mt19937 random(20261214);
  std::uniform_real_distribution<double> dice(0.0, 1.0);

  SimTransport sender(kind), receiver(kind);
  sender.InitQosControl(&sender, 0, 7, kQosVideoSession);
  receiver.CreateQosGenerator(7, "receiver", kind & 1);

  std::multimap<uint32_t, std::string> to_receiver, to_sender;  // arrival time -> message
  std::deque<std::pair<uint32_t, std::string>> queue;          // waiting for the link
  uint64_t queued_bytes = 0;
  double link_credit = 0;
  Figures figures;
  const uint32_t late = start + (seconds - 30) * 1000;

  sender.send = [&](std::string message) {
    uint16_t type = 0;
    QvByteBuffer peek(message.data(), message.size(), true);
    peek.PeekUInt16(&type, 0);
    const bool counted = g_sim_now >= late && type == kQvPduVideoRtpData;
    if (counted) ++figures.sent_late;
    if (dice(random) < link.loss) {
      if (counted) ++figures.lost_late;
      return;
    }
    const uint32_t cap = g_sim_now - start >= link.change_at ? link.cap_after : link.cap;
    if (cap != kNoCap && link.queue_ms != 0 && queued_bytes + message.size() > uint64_t{cap} * link.queue_ms / 1000) {
      if (counted) ++figures.lost_late;
      return;
    }
    queued_bytes += message.size();
    queue.emplace_back(g_sim_now, std::move(message));
  };
  receiver.send = [&](std::string report) { to_sender.emplace(g_sim_now + link.delay, std::move(report)); };

  const std::string payload(kPacketSize - 11, 'v');
  double send_credit = 0;
  for (; g_sim_now < start + seconds * 1000; ++g_sim_now) {
    const uint32_t elapsed = g_sim_now - start;
    const uint32_t cap = elapsed >= link.change_at ? link.cap_after : link.cap;
    // The link serves its queue at the cap.
    link_credit = cap == kNoCap ? 1e12 : std::min(link_credit + cap / 1000.0, 1500.0 + cap / 1000.0);
    while (!queue.empty() && link_credit >= queue.front().second.size()) {
      link_credit -= queue.front().second.size();
      queued_bytes -= queue.front().second.size();
      to_receiver.emplace(g_sim_now + link.delay, std::move(queue.front().second));
      queue.pop_front();
    }
    if (queue.empty() && cap != kNoCap) link_credit = std::min(link_credit, cap / 1000.0);
    // Arrivals.
    for (auto it = to_receiver.begin(); it != to_receiver.end() && it->first <= g_sim_now;) {
      if (g_sim_now >= late) figures.delivered_late += it->second.size();
      QvByteBuffer packet(it->second.data(), it->second.size());
      receiver.OnRecvAppData(packet);
      it = to_receiver.erase(it);
    }
    for (auto it = to_sender.begin(); it != to_sender.end() && it->first <= g_sim_now;) {
      QvByteBuffer report(it->second.data(), it->second.size());
      uint16_t type = 0;
      report.PeekUInt16(&type, 0);
      if (type == kQvPduQosControl) {
        sender.OnRecvQosControlPdu(report);
        it = to_sender.erase(it);
        continue;
      }
      QvByteBuffer out(64);
      sender.OnRecvQosRept(report, out);
      CQvNetworkQosPdu network;
      if (network.StreamFrom(out)) {
        figures.last_rtt = network.m_nRtt;
        if (elapsed > 10000) {
          figures.min_rtt = std::min(figures.min_rtt, network.m_nRtt);
          figures.max_rtt = std::max(figures.max_rtt, network.m_nRtt);
        }
      }
      it = to_sender.erase(it);
    }
    // The sender sends at its allocation, or in bursts.
    if (link.burst) {
      send_credit = elapsed % 100 == 0 ? link.burst * kPacketSize : 0;
    } else {
      send_credit += sender.allocation / 1000.0;
    }
    if (elapsed == link.probe_at) {
      int target = 0;
      sender.allocation = 0;
      CQvQoSControlMgr::Instance()->SetOption(sender.Handle(), kQosOptProbe, &target);
    }
    if (elapsed % 8 == 0) sender.TickProbe();
    while (send_credit >= kPacketSize) {
      send_credit -= kPacketSize;
      QvByteBuffer packet(kPacketSize + 16);
      packet.WriteUInt16(kQvPduVideoRtpData);
      packet.WriteUInt16(0);
      packet.WriteUInt32(0);
      packet.WriteUInt8(0);
      packet.WriteUInt16(0);
      packet.WriteString(payload);
      CQvQoSControlMgr::Instance()->ForwardData(sender.Handle(), packet, g_sim_now);
    }
    figures.min_allocation = std::min(figures.min_allocation, sender.allocation.load());
    if (elapsed >= from && sender.allocation <= target && figures.first_at_or_below == UINT32_MAX)
      figures.first_at_or_below = elapsed - from;
    if (elapsed % 1000 == 0) figures.allocations.push_back(sender.allocation);
    if (elapsed > link.probe_at && sender.allocation && !figures.probe_allocation)
      figures.probe_allocation = sender.allocation;
  }
  sender.UninitQosControl();
  receiver.UninitQosControl();
  QvQosClock::SetSource(nullptr);
  return figures;
}

void Print(const char* name, const Figures& f) {
  std::string trace;
  for (size_t i = 0; i < f.allocations.size(); i += 5) trace += std::to_string(f.allocations[i]) + " ";
  std::printf("[%s] allocation every 5 s: %s\n", name, trace.c_str());
  std::printf("[%s] lowest allocation %u; at or below the target after %u ms; last 30 s: %llu B/s delivered, "
              "loss %.3f; RTT %u (%u..%u after 10 s)\n",
              name, f.min_allocation, f.first_at_or_below,
              static_cast<unsigned long long>(f.delivered_late / 30),
              f.sent_late ? static_cast<double>(f.lost_late) / f.sent_late : 0.0, f.last_rtt, f.min_rtt, f.max_rtt);
}

constexpr uint32_t kUdp = 1;
constexpr uint32_t kTcp = 4;  // bit 0 clear

TEST(QosLinkSimulationTest, CappedLinkWithDropTailQueue) {
  Link link;
  link.cap = 50000;
  link.queue_ms = 500;
  const Figures f = Simulate(link, kUdp, 120, 50000, 0);
  Print("cap 50000", f);
  EXPECT_LE(f.first_at_or_below, 20000u);
  EXPECT_GE(f.delivered_late / 30, 35000u);
  EXPECT_LT(static_cast<double>(f.lost_late) / f.sent_late, 0.05);
}

TEST(QosLinkSimulationTest, CapFallsAtSixtySeconds) {
  Link link;
  link.cap = 150000;
  link.queue_ms = 500;
  link.cap_after = 40000;
  link.change_at = 60000;
  const Figures f = Simulate(link, kUdp, 90, 40000, 60000);
  Print("cap 150000 to 40000", f);
  EXPECT_LE(f.first_at_or_below, 15000u);
  EXPECT_GE(f.min_allocation, 4096u);
}

TEST(QosLinkSimulationTest, RandomLossAlone) {
  Link link;
  link.loss = 0.03;
  const Figures f = Simulate(link, kUdp, 60, 0, 0);
  Print("3 % loss", f);
  EXPECT_GE(f.min_allocation, 102400u);
}

TEST(QosLinkSimulationTest, LongRoundTrip) {
  Link link;
  link.delay = 300;
  const Figures f = Simulate(link, kUdp, 60, 0, 0);
  Print("300 ms each way", f);
  EXPECT_GE(f.min_allocation, 102400u);
  EXPECT_GE(f.min_rtt, 600u);
  EXPECT_LE(f.max_rtt, 700u);
}

TEST(QosLinkSimulationTest, TcpWithoutQueueLimit) {
  Link link;
  link.cap = 50000;
  const Figures f = Simulate(link, kTcp, 60, 50000, 0);
  Print("TCP cap 50000", f);
  EXPECT_LE(f.first_at_or_below, 20000u);
}

// Ten packets a burst over a 200,000 B/s link arrive over nine gaps of 5 ms.
TEST(QosLinkSimulationTest, ProbeMeasuresTheLink) {
  struct Case {
    const char* name;
    uint32_t cap;
    uint32_t low, high;
  };
  const Case cases[] = {{"cap 200000", 200000, 170000, 230000}, {"uncapped", kNoCap, 350000, 350000}};
  for (const Case& c : cases) {
    Link link;
    link.cap = c.cap;
    link.burst = 10;
    link.probe_at = 5000;
    const Figures f = Simulate(link, kUdp, 10, 0, 0);
    std::printf("[probe, %s] allocation given with the result: %u\n", c.name, f.probe_allocation);
    EXPECT_GE(f.probe_allocation, c.low) << c.name;
    EXPECT_LE(f.probe_allocation, c.high) << c.name;
  }
}

// The receiving side's quality line goes to the log and, as a copy, to the
// tracing library's collect sink, once per period for all transports.
TEST(QosEngineGlueTest, QualityLineIsAlsoCollected) {
  static uint32_t runs = 0;
  g_sim_now = 50000000u + 1000000u * ++runs;
  QvQosClock::SetSource(&SimNow);
  SimTransport sender(kUdp), receiver(kUdp);
  sender.InitQosControl(&sender, 0, 7, kQosVideoSession);
  receiver.CreateQosGenerator(7, "receiver", true);
  struct Lines : ITracerCollectSink {
    void OnCollectLog(const char* line) override { lines.push_back(line); }
    std::vector<std::string> lines;
  } sink;
  int reports = 0;
  receiver.send = [&](std::string) { ++reports; };
  sender.send = [&](std::string packet) {
    QvByteBuffer arriving(packet.data(), packet.size());
    receiver.OnRecvAppData(arriving);
  };
  CTracerCollectEnabled(&sink);
  for (int i = 0; i < 2; ++i) {
    QvByteBuffer packet(64);
    packet.WriteUInt16(kQvPduVideoRtpData);
    packet.WriteString(std::string(20, '\0'));
    CQvQoSControlMgr::Instance()->ForwardData(sender.Handle(), packet, g_sim_now);
    g_sim_now += 300;
  }
  CTracerCollectEnabled(nullptr);
  QvQosClock::SetSource(nullptr);
  ASSERT_GE(reports, 1);
  char tail[32];
  std::snprintf(tail, sizeof tail, ",this=0x%08X",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(static_cast<CQoSTransport*>(&receiver))));
  std::vector<std::string> quality;
  for (const std::string& line : sink.lines)
    if (line.find(">jitter=") != std::string::npos) quality.push_back(line);
  ASSERT_EQ(quality.size(), 1u);
  EXPECT_NE(quality[0].find(tail), std::string::npos) << quality[0];
}

// The glue between transport and engine: the receiving side's report, and
// the sending side's reading of it, which refuses a cut one.
TEST(QosEngineGlueTest, QosReportRoundTrip) {
  g_sim_now = 5000;
  QvQosClock::SetSource(&SimNow);
  SimTransport sender(kUdp), receiver(kUdp);
  sender.InitQosControl(&sender, 0, 7, kQosVideoSession);
  receiver.CreateQosGenerator(7, "receiver", true);
  std::vector<std::string> reports;
  receiver.send = [&](std::string report) { reports.push_back(std::move(report)); };
  sender.send = [&](std::string packet) {
    QvByteBuffer arriving(packet.data(), packet.size());
    EXPECT_EQ(receiver.OnRecvAppData(arriving), 1);
  };
  QvByteBuffer packet(64);
  packet.WriteUInt16(kQvPduVideoRtpData);
  packet.WriteString(std::string(20, '\0'));
  EXPECT_EQ(CQvQoSControlMgr::Instance()->ForwardData(sender.Handle(), packet, g_sim_now), kQosOk);
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(reports[0].size(), 21u);
  EXPECT_EQ(reports[0].substr(0, 3), std::string("\x00\x0b\x00", 3));

  g_sim_now += 80;
  for (size_t cut : {size_t{20}, size_t{2}}) {
    QvByteBuffer short_report(reports[0].data(), cut);
    QvByteBuffer out(64);
    sender.OnRecvQosRept(short_report, out);
    EXPECT_EQ(out.Length(), 0u) << cut << " bytes: refused";
  }
  QvByteBuffer report(reports[0].data(), reports[0].size());
  QvByteBuffer out(64);
  sender.OnRecvQosRept(report, out);
  CQvNetworkQosPdu network;
  ASSERT_TRUE(network.StreamFrom(out));
  EXPECT_EQ(network.m_nType, kQvPduNetworkQos);
  EXPECT_EQ(network.m_nRtt, 80u);
  sender.UninitQosControl();
  receiver.UninitQosControl();
  QvQosClock::SetSource(nullptr);
}

}  // namespace
