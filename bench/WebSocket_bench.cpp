// bench-libs: qvtp_objects qvtesting
// Receive throughput of the web socket client: a stream of 64 KiB binary
// messages from one Python websockets server, with and without per-message
// deflate, beside a Python websockets client receiving the same stream from
// the same server, and beside raw zlib inflating the same compressed payloads
// (what compression can reach at best) and our inflater doing the same.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CWebSocketInflater.h"
#include "WebSocketTestSupport.h"

namespace {

constexpr int kMessages = 64;
constexpr size_t kMessageSize = 64 * 1024;
constexpr int kRounds = 5;  // each round is 4 MiB

// The server compresses at zlib's fastest level, as aiohttp does: at the
// default level Python's compression, not the clients, would set the pace.
constexpr int kLevel = 1;

// The server, started once for every benchmark of the run and stopped at exit.
wstest::WsPeer& Server() {
  static wstest::WsPeer server;
  static const bool started =
      server.Start("ws_server.py", {"--impl", "websockets", "--deflate", "--level", std::to_string(kLevel)});
  if (!started) std::abort();
  return server;
}

std::string ServerUrl() {
  return "ws://127.0.0.1:" + Server().port() + "/bench";
}

void OurClient(benchmark::State& state, bool deflate) {
  wstest::WsClientHarness client;
  client.DiscardPayloads();
  client.Start(ServerUrl(), deflate);
  if (client.Next().kind != wstest::WsEvent::kConnected) {
    state.SkipWithError("no connection");
    return;
  }
  const std::string command = "!stream " + std::to_string(kMessages) + " " + std::to_string(kMessageSize);
  for (auto _ : state) {
    client.SendText(command);
    for (int i = 0; i < kMessages; ++i) {
      const wstest::WsEvent event = client.Next();
      if (event.kind != wstest::WsEvent::kBinary || event.reason != static_cast<int>(kMessageSize)) {
        state.SkipWithError("stream broken");
        return;
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * kMessages * static_cast<int64_t>(kMessageSize));
}

void PythonClient(benchmark::State& state, bool deflate) {
  std::vector<std::string> args = {ServerUrl(), std::to_string(state.max_iterations),
                                   std::to_string(kMessages), std::to_string(kMessageSize)};
  if (deflate) args.push_back("--deflate");
  wstest::WsPeer client;
  if (!client.Start("ws_bench_client.py", args, "READY")) {
    state.SkipWithError("python client did not start");
    return;
  }
  for (auto _ : state) {
    // Only the client's own measurement counts, not the process start.
    const std::string seconds = client.WaitFor("TIME ", std::chrono::seconds(60));
    if (seconds.empty()) {
      state.SkipWithError("python client failed");
      return;
    }
    state.SetIterationTime(std::stod(seconds));
  }
  state.SetBytesProcessed(state.iterations() * kMessages * static_cast<int64_t>(kMessageSize));
}

// The wire payloads of the compressed stream: what the server's zlib makes of
// kMessages copies of its payload, with context takeover.
const std::vector<std::string>& CompressedStream() {
  static const std::vector<std::string> wire = wstest::PythonZlib(
      "deflate", 15, false, std::vector<std::string>(kMessages, wstest::SampleText(kMessageSize, 0)), kLevel);
  return wire;
}

void RawZlibInflate(benchmark::State& state) {
  const std::vector<std::string>& wire = CompressedStream();
  std::vector<unsigned char> out(kMessageSize + 1024);
  for (auto _ : state) {
    z_stream z{};
    inflateInit2(&z, -15);
    for (const std::string& message : wire) {
      const std::string input = message + std::string("\x00\x00\xff\xff", 4);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
      z.avail_in = static_cast<uInt>(input.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      inflate(&z, Z_SYNC_FLUSH);
      if (out.size() - z.avail_out != kMessageSize) state.SkipWithError("bad inflate");
    }
    inflateEnd(&z);
  }
  state.SetBytesProcessed(state.iterations() * kMessages * static_cast<int64_t>(kMessageSize));
}

void OurInflater(benchmark::State& state) {
  const std::vector<std::string>& wire = CompressedStream();
  for (auto _ : state) {
    CWebSocketInflater inflater;
    inflater.Initialize(15, CKoWebSocket::kMaxMessageSize);
    for (const std::string& message : wire) {
      if (!inflater.AddBytes(message.data(), message.size()) || !inflater.Finish() ||
          inflater.GetOutput().size() != kMessageSize) {
        state.SkipWithError("bad inflate");
      }
    }
  }
  state.SetBytesProcessed(state.iterations() * kMessages * static_cast<int64_t>(kMessageSize));
}

}  // namespace

BENCHMARK_CAPTURE(OurClient, plain, false)->Iterations(kRounds)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PythonClient, plain, false)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OurClient, deflate, true)
    ->Iterations(kRounds)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(PythonClient, deflate, true)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RawZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(OurInflater)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
