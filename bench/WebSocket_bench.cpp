// bench-libs: qvtp_objects qvtp_testing
// The web socket client beside clients we did not write, each doing the same
// work in the same run:
// - plain receive: a stream of 64 KiB binary messages (10,000 with
//   QV_WS_BENCH_FULL=1, else 200) from one Boost.Beast server, received by our
//   client and by a Boost.Beast client; counters "throughput" (Beast's time
//   over ours) and "cpu" (our CPU time over Beast's);
// - round trips of 32-byte messages (10,000 with QV_WS_BENCH_FULL=1, else
//   1,000), each sent when the echo of the last one arrives; counter "ratio"
//   (Beast's time over ours);
// - compressed receive from a Python websockets server, beside a Python
//   websockets client;
// - our inflater beside raw zlib inflating the same payloads into a string;
//   counter "ratio" (zlib's time over ours).
// With QV_WS_BENCH_FULL=1 each pair runs five times and the counters are the
// medians. The Beast server runs in a child process (this program with
// --beast-server), so the CPU time of this process is the client's alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QvTracerTesting.h"
#include "WebSocketTestSupport.h"
#include "websocket/CWebSocketInflater.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

bool Full() {
  const char* full = std::getenv("QV_WS_BENCH_FULL");
  return full && *full == '1';
}

int Runs() {
  return Full() ? 5 : 1;
}

constexpr size_t kMessageSize = 64 * 1024;
constexpr size_t kSmallSize = 32;

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds of this process, user and system.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Wall and CPU time of one run.
struct Cost {
  double wall = 0;
  double cpu = 0;
};

template <typename F>
Cost Measure(F run) {
  const double cpu = CpuSeconds();
  const auto start = Clock::now();
  if (!run()) return {};
  return {Seconds(start), CpuSeconds() - cpu};
}

// ---------------------------------------------------------------------------
// The Beast server: "!stream N SIZE" answers with N binary messages of SIZE
// bytes; any other message is echoed.

void Serve(tcp::socket socket) {
  try {
    beast::websocket::stream<tcp::socket> ws(std::move(socket));
    ws.auto_fragment(false);
    ws.accept();
    beast::flat_buffer buffer;
    for (;;) {
      ws.read(buffer);
      const std::string message = beast::buffers_to_string(buffer.data());
      if (ws.got_text() && message.starts_with("!stream ")) {
        size_t count = 0, size = 0;
        std::sscanf(message.c_str(), "!stream %zu %zu", &count, &size);
        const std::string payload(size, 'x');
        ws.binary(true);
        for (size_t i = 0; i < count; ++i) ws.write(asio::buffer(payload));
      } else {
        ws.binary(!ws.got_text());
        ws.write(buffer.data());
      }
      buffer.consume(buffer.size());
    }
  } catch (const std::exception&) {
    // The client went away.
  }
}

int RunBeastServer() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::cout << "PORT " << acceptor.local_endpoint().port() << std::endl;
  for (;;) std::thread(Serve, acceptor.accept()).detach();
}

qvtest::QvPeerProcess& BeastServer(std::string* port) {
  static qvtest::QvPeerProcess server;
  static const std::string started = [] {
    if (!server.Start({qvtest::SelfPath(), "--beast-server"})) return std::string();
    return server.WaitForLine("PORT ");
  }();
  *port = started;
  return server;
}

std::string BeastPort() {
  std::string port;
  BeastServer(&port);
  return port;
}

// ---------------------------------------------------------------------------
// Our client on a network thread of its own. In the stream mode it counts
// the messages; in the echo mode it sends the next message from inside the
// report of the last echo, as the Beast client does from its read loop.

class OurClient : public CWebSocketObserver {
 public:
  OurClient(const std::string& url) : thread_("ws-bench") {
    param_.m_strWsUrl = url;
    thread_.Start();
  }
  ~OurClient() {
    thread_.Invoke([this] { client_.reset(); });
    thread_.Stop();
  }

  bool Connect() {
    Arm(0, false);
    thread_.Invoke([this] {
      client_ = std::make_unique<CKoWebSocket>(&param_, this, false);
      client_->Connect();
    });
    return Wait();
  }
  // Asks for count messages of size bytes and waits for all of them.
  bool Stream(size_t count, size_t size) {
    Arm(count, false);
    thread_.Invoke(
        [&] { client_->SendDataFrameUtf8("!stream " + std::to_string(count) + " " + std::to_string(size)); });
    return Wait() && bytes_ == count * size;
  }
  // count round trips of a message of size bytes.
  bool Echo(size_t count, size_t size) {
    Arm(count, true);
    payload_.assign(size, 'p');
    thread_.Invoke([&] { client_->SendDataFrameBinary(payload_); });
    return Wait();
  }

 private:
  // Before each phase, on the caller's thread: the network thread reads
  // these only after the Invoke that starts the phase.
  void Arm(size_t count, bool echo) {
    wanted_ = count;
    received_ = 0;
    bytes_ = 0;
    echo_ = echo;
    finished_ = false;
    done_ = std::promise<bool>();
  }
  bool Wait() {
    auto future = done_.get_future();
    return future.wait_for(std::chrono::seconds(120)) == std::future_status::ready && future.get();
  }
  // Network thread: the phase's one result.
  void Finish(bool ok) {
    if (finished_) return;
    finished_ = true;
    done_.set_value(ok);
  }

  void OnConnected(CKoWebSocket*) override { Finish(true); }
  void OnDataFrameBinary(CKoWebSocket*, std::string payload) override {
    bytes_ += payload.size();
    if (++received_ < wanted_) {
      if (echo_) client_->SendDataFrameBinary(payload_);
      return;
    }
    Finish(true);
  }
  void OnDataFrameUtf8(CKoWebSocket*, std::string) override {}
  void OnDisconnected(CKoWebSocket*, int) override { Finish(false); }
  void OnTimeout(CKoWebSocket*, int) override { Finish(false); }
  void OnError(CKoWebSocket*, int) override { Finish(false); }
  void OnBufferSize(int) override {}

  QvThread thread_;
  CQvTransportParam param_;
  std::unique_ptr<CKoWebSocket> client_;
  std::promise<bool> done_;
  bool finished_ = false;
  size_t wanted_ = 0;
  size_t received_ = 0;
  size_t bytes_ = 0;
  bool echo_ = false;
  std::string payload_;
};

// The Beast client, synchronous on the calling thread.
class BeastClient {
 public:
  explicit BeastClient(const std::string& port) : ws_(io_) {
    tcp::resolver resolver(io_);
    asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", port));
    ws_.handshake("127.0.0.1", "/");
  }
  bool Stream(size_t count, size_t size) {
    ws_.text(true);
    ws_.write(asio::buffer("!stream " + std::to_string(count) + " " + std::to_string(size)));
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i) {
      ws_.read(buffer_);
      bytes += buffer_.size();
      buffer_.consume(buffer_.size());
    }
    return bytes == count * size;
  }
  bool Echo(size_t count, size_t size) {
    const std::string payload(size, 'p');
    ws_.binary(true);
    for (size_t i = 0; i < count; ++i) {
      ws_.write(asio::buffer(payload));
      ws_.read(buffer_);
      if (buffer_.size() != size) return false;
      buffer_.consume(buffer_.size());
    }
    return true;
  }

 private:
  asio::io_context io_;
  beast::websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
};

// Runs ours and Beast's Runs() times each, alternating, and sets the counters.
template <typename Ours, typename Theirs>
void Compare(benchmark::State& state, Ours ours, Theirs theirs, bool cpu) {
  OurClient our_client("ws://127.0.0.1:" + BeastPort() + "/bench");
  if (!our_client.Connect()) return state.SkipWithError("no connection");
  BeastClient beast_client(BeastPort());
  std::vector<double> throughput, cpu_ratio;
  for (auto _ : state) {
    for (int run = 0; run < Runs(); ++run) {
      const Cost mine = Measure([&] { return ours(our_client); });
      const Cost anchor = Measure([&] { return theirs(beast_client); });
      if (mine.wall == 0 || anchor.wall == 0) return state.SkipWithError("run failed");
      throughput.push_back(anchor.wall / mine.wall);
      cpu_ratio.push_back(anchor.cpu > 0 ? mine.cpu / anchor.cpu : 0);
    }
  }
  state.counters[cpu ? "throughput" : "ratio"] = Median(throughput);
  if (cpu) state.counters["cpu"] = Median(cpu_ratio);
}

void PlainReceive(benchmark::State& state) {
  const size_t count = Full() ? 10000 : 200;
  Compare(
      state, [&](OurClient& c) { return c.Stream(count, kMessageSize); },
      [&](BeastClient& c) { return c.Stream(count, kMessageSize); }, true);
  state.SetBytesProcessed(state.iterations() * Runs() * static_cast<int64_t>(count * kMessageSize));
}

void RoundTrips(benchmark::State& state) {
  const size_t count = Full() ? 10000 : 1000;
  Compare(
      state, [&](OurClient& c) { return c.Echo(count, kSmallSize); },
      [&](BeastClient& c) { return c.Echo(count, kSmallSize); }, false);
  state.SetItemsProcessed(state.iterations() * Runs() * static_cast<int64_t>(count));
}

// ---------------------------------------------------------------------------
// Compressed receive: our client and a Python websockets client, each from the
// same Python websockets server.

constexpr int kDeflateMessages = 64;
constexpr int kDeflateRounds = 5;  // each round is 4 MiB

// The server compresses at zlib's fastest level, as aiohttp does: at the
// default level Python's compression, not the clients, would set the pace.
constexpr int kLevel = 1;

wstest::WsPeer& PythonServer() {
  static wstest::WsPeer server;
  static const bool started =
      server.Start("ws_server.py", {"--impl", "websockets", "--deflate", "--level", std::to_string(kLevel)});
  if (!started) std::abort();
  return server;
}

std::string PythonServerUrl() {
  return "ws://127.0.0.1:" + PythonServer().port() + "/bench";
}

void OurDeflateClient(benchmark::State& state) {
  wstest::WsClientHarness client;
  client.DiscardPayloads();
  client.Start(PythonServerUrl(), true);
  if (client.Next().kind != wstest::WsEvent::kConnected) return state.SkipWithError("no connection");
  const std::string command =
      "!stream " + std::to_string(kDeflateMessages) + " " + std::to_string(kMessageSize);
  for (auto _ : state) {
    client.SendText(command);
    for (int i = 0; i < kDeflateMessages; ++i) {
      const wstest::WsEvent event = client.Next();
      if (event.kind != wstest::WsEvent::kBinary || event.reason != static_cast<int>(kMessageSize)) {
        return state.SkipWithError("stream broken");
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * kDeflateMessages * static_cast<int64_t>(kMessageSize));
}

void PythonDeflateClient(benchmark::State& state) {
  wstest::WsPeer client;
  if (!client.Start("ws_bench_client.py",
                    {PythonServerUrl(), std::to_string(state.max_iterations),
                     std::to_string(kDeflateMessages), std::to_string(kMessageSize), "--deflate"},
                    "READY")) {
    return state.SkipWithError("python client did not start");
  }
  for (auto _ : state) {
    // Only the client's own measurement counts, not the process start.
    const std::string seconds = client.WaitFor("TIME ", std::chrono::seconds(60));
    if (seconds.empty()) return state.SkipWithError("python client failed");
    state.SetIterationTime(std::stod(seconds));
  }
  state.SetBytesProcessed(state.iterations() * kDeflateMessages * static_cast<int64_t>(kMessageSize));
}

// ---------------------------------------------------------------------------
// Inflating: what the server's zlib makes of kDeflateMessages copies of its
// payload, with context takeover.

const std::vector<std::string>& CompressedStream() {
  static const std::vector<std::string> wire = wstest::PythonZlib(
      "deflate", 15, false, std::vector<std::string>(kDeflateMessages, wstest::SampleText(kMessageSize, 0)),
      kLevel);
  return wire;
}

// Raw zlib: each message inflated into a string that grows as it must.
bool RawZlibInflate() {
  z_stream z{};
  inflateInit2(&z, -15);
  bool ok = true;
  for (const std::string& message : CompressedStream()) {
    const std::string input = message + std::string("\x00\x00\xff\xff", 4);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z.avail_in = static_cast<uInt>(input.size());
    std::string out;
    size_t used = 0;
    do {
      out.resize(std::max<size_t>(out.size() * 2, 16384));
      z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
      z.avail_out = static_cast<uInt>(out.size() - used);
      inflate(&z, Z_SYNC_FLUSH);
      used = out.size() - z.avail_out;
    } while (z.avail_out == 0);
    out.resize(used);
    ok &= out.size() == kMessageSize;
  }
  inflateEnd(&z);
  return ok;
}

bool OurInflater() {
  CWebSocketInflater inflater;
  inflater.Initialize(15, CKoWebSocket::kMaxMessageSize);
  bool ok = true;
  for (const std::string& message : CompressedStream()) {
    ok &= inflater.AddBytes(message.data(), message.size()) && inflater.Finish() &&
          inflater.GetOutput().size() == kMessageSize;
  }
  return ok;
}

void Inflate(benchmark::State& state) {
  CompressedStream();
  const int rounds = Full() ? 50 : 5;
  std::vector<double> ratio;
  for (auto _ : state) {
    for (int run = 0; run < Runs(); ++run) {
      auto many = [rounds](bool (*inflate)()) {
        return [rounds, inflate] {
          bool ok = true;
          for (int i = 0; i < rounds; ++i) ok &= inflate();
          return ok;
        };
      };
      const Cost ours = Measure(many(&OurInflater));
      const Cost zlib = Measure(many(&RawZlibInflate));
      if (ours.wall == 0 || zlib.wall == 0) return state.SkipWithError("bad inflate");
      ratio.push_back(zlib.wall / ours.wall);
    }
  }
  state.counters["ratio"] = Median(ratio);
  state.SetBytesProcessed(state.iterations() * Runs() * rounds * kDeflateMessages *
                          static_cast<int64_t>(kMessageSize));
}

}  // namespace

BENCHMARK(PlainReceive)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RoundTrips)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(OurDeflateClient)->Iterations(kDeflateRounds)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PythonDeflateClient)->Iterations(kDeflateRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Inflate)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--beast-server") return RunBeastServer();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
