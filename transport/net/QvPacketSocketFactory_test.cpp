// test-label: peer
// Packet sockets against a Python echo server: UDP datagrams with their
// sender's address, and length-framed messages over plain TCP and TLS.
#include "transport/net/QvPacketSocketFactory.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/QvPeerProcess.h"
#include "testing/QvWaitable.h"
#include "testing/ScopedEnvironment.h"
#include "testing/transport/QvNetTestSupport.h"
#include "transport/net/QvThread.h"

namespace {

using std::chrono::milliseconds;

// Packets and events of one packet socket, seen from the test's thread.
class PacketLog {
 public:
  // The handlers run on the socket's thread while the test waits on its own, so each change goes
  // through Update. The payload is copied because the test compares it after the handler has
  // returned.
  void Attach(QvAsyncPacketSocket* socket) {
    socket->SetOnReadPacket([this](QvAsyncPacketSocket*, const char* data, size_t length, const QvSocketAddress& from) {
      Update([&] {
        packets_.emplace_back(data, length);
        senders_.push_back(from);
      });
    });
    socket->SetOnConnect([this](QvAsyncPacketSocket*) { Update([&] { connected_ = true; }); });
    socket->SetOnReadyToSend([this](QvAsyncPacketSocket*) { Update([&] { ++ready_; }); });
    socket->SetOnClose([this](QvAsyncPacketSocket*, int error) {
      Update([&] {
        closed_ = true;
        close_error_ = error;
      });
    });
  }
  template <typename P>
  bool WaitUntil(P done) {
    return state_.WaitUntil(done);
  }
  template <typename F>
  void Update(F change) {
    state_.Update(change);
  }
  // Counts packets since the log was made, not new ones, so callers pass a running total.
  bool WaitPackets(size_t n) {
    return WaitUntil([&] { return packets_.size() >= n; });
  }
  // Returns a copy, so the test can compare without holding the lock.
  std::vector<std::string> packets() {
    return state_.Read([&] { return packets_; });
  }
  std::vector<QvSocketAddress> senders() {
    return state_.Read([&] { return senders_; });
  }
  // Read under the lock (WaitUntil, Update) only.
  bool connected_ = false, closed_ = false;
  // ready_ counts ready-to-send events; a test sets it back to 0 before waiting for the next one.
  int close_error_ = 0, ready_ = 0;

 private:
  qvtest::QvWaitable state_;
  std::vector<std::string> packets_;
  std::vector<QvSocketAddress> senders_;
};

// Gives each test its own echo server process and socket thread; the certificates are made once
// for the suite. Sockets are created, used and destroyed through Invoke on that thread, while the
// test's thread waits on a PacketLog.
class PacketSocketTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(qvtest::MakeTestCertificates(qvtest::MakeTempDir("packet-certs"), "/O=Packet CA/CN=Packet Root",
                                             "/O=Packet/CN=localhost", &certs_));
    // OpenSSL takes its default trust from this file, so the echo server's certificate is accepted
    // without turning checks off.
    environment_.Set("SSL_CERT_FILE", certs_.ca);
  }
  static void TearDownTestSuite() { environment_.Restore(); }
  static inline qvtest::ScopedEnvironment environment_;
  void SetUp() override {
    ASSERT_TRUE(server_.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/packet_echo_server.py", "--cert",
                               certs_.cert, "--key", certs_.key}));
    // The server chooses its ports and prints them, one line per protocol. Reading them also shows
    // that it has got as far as naming its ports.
    udp_port_ = static_cast<uint16_t>(std::stoi(server_.WaitForLine("UDP ")));
    tcp_port_ = static_cast<uint16_t>(std::stoi(server_.WaitForLine("TCP ")));
    tls_port_ = static_cast<uint16_t>(std::stoi(server_.WaitForLine("TLS ")));
    ASSERT_TRUE(thread_.Start());
  }
  void TearDown() override {
    // Sockets belong to the thread, so they have to go there and not in the fixture's destructor.
    thread_.Invoke([&] { sockets_.clear(); });
  }
  // A socket made on the thread and kept until the test ends.
  QvAsyncPacketSocket* Make(const std::function<std::unique_ptr<QvAsyncPacketSocket>(QvPacketSocketFactory&)>& make,
                            PacketLog* log, bool ignore_bad_cert = false) {
    QvAsyncPacketSocket* made = nullptr;
    // Invoke has to return after the lambda has run, since the lambda writes to locals of this
    // call. The factory ends with the lambda while the socket lives on.
    thread_.Invoke([&] {
      QvPacketSocketFactory factory(&thread_);
      factory.SetIgnoreBadCert(ignore_bad_cert);
      auto socket = make(factory);
      // A refused request leaves made null, which is what the tests for bad arguments look for.
      if (!socket) return;
      made = socket.get();
      // Attached in the same task that made the socket, before the thread can turn to another one.
      if (log) log->Attach(made);
      sockets_.push_back(std::move(socket));
    });
    return made;
  }
  QvAsyncPacketSocket* Udp(PacketLog* log) {
    // Port 0 with the range 0 to 0 lets the system choose, so tests do not collide.
    return Make([](QvPacketSocketFactory& f) { return f.CreateUdpSocket(QvSocketAddress("127.0.0.1", 0), 0, 0); },
                log);
  }
  QvAsyncPacketSocket* Tcp(uint16_t port, int options, PacketLog* log, bool ignore_bad_cert = false) {
    return Make(
        [&](QvPacketSocketFactory& f) {
          // The host is passed as a name because with TLS it becomes the server name, and the
          // certificate is issued for localhost.
          return f.CreateClientTcpSocket(QvSocketAddress("localhost", port), QvProxyInfo(), "qvtest", options);
        },
        log, ignore_bad_cert);
  }
  int SendTo(QvAsyncPacketSocket* socket, const std::string& data, const QvSocketAddress& to) {
    int result = 0;
    thread_.Invoke([&] { result = socket->SendTo(data.data(), data.size(), to); });
    return result;
  }
  int Send(QvAsyncPacketSocket* socket, const std::string& data, int* error = nullptr) {
    int result = 0;
    thread_.Invoke([&] {
      result = socket->Send(data.data(), data.size());
      // Read in the same task as the send, so no other work on the thread can change the error in
      // between.
      if (error) *error = socket->GetError();
    });
    return result;
  }

  static qvtest::TestCertificates certs_;
  qvtest::QvPeerProcess server_;
  uint16_t udp_port_ = 0, tcp_port_ = 0, tls_port_ = 0;
  // Declared before sockets_, so it is destroyed after them; a socket's thread must outlive it.
  QvThread thread_{"packet-test"};
  std::vector<std::unique_ptr<QvAsyncPacketSocket>> sockets_;  // thread only
};
qvtest::TestCertificates PacketSocketTest::certs_;

TEST_F(PacketSocketTest, UdpDatagramsComeBackWithTheirSender) {
  PacketLog log;
  QvAsyncPacketSocket* socket = Udp(&log);
  ASSERT_NE(socket, nullptr);
  EXPECT_EQ(socket->GetState(), QvAsyncPacketSocket::State::kBound);
  const QvSocketAddress server("127.0.0.1", udp_port_);
  // One byte, a common network size, and a datagram far above it but below the UDP limit of 65,507
  // bytes over IPv4.
  const std::vector<std::string> sent = {"a", std::string(1200, 'x'), std::string(60000, '\7')};
  for (const std::string& d : sent) EXPECT_EQ(SendTo(socket, d, server), static_cast<int>(d.size()));
  ASSERT_TRUE(log.WaitPackets(3));
  // Comparing the whole list checks boundaries and order as well as content.
  EXPECT_EQ(log.packets(), sent);
  for (const QvSocketAddress& from : log.senders()) EXPECT_EQ(from, server);

  int error = 0;
  // A UDP socket from this factory has no fixed peer, so a send without an address has nowhere to
  // go.
  EXPECT_EQ(Send(socket, "x", &error), -1);
  EXPECT_EQ(error, ENOTCONN);
  thread_.Invoke([&] {
    // An unresolved name and an IPv6 address on an IPv4 socket are both refused.
    EXPECT_EQ(socket->SendTo("x", 1, QvSocketAddress("localhost", udp_port_)), -1);
    EXPECT_EQ(socket->GetError(), EADDRNOTAVAIL);
    EXPECT_EQ(socket->SendTo("x", 1, QvSocketAddress("::1", udp_port_)), -1);
    EXPECT_EQ(socket->GetError(), EADDRNOTAVAIL);
  });
}

TEST_F(PacketSocketTest, UdpPortsComeFromTheRange) {
  QvAsyncPacketSocket* first = Udp(nullptr);
  ASSERT_NE(first, nullptr);
  // This port is known to be in use, so it serves as the occupied end of the ranges below.
  const uint16_t taken = first->GetLocalAddress().port();
  auto in_range = [&](uint16_t low, uint16_t high) {
    return Make([&](QvPacketSocketFactory& f) { return f.CreateUdpSocket(QvSocketAddress("127.0.0.1", 0), low, high); },
                nullptr);
  };
  // If 40000 is taken, the range 40000 to 40001 has to skip the first port and give 40001.
  QvAsyncPacketSocket* next = in_range(taken, taken + 1);
  if (next) {  // unless someone else holds that port
    EXPECT_EQ(next->GetLocalAddress().port(), taken + 1);
  }
  // A range with nothing but the taken port has no free one left.
  EXPECT_EQ(in_range(taken, taken), nullptr);
  // The local address must be an IP; a host name is not resolved here.
  EXPECT_EQ(Make([](QvPacketSocketFactory& f) { return f.CreateUdpSocket(QvSocketAddress("localhost", 0), 0, 0); },
                 nullptr),
            nullptr);
}

TEST_F(PacketSocketTest, AReadHandlerMayDestroyItsUdpSocket) {
  std::unique_ptr<QvAsyncPacketSocket> socket;
  int reads = 0;
  qvtest::QvWaitable destroyed;
  bool gone = false;
  thread_.Invoke([&] {
    QvPacketSocketFactory factory(&thread_);
    socket = factory.CreateUdpSocket(QvSocketAddress("127.0.0.1", 0), 0, 0);
    socket->SetOnReadPacket([&](QvAsyncPacketSocket*, const char*, size_t, const QvSocketAddress&) {
      ++reads;
      socket.reset();
      destroyed.Update([&] { gone = true; });
    });
    // All three go out in the task that made the socket, so no echo is handled before the last is
    // sent, and more echoes can be waiting when the first one destroys the socket.
    for (int i = 0; i < 3; ++i) socket->SendTo("ping", 4, QvSocketAddress("127.0.0.1", udp_port_));
  });
  ASSERT_TRUE(destroyed.WaitUntil([&] { return gone; }));
  // The other echoes reach no handler: a stated wait of 300 ms.
  std::this_thread::sleep_for(milliseconds(300));
  // reads and socket are plain variables used on the thread, so they are checked there.
  thread_.Invoke([&] {
    EXPECT_EQ(socket, nullptr);
    EXPECT_EQ(reads, 1);
  });
}

TEST_F(PacketSocketTest, FramedMessagesOverTcpAndTls) {
  // The same exchange runs over both streams, since framing must not depend on what carries it.
  for (const auto& [port, options] : {std::pair{tcp_port_, 0}, std::pair{tls_port_, kQvPacketSocketTls}}) {
    SCOPED_TRACE(options);
    PacketLog log;
    QvAsyncPacketSocket* socket = Tcp(port, options, &log);
    ASSERT_NE(socket, nullptr);
    // Waiting for a close as well makes a failed connect end at once and show its error instead of
    // running out the wait.
    ASSERT_TRUE(log.WaitUntil([&] { return log.connected_ || log.closed_; }));
    ASSERT_TRUE(log.connected_) << log.close_error_;
    int error = 0;
    // One byte over the limit; the 65,535-byte message sent below is the largest that fits.
    EXPECT_EQ(Send(socket, std::string(65536, 'z'), &error), -1);
    EXPECT_EQ(error, EMSGSIZE);
    // The empty message has to arrive as a packet of its own, not vanish in the stream.
    const std::vector<std::string> sent = {"", "one", std::string(1000, 'k'), std::string(65535, '\xAB')};
    for (const std::string& m : sent) {
      // A message is taken whole or refused until the stream took the last.
      while (Send(socket, m, &error) == -1) {
        // A full stream is the one acceptable reason for a refusal; any other error would loop for
        // ever.
        ASSERT_EQ(error, EWOULDBLOCK);
        // A count left over from an earlier event ends the wait at once, which costs no more than
        // another try.
        ASSERT_TRUE(log.WaitUntil([&] { return log.ready_ > 0; }));
        log.Update([&] { log.ready_ = 0; });
      }
    }
    ASSERT_TRUE(log.WaitPackets(sent.size()));
    EXPECT_EQ(log.packets(), sent);
    // A stream has one peer, so the reported sender is the server.
    EXPECT_EQ(log.senders().back().port(), port);

    // A hundred messages written in one piece come out one by one.
    ASSERT_EQ(Send(socket, "BURST"), 5);
    // The total includes the four echoes from before: 104 packets.
    ASSERT_TRUE(log.WaitPackets(sent.size() + 100));
    const auto packets = log.packets();
    // Message i holds i bytes of value i, from the empty message 0 up to 99 bytes, so a lost,
    // merged or shifted frame shows at its index.
    for (size_t i = 0; i < 100; ++i) ASSERT_EQ(packets[sent.size() + i], std::string(i, static_cast<char>(i))) << i;
  }
}

TEST_F(PacketSocketTest, ASmallSendBufferRefusesTheNextMessageUntilReady) {
  PacketLog log;
  QvAsyncPacketSocket* socket = Tcp(tls_port_, kQvPacketSocketTls, &log);
  ASSERT_TRUE(log.WaitUntil([&] { return log.connected_ || log.closed_; }));
  ASSERT_TRUE(log.connected_);
  int error = 0;
  thread_.Invoke([&] {
    // With a small buffer the big message cannot leave in one go. It is still accepted whole, and
    // its unsent rest blocks the next one.
    socket->SetOption(QvSocketOption::kSendBuffer, 4096);
    const std::string big(65535, 'b');
    EXPECT_EQ(socket->Send(big.data(), big.size()), 65535);
    // Sent in the same task, before the thread gets a chance to write out the rest.
    EXPECT_EQ(socket->Send("next", 4), -1);
    error = socket->GetError();
  });
  EXPECT_EQ(error, EWOULDBLOCK);
  // The event comes once the pending message has moved on, and the same small message is then
  // accepted.
  ASSERT_TRUE(log.WaitUntil([&] { return log.ready_ > 0; }));
  EXPECT_EQ(Send(socket, "next"), 4);
  ASSERT_TRUE(log.WaitPackets(2));
  EXPECT_EQ(log.packets()[1], "next");
}

TEST_F(PacketSocketTest, AReadHandlerMayDestroyItsTcpSocketMidBurst) {
  std::unique_ptr<QvAsyncPacketSocket> socket;
  // Set on the socket's thread and read on the test's.
  std::atomic<bool> connected{false};
  int reads = 0;
  qvtest::QvWaitable destroyed;
  bool gone = false;
  thread_.Invoke([&] {
    QvPacketSocketFactory factory(&thread_);
    socket = factory.CreateClientTcpSocket(QvSocketAddress("127.0.0.1", tcp_port_), QvProxyInfo(), "", 0);
    socket->SetOnConnect([&](QvAsyncPacketSocket* s) {
      // Sent from the connect handler, the first moment the stream can take a message.
      s->Send("BURST", 5);
      connected = true;
    });
    socket->SetOnReadPacket([&](QvAsyncPacketSocket*, const char*, size_t, const QvSocketAddress&) {
      // The third message is the one of two bytes; 97 are still to come, some perhaps already
      // received, so handing out messages must stop in the middle.
      if (++reads != 3) return;
      socket.reset();
      destroyed.Update([&] { gone = true; });
    });
  });
  ASSERT_TRUE(destroyed.WaitUntil([&] { return gone; }));
  EXPECT_TRUE(connected.load());
  // The rest of the burst reaches no handler: a stated wait of 100 ms.
  std::this_thread::sleep_for(milliseconds(100));
  thread_.Invoke([&] {
    EXPECT_EQ(socket, nullptr);
    EXPECT_EQ(reads, 3);
  });
}

TEST_F(PacketSocketTest, TlsChecksTheCertificateUnlessTold) {
  // A server whose self-signed certificate nobody trusts.
  const std::string dir = qvtest::MakeTempDir("packet-stranger");
  // The certificate names localhost, as the connection does, so missing trust is the one reason
  // left to refuse it.
  ASSERT_TRUE(qvtest::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout " + dir +
                                 "/key.pem -out " + dir + "/cert.pem -subj '/O=Stranger/CN=localhost'" +
                                 " -addext subjectAltName=DNS:localhost >/dev/null 2>&1"));
  qvtest::QvPeerProcess stranger;
  ASSERT_TRUE(stranger.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/packet_echo_server.py", "--cert",
                              dir + "/cert.pem", "--key", dir + "/key.pem"}));
  const uint16_t port = static_cast<uint16_t>(std::stoi(stranger.WaitForLine("TLS ")));
  PacketLog refused;
  Tcp(port, kQvPacketSocketTls, &refused);
  // Either outcome ends the wait, so a wrongly accepted certificate fails the next check quickly.
  ASSERT_TRUE(refused.WaitUntil([&] { return refused.connected_ || refused.closed_; }));
  EXPECT_TRUE(refused.closed_);
  EXPECT_EQ(refused.close_error_, kQvSocketErrCertificate);
  PacketLog accepted;
  // The same server and port with checks turned off: this time the connection has to succeed.
  Tcp(port, kQvPacketSocketTls, &accepted, true);
  ASSERT_TRUE(accepted.WaitUntil([&] { return accepted.connected_ || accepted.closed_; }));
  EXPECT_TRUE(accepted.connected_);
  // 0x01 is not a supported option, so no socket is made.
  EXPECT_EQ(Tcp(port, 0x01, nullptr), nullptr);
}

}  // namespace
