// bench-libs: qvtp_objects qvtp_testing
// Compressed receive of the web socket client beside a Python websockets
// client, each from the same Python websockets server. The comparisons with
// Boost.Beast and raw zlib are in Transport_bench.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "testing/transport/WebSocketTestSupport.h"

namespace {

constexpr size_t kMessageSize = 64 * 1024;

constexpr int kDeflateMessages = 64;
constexpr int kDeflateRounds = 5;  // each round is 4 MiB

// The server compresses at zlib's fastest level, as aiohttp does: at the
// default level Python's compression, not the clients, would set the pace.
constexpr int kLevel = 1;

wstest::WsPeer& PythonServer() {
  static wstest::WsPeer server;
  static const bool started =
      (wstest::AllowPlainLoopback(), server.Start("ws_server.py", {"--impl", "websockets", "--deflate",
                                                                   "--level", std::to_string(kLevel)}));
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

}  // namespace

BENCHMARK(OurDeflateClient)->Iterations(kDeflateRounds)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PythonDeflateClient)->Iterations(kDeflateRounds)->UseManualTime()->Unit(benchmark::kMillisecond);
