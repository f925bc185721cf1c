// The HTTP transport against curl on the same Boost.Beast server: small
// keep-alive GETs one after the other (2,000 in the full run, else 200; curl
// gets the same URLs in one configuration and so uses one connection) and a
// file download (256 MiB, else 32 MiB).
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "bench/transport/AnchorServers.h"
#include "bench/transport/PairedRuns.h"
#include "testing/transport/HttpTestSupport.h"
#include "transport/session/CKoHttpTransport.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace transportbench {
namespace {

// Has to equal the length of the body the server sends for /small. CountingClient counts down from
// it, so a larger value would leave it waiting for bytes that never come.
constexpr size_t kSmallBody = 100;

// One server, one transport and one scratch folder for all HTTP pairs.
struct Fixture {
  Fixture() {
    httptest::SetCertConfig(true);
    dir = qvtest::MakeTempDir("http-bench");
    // StartServer gives an empty port when the child did not start. Construction goes on
    // regardless, so a benchmark checks port before it uses anything else here.
    port = StartServer(server, {"--http-server"});
    base = "http://127.0.0.1:" + port;
    transport = std::make_unique<CKoHttpTransport>(&sink);
  }
  bool Request(bool download, const std::string& url, const std::string& file = {}) {
    // A new number for each request keeps WaitFinal from taking the report of an earlier request
    // for this one's.
    const std::wstring uuid = L"bench-" + std::to_wstring(++counter);
    httptest::HttpRecord record(uuid, url);
    if (download) record.File(file);
    const int queued = download ? transport->DownloadFile(record.get(), nullptr)
                                : transport->HttpGet(record.get(), nullptr);
    // A request that was not queued fails at once, without waiting for a report.
    return queued == 0 &&
           sink.WaitFinal(uuid, std::chrono::seconds(300)).kind == httptest::Report::kComplete;
  }
  bool Curl(const std::string& arguments) {
    // The command goes through a shell, so a URL containing "?" needs quotes. With -f an HTTP
    // error status gives a non-zero exit and so counts as a failure.
    return std::system(("curl -s -f " + arguments).c_str()) == 0;
  }

  qvtest::QvPeerProcess server;
  // The transport holds a pointer to the sink. Declared after it, the transport is destroyed
  // first, while the sink still exists.
  httptest::RecordingSink sink;
  std::unique_ptr<CKoHttpTransport> transport;
  std::string dir, port, base;
  int counter = 0;
};

Fixture& Shared() {
  // Built on first use, so the server is started only when an HTTP benchmark runs, and both
  // benchmarks then share it.
  static Fixture fixture;
  return fixture;
}

// Requests on one raw connection, reading each answer only far enough to
// know it is complete: the pace the server alone allows.
class CountingClient {
 public:
  explicit CountingClient(const std::string& port) : socket_(io_) {
    tcp::resolver resolver(io_);
    asio::connect(socket_, resolver.resolve("127.0.0.1", port));
    socket_.set_option(tcp::no_delay(true));
  }
  // count GETs of target, each answered with body bytes.
  bool Gets(int count, const std::string& target, size_t body) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (int i = 0; i < count; ++i) {
      boost::system::error_code error;
      asio::write(socket_, asio::buffer(request), error);
      std::string head;
      size_t left = 0;
      bool in_body = false;
      // left is also 0 before the header has been seen, so in_body must be tested with it or the
      // loop would end before the first read.
      while (!error && !(in_body && left == 0)) {
        static char chunk[64 * 1024];
        const size_t n = socket_.read_some(asio::buffer(chunk), error);
        if (in_body) {
          // The clamp keeps the unsigned count from wrapping below zero.
          left -= std::min(left, n);
          continue;
        }
        head.append(chunk, n);
        // The search covers everything received so far, because the blank line may be split
        // between two reads.
        const size_t end = head.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        in_body = true;
        // The read that completes the header may carry part of the body. With end at 116, 180
        // bytes received and a body of 100, 180 - 116 - 4 = 60 bytes are here already and 40 are
        // left.
        left = body - std::min(body, head.size() - end - 4);
      }
      if (error) return false;
    }
    return true;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
};

bool WriteFile(const std::string& path, size_t size) {
  std::ofstream out(path, std::ios::binary);
  const std::string block = httptest::Pattern(1 << 20);
  // Writes whole blocks of 1 MiB, so size should be a multiple of that: 32 << 20 gives 32 blocks.
  for (size_t i = 0; i < size >> 20; ++i) out << block;
  return static_cast<bool>(out);
}

void KeepAliveGets(benchmark::State& state) {
  Fixture& f = Shared();
  if (f.port.empty()) return state.SkipWithError("the server did not start");
  const int count = Full() ? 2000 : 200;
  const std::string url = f.base + "/small";
  const std::string config = f.dir + "/gets.config";
  {
    // The inner scope closes the stream, so the list is completely on disk before curl reads it.
    std::ofstream out(config);
    for (int i = 0; i < count; ++i) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  // Connected before the pair starts, so connecting is not part of the counting client's time.
  CountingClient counting(f.port);
  RunPair(state, {"keep-alive GETs",
                  [&] {
                    for (int i = 0; i < count; ++i) {
                      if (!f.Request(false, url)) return false;
                    }
                    return true;
                  },
                  [&] { return f.Curl("--config " + config); },
                  [&] { return counting.Gets(count, "/small", kSmallBody); }, false});
  // The CPU comparison is off in the call above because curl is a child process, whose CPU time
  // CpuSeconds does not include.
  state.SetItemsProcessed(state.iterations() * count);
}

void DownloadFile(benchmark::State& state) {
  Fixture& f = Shared();
  if (f.port.empty()) return state.SkipWithError("the server did not start");
  const size_t size = (Full() ? 256u : 32u) << 20;
  const std::string source = f.dir + "/source.bin";
  if (!WriteFile(source, size)) return state.SkipWithError("no source file");
  // The server opens whatever follows "/file?path=" as it stands, so the path goes in unencoded.
  const std::string target = "/file?path=" + source;
  CountingClient counting(f.port);
  RunPair(state, {"download to a file", [&] { return f.Request(true, f.base + target, f.dir + "/ours.bin"); },
                  [&] { return f.Curl("-o " + f.dir + "/curl.bin '" + f.base + target + "'"); },
                  [&] { return counting.Gets(1, target, size); }, false});
  // RunPair returns here after a failed run too, so the large files are removed either way.
  std::remove(source.c_str());
  std::remove((f.dir + "/ours.bin").c_str());
  std::remove((f.dir + "/curl.bin").c_str());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
}

}  // namespace

// One iteration makes each repetition exactly one run of the pair; otherwise the library would
// choose a count of its own.
BENCHMARK(KeepAliveGets)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(DownloadFile)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace transportbench
