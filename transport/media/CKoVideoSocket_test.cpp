// test-label: peer
// test-timeout: 200
// The video sockets driven directly on a runtime thread, as a video
// connection drives them, against the Python media server, with the media
// clock sped up so that heartbeats of seconds come in fractions of one.
#include "transport/media/CKoVideoSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
