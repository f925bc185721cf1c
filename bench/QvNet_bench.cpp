// bench-libs: qvnet qvtp_testing
// The network runtime beside Python's socket and ssl modules doing the same
// work against the same loopback servers in the same run: TCP connect and
// close (also through asyncio), TLS connect (verified handshake) and close against `openssl
// s_server`, and bytes per second read through one TLS stream (1 GiB with
// QV_NET_BENCH_FULL=1, else 64 MiB), also by a blocking OpenSSL client that
// only counts the bytes: the counter "ratio" of the runtime's stream read is
// OpenSSL's time over ours (the median of five runs with QV_NET_BENCH_FULL=1).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "QvNetTestSupport.h"
#include "QvPeerProcess.h"
#include "QvTracerTesting.h"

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

// Reads one TLS stream from the source server to its end; the byte count.
size_t ReadTlsStream() {
  Environment& env = Env();
  QvSocketFactory factory(&env.thread);
  factory.UseSsl("localhost");
  std::unique_ptr<QvAsyncSocket> socket;
  size_t bytes = 0;
  std::promise<void> finished;
  env.thread.Invoke([&] {
    socket = factory.CreateAsyncSocket();
    socket->SetOnRead([&](QvAsyncSocket* s) {
      static char buffer[64 * 1024];
      for (int n; (n = s->Recv(buffer, sizeof buffer)) > 0;) bytes += static_cast<size_t>(n);
    });
    socket->SetOnClose([&](QvAsyncSocket*, int) { finished.set_value(); });
    socket->Connect(QvSocketAddress("127.0.0.1", env.source_port));
  });
  finished.get_future().wait();
  env.thread.Invoke([&] { socket.reset(); });
  return bytes;
}

// The same with a blocking OpenSSL client that verifies the server as ours
// does and counts the bytes.
size_t OpenSslReadTlsStream() {
  Environment& env = Env();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(context, env.certs.ca.c_str(), nullptr);
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(env.source_port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  SSL* ssl = SSL_new(context);
  size_t bytes = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    SSL_set_fd(ssl, fd);
    SSL_set1_host(ssl, "localhost");
    if (SSL_connect(ssl) == 1) {
      static char buffer[64 * 1024];
      for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) bytes += static_cast<size_t>(n);
    }
  }
  SSL_free(ssl);
  close(fd);
  SSL_CTX_free(context);
  return bytes;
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
  if (!Env().ok) return state.SkipWithError("the loopback servers did not start");
  std::vector<double> ratio, rate;
  for (auto _ : state) {
    for (int run = 0; run < (Full() ? 5 : 1); ++run) {
      auto [ours, bytes] = Timed(ReadTlsStream);
      auto [theirs, their_bytes] = Timed(OpenSslReadTlsStream);
      if (bytes != kTlsStreamBytes || their_bytes != kTlsStreamBytes)
        return state.SkipWithError("short stream");
      ratio.push_back(theirs / ours);
      rate.push_back(bytes / 1e6 / ours);
      state.SetIterationTime(ours);
    }
  }
  auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  state.counters["MB/s"] = median(rate);
  state.counters["ratio"] = median(ratio);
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

// The TLS source: sends count bytes to every client, then closes.
int RunTlsSource(const char* cert, const char* key, size_t count) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(context, cert) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key, SSL_FILETYPE_PEM) != 1)
    return 1;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 1;
  std::printf("PORT %d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([context, fd, count] {
      SSL* ssl = SSL_new(context);
      SSL_set_fd(ssl, fd);
      static const std::string chunk(64 * 1024, 'x');
      if (SSL_accept(ssl) == 1) {
        for (size_t left = count; left > 0;) {
          const int sent = SSL_write(ssl, chunk.data(), static_cast<int>(std::min(left, chunk.size())));
          if (sent <= 0) break;
          left -= static_cast<size_t>(sent);
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      close(fd);
    }).detach();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--tls-source") {
    return RunTlsSource(argv[2], argv[3], std::stoull(argv[4]));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
