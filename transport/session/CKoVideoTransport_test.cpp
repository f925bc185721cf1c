// test-label: peer
// test-timeout: 300
// The video session transport driven as the core drives it: through
// QvCreateTransport with session type 2, a conference record and the sink on
// the transport's callback thread, against the Python media server's video
// role (TLS over TCP and UDP, on 127.0.0.1 and 127.0.0.2), with the media
// clock sped up so that the rules of seconds run in tenths of one. The QoS
// engine runs on the real clock.
#include "transport/session/CKoVideoTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "testing/TestTime.h"
#include "testing/transport/MediaServerPeer.h"
#include "testing/transport/QvNetTestSupport.h"
#include "testing/transport/RecordingSessionSink.h"
#include "transport/api/IQvTransport.h"
#include "transport/api/QvTransportRecords.h"
#include "transport/media/QvMediaClock.h"
#include "transport/net/QvThread.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/session/QvByteBuffer.h"

using namespace std::chrono_literals;

namespace {

constexpr char kConfId[] = "42";
constexpr char kRosterId[] = "u7";
constexpr int kClockSpeed = 10;

std::string Hex(const char* data, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    const auto byte = static_cast<uint8_t>(data[i]);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// The session events and "rtp <sequence>", "rtcp <hex>", "command".
class VideoSink : public qvtest::RecordingSessionSink {
 public:
  void OnReceiveRtpData(IQvByteBuffer* buffer) override {
    uint16_t sequence = 0;
    static_cast<QvByteBuffer*>(buffer)->PeekUInt16(&sequence, 2);
    Push("rtp " + std::to_string(sequence));
  }
  void OnReceiveRtcpData(IQvByteBuffer* buffer) override {
    const auto* bytes = static_cast<QvByteBuffer*>(buffer);
    Push("rtcp " + Hex(bytes->Data(), bytes->Length()));
  }
  void OnReceiveCommandData(IQvByteBuffer*) override { Push("command"); }
};

// The caller's filter: keeps the allocation it is told and counts the
// engine's questions about single packets, which are the transport's own.
class VideoFilter : public IFilter {
 public:
  int Filter(IQvByteBuffer*, uint32_t, int8_t& drop, uint32_t) override {
    ++filter_calls;
    drop = 0;
    return 0;
  }
  void OnAdjustment(uint16_t, uint32_t bandwidth, uint32_t, float, uint32_t, uint32_t) override {
    allocation = bandwidth;
  }
  int QueryRequire(uint8_t, void*) override { return 0; }
  uint8_t GetDropFlag(int8_t) override { return 0; }
  uint8_t GetSessionType() override { return QV_SESSION_VIDEO; }

  std::atomic<int> filter_calls{0};
  std::atomic<uint32_t> allocation{0};
};

std::unique_ptr<QV_TPCONFERENCECONFIG> Conference(const std::string& address, int udp, int tcp,
                                                  const std::string& ip = {}, const char* roster = kRosterId) {
  auto record = std::make_unique<QV_TPCONFERENCECONFIG>();
  QvSetRecordText(record->wszUrl, address);
  QvSetRecordText(record->wszAuthorization, "Bearer t0k");
  QvSetRecordText(record->wszRosterId, roster);
  QvSetRecordText(record->wszConfId, kConfId);
  QvSetRecordText(record->wszServerIpUrl, ip);
  record->nUdpPort = static_cast<uint32_t>(udp);
  record->nTcpPort = static_cast<uint32_t>(tcp);
  return record;
}

// A video RTP message (type 8) of size bytes in all.
void SendVideoRtp(IQvTransport* transport, uint16_t sequence, uint32_t tick, size_t size = 40) {
  QvByteBuffer message(size);
  message.WriteUInt16(8);
  message.WriteUInt16(sequence);
  message.WriteUInt32(tick);
  message.WriteUInt8(0);
  const std::string payload(size - 11, '\x5a');
  message.WriteUInt16(static_cast<uint16_t>(payload.size()));
  message.WriteString(payload);
  transport->SendRtpData(&message);
}

// A video RTCP message (type 9) carrying "payload".
void SendVideoRtcp(IQvTransport* transport, const std::string& payload) {
  QvByteBuffer message(64);
  message.WriteUInt16(9);
  message.WriteUInt16(static_cast<uint16_t>(payload.size()));
  message.WriteString(payload);
  transport->SendRtcpData(&message);
}

// The number after "name=" in a report line.
int Field(const std::string& line, const std::string& name) {
  const size_t at = line.find(" " + name + "=");
  return at == std::string::npos ? -1 : std::stoi(line.substr(at + name.size() + 2));
}

// A second video transport in the same process (the manager holds one per
// session type): it runs on a network thread of its own, which this sink
// drives as the manager drives its own, 100 ms ticks included. Every hook,
// and the transport's end, run on that thread.
class SecondNetwork : public CQvTransportManagerSink, public QvMessageHandler {
 public:
  SecondNetwork() : network_("video-second"), callback_("video-second-callback") {
    network_.Start();
    transport_ = new CKoVideoTransport(QV_SESSION_VIDEO, this, &callback_);
    Tick();
  }
  ~SecondNetwork() override {
    network_.Invoke([this] {
      delete transport_;
      transport_ = nullptr;
    });
    network_.Stop();
  }
  CKoVideoTransport* transport() { return transport_; }
  // Runs task on the transport's network thread and waits for it.
  void OnNetwork(const std::function<void()>& task) { network_.Invoke(task); }

  void PostReconnect(CKoTransport* t, int delayMs) override {
    Run([t] { t->Reconnect_i(); }, QvMediaClock::RealDelayMs(delayMs));
  }
  void PostJoinSession(CKoTransport* t, LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY,
                       IFilter* filter) override {
    auto copy = std::make_shared<QV_TPCONFERENCECONFIG>(*config);
    Run([t, copy, filter] { t->JoinSession_i(copy.get(), nullptr, filter); });
  }
  void PostLeaveSession(CKoTransport* t) override {
    Run([t] { t->LeaveSession_i(); });
  }
  void PostSendCommandData(CKoTransport* t, QvByteBuffer& buffer) override {
    Send(t, &CKoTransport::SendCommandData_i, buffer);
  }
  void PostSendRtpData(CKoTransport* t, QvByteBuffer& buffer) override { Send(t, &CKoTransport::SendRtpData_i, buffer); }
  void PostSendRtcpData(CKoTransport* t, QvByteBuffer& buffer) override {
    Send(t, &CKoTransport::SendRtcpData_i, buffer);
  }
  void PostSendDataUtf8(CKoTransport*, const std::string&) override {}
  void PostSendDataBinary(CKoTransport*, const std::string&) override {}
  void PostQosQueryRequire(CKoTransport* t, int kind, uint32_t value) override {
    Run([t, kind, value] { t->QueryRequireReturn_i(kind, value); });
  }
  void PostQosGetDropFlag(CKoTransport* t, bool flag) override {
    Run([t, flag] { t->GetDropFlagReturn_i(flag); });
  }
  QVNetworkStatus currentReachabilityStatus() override { return QV_NETWORK_REACHABLE; }
  QvSocketFactory* GetSocketFactory() override { return nullptr; }
  void OnMessage(QvMessage&) override {}

 private:
  // Tasks still queued when the transport is gone do nothing.
  void Run(std::function<void()> task, int delay_ms = 0) {
    network_.PostTask(
        this,
        [this, task = std::move(task)] {
          if (transport_) task();
        },
        delay_ms);
  }
  void Send(CKoTransport* t, void (CKoTransport::*send)(QvByteBuffer&), const QvByteBuffer& buffer) {
    auto copy = std::make_shared<QvByteBuffer>(buffer.Data(), buffer.Length());
    Run([t, send, copy] { (t->*send)(*copy); });
  }
  void Tick() {
    Run(
        [this] {
          transport_->OnTimer_i();
          Tick();
        },
        QvMediaClock::RealDelayMs(100));
  }

  QvThread network_;
  QvThread callback_;
  CKoVideoTransport* transport_ = nullptr;
};

class VideoTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new qvtest::TestCertificates;
    ASSERT_TRUE(qvtest::MakeTestCertificates(qvtest::MakeTempDir("video-certs"), "/O=Test CA/CN=Test CA",
                                             "/O=Media/CN=localhost", certs_));
  }
  static void TearDownTestSuite() { delete certs_; }

  void SetUp() override {
    SetIgnoreBadCert(true);
    QvMediaClock::SetSpeed(kClockSpeed);
    ASSERT_TRUE(server_.StartVideo(*certs_));
    transport_ = QvCreateTransport(&sink_, QV_SESSION_VIDEO);
    ASSERT_NE(transport_, nullptr);
  }
  void TearDown() override {
    if (transport_) {
      transport_->LeaveSession();
      EXPECT_EQ(QvDestroyTransport(transport_), 1);
    }
    QvMediaClock::SetSpeed(1);
    SetIgnoreBadCert(false);
  }

  static void SetIgnoreBadCert(bool ignore) {
    QvCertConfig config;
    config.ignoreBadCert = ignore;
    CQvTransportManager::SetCertConfig(config);
  }
  // The server has applied the test's controls before the first join reaches it.
  bool Join(const QV_TPCONFERENCECONFIG& record) {
    server_.Sync();
    return transport_->JoinSession(const_cast<LPQV_TPCONFERENCECONFIG>(&record), nullptr, &filter_);
  }
  std::unique_ptr<QV_TPCONFERENCECONFIG> Both(const std::string& ip = {}) {
    return Conference("127.0.0.1", server_.udp(), server_.tcp(), ip);
  }
  // The next event other than RTCP.
  std::string NextSessionEvent(std::chrono::milliseconds timeout = 10s) {
    std::string event = sink_.Next(timeout);
    while (event.rfind("rtcp ", 0) == 0) event = sink_.Next(timeout);
    return event;
  }
  void ExpectQuiet(std::chrono::milliseconds wait = 300ms) { EXPECT_EQ(sink_.Next(wait), ""); }

  static qvtest::TestCertificates* certs_;
  qvtest::MediaServerPeer server_;
  VideoSink sink_;
  VideoFilter filter_;
  IQvTransport* transport_ = nullptr;
};

qvtest::TestCertificates* VideoTransportTest::certs_ = nullptr;

}  // namespace

// Command over TLS (16), data over UDP (33): RTP before both joined goes
// nowhere; one confirmation, with the sequence of the connection that
// completed the pair; the bind on the command stream; RTP through the engine
// stamped with its sequence and send tick.
TEST_F(VideoTransportTest, JoinsBothConnectionsConfirmsOnceAndBindsOnTheStream) {
  server_.Control("noanswer 33");
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  const std::string data = server_.WaitForLine("JOIN data ");
  EXPECT_NE(data.find("type=33 roster=u7"), std::string::npos) << data;
  const std::string command = server_.WaitForLine("JOIN cmd ");
  EXPECT_NE(command.find("type=16 roster=u7"), std::string::npos) << command;
  SendVideoRtp(transport_, 0x1234, 0x11111111);
  ExpectQuiet();
  server_.Control("noanswer none");
  EXPECT_EQ(sink_.Next(), "join " + std::to_string(Field(" " + data, "seq")));
  EXPECT_EQ(server_.WaitForLine("BIND cmd "), "roster=u7 frame=0002000d");
  ExpectQuiet(500ms);
  EXPECT_EQ(server_.Count("RTP"), 0);
  SendVideoRtp(transport_, 0x1234, 0x11111111);
  const std::string rtp = server_.WaitForLine("RTP data ");
  EXPECT_NE(Field(" " + rtp, "seq"), 0x1234) << rtp;
  EXPECT_NE(Field(" " + rtp, "tick"), 0x11111111) << rtp;
  EXPECT_EQ(Field(" " + rtp, "len"), 40) << rtp;
  EXPECT_EQ(server_.Count("BIND"), 1);
}

TEST_F(VideoTransportTest, WithoutUdpPortTheDataConnectionIsTls) {
  const auto record = Conference("127.0.0.1", 0, server_.tcp());
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next().rfind("join ", 0), 0u);
  EXPECT_EQ(server_.WaitCount("JOIN data type=36", 1), 1);
  EXPECT_EQ(server_.Count("JOIN cmd type=16"), 1);
}

// Leaving sends a leave request on each connection, then closes them; no
// report follows. (On TLS the close may overtake the request still being
// written, so only the UDP one is sure to arrive.)
TEST_F(VideoTransportTest, LeaveSendsLeaveRequestsAndClosesTheConnections) {
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  ASSERT_EQ(sink_.Next().rfind("join ", 0), 0u);
  transport_->LeaveSession();
  EXPECT_EQ(server_.WaitCount("LEAVE data type=33", 1), 1);
  EXPECT_EQ(server_.WaitCount("CLOSED cmd", 1), 1);
  ExpectQuiet();
}

// An unanswered UDP join times out and the next data socket is TLS (36);
// when that one is lost after joining, the next is UDP again.
TEST_F(VideoTransportTest, DataConnectionAlternatesUdpAndTls) {
  server_.Control("noanswer 33");
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(server_.WaitCount("JOIN data type=36", 1, 20s), 1);
  EXPECT_EQ(sink_.Next().rfind("join ", 0), 0u);
  server_.Control("close data");
  EXPECT_EQ(NextSessionEvent().rfind("reconnecting ", 0), 0u);
  EXPECT_EQ(server_.WaitCount("JOIN data type=33", 2), 2);
  EXPECT_TRUE(server_.Before("JOIN data type=36", "JOIN data type=33"));
}

// A name that cannot be resolved (41) is swapped for the ip text.
TEST_F(VideoTransportTest, ResolveFailureSwitchesToTheIpText) {
  const auto record = Conference("qv-nohost.invalid", server_.udp(), server_.tcp(), "127.0.0.1");
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(20s).rfind("join ", 0), 0u);
  EXPECT_EQ(server_.Count("JOIN cmd type=16 roster=u7"), 1);
}

// Reason 41 on the command connection switches the address to the ip text,
// and the next 41 switches it back.
TEST_F(VideoTransportTest, ReasonFortyOneSwitchesBetweenNameAndIpText) {
  const auto record = Both("127.0.0.2");
  ASSERT_TRUE(Join(*record));
  EXPECT_NE(server_.WaitForLine("JOIN cmd ").find("at=127.0.0.1"), std::string::npos);
  EXPECT_EQ(sink_.Next().rfind("join ", 0), 0u);
  server_.Control("keepalive cmd 41");
  EXPECT_NE(server_.WaitForLine("JOIN cmd ").find("at=127.0.0.2"), std::string::npos);
  EXPECT_NE(server_.WaitForLine("JOIN cmd ").find("at=127.0.0.1"), std::string::npos);
  server_.Control("keepalive cmd 0");
  EXPECT_EQ(NextSessionEvent(), "reconnecting 41/20");
}

// Keep-alives of the joined data connection go unanswered: a keep-alive
// timeout (45) while connected, and the data connection alone is made anew.
TEST_F(VideoTransportTest, DataKeepAliveTimeoutReconnectsTheDataConnection) {
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  ASSERT_EQ(sink_.Next().rfind("join ", 0), 0u);
  server_.Control("keepalive data none");
  EXPECT_EQ(NextSessionEvent(), "reconnecting 45/10");
  server_.Control("keepalive data 0");
  std::string event = NextSessionEvent();
  EXPECT_EQ(event.rfind("join ", 0), 0u) << event;
  EXPECT_EQ(server_.Count("JOIN cmd"), 1);
  EXPECT_EQ(server_.Count("JOIN data"), 2);
}

// A server that never answers: retried every second until 30 s of
// failures have passed, then the session ends without a reconnecting notice.
TEST_F(VideoTransportTest, ThirtySecondsOfFailuresEndTheSession) {
  server_.Control("silent on");
  const auto record = Both();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(NextSessionEvent(20s), "leave 1/10");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 30s / kClockSpeed);
  // The session has ended: no connection of it reports a second end.
  ExpectQuiet(30s / kClockSpeed);
}

// A refused join with result 3 is retried after 5 s; any other result ends
// the session as an internal server error.
TEST_F(VideoTransportTest, RefusedJoinsRetryOnlyForResultThree) {
  server_.Control("refuse 3");
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(NextSessionEvent(), "reconnecting 3/10");
  const auto first = std::chrono::steady_clock::now();
  EXPECT_GE(server_.WaitCount("JOIN cmd", 2), 2);
  EXPECT_GE(std::chrono::steady_clock::now() - first, 5s / kClockSpeed - 100ms);
  server_.Control("refuse 7");
  std::string event = NextSessionEvent();
  while (event == "reconnecting 3/10") event = NextSessionEvent();
  EXPECT_EQ(event, "leave 500/10");
}

// A transport given a peer-to-peer connection: switched on by the server, it
// joins with its own UDP socket (161), binds, learns the far client from the
// bind response and connects to it; RTCP then goes to that client instead of
// the server, until the server switches the path off. A connect response
// from anyone else neither opens the path nor ends the connect rounds, and
// media or a switch from a stranger is not taken.
TEST_F(VideoTransportTest, PeerToPeerPathCarriesRtcpWhileSwitchedOn) {
  auto* video = dynamic_cast<CKoVideoTransport*>(transport_);
  ASSERT_NE(video, nullptr);
  video->EnablePeerToPeer(true);
  server_.Control("peer-answer off");
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  ASSERT_EQ(sink_.Next().rfind("join ", 0), 0u);
  SendVideoRtcp(transport_, "before");
  EXPECT_EQ(server_.WaitForLine("RTCP data "), "roster=u7 hex=000900066265666f7265");
  server_.Control("switch cmd on");
  EXPECT_NE(server_.WaitForLine("JOIN p2p ").find("type=161 roster=u7"), std::string::npos);
  EXPECT_EQ(server_.WaitForLine("P2PBIND "), "roster=u7");
  EXPECT_EQ(server_.WaitForLine("PEER 17 "), "from=p2p");
  // A connect response from a stranger, while the far client stays silent.
  server_.Control("spoof-p2p 0012");
  server_.WaitForLine("SPOOFED");
  server_.Control("peer-answer on");
  ASSERT_TRUE(qvtest::PollUntil(
      [&] {
        SendVideoRtcp(transport_, "p2p");
        return server_.Count("PEER 9 from=p2p") > 0;
      },
      5s, 100ms));
  // The messages sent before the path opened went through the server.
  const int via_server = server_.Count("RTCP data");
  // Media from a stranger is dropped; from the chosen peer it is taken.
  server_.Control("spoof-p2p 0009000178");
  server_.WaitForLine("SPOOFED");
  server_.Control("peer-send 0009000179");
  EXPECT_EQ(sink_.Next(), "rtcp 0009000179");
  // A switch-off from a stranger changes nothing.
  server_.Control("spoof-p2p 001300");
  server_.WaitForLine("SPOOFED");
  const int before = server_.Count("PEER 9 from=p2p");
  SendVideoRtcp(transport_, "still");
  EXPECT_EQ(server_.WaitCount("PEER 9 from=p2p", before + 1), before + 1);
  EXPECT_EQ(server_.Count("RTCP data"), via_server);
  // The server's switch-off returns RTCP to the data connection.
  server_.Control("switch cmd off");
  EXPECT_TRUE(qvtest::PollUntil(
      [&] {
        SendVideoRtcp(transport_, "back");
        return server_.Count("RTCP data") > via_server;
      },
      5s, 100ms));
}

// The peer-to-peer path fails while the data connection runs on TLS: the
// engine takes the session again with the transport's own filter face (the
// caller's filter is not asked about single packets, on no thread) and a new
// feedback generator, whose reports keep going to the server.
TEST_F(VideoTransportTest, PeerToPeerFailureOnTlsKeepsQosReportsAndTheCallersFilterOutOfTheEngine) {
  auto* video = dynamic_cast<CKoVideoTransport*>(transport_);
  ASSERT_NE(video, nullptr);
  video->EnablePeerToPeer(true);
  server_.Control("noanswer 33");
  // The far client stays silent, so no path opens: a successor's path, once
  // open, would carry the media past the server's count.
  server_.Control("peer-answer off");
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  ASSERT_EQ(sink_.Next(20s).rfind("join ", 0), 0u);
  EXPECT_EQ(server_.WaitCount("JOIN data type=36", 1), 1);
  server_.Control("keepalive p2p 7");
  server_.Control("switch cmd on");
  // The first peer-to-peer socket fails on its keep-alive; its successor is made 5 s later.
  EXPECT_GE(server_.WaitCount("JOIN p2p type=161", 2, 20s), 2);
  server_.Control("keepalive p2p 0");
  for (uint16_t i = 0; i < 20; ++i) {
    SendVideoRtp(transport_, i, 0);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(server_.WaitCount("RTP data", 20), 20);
  EXPECT_EQ(filter_.filter_calls.load(), 0);
  const int reports = server_.Count("QOSREPORT data");
  int sequence = 100;
  EXPECT_TRUE(qvtest::PollUntil(
      [&] {
        server_.Control("rtp data " + std::to_string(sequence) + " 10");
        sequence += 10;
        return server_.Count("QOSREPORT data") > reports;
      },
      4s, 100ms));
}

// Two of our clients on one peer-to-peer path (the server binds each to the
// other) and no media for longer than a joined socket may stay silent: the
// peers' keep-alives and their answers keep the path, which still carries
// RTCP both ways without the server.
TEST_F(VideoTransportTest, TwoPeersKeepTheirPathAliveWithoutMedia) {
  VideoSink other_sink;
  VideoFilter other_filter;
  SecondNetwork second;
  second.transport()->SetTransportSink(&other_sink);
  second.transport()->EnablePeerToPeer(true);
  auto* video = dynamic_cast<CKoVideoTransport*>(transport_);
  ASSERT_NE(video, nullptr);
  video->EnablePeerToPeer(true);
  server_.Control("bind-peers on");
  const auto record = Both();
  const auto other_record = Conference("127.0.0.1", server_.udp(), server_.tcp(), {}, "u8");
  ASSERT_TRUE(Join(*record));
  ASSERT_TRUE(second.transport()->JoinSession(other_record.get(), nullptr, &other_filter));
  ASSERT_EQ(sink_.Next().rfind("join ", 0), 0u);
  ASSERT_EQ(other_sink.Next().rfind("join ", 0), 0u);
  server_.Control("switch cmd on");
  ASSERT_EQ(server_.WaitCount("JOIN p2p type=161", 2), 2);

  struct Side {
    IQvTransport* transport;
    const char* roster;
    VideoSink* far_sink;
  };
  const Side sides[] = {{transport_, "u7", &other_sink}, {second.transport(), "u8", &sink_}};
  // RTCP from a side reaches the other; true when the server saw none of it.
  int round = 0;
  const auto direct = [&](const Side& side) {
    const std::string via_server = "RTCP data roster=" + std::string(side.roster);
    const int before = server_.Count(via_server);
    const std::string payload = "r" + std::to_string(1000 + round++);  // five bytes
    SendVideoRtcp(side.transport, payload);
    const std::string expected = "rtcp 00090005" + Hex(payload.data(), payload.size());
    std::string event = side.far_sink->Next(2s);
    while (!event.empty() && event != expected) event = side.far_sink->Next(2s);
    return event == expected && server_.Count(via_server) == before;
  };
  for (const Side& side : sides) {
    ASSERT_TRUE(qvtest::PollUntil([&] { return direct(side); }, 10s, 100ms)) << side.roster;
  }
  // Silent for 60 s: seven heartbeats of 5 s would have ended each socket,
  // and a new one would have joined.
  std::this_thread::sleep_for(60s / kClockSpeed);
  EXPECT_EQ(server_.Count("JOIN p2p"), 2);
  for (const Side& side : sides) EXPECT_TRUE(direct(side)) << side.roster;
  second.transport()->LeaveSession();
}

// Two clients relayed to each other through a link capped at 50,000 B/s
// (20 ms, drop-tail queue of 500 ms for RTP, which reports pass): each sends
// 1,000-byte RTP messages at the allocation the engine gives it (from
// 102,400 B/s), the other's feedback generator reports back through the same
// server, and both allocations come down to the cap.
TEST_F(VideoTransportTest, TwoClientsThroughACappedRelayEachStayAtOrBelowTheCap) {
  constexpr uint32_t kCap = 50000;
  constexpr uint32_t kStart = 102400;
  server_.Control("link 20 0 " + std::to_string(kCap) + " 500");
  VideoSink other_sink;
  VideoFilter other_filter;
  SecondNetwork second;
  IQvTransport* other = second.transport();
  second.transport()->SetTransportSink(&other_sink);
  const auto record = Both();
  const auto other_record = Conference("127.0.0.1", server_.udp(), server_.tcp(), {}, "u8");
  ASSERT_TRUE(Join(*record));
  ASSERT_TRUE(other->JoinSession(other_record.get(), nullptr, &other_filter));
  ASSERT_EQ(sink_.Next().rfind("join ", 0), 0u);
  ASSERT_EQ(other_sink.Next().rfind("join ", 0), 0u);

  struct Client {
    IQvTransport* transport;
    VideoFilter* filter;
    double budget = 0;
    uint16_t sequence = 0;
  };
  Client clients[] = {{transport_, &filter_}, {other, &other_filter}};
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  double reached[2] = {-1, -1};
  while (std::chrono::steady_clock::now() - start < 40s && (reached[0] < 0 || reached[1] < 0)) {
    std::this_thread::sleep_for(10ms);
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - last).count();
    last = now;
    for (int i = 0; i < 2; ++i) {
      Client& client = clients[i];
      const uint32_t told = client.filter->allocation.load();
      const uint32_t allocation = told ? told : kStart;
      client.budget += allocation * elapsed;
      for (; client.budget >= 1000; client.budget -= 1000) SendVideoRtp(client.transport, client.sequence++, 0, 1000);
      if (told && told <= kCap && reached[i] < 0) reached[i] = std::chrono::duration<double>(now - start).count();
    }
  }
  std::printf("allocations %u and %u B/s; at or below %u after %.1f s and %.1f s\n", filter_.allocation.load(),
              other_filter.allocation.load(), kCap, reached[0], reached[1]);
  EXPECT_GE(reached[0], 0);
  EXPECT_GE(reached[1], 0);
  other->LeaveSession();
}

// The engine's questions to the transport: the sharing key names conference
// and roster; the connection kind follows the data connection's carrier.
TEST_F(VideoTransportTest, OptionsNameTheSessionAndTheDataCarrier) {
  struct Case {
    int udp;
    uint32_t kind;
  };
  for (const Case& c : {Case{0, 4}, Case{server_.udp(), 1}}) {
    VideoSink sink;
    VideoFilter filter;
    SecondNetwork second;
    second.transport()->SetTransportSink(&sink);
    const auto record = Conference("127.0.0.1", c.udp ? server_.udp() : 0, server_.tcp());
    ASSERT_TRUE(second.transport()->JoinSession(record.get(), nullptr, &filter));
    ASSERT_EQ(sink.Next().rfind("join ", 0), 0u);
    uint32_t kind = 0;
    std::string key;
    second.OnNetwork([&] {
      std::string unused;
      second.transport()->GetOption(107, &kind, unused);
      second.transport()->GetOption(105, nullptr, key);
    });
    EXPECT_EQ(kind, c.kind) << c.udp;
    EXPECT_EQ(key, "42.u7");
    second.transport()->LeaveSession();
  }
}
