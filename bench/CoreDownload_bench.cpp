// bench-libs: qvcore qvtestserver
// A download through the core (its resource manager, HTTP connection manager
// and the transport library, answered on the main thread) against the same
// download by the transport library alone, in the same run, from the protocol
// test server, which first keeps the file from an upload. The file is 256 MiB
// with QV_CORE_BENCH_FULL=1, else 16 MiB. Counters: MB/s of each path, and
// "ratio", the core's time over the transport's.
#include <benchmark/benchmark.h>

#include <fstream>

#include "bench/CoreBench.h"
#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/object/Singleton.h"
#include "core/request/QVHandlerResult.h"
#include "core/resource/CResourcesMgr.h"
#include "transport/api/QvTransportSinkBase.h"

namespace {

using corebench::Clock;
using quorvel::internal_sdk_core::CResourcesMgr;
using quorvel::internal_sdk_core::TransportWrapper;

constexpr char kAda[] = "U0000000000000000000001";
constexpr char kCookie[] = "c_user=U0000000000000000000001; token=fixture-token-ada-0001";
constexpr char kPath[] = "/board/bench/download";
constexpr std::chrono::seconds kLimit(300);

uint64_t FileSize() {
  const char* full = std::getenv("QV_CORE_BENCH_FULL");
  return (full && *full == '1' ? 256ull : 16ull) << 20;
}

class Requester : public CQVResourcesMgrDelegateBase {
 public:
  explicit Requester(corebench::Answers& answers) : answers_(answers) {}
  void OnResourceDownloadReady(const std::string&, const std::string&, const std::string&) override {
    answers_.Answer(true);
  }
  void OnResourceDownloadError(const std::string&, int, uint32_t, const std::string&,
                               const std::string&) override {
    answers_.Answer(false);
  }

 private:
  corebench::Answers& answers_;
};

// The transport's final report of its one transfer.
class Sink : public QvTransportSinkBase {
 public:
  void OnHttpComplete(const std::wstring&, bool, std::multimap<std::string, std::string>&,
                      const std::string&) override {
    done.Set(true);
  }
  void OnHttpError(const std::wstring&, bool, int, uint32_t, std::multimap<std::string, std::string>&,
                   const std::string&) override {
    done.Set(false);
  }
  corebench::Event done;
};

// One transfer of the bare transport: an upload from, or a download to, file.
bool Transfer(IQvTransport* transport, Sink& sink, const std::string& url, const std::string& file, bool upload) {
  QV_TPHTTPCONFIG config{};
  QvSetRecordText(config.wszUuid, upload ? "bench-upload" : "bench-download");
  QvSetRecordText(config.wszUrl, url);
  QvSetRecordText(config.wszFilePath, file);
  QvSetRecordText(config.wszCookie, kCookie);
  const int rc = upload ? transport->UploadFile(&config, nullptr) : transport->DownloadFile(&config, nullptr);
  return rc == 0 && sink.done.Wait(kLimit);
}

void BM_CoreDownload(benchmark::State& state) {
  qvtest::QvTestLoop loop;
  qvtest::QvTestServer server;
  if (!corebench::StartServer(server)) {
    state.SkipWithError("no test server");
    return;
  }
  const std::string root = corebench::Folder("download-bench");
  const std::string source = root + "/source.bin";
  {
    std::ofstream out(source, std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (uint64_t i = 0; i < FileSize() >> 20; ++i) out << block;
  }
  Sink sink;
  // The core's HTTP connection manager has session type 5: the bare one takes 6.
  IQvTransport* transport = TransportWrapper::GetInstance()->CreateTransport(&sink, QV_SESSION_HTTP_POLLING);
  if (!transport || !Transfer(transport, sink, server.Url("http", kPath), source, true)) {
    TransportWrapper::GetInstance()->DestroyTransport(transport);
    state.SkipWithError("the file could not be put on the server");
    return;
  }

  corebench::Core core(server, root + "/cache");
  CResourcesMgr* resources = quorvel::Singleton<CResourcesMgr>::Instance();
  // What a login gives the resource manager.
  resources->SetUserId(kAda);
  resources->SetCookie(kCookie);
  corebench::Answers answers(loop.Loop(), kLimit);
  auto requester = std::make_shared<Requester>(answers);

  double core_seconds = 0, transport_seconds = 0;
  int n = 0;
  for (auto _ : state) {
    // A key of its own each time: the cache would answer a known one.
    const std::string key = "bench-" + std::to_string(n++);
    std::string path;
    auto start = Clock::now();
    if (resources->DownloadResource(key, kPath, "", path, 0, requester) != QV_RESULT_PENDING ||
        !answers.RunForOne()) {
      state.SkipWithError("the core's download did not end");
      break;
    }
    core_seconds += std::chrono::duration<double>(Clock::now() - start).count();

    state.PauseTiming();
    const std::string target = root + "/bare.bin";
    start = Clock::now();
    if (!Transfer(transport, sink, server.Url("http", kPath), target, false)) {
      state.SkipWithError("the bare download failed");
      break;
    }
    transport_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    std::filesystem::remove(target);
    std::filesystem::remove(resources->GetResourcesFolder() + "/" + key);
    state.ResumeTiming();
  }
  TransportWrapper::GetInstance()->DestroyTransport(transport);
  if (answers.Failures()) state.SkipWithError("a download failed");
  const double megabytes = static_cast<double>(FileSize()) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["core_MBps"] = megabytes / core_seconds;
  state.counters["transport_MBps"] = megabytes / transport_seconds;
  state.counters["ratio"] = core_seconds / transport_seconds;
}
BENCHMARK(BM_CoreDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
