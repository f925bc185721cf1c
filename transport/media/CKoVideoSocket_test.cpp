// test-label: peer
// test-timeout: 200
// The video sockets driven directly on a runtime thread, as a video
// connection drives them, against the Python media server, with the media
// clock sped up so that heartbeats of seconds come in fractions of one.
#include "transport/media/CKoVideoSocket.h"

#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "testing/OutsideTool.h"
#include "testing/QvEventQueue.h"
#include "testing/transport/MediaServerPeer.h"
#include "testing/transport/QvNetTestSupport.h"
#include "transport/media/CKoAdapter.h"
#include "transport/media/CKoVideoTcpSocket.h"
#include "transport/media/CKoVideoUdpSocket.h"
#include "transport/media/CKoVideoWebSocket.h"
#include "transport/media/QvMediaClock.h"
#include "transport/net/QvThread.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/websocket/CQvTransportParam.h"

using namespace std::chrono_literals;

namespace {

// What a socket told its connection: "join 7", "failed 3", "disconnect 5",
// "timeout 45", "data <type>".
class Recorder : public IKoVideoSocketCallback {
 public:
  std::string Next(std::chrono::milliseconds timeout = 10s) { return events_.Next(timeout); }
  std::string NextWithin(std::chrono::milliseconds window) { return events_.NextWithin(window); }
  // The next event other than a repeated confirmation: each answer to a
  // repeated join request confirms the join again.
  std::string NextAfterJoins(const std::string& join = "join 7") {
    std::string event = Next();
    while (event == join) event = Next();
    return event;
  }
  void OnJoinSuccess(CKoVideoSocket*, uint32_t sequence) override { Push("join " + std::to_string(sequence)); }
  void OnJoinFailed(CKoVideoSocket*, int result) override { Push("failed " + std::to_string(result)); }
  void OnDisconnect(CKoVideoSocket*, int reason) override { Push("disconnect " + std::to_string(reason)); }
  void OnTimeout(CKoVideoSocket*, int reason) override { Push("timeout " + std::to_string(reason)); }
  void OnReceiveData(CKoVideoSocket*, QvByteBuffer& buffer) override {
    uint16_t type = 0;
    buffer.PeekUInt16(&type, 0);
    Push("data " + std::to_string(type));
  }

 private:
  void Push(std::string event) { events_.Push(std::move(event)); }
  qvtest::QvEventQueue<std::string> events_;
};

class VideoSocketTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new qvtest::TestCertificates;
    ASSERT_TRUE(qvtest::MakeTestCertificates(qvtest::MakeTempDir("video-certs"), "/O=Test CA/CN=Test CA",
                                             "/O=Media/CN=localhost", certs_));
  }
  static void TearDownTestSuite() { delete certs_; }

  void SetUp() override {
    QvCertConfig config;
    config.ignoreBadCert = true;
    CQvTransportManager::SetCertConfig(config);
    QvMediaClock::SetSpeed(20);
    ASSERT_TRUE(server_.Start(*certs_));
    ASSERT_TRUE(thread_.Start());
    param_.m_strUrl = "127.0.0.1";
    param_.m_nUdpPort = static_cast<uint32_t>(server_.udp());
    param_.m_nTcpPort = static_cast<uint32_t>(server_.tcp());
    param_.m_nConfId = 4321;
    param_.m_strRosterId = "r-17";
    ticker_ = std::thread([this] {
      while (!stop_) {
        thread_.Invoke([this] {
          if (socket_) socket_->OnTimer();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(QvMediaClock::RealDelayMs(100)));
      }
    });
  }
  void TearDown() override {
    stop_ = true;
    ticker_.join();
    thread_.Invoke([this] { socket_.reset(); });
    thread_.Stop();
    QvMediaClock::SetSpeed(1);
    CQvTransportManager::SetCertConfig(QvCertConfig());
  }

  template <typename Socket>
  void Open(uint16_t connection_type) {
    thread_.Invoke([&] {
      socket_ = std::make_unique<Socket>(&recorder_, &param_, connection_type);
      socket_->CreateSocketAndConnect();
    });
  }
  int Send(const std::string& message) {
    int result = 0;
    thread_.Invoke([&] { result = socket_->SendData(message.data(), static_cast<int>(message.size())); });
    return result;
  }
  // A video RTP data message (type 8) of size bytes.
  static std::string Media(size_t size) {
    std::string message(size, '\x55');
    message[0] = 0;
    message[1] = 8;
    return message;
  }

  static qvtest::TestCertificates* certs_;
  qvtest::MediaServerPeer server_;
  QvThread thread_{"video-test"};
  CQvTransportParam param_;
  Recorder recorder_;
  std::unique_ptr<CKoVideoSocket> socket_;
  std::atomic<bool> stop_{false};
  std::thread ticker_;
};

qvtest::TestCertificates* VideoSocketTest::certs_ = nullptr;

}  // namespace

TEST_F(VideoSocketTest, JoinsOverTlsAndUdpWithTheirConnectionTypes) {
  struct Case {
    const char* carrier;
    uint16_t type;
  };
  for (const Case& c : {Case{"tcp", 16}, Case{"tcp", 36}, Case{"udp", 33}}) {
    SCOPED_TRACE(c.type);
    if (std::string(c.carrier) == "tcp") {
      Open<CKoVideoTcpSocket>(c.type);
    } else {
      Open<CKoVideoUdpSocket>(c.type);
    }
    EXPECT_EQ(recorder_.Next(), "join 7");
    EXPECT_GE(server_.WaitCount(std::string("JOIN ") + c.carrier + " conf=4321 roster=r-17 type=" +
                                    std::to_string(c.type),
                                1),
              1);
    server_.Control(std::string("send ") + c.carrier + " 000700");
    EXPECT_EQ(recorder_.NextAfterJoins(), "data 7");
    thread_.Invoke([&] { socket_->SendLeaveConferenceRequestPdu(); });
    EXPECT_GE(server_.WaitCount(std::string("LEAVE ") + c.carrier + " type=" + std::to_string(c.type), 1), 1);
    thread_.Invoke([&] { socket_.reset(); });
  }
}

TEST_F(VideoSocketTest, WebSocketTwinJoinsWithItsTypes) {
  param_.m_strWsUrl = "wss://localhost:" + std::to_string(server_.wss()) + "/video";
  for (uint16_t type : {1040, 1060}) {
    Open<CKoVideoWebSocket>(type);
    EXPECT_EQ(recorder_.Next(), "join 7");
    EXPECT_EQ(server_.WaitForLine("WSPATH "), "/video agent=Quorvel-Video");
    EXPECT_GE(server_.WaitCount("JOIN wss conf=4321 roster=r-17 type=" + std::to_string(type), 1), 1);
    EXPECT_EQ(Send(Media(1200)), 1200);
    EXPECT_GE(server_.WaitCount("OTHER wss type=8 len=1200", 1), 1);
    thread_.Invoke([&] { socket_.reset(); });
  }
}

// A response for another conference or roster, or one cut short, joins
// nothing; the join request keeps going out.
TEST_F(VideoSocketTest, AForeignOrBrokenJoinResponseIsIgnored) {
  server_.Control("joinids 99 r-17");
  Open<CKoVideoTcpSocket>(36);
  EXPECT_EQ(recorder_.NextWithin(300ms), "");
  server_.Control("joinids 4321 r-18");
  EXPECT_EQ(recorder_.NextWithin(300ms), "");
  server_.Control("answer udp");
  // Ours in every field up to the public address, which is cut short.
  server_.Control("send tcp 00040000000e000010e10004722d313700000024000000630009313237");
  EXPECT_EQ(recorder_.NextWithin(300ms), "");
  const int joins = server_.Count("JOIN tcp");
  EXPECT_GE(server_.WaitCount("JOIN tcp", joins + 5), joins + 5);
}

// Only the server speaks for the UDP socket: a keep-alive response with a
// non-zero status from another port ends nothing.
TEST_F(VideoSocketTest, UdpTakesDatagramsOnlyFromTheServer) {
  Open<CKoVideoUdpSocket>(33);
  EXPECT_EQ(recorder_.Next(), "join 7");
  server_.Control("spoof 00020005000e000010e10004722d313700000000000000000000000000000000000000000000");
  EXPECT_EQ(server_.WaitForLine("SPOOFED"), "");
  std::string event = recorder_.NextWithin(300ms);
  while (event == "join 7") event = recorder_.NextWithin(300ms);
  EXPECT_EQ(event, "");
  server_.Control("send udp 00020005000e000010e10004722d313700000000000000000000000000000000000000000000");
  EXPECT_EQ(recorder_.NextAfterJoins(), "disconnect 5");
}

// Session-control messages overtake queued media on the stream.
TEST_F(VideoSocketTest, ALeaveRequestOvertakesQueuedMedia) {
  Open<CKoVideoTcpSocket>(36);
  EXPECT_EQ(recorder_.Next(), "join 7");
  // With the server not reading, the media fill the stream's buffers and then
  // the socket's own queue, which the leave request must overtake.
  server_.Control("stall-tcp on");
  thread_.Invoke([&] {
    const std::string media = Media(60000);
    for (int i = 0; i < 400; ++i) socket_->SendData(media.data(), static_cast<int>(media.size()));
    socket_->SendLeaveConferenceRequestPdu();
  });
  server_.Control("stall-tcp off");
  EXPECT_GE(server_.WaitCount("LEAVE tcp", 1), 1);
  EXPECT_TRUE(server_.Before("LEAVE tcp", "OTHER tcp type=8"));
}

// No message longer than the 16-bit length can say: refused, counted as
// dropped, and the stream stays in step.
TEST_F(VideoSocketTest, AMessageTooLongForTheStreamIsRefused) {
  Open<CKoVideoTcpSocket>(36);
  EXPECT_EQ(recorder_.Next(), "join 7");
  EXPECT_EQ(Send(Media(65536)), 0);
  EXPECT_EQ(Send(Media(65535)), 65535);
  EXPECT_EQ(Send(Media(100)), 100);
  EXPECT_EQ(server_.WaitCount("OTHER tcp type=8 len=100", 1), 1);
  EXPECT_EQ(server_.Count("OTHER tcp type=8 len=65535"), 1);
  EXPECT_EQ(server_.Count("OTHER tcp type=8"), 2);
  uint32_t dropped = 0;
  thread_.Invoke([&] { dropped = socket_->drop_count(); });
  EXPECT_EQ(dropped, 1u);
}

// Heartbeats every 5 s: three unanswered ones end a join, seven silent ones
// a joined socket.
TEST_F(VideoSocketTest, HeartbeatsTimeOutJoiningAndJoinedSockets) {
  server_.Control("answer udp");
  Open<CKoVideoTcpSocket>(16);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(recorder_.Next(), "timeout 44");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 400ms);  // 10 to 15 s at 20 times the speed
  server_.Control("answer tcp");
  Open<CKoVideoTcpSocket>(16);
  EXPECT_EQ(recorder_.Next(), "join 7");
  EXPECT_GE(server_.WaitCount("KEEPALIVE tcp", 1), 1);
  server_.Control("silent on");
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(recorder_.NextAfterJoins(), "timeout 45");
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1200ms);  // 30 to 35 s
}

// A list of its own: loopbacks, interfaces that are down and other families
// are passed over; the list's order decides.
TEST(CKoAdapterTest, DefaultAdaptersAreTheFirstTwoUsableOfTheFamily) {
  sockaddr v4{}, v6{};
  v4.sa_family = AF_INET;
  v6.sa_family = AF_INET6;
  struct Entry {
    const char* name;
    sockaddr* address;
    unsigned flags;
  };
  const Entry entries[] = {
      {"lo", &v4, IFF_UP | IFF_LOOPBACK}, {"down0", &v4, 0},     {"six0", &v6, IFF_UP}, {"eth0", &v4, IFF_UP},
      {"none0", nullptr, IFF_UP},         {"eth1", &v4, IFF_UP}, {"eth2", &v4, IFF_UP},
  };
  std::vector<ifaddrs> list(std::size(entries));
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].ifa_name = const_cast<char*>(entries[i].name);
    list[i].ifa_addr = entries[i].address;
    list[i].ifa_flags = entries[i].flags;
    list[i].ifa_next = i + 1 < list.size() ? &list[i + 1] : nullptr;
  }
  struct Case {
    int family;
    const ifaddrs* list;
    const char* first;
    const char* second;
  };
  for (const Case& c :
       {Case{AF_INET, list.data(), "eth0", "eth1"}, Case{AF_INET6, list.data(), "six0", nullptr},
        Case{AF_INET, nullptr, nullptr, nullptr}}) {
    const ifaddrs* first = &list[0];
    const ifaddrs* second = &list[0];
    CKoAdapter::GetDefaultAdapters(c.family, c.list, first, second);
    EXPECT_EQ(first ? std::string(first->ifa_name) : "", c.first ? c.first : "") << c.family;
    EXPECT_EQ(second ? std::string(second->ifa_name) : "", c.second ? c.second : "") << c.family;
  }
}

// An interface found by its name or by the address it holds, as `ip` lists it.
TEST(CKoAdapterTest, SocketAddressForAnAdapterByNameOrAddress) {
  const std::string listing = qvtest::RunTool("ip -o -4 addr show dev lo").output;
  const size_t inet = listing.find(" inet ");
  const std::string loopback =
      inet == std::string::npos ? "" : listing.substr(inet + 6, listing.find('/', inet) - inet - 6);
  struct Case {
    const char* name;
    int family;
    std::string address;  // "" when none is found
  };
  const Case cases[] = {
      {"lo", AF_INET, loopback},
      {loopback.empty() ? "127.0.0.1" : loopback.c_str(), AF_INET, loopback},
      {"no-such-adapter", AF_INET, ""},
      {"192.0.2.77", AF_INET, ""},
      {nullptr, AF_INET, ""},
  };
  for (const Case& c : cases) {
    QvSocketAddress address("0.0.0.0", 0);
    const int result = CKoAdapter::GetSocketAddressForAdapter(c.family, c.name, 5006, address);
    const std::string shown = c.name ? c.name : "(null)";
    if (c.address.empty()) {
      EXPECT_EQ(result, -1) << shown;
      continue;
    }
    EXPECT_EQ(result, 0) << shown;
    EXPECT_EQ(address.HostAsText(), c.address) << shown;
    EXPECT_EQ(address.port(), 5006) << shown;
  }
}

TEST(CKoAdapterTest, BindsToTheFirstInterfaceThatIsUpAndNoLoopback) {
  // `ip` lists the interfaces in the system's order; lo is the loopback.
  const std::string listing = qvtest::RunTool("ip -o -4 addr show up").output;
  std::string expected;
  for (size_t at = 0; at < listing.size();) {
    const size_t end = listing.find('\n', at);
    const std::string line = listing.substr(at, end - at);
    at = end == std::string::npos ? listing.size() : end + 1;
    const size_t inet = line.find(" inet ");
    if (inet == std::string::npos || line.find(": lo ") != std::string::npos) continue;
    expected = line.substr(inet + 6, line.find('/', inet) - inet - 6);
    break;
  }
  QvSocketAddress address("0.0.0.0", 0);
  const int result = CKoAdapter::GetBestAddressForSocketBind(true, AF_INET, 5004, address);
  if (expected.empty()) {
    EXPECT_EQ(result, -1);
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(address.HostAsText(), expected);
    EXPECT_EQ(address.port(), 5004);
  }
  EXPECT_EQ(CKoAdapter::GetBestAddressForSocketBind(false, AF_INET, 5004, address), -1);
}
