// bench-libs: qvnet qvtp_testing
// The network runtime beside Python's socket and ssl modules doing the same
// work against the same loopback servers in the same run: TCP connect and
// close (also through asyncio), TLS connect (verified handshake) and close
// against `openssl s_server`, and bytes per second read through one TLS
// stream (1 GiB with QV_NET_BENCH_FULL=1, else 64 MiB). The TLS stream
// against a plain OpenSSL client is in Transport_bench.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <future>
#include <sstream>
#include <string>

#include "bench/transport/TlsStream.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/transport/QvNetTestSupport.h"

namespace {

constexpr int kTcpConnects = 300;
constexpr int kTlsConnects = 100;
bool Full() {
  const char* full = std::getenv("QV_NET_BENCH_FULL");
  return full && *full == '1';
}

const size_t kTlsStreamBytes = Full() ? size_t{1} << 30 : size_t{64} << 20;

// The servers and the runtime thread, started once for all benchmarks.
struct Environment {
  Environment() {
    std::string dir = qvtest::MakeTempDir("net-bench");
    ok = qvtest::MakeTestCertificates(dir, "/O=Bench CA/CN=Bench Root", "/O=Bench/CN=localhost", &certs);
    setenv("SSL_CERT_FILE", certs.ca.c_str(), 1);
    ok = ok && echo.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/net_echo_server.py"});
    tcp_port = ok ? static_cast<uint16_t>(std::stoi(echo.WaitForLine("PORT "))) : 0;
    tls_port = qvtest::FreeLoopbackPort();
    ok = ok &&
         tls.Start({"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(tls_port),
                    "-cert", certs.cert, "-key", certs.key}) &&
         qvtest::WaitForListener(tls_port);
    // The stream's source is this program with OpenSSL: a Python one would
    // set the pace for every client.
    ok = ok && source.Start({qvtest::SelfPath(), "--tls-source", certs.cert, certs.key,
                             std::to_string(kTlsStreamBytes)});
    source_port = ok ? static_cast<uint16_t>(std::stoi(source.WaitForLine("PORT "))) : 0;
    ok = ok && thread.Start();
  }
  bool ok = false;
  qvtest::TestCertificates certs;
  qvtest::QvPeerProcess echo, tls, source;
  uint16_t tcp_port = 0, tls_port = 0, source_port = 0;
  QvThread thread{"bench"};
};

// Destroyed at exit, which stops the servers.
Environment& Env() {
  static Environment env;
  return env;
}

// Connects and closes count times in a row, entirely on the runtime thread;
// the number of connections that succeeded.
int ConnectLoop(uint16_t port, bool tls, int count) {
  Environment& env = Env();
  QvSocketFactory factory(&env.thread);
  if (tls) factory.UseSsl("localhost");
  std::unique_ptr<QvAsyncSocket> socket;
  int done = 0, connected = 0;
  std::promise<void> finished;
  std::function<void()> next = [&] {
    if (done++ == count) {
      socket.reset();
      finished.set_value();
      return;
    }
    socket = factory.CreateAsyncSocket();
    socket->SetOnConnect([&](QvAsyncSocket* s) {
      ++connected;
      s->Close();
      next();
    });
    socket->SetOnClose([&](QvAsyncSocket*, int) { next(); });
    if (socket->Connect(QvSocketAddress("127.0.0.1", port)) != 0) next();
  };
  env.thread.Invoke([&] { next(); });
  finished.get_future().wait();
  return connected;
}

// Runs the Python client; seconds and count from its "ELAPSED" line.
std::pair<double, double> RunPython(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {qvtest::kPython, QV_SOURCE_DIR "/testing/peers/net_bench_client.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  qvtest::QvPeerProcess client;
  client.Start(argv);
  std::istringstream line(client.WaitForLine("ELAPSED ", std::chrono::seconds(120)));
  double seconds = 0, count = 0;
  line >> seconds >> count;
  return {seconds, count};
}

// Each benchmark does its whole batch in one timed iteration and reports a rate.
template <typename F>
void Batch(benchmark::State& state, const char* counter, F work) {
  if (!Env().ok) {
    state.SkipWithError("the loopback servers did not start");
    return;
  }
  for (auto _ : state) {
    auto [seconds, count] = work();
    state.SetIterationTime(seconds);
    state.counters[counter] = benchmark::Counter(count / seconds);
  }
}

template <typename F>
std::pair<double, double> Timed(F work) {
  auto start = std::chrono::steady_clock::now();
  double count = static_cast<double>(work());
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), count};
}

void BM_QvNet_TcpConnectClose(benchmark::State& state) {
  Batch(state, "conn/s",
        [] { return Timed([] { return ConnectLoop(Env().tcp_port, false, kTcpConnects); }); });
}
void BM_Python_TcpConnectClose(benchmark::State& state) {
  Batch(state, "conn/s", [] {
    return RunPython(
        {"tcp-connect", "127.0.0.1", std::to_string(Env().tcp_port), std::to_string(kTcpConnects)});
  });
}
// An event loop's non-blocking connect, as the runtime's: in some sandboxes its
// completion takes far longer to arrive than a blocking connect does.
void BM_PythonAsyncio_TcpConnectClose(benchmark::State& state) {
  Batch(state, "conn/s", [] {
    return RunPython(
        {"tcp-connect-async", "127.0.0.1", std::to_string(Env().tcp_port), std::to_string(kTcpConnects)});
  });
}
void BM_QvNet_TlsConnectClose(benchmark::State& state) {
  Batch(state, "conn/s",
        [] { return Timed([] { return ConnectLoop(Env().tls_port, true, kTlsConnects); }); });
}
void BM_Python_TlsConnectClose(benchmark::State& state) {
  Batch(state, "conn/s", [] {
    return RunPython({"tls-connect", "127.0.0.1", std::to_string(Env().tls_port),
                      std::to_string(kTlsConnects), Env().certs.ca});
  });
}
void BM_QvNet_TlsStreamRead(benchmark::State& state) {
  Batch(state, "MB/s", [] {
    auto [seconds, bytes] = Timed([] { return transportbench::ReadTlsStream(Env().thread, Env().source_port); });
    return std::pair{seconds, bytes / 1e6};
  });
}
void BM_Python_TlsStreamRead(benchmark::State& state) {
  Batch(state, "MB/s", [] {
    auto [seconds, bytes] =
        RunPython({"tls-read", "127.0.0.1", std::to_string(Env().source_port), Env().certs.ca});
    return std::pair{seconds, bytes / 1e6};
  });
}

BENCHMARK(BM_QvNet_TcpConnectClose)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Python_TcpConnectClose)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonAsyncio_TcpConnectClose)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QvNet_TlsConnectClose)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Python_TlsConnectClose)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QvNet_TlsStreamRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Python_TlsStreamRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--tls-source") {
    return transportbench::RunTlsSource(argv[2], argv[3], std::stoull(argv[4]));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
