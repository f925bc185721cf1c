// The web socket client against a Boost.Beast client on the same Beast server:
// plain receive of 64 KiB binary messages (10,000 in the full run, else 200)
// in throughput and CPU time, in this process and (WebSocketPairs.h) each
// client alone, against Beast on one thread and on two and against a bare TCP
// sink (the floor); receive of as many compressed messages (text, random
// bytes) with per-message deflate negotiated on both sides; and round trips
// of 32-byte messages (10,000, else 1,000), each sent when the echo of the
// last one arrives. Our inflater against raw zlib inflating the same messages
// (text and incompressible bytes): into a string that grows as it must, and,
// the floor, in one call into a string of the message's size.
#include <zlib.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/transport/AnchorServers.h"
#include "bench/transport/PairedRuns.h"
#include "bench/transport/WebSocketPairs.h"
#include "testing/QvPeerProcess.h"
#include "testing/transport/WebSocketTestSupport.h"
#include "transport/api/QvTransportSinkBase.h"
#include "transport/websocket/CWebSocketInflater.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace transportbench {
namespace {

constexpr size_t kMessageSize = 64 * 1024;
constexpr size_t kSmallSize = 32;

// The server's requests for count messages of size bytes.
std::string StreamRequest(size_t count, size_t size) {
  return "!stream " + std::to_string(count) + " " + std::to_string(size);
}
std::string DeflatedRequest(size_t count, size_t size, const char* kind) {
  return "!deflated " + std::to_string(count) + " " + std::to_string(size) + " " + kind;
}

std::string ServerPort() {
  static qvtest::QvPeerProcess server;
  static const std::string port = StartServer(server, {"--ws-server"});
  return port;
}

// Our client on a network thread of its own. In the stream mode it counts
// the messages; in the echo mode it sends the next message from inside the
// report of the last echo, as the Beast client does from its read loop.
class OurClient : public CWebSocketObserver {
 public:
  OurClient(const std::string& url, bool deflate) : thread_("ws-bench"), deflate_(deflate) {
    param_.m_strWsUrl = url;
    wstest::AllowPlainLoopback();
    thread_.Start();
  }
  ~OurClient() {
    thread_.Invoke([this] { client_.reset(); });
    thread_.Stop();
  }

  bool Connect() {
    Arm(0, false);
    thread_.Invoke([this] {
      client_ = std::make_unique<CKoWebSocket>(&param_, this, deflate_);
      client_->Connect();
    });
    return Wait() && client_->deflate_negotiated() == deflate_;
  }
  // Sends the server's request for count messages of size bytes and waits for all of them.
  bool Stream(const std::string& request, size_t count, size_t size) {
    Arm(count, false);
    thread_.Invoke([&] { client_->SendDataFrameUtf8(request); });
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
  void OnDataFrameUtf8(CKoWebSocket* socket, std::string payload) override {
    OnDataFrameBinary(socket, std::move(payload));
  }
  void OnDisconnected(CKoWebSocket*, int) override { Finish(false); }
  void OnTimeout(CKoWebSocket*, int) override { Finish(false); }
  void OnError(CKoWebSocket*, int) override { Finish(false); }
  void OnBufferSize(int) override {}

  QvThread thread_;
  const bool deflate_;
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

// The Beast client, synchronous on the calling thread. In counting mode it
// uses Beast only for the handshake and its request, then reads the raw
// frames and only counts their bytes: the pace the server alone allows.
class BeastClient {
 public:
  BeastClient(const std::string& port, bool deflate) : ws_(io_) {
    tcp::resolver resolver(io_);
    asio::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", port));
    beast::websocket::permessage_deflate offer;
    offer.client_enable = deflate;
    ws_.set_option(offer);
    ws_.handshake("127.0.0.1", "/");
  }
  bool Stream(const std::string& request, size_t count, size_t size) {
    ws_.text(true);
    ws_.write(asio::buffer(request));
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

  bool CountStream(size_t count, size_t size) {
    ws_.text(true);
    ws_.write(asio::buffer(StreamRequest(count, size)));
    const size_t header = size < 126 ? 2 : size <= 0xFFFF ? 4 : 10;
    static char sink[256 * 1024];
    for (size_t left = count * (size + header); left > 0;) {
      beast::error_code error;
      const size_t n = ws_.next_layer().read_some(asio::buffer(sink, std::min(left, sizeof sink)), error);
      if (error) return false;
      left -= n;
    }
    return true;
  }
  // A binary frame with a zero mask key, written and its echo read raw.
  bool CountEcho(size_t count, size_t size) {
    std::string frame = {static_cast<char>(0x82), static_cast<char>(0x80 | size), 0, 0, 0, 0};
    frame.append(size, 'p');
    std::string echo(2 + size, '\0');
    for (size_t i = 0; i < count; ++i) {
      beast::error_code error;
      asio::write(ws_.next_layer(), asio::buffer(frame), error);
      if (!error) asio::read(ws_.next_layer(), asio::buffer(echo), error);
      if (error) return false;
    }
    return true;
  }

 private:
  asio::io_context io_;
  beast::websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
};

// The three clients of the web-socket pairs, connected once; with deflate
// ours and the Beast client negotiate compression.
struct Clients {
  explicit Clients(bool deflate = false) : ours(Url(), deflate), beast(ServerPort(), deflate), connected(ours.Connect()) {}
  static std::string Url() { return "ws://127.0.0.1:" + ServerPort() + "/bench"; }

  OurClient ours;
  BeastClient beast;
  BeastClient counting{ServerPort(), false};
  bool connected;
};

size_t StreamCount() {
  return Full() ? 10000 : 200;
}

// "Plain receive": our client against the Beast client, each on its own
// connection to the same server and counting the same 64 KiB messages. Its
// floor (floor set): our client against a bare TCP sink that reads the same
// stream and only counts its bytes (after Beast's handshake).
void PlainReceive(benchmark::State& state, bool floor) {
  Clients c;
  if (!c.connected) return state.SkipWithError("no connection");
  const size_t count = StreamCount();
  const std::string request = StreamRequest(count, kMessageSize);
  const Work ours = [&] { return c.ours.Stream(request, count, kMessageSize); };
  const Work sink = [&] { return c.counting.CountStream(count, kMessageSize); };
  RunPair(state, floor ? Pair{"plain receive, TCP sink", ours, sink, nullptr, true}
                       : Pair{"plain receive 64 KiB", ours,
                              [&] { return c.beast.Stream(request, count, kMessageSize); }, sink, true});
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(count * kMessageSize));
}

// Compressed 64 KiB messages, text or random bytes, inflated by our client
// and by Beast's; each side reads one message first, so that the server has
// compressed its cycle of messages before the runs.
void DeflatedReceive(benchmark::State& state, const char* kind) {
  Clients c(true);
  if (!c.connected) return state.SkipWithError("no connection");
  const std::string warm_up = DeflatedRequest(1, kMessageSize, kind);
  if (!c.ours.Stream(warm_up, 1, kMessageSize) || !c.beast.Stream(warm_up, 1, kMessageSize)) {
    return state.SkipWithError("no deflated stream");
  }
  const size_t count = StreamCount();
  const std::string request = DeflatedRequest(count, kMessageSize, kind);
  RunPair(state, {std::string("deflated receive, ") + kind, [&] { return c.ours.Stream(request, count, kMessageSize); },
                  [&] { return c.beast.Stream(request, count, kMessageSize); }, nullptr, true});
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(count * kMessageSize));
}

void RoundTrip(benchmark::State& state) {
  Clients c;
  if (!c.connected) return state.SkipWithError("no connection");
  const size_t count = Full() ? 10000 : 1000;
  RunPair(state, {"websocket round trip 32 B", [&] { return c.ours.Echo(count, kSmallSize); },
                  [&] { return c.beast.Echo(count, kSmallSize); },
                  [&] { return c.counting.CountEcho(count, kSmallSize); }, false});
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

// ---------------------------------------------------------------------------
// Each client alone in a process of its own.

// Counts the bytes of the binary messages on the transport's callback thread
// and wakes the waiting thread once the join is confirmed and once every byte
// came (or the session ended).
class CountingSink : public QvTransportSinkBase {
 public:
  explicit CountingSink(size_t wanted) : wanted_(wanted) {}

  void OnJoinSessionConfirm(uint32_t) override { Signal(joined_); }
  void OnLeaveSessionConfirm(int, uint32_t) override { Signal(ended_); }
  void OnSessionReconnecting(int, uint32_t) override { Signal(ended_); }
  void OnReceiveDataBinary(const std::string& data) override {
    bytes_ += data.size();
    if (bytes_ == wanted_) Signal(all_);
  }

  bool WaitJoined() { return Wait(joined_); }
  bool WaitAll() { return Wait(all_); }

 private:
  void Signal(bool& flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    flag = true;
    changed_.notify_all();
  }
  // flag set, or false when the session ended or two minutes passed first.
  bool Wait(bool& flag) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(120), [&] { return flag || ended_; });
    return flag;
  }

  const size_t wanted_;
  size_t bytes_ = 0;  // the callback thread's alone
  std::mutex mutex_;
  std::condition_variable changed_;
  bool joined_ = false, all_ = false, ended_ = false;
};

// Our client through the library's entry points, as the core uses it.
Cost OurReceiverRun(const std::string& port, size_t count, size_t size) {
  QV_TPCERTCONFIG cert{};
  cert.bIgnoreBadCert = 1;
  QvSetCertConfig(&cert);
  CountingSink sink(count * size);
  IQvTransport* transport = QvCreateTransport(&sink, QV_SESSION_BIZ);
  if (!transport) return {};
  QV_TPCONFERENCECONFIG conference{};
  QvSetRecordText(conference.wszUrl, "ws://127.0.0.1:" + port + "/bench");
  Cost cost;
  if (transport->JoinSession(&conference, nullptr, nullptr) && sink.WaitJoined()) {
    cost = Measure([&] {
      transport->SendDataUtf8(StreamRequest(count, size));
      return sink.WaitAll();
    });
  }
  transport->LeaveSession();
  QvDestroyTransport(transport);
  return cost;
}

Cost BeastReceiverRun(const std::string& port, size_t count, size_t size) {
  BeastClient client(port, false);
  return Measure([&] { return client.Stream(StreamRequest(count, size), count, size); });
}

// The floor: the bytes read from TCP and only counted.
Cost SinkReceiverRun(const std::string& port, size_t count, size_t size) {
  BeastClient client(port, false);
  return Measure([&] { return client.CountStream(count, size); });
}

// Beast with the threads our transport has (the session transports share an
// event-loop thread; a sink is called on a thread of its own): it reads on
// one thread, and each message, copied out of the read buffer into a string,
// is posted to a second thread that counts its bytes.
Cost BeastThreadedReceiverRun(const std::string& port, size_t count, size_t size) {
  asio::io_context network, callback;
  auto callback_work = asio::make_work_guard(callback);
  beast::websocket::stream<tcp::socket> ws(network);
  tcp::resolver resolver(network);
  asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", port));
  ws.handshake("127.0.0.1", "/");
  std::thread callback_thread([&] { callback.run(); });
  std::promise<bool> done;
  std::once_flag ended;  // the stream may fail after every byte came
  auto end = [&](bool ok) { std::call_once(ended, [&] { done.set_value(ok); }); };
  size_t bytes = 0;  // the callback thread's alone
  beast::flat_buffer buffer;
  std::function<void()> read_next = [&] {
    ws.async_read(buffer, [&](const beast::error_code& error, size_t) {
      if (error) return end(false);
      asio::post(callback, [&, payload = beast::buffers_to_string(buffer.data())] {
        bytes += payload.size();
        if (bytes == count * size) end(true);
      });
      buffer.consume(buffer.size());
      read_next();
    });
  };
  std::thread network_thread;
  const Cost cost = Measure([&] {
    ws.text(true);
    ws.write(asio::buffer(StreamRequest(count, size)));
    read_next();
    network_thread = std::thread([&] { network.run(); });
    return done.get_future().get();
  });
  network.stop();
  network_thread.join();
  callback_work.reset();
  callback_thread.join();
  return cost;
}

// anchor: "beast" (one thread, blocking reads), "beast-threaded" or "sink".
void PlainReceiveAlone(benchmark::State& state, const char* anchor, const char* name) {
  const std::string port = ServerPort();
  if (port.empty()) return state.SkipWithError("no server");
  const std::vector<std::string> sizes = {port, std::to_string(StreamCount()), std::to_string(kMessageSize)};
  auto mode = [&](const char* client) {
    std::vector<std::string> argv = {"--ws-receive", client};
    argv.insert(argv.end(), sizes.begin(), sizes.end());
    return argv;
  };
  RunProcessPair(state,
                 {name, mode("ours"), mode(anchor), static_cast<double>(StreamCount() * kMessageSize) / 1e6});
  state.SetBytesProcessed(state.iterations() * 2 * static_cast<int64_t>(StreamCount() * kMessageSize));
}

// ---------------------------------------------------------------------------
// Inflating what a server's zlib (Python's, at the fastest level as aiohttp
// uses) makes of 64 messages, with context takeover.

constexpr int kInflateMessages = 64;

// Made once for all the repetitions.
const std::vector<std::string>& Compressed(bool noise) {
  static std::map<bool, std::vector<std::string>> made;
  auto [it, added] = made.try_emplace(noise);
  if (added) {
    std::vector<std::string> messages;
    for (int i = 0; i < kInflateMessages; ++i) {
      messages.push_back(noise ? wstest::NoiseBytes(kMessageSize, 7 + i) : wstest::SampleText(kMessageSize, i));
    }
    it->second = wstest::PythonZlib("deflate", 15, false, messages, 1);
  }
  return it->second;
}

// What a message is on the wire with the tail its sender cut off put back.
std::vector<std::string> WithTails(const std::vector<std::string>& wire) {
  std::vector<std::string> tailed;
  for (const std::string& message : wire) tailed.push_back(message + std::string("\x00\x00\xff\xff", 4));
  return tailed;
}

// Raw zlib as a receiver without our inflater's size guess would use it:
// each message, its tail appended, inflated into a string that grows by
// doubling from 16 KiB.
bool RawZlibInflateGrowing(const std::vector<std::string>& wire) {
  z_stream z{};
  inflateInit2(&z, -15);
  bool ok = true;
  for (const std::string& message : wire) {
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

// The floor: raw zlib told each message's size, inflating it (the tail
// already in place) in one call into a string of exactly that size.
bool RawZlibInflateSized(const std::vector<std::string>& tailed) {
  z_stream z{};
  inflateInit2(&z, -15);
  bool ok = true;
  for (const std::string& message : tailed) {
    std::string out(kMessageSize, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(message.data()));
    z.avail_in = static_cast<uInt>(message.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    ok &= inflate(&z, Z_SYNC_FLUSH) == Z_OK && z.avail_in == 0 && z.avail_out == 0;
  }
  inflateEnd(&z);
  return ok;
}

bool OurInflate(const std::vector<std::string>& wire) {
  CWebSocketInflater inflater;
  inflater.Initialize(15, CKoWebSocket::kMaxMessageSize);
  bool ok = true;
  for (const std::string& message : wire) {
    ok &= inflater.AddBytes(message.data(), message.size()) && inflater.Finish() &&
          inflater.GetOutput().size() == kMessageSize;
  }
  return ok;
}

// floor: against raw zlib into message-sized strings, else against the
// growing string. Also compares the CPU time: on a busy machine the wall
// time counts the turns other programs take.
void Inflate(benchmark::State& state, bool noise, bool floor) {
  const std::vector<std::string>& wire = Compressed(noise);
  if (wire.size() != kInflateMessages) return state.SkipWithError("Python's zlib failed");
  const std::vector<std::string> tailed = WithTails(wire);
  const int rounds = Full() ? 50 : 5;
  auto repeat = [&](bool (*inflate)(const std::vector<std::string>&), const std::vector<std::string>& input) {
    return [&, inflate] {
      bool ok = true;
      for (int i = 0; i < rounds; ++i) ok &= inflate(input);
      return ok;
    };
  };
  std::string name = noise ? "inflate incompressible" : "inflate text";
  if (floor) name += ", floor";
  RunPair(state, {name, repeat(&OurInflate, wire),
                  floor ? repeat(&RawZlibInflateSized, tailed) : repeat(&RawZlibInflateGrowing, wire), nullptr,
                  true});
  state.SetBytesProcessed(state.iterations() * rounds * kInflateMessages *
                          static_cast<int64_t>(kMessageSize));
}

}  // namespace

BENCHMARK_CAPTURE(PlainReceive, beast, false)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainReceiveAlone, one_thread, "beast", "plain receive alone")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainReceiveAlone, two_threads, "beast-threaded", "plain receive alone, threaded")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainReceiveAlone, sink, "sink", "plain receive alone, TCP sink")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PlainReceive, sink, true)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DeflatedReceive, text, "text")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DeflatedReceive, noise, "noise")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(RoundTrip)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Inflate, text, false, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Inflate, text_floor, false, true)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Inflate, incompressible, true, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Inflate, incompressible_floor, true, true)->Iterations(1)->Unit(benchmark::kMillisecond);

int RunWebSocketReceiver(int argc, char** argv) {
  if (argc != 6) return 2;
  const std::string client = argv[2], port = argv[3];
  const size_t count = std::stoull(argv[4]), size = std::stoull(argv[5]);
  const Cost cost = client == "ours"             ? OurReceiverRun(port, count, size)
                    : client == "beast"          ? BeastReceiverRun(port, count, size)
                    : client == "beast-threaded" ? BeastThreadedReceiverRun(port, count, size)
                    : client == "sink"           ? SinkReceiverRun(port, count, size)
                                                 : Cost{};
  if (cost.wall == 0) return 1;
  std::printf("RESULT %.6f %.6f\n", cost.wall, cost.cpu);
  std::fflush(stdout);
  return 0;
}

}  // namespace transportbench
