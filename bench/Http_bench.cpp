// bench-libs: qvtp_objects qvtp_testing
// The HTTP transport against curl, each doing the same work in the same run
// against one local aiohttp server: a file download (256 MiB with
// QV_HTTP_BENCH_FULL=1, else 32 MiB) and small keep-alive GETs one after the
// other (2,000 with QV_HTTP_BENCH_FULL=1, else 200, curl on one connection).
// The counter "ratio" is our time over curl's, "throughput" curl's over ours;
// with QV_HTTP_BENCH_FULL=1 each runs five times and the counters are medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "HttpTestSupport.h"
#include "session/CKoHttpTransport.h"

namespace {

using Clock = std::chrono::steady_clock;

bool Full() {
  const char* full = std::getenv("QV_HTTP_BENCH_FULL");
  return full && *full == '1';
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// One server, one transport and one scratch folder for the whole program.
struct Fixture {
  Fixture() {
    httptest::SetCertConfig(true);
    dir = qvtest::MakeTempDir("http-bench");
    port = httptest::StartPeer(server, {httptest::PeerScript("http_aiohttp.py")});
    base = "http://127.0.0.1:" + std::to_string(port);
    transport = std::make_unique<CKoHttpTransport>(&sink);
  }
  // The final report's kind and error as text, empty on success.
  std::string Get(const std::wstring& uuid, const std::string& url) {
    httptest::HttpRecord record(uuid, url);
    if (transport->HttpGet(record.get(), nullptr) != 0) return "refused";
    httptest::Report r = sink.WaitFinal(uuid, std::chrono::seconds(60));
    if (r.kind == httptest::Report::kComplete) return {};
    return std::string(httptest::KindName(r.kind)) + " " + std::to_string(r.error);
  }
  std::wstring Uuid() { return L"bench-" + std::to_wstring(++counter); }

  qvtest::QvPeerProcess server;
  httptest::RecordingSink sink;
  std::unique_ptr<CKoHttpTransport> transport;
  std::string dir, base;
  int port = 0;
  int counter = 0;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

int Runs() {
  return Full() ? 5 : 1;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// The times of each run, ours and curl's.
struct Times {
  std::vector<double> ours, curl;
  void Report(benchmark::State& state) const {
    state.counters["ours_s"] = Median(ours);
    state.counters["curl_s"] = Median(curl);
    std::vector<double> ratio, throughput;
    for (size_t i = 0; i < ours.size(); ++i) {
      ratio.push_back(curl[i] > 0 ? ours[i] / curl[i] : 0);
      throughput.push_back(ours[i] > 0 ? curl[i] / ours[i] : 0);
    }
    state.counters["ratio"] = Median(ratio);
    state.counters["throughput"] = Median(throughput);
  }
};

void BM_DownloadFile(benchmark::State& state) {
  Fixture& f = Shared();
  const size_t size = (Full() ? 256u : 32u) << 20;
  const std::string source = f.dir + "/source.bin";
  {
    std::ofstream out(source, std::ios::binary);
    std::string block = httptest::Pattern(1 << 20);
    for (size_t i = 0; i < size >> 20; ++i) out << block;
  }
  const std::string url = f.base + "/file?path=" + source;
  Times times;
  for (auto _ : state) {
    auto start = Clock::now();
    std::wstring uuid = f.Uuid();
    httptest::HttpRecord record(uuid, url);
    record.File(f.dir + "/ours.bin");
    if (f.transport->DownloadFile(record.get(), nullptr) != 0 ||
        f.sink.WaitFinal(uuid, std::chrono::seconds(300)).kind != httptest::Report::kComplete) {
      state.SkipWithError("download failed");
      return;
    }
    double ours = Seconds(start);
    start = Clock::now();
    std::string command = "curl -s -f -o " + f.dir + "/curl.bin '" + url + "'";
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed (package curl)");
      return;
    }
    times.ours.push_back(ours);
    times.curl.push_back(Seconds(start));
  }
  times.Report(state);
  state.SetBytesProcessed(static_cast<int64_t>(size) * state.iterations());
}
BENCHMARK(BM_DownloadFile)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_KeepAliveGets(benchmark::State& state) {
  Fixture& f = Shared();
  const int count = Full() ? 2000 : 200;
  const std::string url = f.base + "/small";
  const std::string config = f.dir + "/curl.config";
  {
    std::ofstream out(config);
    for (int i = 0; i < count; ++i) out << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
  }
  Times times;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      std::string failure = f.Get(f.Uuid(), url);
      if (!failure.empty()) {
        state.SkipWithError(("GET failed: " + failure).c_str());
        return;
      }
    }
    double ours = Seconds(start);
    start = Clock::now();
    std::string command = "curl -s -f --config " + config;
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("curl failed (package curl)");
      return;
    }
    times.ours.push_back(ours);
    times.curl.push_back(Seconds(start));
  }
  times.Report(state);
  state.SetItemsProcessed(static_cast<int64_t>(count) * state.iterations());
}
BENCHMARK(BM_KeepAliveGets)->Iterations(Runs())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
