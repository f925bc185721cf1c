// test-label: peer
// test-timeout: 200
// The web-socket session transport driven as the core drives it: through
// QvCreateTransport with session type 4 (and 3), a conference record, the sink
// on the transport's callback thread, against Python web socket servers.
#include "transport/session/CKoDsTransport.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <cerrno>
#include <fstream>

#include "testing/transport/HttpTestSupport.h"
#include "testing/transport/RecordingSessionSink.h"
#include "testing/transport/WebSocketTestSupport.h"
#include "transport/api/IQvTransport.h"
#include "transport/api/QvTransportRecords.h"

using wstest::WsPeer;
using namespace std::chrono_literals;

namespace {

// The session events and "binary <size>", "text <text>".
class RecordingSink : public qvtest::RecordingSessionSink {
 public:
  std::string last_binary() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_binary_;
  }

  void OnReceiveDataUtf8(const std::string& text) override { Push("text " + text); }
  void OnReceiveDataBinary(const std::string& data) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_binary_ = data;
    }
    Push("binary " + std::to_string(data.size()));
  }

 private:
  std::mutex mutex_;
  std::string last_binary_;
};

std::unique_ptr<QV_TPCONFERENCECONFIG> Conference(const std::string& url) {
  auto record = std::make_unique<QV_TPCONFERENCECONFIG>();
  QvSetRecordText(record->wszUrl, url);
  QvSetRecordText(record->wszUserAgent, "Quorvel/1");
  QvSetRecordText(record->wszCookie, "o_plmk=1; slxdd=2; xtbci.vuiffmps=8;");
  return record;
}

// The thread id of the transport manager's network thread, or 0.
int NetworkThreadId() {
  DIR* tasks = opendir("/proc/self/task");
  int found = 0;
  while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
    std::string name;
    std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), name);
    if (name == "qvtp-network") found = std::atoi(entry->d_name);
  }
  if (tasks) closedir(tasks);
  return found;
}

// How often the thread gave up its core so far: each wake-up ends in one.
// Preemptions by other work on the machine (the nonvoluntary ones) are not
// the thread's wake-ups.
long ContextSwitches(int tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  constexpr std::string_view kVoluntary = "voluntary_ctxt_switches:";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(kVoluntary)) return std::stol(line.substr(kVoluntary.size()));
  }
  return 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class CKoDsTransportTest : public ::testing::Test {
 protected:
  // The servers speak plain text on the loopback address, which the transport
  // allows only with the switch to ignore bad certificates.
  void SetUp() override { httptest::SetCertConfig(true); }
  void TearDown() override {
    if (transport_) {
      transport_->LeaveSession();
      EXPECT_EQ(QvDestroyTransport(transport_), 1);
    }
    QvSetReachabilityNetworkStatus(QV_NETWORK_REACHABLE);
    httptest::SetCertConfig(false);
  }
  RecordingSink sink_;
  IQvTransport* transport_ = nullptr;
};

}  // namespace

TEST_F(CKoDsTransportTest, ServerWebSocketEndToEnd) {
  WsPeer server;
  ASSERT_TRUE(server.Start("ws_server.py", {"--impl", "websockets", "--deflate"}));
  transport_ = QvCreateTransport(&sink_, QV_SESSION_BIZ);
  ASSERT_NE(transport_, nullptr);
  const auto record = Conference("ws://127.0.0.1:" + server.port() + "/board?access_token=abc");
  ASSERT_TRUE(transport_->JoinSession(record.get(), nullptr, nullptr));
  EXPECT_EQ(sink_.Next(), "join 0");
  EXPECT_NE(server.WaitFor("OPEN ").find("permessage-deflate"), std::string::npos);  // type 4 offers deflate

  // Requests and answers as single binary frames, compressed both ways.
  const std::string request = wstest::SampleText(300000, 2);
  EXPECT_EQ(transport_->SendDataBinary(request), static_cast<int>(request.size()));
  EXPECT_EQ(sink_.Next(), "binary 300000");
  EXPECT_TRUE(sink_.last_binary() == request);
  transport_->SendDataUtf8("hi");
  EXPECT_EQ(sink_.Next(), "text hi");

  // The server ends the session: left at once, reconnect asked 500 ms later.
  transport_->SendDataUtf8("!close 4001 bye");
  EXPECT_EQ(sink_.Next(), "leave 4001/20");
  const auto left = sink_.Arrived();
  EXPECT_EQ(server.WaitFor("CLOSE "), "4001");
  EXPECT_EQ(sink_.Next(), "reconnect");
  EXPECT_GE(sink_.Arrived() - left, 400ms);

  // The core joins again without leaving first, as after every loss.
  ASSERT_TRUE(transport_->JoinSession(record.get(), nullptr, nullptr));
  EXPECT_EQ(sink_.Next(), "join 0");
  transport_->SendDataUtf8("again");
  EXPECT_EQ(sink_.Next(), "text again");

  // The network goes away: left, and no reconnect until it is back.
  QvSetReachabilityNetworkStatus(QV_NETWORK_NOT_REACHABLE);
  EXPECT_EQ(sink_.Next(), "leave 0/10");
  EXPECT_EQ(server.WaitFor("CLOSE "), "1000");
  EXPECT_EQ(sink_.NextWithin(1s), "");
  QvSetReachabilityNetworkStatus(QV_NETWORK_REACHABLE);
  EXPECT_EQ(sink_.Next(), "leave 0/10");
  EXPECT_EQ(sink_.Next(), "reconnect");
}

TEST(CKoDsTransportBackOff, DoublesFromHalfASecondToThirtySecondsWithJitter) {
  struct Case {
    int losses;
    int low, high;
  };
  const Case cases[] = {
      {1, 500, 500},       {2, 500, 1000},      {3, 1000, 2000},     {4, 2000, 4000},      {5, 4000, 8000},
      {6, 8000, 16000},    {7, 15000, 30000},   {8, 15000, 30000},   {1000, 15000, 30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.losses);
    EXPECT_EQ(CKoDsTransport::BizReconnectDelayMs(c.losses, 0), c.low);
    EXPECT_EQ(CKoDsTransport::BizReconnectDelayMs(c.losses, static_cast<uint32_t>(c.high - c.low)), c.high);
    for (uint32_t random : {1u, 12345u, 0xFFFFFFFFu}) {
      const int delay = CKoDsTransport::BizReconnectDelayMs(c.losses, random);
      EXPECT_GE(delay, c.low);
      EXPECT_LE(delay, c.high);
    }
  }
}

// An open server web socket with nothing to say lets the network thread
// sleep between the things it has to do at their times: the ping 10 seconds
// after opening still leaves on time.
TEST_F(CKoDsTransportTest, IdleServerWebSocketSleepsUntilItsPing) {
  WsPeer server;
  ASSERT_TRUE(server.Start("ws_server.py", {"--impl", "websockets"}));
  transport_ = QvCreateTransport(&sink_, QV_SESSION_BIZ);
  const auto record = Conference("ws://127.0.0.1:" + server.port() + "/board");
  ASSERT_TRUE(transport_->JoinSession(record.get(), nullptr, nullptr));
  ASSERT_EQ(sink_.Next(), "join 0");
  ASSERT_FALSE(server.WaitFor("OPEN").empty());
  const auto open = std::chrono::steady_clock::now();
  const int tid = NetworkThreadId();
  ASSERT_NE(tid, 0);
  const long before = ContextSwitches(tid);

  // The ping leaves at the tenth whole second the connection is open.
  EXPECT_FALSE(server.WaitFor("PING", 13s).empty());
  const double ping = SecondsSince(open);
  EXPECT_GE(ping, 8.5);
  EXPECT_LE(ping, 11.5);
  std::this_thread::sleep_for(300ms);  // its pong is read
  const long wakeups = ContextSwitches(tid) - before;
  EXPECT_LT(static_cast<double>(wakeups), SecondsSince(open)) << wakeups << " wake-ups";
}

// A time limit that starts while the network thread sleeps fires at its own
// time, not at the next thing the thread was sleeping for: a server that
// closes the connection 1.5 s after opening but keeps TCP is left two
// seconds after its close frame, long before the ping it would wait for.
TEST_F(CKoDsTransportTest, TimeLimitStartedWhileTheNetworkThreadSleepsFiresOnTime) {
  WsPeer raw;
  ASSERT_TRUE(raw.Start("ws_raw_server.py", {}));
  transport_ = QvCreateTransport(&sink_, QV_SESSION_BIZ);
  const auto record = Conference("ws://127.0.0.1:" + raw.port() + "/linger-later");
  ASSERT_TRUE(transport_->JoinSession(record.get(), nullptr, nullptr));
  ASSERT_EQ(sink_.Next(), "join 0");
  ASSERT_EQ(raw.WaitFor("CLOSE "), "4002");  // the client answered the close frame
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_EQ(sink_.Next(5s), "leave 4002/20");
  // Two heartbeat seconds: one to two seconds after the close frame.
  EXPECT_GE(SecondsSince(closed), 0.8);
  EXPECT_LE(SecondsSince(closed), 3.0);
}

// A server that keeps refusing is asked for less and less often; the network
// coming back retries at once, and a connection that works starts over.
TEST_F(CKoDsTransportTest, RefusedUpgradeIsReportedAtOnceAndRetriedLessAndLessOften) {
  WsPeer raw, server;
  ASSERT_TRUE(raw.Start("ws_raw_server.py", {}));
  ASSERT_TRUE(server.Start("ws_server.py", {"--impl", "websockets", "--deflate"}));
  transport_ = QvCreateTransport(&sink_, QV_SESSION_BIZ);
  const auto refusing = Conference("ws://127.0.0.1:" + raw.port() + "/refuse");
  // The retry of the n-th refusal in a row comes no sooner than the lower
  // bound of its back-off range.
  for (const auto at_least : {400ms, 450ms, 950ms}) {
    ASSERT_TRUE(transport_->JoinSession(refusing.get(), nullptr, nullptr));
    EXPECT_EQ(sink_.Next(3s), "leave 403/10");
    const auto left = std::chrono::steady_clock::now();
    EXPECT_EQ(sink_.Next(), "reconnect");
    EXPECT_GE(std::chrono::steady_clock::now() - left, at_least);
  }
  ASSERT_TRUE(transport_->JoinSession(refusing.get(), nullptr, nullptr));
  EXPECT_EQ(sink_.Next(3s), "leave 403/10");
  // The network goes and comes back meanwhile: asked at once, long before
  // the 2 s or more of the fourth refusal.
  QvSetReachabilityNetworkStatus(QV_NETWORK_NOT_REACHABLE);
  EXPECT_EQ(sink_.Next(), "leave 0/10");
  QvSetReachabilityNetworkStatus(QV_NETWORK_REACHABLE);
  const auto back = std::chrono::steady_clock::now();
  EXPECT_EQ(sink_.Next(), "leave 0/10");
  EXPECT_EQ(sink_.Next(), "reconnect");
  EXPECT_LT(std::chrono::steady_clock::now() - back, 500ms);
  // The fourth's, which was on its way, unless leaving the session dropped it.
  const std::string late = sink_.Next(5s);
  EXPECT_TRUE(late.empty() || late == "reconnect") << late;

  // A connection that works: its loss is retried after half a second again.
  const auto record = Conference("ws://127.0.0.1:" + server.port() + "/board");
  for (const char* refusal : {"first", "second"}) {
    SCOPED_TRACE(refusal);
    ASSERT_TRUE(transport_->JoinSession(refusing.get(), nullptr, nullptr));
    EXPECT_EQ(sink_.Next(3s), "leave 403/10");
    EXPECT_EQ(sink_.Next(), "reconnect");
  }
  ASSERT_TRUE(transport_->JoinSession(record.get(), nullptr, nullptr));
  EXPECT_EQ(sink_.Next(), "join 0");
  transport_->SendDataUtf8("!close 4001 bye");
  EXPECT_EQ(sink_.Next(), "leave 4001/20");
  const auto left = std::chrono::steady_clock::now();
  EXPECT_EQ(sink_.Next(), "reconnect");
  EXPECT_LT(std::chrono::steady_clock::now() - left, 900ms);
}

// A proxy that refuses our credentials ends the session for good; one that
// takes them carries it.
TEST_F(CKoDsTransportTest, ProxyAuthentication) {
  WsPeer server, proxy;
  ASSERT_TRUE(server.Start("ws_server.py", {"--impl", "aiohttp", "--deflate"}));
  ASSERT_TRUE(proxy.Start("ws_tinyproxy.py", {qvtest::MakeTempDir("proxy"), "--auth", "qv", "pw"}));
  transport_ = QvCreateTransport(&sink_, QV_SESSION_BIZ);
  const auto record = Conference("ws://127.0.0.1:" + server.port() + "/board");
  QV_TPNETWORKPROXY proxy_record{};
  proxy_record.nHttpEnabled = 1;
  QvSetRecordText(proxy_record.wszProxy, "127.0.0.1");
  proxy_record.nPort = static_cast<uint32_t>(std::stoi(proxy.port()));
  proxy_record.nAuthentication = 1;
  QvSetRecordText(proxy_record.wszUserName, "qv");
  QvSetRecordText(proxy_record.wszPassword, "wrong");
  ASSERT_TRUE(transport_->JoinSession(record.get(), &proxy_record, nullptr));
  EXPECT_EQ(sink_.Next(), "leave 13/30");
  EXPECT_EQ(sink_.NextWithin(1500ms), "");  // no reconnect

  QvSetRecordText(proxy_record.wszPassword, "pw");
  ASSERT_TRUE(transport_->JoinSession(record.get(), &proxy_record, nullptr));
  EXPECT_EQ(sink_.Next(), "join 0");
  transport_->SendDataBinary(std::string(70000, 'p'));
  EXPECT_EQ(sink_.Next(), "binary 70000");
}

// The desktop-share session offers no compression and retries by itself.
TEST_F(CKoDsTransportTest, DesktopShareRetriesByItself) {
  WsPeer server;
  ASSERT_TRUE(server.Start("ws_server.py", {"--impl", "websockets", "--deflate"}));
  transport_ = QvCreateTransport(&sink_, QV_SESSION_DS);
  ASSERT_NE(transport_, nullptr);
  const auto record = Conference("ws://127.0.0.1:" + server.port() + "/share");
  ASSERT_TRUE(transport_->JoinSession(record.get(), nullptr, nullptr));
  EXPECT_EQ(sink_.Next(), "join 0");
  EXPECT_EQ(server.WaitFor("OPEN ").find("permessage-deflate"), std::string::npos);
  transport_->SendDataUtf8("!close 4003 later");
  EXPECT_EQ(sink_.Next(), "reconnecting 4003/20");
  EXPECT_EQ(sink_.Next(3s), "join 0");  // the retry a second later
  transport_->SendDataUtf8("back");
  EXPECT_EQ(sink_.Next(), "text back");
}
