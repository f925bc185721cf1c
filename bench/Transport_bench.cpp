// bench-libs: qvtp_objects qvtp_testing
// The transport library against the clients it is measured by, each pair in
// the same run and on the same server: web-socket receive and round trip
// against Boost.Beast, inflating against raw zlib, keep-alive GETs and a
// download against curl, a TLS stream against a plain OpenSSL client. The
// pairs are in transport/; PairedRuns.h says how they run and what the
// counters mean. The servers are this program in another process.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/transport/AnchorServers.h"
#include "bench/transport/PairedRuns.h"
#include "bench/transport/TlsStream.h"
#include "bench/transport/WebSocketPairs.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--ws-server") return transportbench::RunWebSocketServer();
  if (mode == "--ws-receive") return transportbench::RunWebSocketReceiver(argc, argv);
  if (mode == "--http-server") return transportbench::RunHttpServer();
  if (mode == "--tls-source" && argc == 5) return transportbench::RunTlsSource(argv[2], argv[3], std::stoull(argv[4]));
  std::vector<char*> args = transportbench::StartRun(argc, argv);
  int count = static_cast<int>(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  transportbench::PrintSummary();
  return 0;
}
