// test-label: peer
#include "transport/net/QvAsyncSocket.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "testing/QvPeerProcess.h"
#include "testing/TestTime.h"
#include "testing/transport/QvNetTestSupport.h"

namespace {

using qvtest::SocketProbe;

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
  probe.With([](QvAsyncSocket& s) { s.SetOption(QvSocketOption::kSendBuffer, 16 * 1024); });
  ASSERT_TRUE(probe.Connect(QvSocketAddress("127.0.0.1", port_)));
  std::string data(1 << 20, '\0');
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
      destroyed.set_value();
    });
    ASSERT_EQ(socket->Connect(QvSocketAddress("127.0.0.1", port_)), 0);
  });
  ASSERT_EQ(destroyed.get_future().wait_for(qvtest::Scaled(std::chrono::seconds(10))),
            std::future_status::ready);
  thread_.Invoke([] {});  // the loop goes on after the handler's return
}

// Reads and read pauses of one socket, as its events report them: how many
// bytes each run of reads between two pauses brought.
class PauseRecorder {
 public:
  // Makes the socket on thread, connects it to port on the loopback and
  // records its events until destroyed; connected runs in the connect event,
  // before the first read.
  PauseRecorder(QvThread* thread, uint16_t port, int receive_buffer = 0, std::function<void()> connected = {})
      : thread_(thread) {
    thread_->Invoke([&] {
      QvSocketFactory factory(thread_);
      socket_ = factory.CreateAsyncSocket();
      if (receive_buffer) socket_->SetOption(QvSocketOption::kReceiveBuffer, receive_buffer);
      if (connected) socket_->SetOnConnect([connected](QvAsyncSocket*) { connected(); });
      socket_->SetOnRead([this](QvAsyncSocket* s) {
        char buffer[64 * 1024];
        std::lock_guard<std::mutex> lock(mutex_);
        ++reads_;
        for (int n; (n = s->Recv(buffer, sizeof buffer)) > 0;) run_ += static_cast<size_t>(n);
      });
      socket_->SetOnReadPause([this](QvAsyncSocket*) {
        std::lock_guard<std::mutex> lock(mutex_);
        runs_.push_back(run_);
        total_ += run_;
        run_ = 0;
      });
      socket_->Connect(QvSocketAddress("127.0.0.1", port));
    });
  }
  ~PauseRecorder() {
    thread_->Invoke([&] { socket_.reset(); });
  }

  void With(const std::function<void(QvAsyncSocket&)>& f) {
    thread_->Invoke([&] { f(*socket_); });
  }
  // Waits until the pauses have reported bytes bytes; false after 20 s.
  bool WaitPaused(size_t bytes) {
    for (int i = 0; i < 2000; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (total_ >= bytes) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::vector<size_t> runs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return runs_;
  }
  int reads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
  }

 private:
  QvThread* thread_;
  std::unique_ptr<QvAsyncSocket> socket_;
  std::mutex mutex_;
  int reads_ = 0;
  size_t run_ = 0, total_ = 0;
  std::vector<size_t> runs_;
};

// Every byte is followed by a pause, and no run of reads goes on much beyond
// a mebibyte without one (the bytes held back for it must not wait long).
TEST_F(QvAsyncSocketTest, ReadPausesEndEveryRunOfReads) {
  PauseRecorder recorder(&thread_, port_);
  const std::string data(4 << 20, 'e');
  size_t sent = 0;
  for (int i = 0; i < 4000 && sent < data.size(); ++i) {
    recorder.With([&](QvAsyncSocket& s) {
      const int n = s.Send(data.data() + sent, data.size() - sent);
      if (n > 0) sent += static_cast<size_t>(n);
    });
    if (sent < data.size()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(sent, data.size());
  ASSERT_TRUE(recorder.WaitPaused(data.size()));
  for (size_t run : recorder.runs()) {
    EXPECT_GT(run, 0u);
    EXPECT_LE(run, (1u << 20) + 256 * 1024);  // a mebibyte and at most one read beyond it
  }
}

// The bytes waiting to be read (FIONREAD) on this process's TCP socket
// connected to port (IPv4 or IPv6); 0 while there is none.
int QueuedBytesFrom(uint16_t port) {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return 0;
  int queued = 0;
  for (const dirent* entry; (entry = readdir(fds)) != nullptr;) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (entry->d_name[0] == '.' || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    const in_port_t peerPort = peer.ss_family == AF_INET    ? reinterpret_cast<const sockaddr_in&>(peer).sin_port
                               : peer.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(peer).sin6_port
                                                            : 0;
    if (ntohs(peerPort) != port) continue;
    int bytes = 0;
    if (ioctl(fd, FIONREAD, &bytes) == 0) queued = std::max(queued, bytes);
  }
  closedir(fds);
  return queued;
}

// Bytes that wait in the kernel when the thread comes back are read in one run
// with a single pause at its end, not one pause per read.
TEST_F(QvAsyncSocketTest, BytesReadyAtOnceEndWithOnePausePerRun) {
  qvtest::QvPeerProcess sender;
  ASSERT_TRUE(sender.Start({qvtest::kPython, "-c",
                            "import socket\n"
                            "s = socket.create_server(('127.0.0.1', 0))\n"
                            "print('PORT', s.getsockname()[1], flush=True)\n"
                            "c, _ = s.accept()\n"
                            "c.sendall(b'x' * (3 << 20))\n"
                            "c.recv(1)\n"}));
  const uint16_t port = static_cast<uint16_t>(std::stoi(sender.WaitForLine("PORT ")));
  // Once connected, with its receive buffer set, the thread is kept busy
  // until the sender has filled the kernel's buffer with more than one read
  // takes.
  std::atomic<bool> queued{false};
  PauseRecorder recorder(&thread_, port, 8 << 20, [&] {
    queued = qvtest::PollUntil([&] { return QueuedBytesFrom(port) >= 512 * 1024; }, std::chrono::seconds(20));
  });
  ASSERT_TRUE(recorder.WaitPaused(3 << 20));
  ASSERT_TRUE(queued) << "the sender's bytes did not wait in the kernel";
  const std::vector<size_t> runs = recorder.runs();
  EXPECT_GE(runs.front(), 512u * 1024) << "the first run read what waited in several reads";
  EXPECT_LT(static_cast<int>(runs.size()), recorder.reads());
}

// A reader that needs more bytes before it can go on sets a low-water mark
// after a read that emptied the kernel's queue: no read event comes before
// that many wait; lowered again, a single byte raises one.
TEST_F(QvAsyncSocketTest, ALowWaterMarkHoldsTheReadEventUntilEnoughBytesWait) {
  SocketProbe probe(&thread_);
  ASSERT_TRUE(probe.Connect(QvSocketAddress("127.0.0.1", port_)));
  ASSERT_TRUE(probe.SendAll("0123456789"));
  ASSERT_EQ(probe.Read(10), "0123456789");
  probe.With([](QvAsyncSocket& s) { s.SetReadLowWater(1000); });
  ASSERT_TRUE(probe.SendAll(std::string(500, 'a')));
  EXPECT_EQ(probe.Read(11, std::chrono::milliseconds(300)).size(), 10u);
  ASSERT_TRUE(probe.SendAll(std::string(500, 'b')));
  EXPECT_EQ(probe.Read(1010).size(), 1010u);
  probe.With([](QvAsyncSocket& s) { s.SetReadLowWater(1); });
  ASSERT_TRUE(probe.SendAll("c"));
  EXPECT_EQ(probe.Read(1011).size(), 1011u);
}

// A reader that stops before Recv answers -1 is called again while bytes
// wait: every byte still comes, however little each event takes.
TEST_F(QvAsyncSocketTest, AReaderThatStopsEarlyIsCalledAgain) {
  std::string data(64 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + i / 256);
  std::string gathered;
  std::promise<void> all;
  SocketProbe probe(&thread_);
  ASSERT_TRUE(probe.Connect(QvSocketAddress("127.0.0.1", port_)));
  probe.With([&](QvAsyncSocket& s) {
    s.SetOnRead([&](QvAsyncSocket* socket) {
      char bytes[3];
      const int n = socket->Recv(bytes, sizeof bytes);
      if (n <= 0) return;
      gathered.append(bytes, static_cast<size_t>(n));
      if (gathered.size() == data.size()) all.set_value();
    });
  });
  ASSERT_TRUE(probe.SendAll(data));
  ASSERT_EQ(all.get_future().wait_for(qvtest::Scaled(std::chrono::seconds(20))), std::future_status::ready);
  probe.With([&](QvAsyncSocket&) { EXPECT_TRUE(gathered == data); });
}

// A reader that knows where its message ends reads the message's rest and
// what follows in one call: the second buffer gets bytes only once the first
// is full, and no call takes more than the two hold.
TEST_F(QvAsyncSocketTest, RecvFillsItsSecondBufferOnlyAfterTheFirst) {
  std::string message(7, '.'), next;
  size_t message_filled = 0;
  std::promise<void> all;
  SocketProbe probe(&thread_);
  ASSERT_TRUE(probe.Connect(QvSocketAddress("127.0.0.1", port_)));
  probe.With([&](QvAsyncSocket& s) {
    s.SetOnRead([&](QvAsyncSocket* socket) {
      const bool had_all = next.size() == 5;
      for (;;) {
        char then[2];
        const size_t rest = message.size() - message_filled;
        const int n = socket->Recv(message.data() + message_filled, rest, then, sizeof then);
        if (n <= 0) break;
        const size_t into_message = std::min(static_cast<size_t>(n), rest);
        message_filled += into_message;
        next.append(then, static_cast<size_t>(n) - into_message);
      }
      if (!had_all && next.size() == 5) all.set_value();
    });
  });
  ASSERT_TRUE(probe.SendAll("0123456789AB"));
  ASSERT_EQ(all.get_future().wait_for(qvtest::Scaled(std::chrono::seconds(20))), std::future_status::ready);
  probe.With([&](QvAsyncSocket&) {
    EXPECT_EQ(message, "0123456");
    EXPECT_EQ(next, "789AB");
  });
}

}  // namespace
