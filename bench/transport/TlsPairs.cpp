// The network runtime's TLS stream against a plain blocking OpenSSL client
// that verifies the server as ours does and only counts the bytes: one stream
// of 1 GiB in the full run (else 64 MiB) from the same OpenSSL source.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/transport/AnchorServers.h"
#include "bench/transport/PairedRuns.h"
#include "bench/transport/TlsStream.h"
#include "testing/QvPeerProcess.h"
#include "testing/transport/QvNetTestSupport.h"

namespace transportbench {
namespace {

size_t StreamBytes() {
  // The source is told this size and both sides compare their byte count with it, so it must not
  // change during the run.
  return Full() ? size_t{1} << 30 : size_t{64} << 20;
}

struct Environment {
  Environment() {
    ok = qvtest::MakeTestCertificates(qvtest::MakeTempDir("tls-bench"), "/O=Bench CA/CN=Bench Root",
                                      "/O=Bench/CN=localhost", &certs);
    // OpenSSL takes its default CA file from this variable; it is set before the client thread
    // starts.
    setenv("SSL_CERT_FILE", certs.ca.c_str(), 1);
    const std::string port =
        ok ? StartServer(source, {"--tls-source", certs.cert, certs.key, std::to_string(StreamBytes())}) : "";
    source_port = port.empty() ? 0 : static_cast<uint16_t>(std::stoi(port));
    // A failure in any step leaves ok false: without certificates there is no port, without a port
    // source_port is 0, and then the thread is not started.
    ok = source_port != 0 && thread.Start();
  }
  bool ok = false;
  qvtest::TestCertificates certs;
  qvtest::QvPeerProcess source;
  uint16_t source_port = 0;
  QvThread thread{"tls-bench"};
};

Environment& Env() {
  static Environment env;
  return env;
}

size_t OpenSslRead() {
  Environment& env = Env();
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(context, env.certs.ca.c_str(), nullptr);
  // Makes the handshake fail when the certificate does not lead to the bench's own root.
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
    // The connection goes to an address, so the name to check has to be given, and before the
    // handshake that checks it.
    SSL_set1_host(ssl, "localhost");
    if (SSL_connect(ssl) == 1) {
      static char buffer[64 * 1024];
      // A clean end and an error both stop the loop. The caller tells them apart by the count,
      // which is short, or 0 if no connection was made.
      for (int n; (n = SSL_read(ssl, buffer, sizeof buffer)) > 0;) bytes += static_cast<size_t>(n);
    }
  }
  SSL_free(ssl);
  // SSL_set_fd leaves the descriptor with the caller, so SSL_free does not close it.
  close(fd);
  SSL_CTX_free(context);
  return bytes;
}

void TlsStream(benchmark::State& state) {
  if (!Env().ok) return state.SkipWithError("the TLS source did not start");
  // No counting client, since the anchor itself only counts. CPU time can be compared because both
  // sides run in this process.
  RunPair(state, {"TLS stream", [] { return ReadTlsStream(Env().thread, Env().source_port) == StreamBytes(); },
                  [] { return OpenSslRead() == StreamBytes(); }, nullptr, true});
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(StreamBytes()));
}

}  // namespace

BENCHMARK(TlsStream)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace transportbench
