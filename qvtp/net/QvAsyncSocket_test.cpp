// test-label: peer
#include "QvAsyncSocket.h"

#include <gtest/gtest.h>

#include <future>

#include "QvNetTestSupport.h"
#include "QvPeerProcess.h"

namespace {

using qvtest::SocketProbe;

// Gives each test its own echo peer and a started network thread. Members are destroyed in reverse
// order, so the thread is stopped before the peer object goes.
class QvAsyncSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(echo_.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/net_echo_server.py"}));
    port_ = static_cast<uint16_t>(std::stoi(echo_.WaitForLine("PORT ")));
    ASSERT_TRUE(thread_.Start());
  }

  qvtest::QvPeerProcess echo_;
  uint16_t port_ = 0;
  QvThread thread_{"socket-test"};
};

TEST_F(QvAsyncSocketTest, EchoesAMebibyteThroughASmallSendBuffer) {
  SocketProbe probe(&thread_);
  // The data is 64 times this size, so sending has to pause and resume on write events.
  probe.With([](QvAsyncSocket& s) { s.SetOption(QvSocketOption::kSendBuffer, 16 * 1024); });
  ASSERT_TRUE(probe.Connect(QvSocketAddress("127.0.0.1", port_)));
  std::string data(1 << 20, '\0');
  // i * 7 alone repeats every 256 bytes; i / 251 shifts it, so a lost or swapped block shows. Byte
  // 0 is 0, while byte 256 is 1792 + 1, which is 1 in eight bits.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  ASSERT_TRUE(probe.SendAll(data));
  EXPECT_EQ(probe.Read(data.size()), data);
  EXPECT_GT(probe.write_events(), 0);  // the buffer filled and drained
}

TEST_F(QvAsyncSocketTest, PeerCloseComesAfterEveryByteWasRead) {
  SocketProbe probe(&thread_);
  ASSERT_TRUE(probe.Connect(QvSocketAddress("localhost", port_)));  // a name, looked up by the socket
  ASSERT_TRUE(probe.SendAll("hello BYE\n"));
  ASSERT_TRUE(probe.WaitClosed());
  // Looked at only after the close was seen: the answer sent before it must not be lost.
  EXPECT_EQ(probe.Read(0), "hello bye\n");
  EXPECT_EQ(probe.close_error(), 0);
  probe.With([](QvAsyncSocket& s) {
    EXPECT_EQ(s.GetState(), QvSocketState::kClosed);
    char byte;
    EXPECT_EQ(s.Recv(&byte, 1), -1);
  });
}

TEST_F(QvAsyncSocketTest, RefusedConnectReportsTheError) {
  SocketProbe probe(&thread_);
  EXPECT_FALSE(probe.Connect(QvSocketAddress("127.0.0.1", qvtest::FreeLoopbackPort())));
  EXPECT_EQ(probe.close_error(), ECONNREFUSED);
}

TEST_F(QvAsyncSocketTest, CallsThatCannotProceedFailAtOnce) {
  SocketProbe probe(&thread_);
  probe.With([&](QvAsyncSocket& s) {
    EXPECT_EQ(s.Send("x", 1), -1);
    EXPECT_EQ(s.GetError(), ENOTCONN);
    EXPECT_EQ(s.Connect(QvSocketAddress()), -1);
    EXPECT_EQ(s.GetError(), EADDRNOTAVAIL);
    // The refused empty address must not have started anything, or this call would fail. The next
    // one sits in the same lambda and meets this connect still in progress, hence EALREADY.
    EXPECT_EQ(s.Connect(QvSocketAddress("127.0.0.1", port_)), 0);
    EXPECT_EQ(s.Connect(QvSocketAddress("127.0.0.1", port_)), -1);
    EXPECT_EQ(s.GetError(), EALREADY);
  });
}

TEST_F(QvAsyncSocketTest, HandlerMayDestroyItsSocket) {
  std::unique_ptr<QvAsyncSocket> socket;
  std::promise<void> destroyed;
  thread_.Invoke([&] {
    QvSocketFactory factory(&thread_);
    socket = factory.CreateAsyncSocket();
    socket->SetOnConnect([](QvAsyncSocket* s) { s->Send("ping", 4); });
    socket->SetOnRead([&](QvAsyncSocket*) {
      socket.reset();
      // The promise is reached through the lambda's captures after the reset, so this works only
      // if the running handler outlives its socket.
      destroyed.set_value();
    });
    ASSERT_EQ(socket->Connect(QvSocketAddress("127.0.0.1", port_)), 0);
  });
  // The limit turns a read handler that is not called into a failure instead of a hang.
  ASSERT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  thread_.Invoke([] {});  // the loop goes on after the handler's return
}

}  // namespace
