// bench-libs: qvtp_objects qvtp_testing
// The media sockets over loopback. Audio receive: RTP packets of 172 bytes
// (20 ms of G.711 and its header) sent by a plain UDP server in this program
// to one audio UDP connection, and to two with the duplicate filter on (each
// packet sent on both, delivered once). Counters: "packets/s" delivered, and
// "cpu-per-stream@50pps", the process CPU seconds that a stream of 50 packets
// a second takes each second (network thread and sender included). Video
// send: messages of 1,200 bytes through the video TLS connection to the
// Python packet echo server; "messages/s" taken by the stream.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/QvPeerProcess.h"
#include "testing/transport/QvNetTestSupport.h"
#include "transport/media/CKoAudioUdpSocket.h"
#include "transport/media/CKoVideoTcpSocket.h"
#include "transport/media/CQvJoinConferenceResponsePdu.h"
#include "transport/media/QvRtpSequenceWindows.h"
#include "transport/net/QvThread.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/websocket/CQvTransportParam.h"

namespace {

// Measures packet throughput of the audio and video sockets against local peers. The sockets are
// created, used and destroyed on a QvThread through Invoke, while the benchmark thread drives the
// load and waits. In the audio bench that thread also plays the server: it answers the joins, then
// sends batches and watches the sink's atomic counters. The video bench instead polls the socket's
// own sent count, since its peer is another process.
constexpr size_t kRtpBytes = 172;
constexpr int kBatch = 32;

// This clock adds up the processor time of all threads of the process, so the waiting loops that
// spin on yield count as well, while time spent blocked does not.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Counts what the audio sockets deliver; with two connections each packet
// passes the duplicate filter as the transport's would.
class DeliverySink : public IKoAudioSocketSink {
 public:
  explicit DeliverySink(bool filter) : filter_(filter) {}
  // Runs on the network thread while the benchmark thread polls the counter, hence the atomic.
  void OnJoinSuccess(CKoAudioSocket*, uint32_t) override { ++joined; }
  void OnJoinFailed(CKoAudioSocket*, int) override {}
  void OnDisconnect(CKoAudioSocket*, int) override {}
  void OnTimeout(CKoAudioSocket*, int) override {}
  void OnReceiveData(CKoAudioSocket*, QvByteBuffer& buffer) override {
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.Data());
    // An RTP header holds the sequence number in bytes 2 and 3, high byte first: 0x01 0x02 gives
    // 258. The unsigned view matters, as a plain char of 0x80 or more could be negative and spoil
    // the upper bits.
    const auto sequence = static_cast<uint16_t>(bytes[2] << 8 | bytes[3]);
    // 0x1234 is the stream's SSRC as SendRtp writes it; the two must stay equal for the filter to
    // be asked about the stream really sent.
    if (filter_ && windows_.IsExistSequence(sequence, 0x1234)) return;
    ++delivered;
  }
  std::atomic<int> joined{0};
  std::atomic<int64_t> delivered{0};

 private:
  bool filter_;
  QvRtpSequenceWindows windows_;  // network thread
};

// A blocking UDP socket on 127.0.0.1 that plays the media server.
class UdpServer {
 public:
  UdpServer() {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one, and getsockname below reads it
    // back for the clients.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    // A receive that waits a full second fails, which makes AcceptJoins return instead of blocking
    // for good.
    timeval timeout{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~UdpServer() { close(fd_); }
  // Answers join requests until count clients joined.
  void AcceptJoins(size_t count) {
    while (clients_.size() < count) {
      char data[2048];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(fd_, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) return;
      // The length is tested first, so that data[1] is a received byte; datagrams other than type
      // 3 get no answer.
      if (n < 2 || data[1] != 3) continue;
      bool known = false;
      // All clients share the loopback address, so the port alone tells them apart. A repeated
      // join is answered again but not listed twice, or that client would get two copies of each
      // packet.
      for (const sockaddr_in& client : clients_) known = known || client.sin_port == from.sin_port;
      if (!known) clients_.push_back(from);
      QvByteBuffer answer(256);
      answer.WriteUInt16(4);
      answer.WriteUInt16(0);
      answer.WriteUInt16(14);
      // The 7 here and the "r-1" below repeat the conference id and roster id that
      // BM_AudioUdpReceive puts into its param.
      answer.WriteUInt32(7);
      WritePduText(answer, "r-1");
      WritePduText(answer, "");
      answer.WriteUInt16(9);
      answer.WriteUInt32(1);
      WritePduText(answer, "127.0.0.1");
      sendto(fd_, answer.Data(), answer.Length(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }
  void SendRtp(uint16_t sequence) {
    // 0x80 is RTP version 2 with no padding, extension or contributing sources. Bytes not set here
    // stay zero from the array's initializer.
    packet_[0] = static_cast<char>(0x80);
    packet_[2] = static_cast<char>(sequence >> 8);
    packet_[3] = static_cast<char>(sequence);
    packet_[10] = 0x12;
    packet_[11] = 0x34;
    // Each client gets the same sequence number, which is what gives the filter a duplicate to
    // drop when there are two.
    for (const sockaddr_in& client : clients_) {
      sendto(fd_, packet_, sizeof packet_, 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
    }
  }
  uint16_t port = 0;

 private:
  int fd_ = -1;
  std::vector<sockaddr_in> clients_;
  char packet_[kRtpBytes] = {};
};

void BM_AudioUdpReceive(benchmark::State& state) {
  const int connections = static_cast<int>(state.range(0));
  QvThread thread("bench-net");
  thread.Start();
  UdpServer server;
  CQvTransportParam param;
  param.m_strUrl = "127.0.0.1";
  param.m_nUdpPort = server.port;
  param.m_nConfId = 7;
  param.m_strRosterId = "r-1";
  DeliverySink sink(connections > 1);
  std::vector<std::unique_ptr<CKoAudioUdpSocket>> sockets;
  thread.Invoke([&] {
    for (int i = 0; i < connections; ++i) {
      sockets.push_back(std::make_unique<CKoAudioUdpSocket>(&sink, &param));
      sockets.back()->Connect();
    }
  });
  // The server answers on this thread, but the sockets read the answer on the network thread, so
  // the sink's count must be awaited before packets are sent.
  server.AcceptJoins(static_cast<size_t>(connections));
  while (sink.joined < connections) std::this_thread::yield();
  // Wraps from 65535 to 0 on long runs, as RTP sequence numbers do, while sent goes on in 64 bits.
  uint16_t sequence = 0;
  int64_t sent = 0;
  const double cpu_start = ProcessCpuSeconds();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) server.SendRtp(sequence++);
    // Counts sequence numbers, not datagrams: with two connections a batch is 64 datagrams but 32
    // expected deliveries.
    sent += kBatch;
    // Paced by delivery, so that the socket buffers never overflow.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (sink.delivered < sent && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  const double cpu = ProcessCpuSeconds() - cpu_start;
  // The sockets must go while their thread still runs. Once it has stopped, no late delivery can
  // change the count read below.
  thread.Invoke([&] { sockets.clear(); });
  thread.Stop();
  const double delivered = static_cast<double>(sink.delivered.load());
  state.counters["packets/s"] = benchmark::Counter(delivered, benchmark::Counter::kIsRate);
  // For example, 0.5 s of processor time over 100,000 packets is 5 microseconds each, and 50 of
  // them make 0.00025. With two connections the cost of a packet includes both copies.
  state.counters["cpu-per-stream@50pps"] = delivered > 0 ? cpu / delivered * 50.0 : 0.0;
  state.counters["lost"] = static_cast<double>(sent) - delivered;
}
// Wall time is the base of the rate, because much of the work happens outside the benchmark
// thread.
BENCHMARK(BM_AudioUdpReceive)->Arg(1)->Arg(2)->UseRealTime();

class NoVideoEvents : public IKoVideoSocketCallback {
 public:
  void OnJoinSuccess(CKoVideoSocket*, uint32_t) override {}
  void OnJoinFailed(CKoVideoSocket*, int) override {}
  void OnDisconnect(CKoVideoSocket*, int) override {}
  void OnTimeout(CKoVideoSocket*, int) override {}
  void OnReceiveData(CKoVideoSocket*, QvByteBuffer&) override {}
};

void BM_VideoTcpSend(benchmark::State& state) {
  qvtest::TestCertificates certs;
  if (!qvtest::MakeTestCertificates(qvtest::MakeTempDir("bench-video"), "/CN=Bench CA", "/CN=localhost", &certs)) {
    state.SkipWithError("no certificates");
    return;
  }
  qvtest::QvPeerProcess echo;
  echo.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/packet_echo_server.py", "--cert", certs.cert, "--key",
              certs.key});
  // The lines are awaited in the order UDP, TCP, TLS, and only the TLS port is kept.
  echo.WaitForLine("UDP ");
  echo.WaitForLine("TCP ");
  const std::string port = echo.WaitForLine("TLS ");
  if (port.empty()) {
    state.SkipWithError("no echo server");
    return;
  }
  QvCertConfig config;
  // The test authority is made on the spot and no system trusts it. The setting is static, so it
  // must precede the connection and is put back to the default at the end.
  config.ignoreBadCert = true;
  CQvTransportManager::SetCertConfig(config);
  QvThread thread("bench-net");
  thread.Start();
  CQvTransportParam param;
  param.m_strUrl = "127.0.0.1";
  param.m_nTcpPort = static_cast<uint32_t>(std::stoi(port));
  NoVideoEvents events;
  std::unique_ptr<CKoVideoTcpSocket> socket;
  thread.Invoke([&] {
    socket = std::make_unique<CKoVideoTcpSocket>(&events, &param, 36);
    socket->CreateSocketAndConnect();
  });
  auto sent_count = [&] {
    uint32_t count = 0;
    // The count is read on the socket's own thread, and Invoke must have finished the lambda
    // before count is returned.
    thread.Invoke([&] { count = socket->sent_count(); });
    return count;
  };
  while (sent_count() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the join request
  std::string message(1200, '\x55');
  message[0] = 0;
  message[1] = 8;
  // Starts at 1 because the join request is already in the sent count: the first batch waits for
  // 33, the second for 65.
  uint32_t queued = 1;
  for (auto _ : state) {
    // One Invoke carries the whole batch, which spreads the cost of the thread switch over 32
    // messages.
    thread.Invoke([&] {
      for (int i = 0; i < kBatch; ++i) socket->SendData(message.data(), static_cast<int>(message.size()));
    });
    queued += kBatch;
    while (sent_count() < queued) std::this_thread::yield();
  }
  thread.Invoke([&] { socket.reset(); });
  thread.Stop();
  CQvTransportManager::SetCertConfig(QvCertConfig());
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VideoTcpSend)->UseRealTime();

}  // namespace
