// bench-libs: qvcore qvtestserver
// An upload through the resource manager (hashing off the main thread, the
// upload queue, the HTTP connection manager, the transport library) against
// the same upload handed to the transport library alone, in the same run, to
// the protocol test server, which counts and discards the body. The file is
// 256 MiB with QV_UPLOAD_BENCH_FULL=1, else 16 MiB. Counters: MB/s of each
// path, and "ratio", the resource manager's time over the transport's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/net/HttpConnectionMgr.h"
#include "core/net/TransportWrapper.h"
#include "core/object/Singleton.h"
#include "core/request/CQVResponseTag.h"
#include "core/resource/CResourcesMgr.h"
#include "core/settings/CoreSettings.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"
#include "transport/api/QvTransportSinkBase.h"

namespace {

using Clock = std::chrono::steady_clock;
using quorvel::internal_sdk_core::CResourcesMgr;
using quorvel::internal_sdk_core::HttpConnectionMgr;
using quorvel::internal_sdk_core::TransportWrapper;

constexpr char kCookie[] = "c_user=U0000000000000000000001; token=fixture-token-ada-0001";

uint64_t FileSize() {
  const char* full = std::getenv("QV_UPLOAD_BENCH_FULL");
  return (full && *full == '1' ? 256 : 16) << 20;
}

// Counts the final answers of the resource manager's uploads.
class Requester : public CQVResourcesMgrDelegateBase {
 public:
  void OnResourceUploadReady(const std::string&, const std::string&, ClientRequestPtr, ClientResponsePtr,
                             CQVResponseTagPtr) override {
    ++answers;
  }
  void OnResourceUploadError(const std::string&, int, uint32_t, const std::string&, ClientRequestPtr,
                             ClientResponsePtr, CQVResponseTagPtr) override {
    ++answers;
    ++errors;
  }
  int answers = 0;
  int errors = 0;
};

// Waits for the transport's answer to its one upload.
class Sink : public QvTransportSinkBase {
 public:
  void OnHttpComplete(const std::wstring&, bool, std::multimap<std::string, std::string>&,
                      const std::string&) override {
    Done();
  }
  void OnHttpError(const std::wstring&, bool, int, uint32_t, std::multimap<std::string, std::string>&,
                   const std::string&) override {
    Done();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return finished_; });
    finished_ = false;
  }

 private:
  void Done() {
    std::lock_guard<std::mutex> hold(mutex_);
    finished_ = true;
    done_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
};

void BM_ResourceManagerUpload(benchmark::State& state) {
  qvtest::QvTestLoop loop;
  qvtest::QvTestServer server;
  if (!server.Start() || server.Control("POST", "/transfers", R"({"mode": "discard"})") != 200) {
    state.SkipWithError("no test server");
    return;
  }
  QV_TPCERTCONFIG cert{};
  cert.bIgnoreBadCert = 1;
  TransportWrapper::GetInstance()->SetCertConfig(&cert);
  g_strDomainUrl = server.Url("http", "");
  const std::string root = std::string(std::getenv("QV_TEST_HOME") ? std::getenv("QV_TEST_HOME") : "/tmp") +
                           "/upload-bench";
  std::filesystem::create_directories(root);
  const std::string file = root + "/upload.bin";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (uint64_t i = 0; i < FileSize() >> 20; ++i) out << block;
  }

  quorvel::Singleton<HttpConnectionMgr>::Create();
  auto manager = std::make_shared<CResourcesMgr>(root, nullptr);
  manager->SetCookie(kCookie);
  auto requester = std::make_shared<Requester>();
  Sink sink;
  // The library keeps one transport per session type: the manager has type 5.
  IQvTransport* transport = TransportWrapper::GetInstance()->CreateTransport(&sink, QV_SESSION_HTTP_POLLING);

  double manager_seconds = 0, transport_seconds = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    CQVResponseTagPtr tag = std::make_shared<CQVResponseTag>();
    ClientRequestPtr request = std::make_shared<ClientRequest>();
    const int before = requester->answers;
    manager->UploadFile(tag, request, file, "/board/bench/upload", false, requester);
    loop.RunUntil([&] { return requester->answers > before; }, std::chrono::minutes(5));
    manager_seconds += std::chrono::duration<double>(Clock::now() - start).count();

    state.PauseTiming();
    QV_TPHTTPCONFIG config{};
    QvSetRecordText(config.wszUuid, "bench-transport");
    QvSetRecordText(config.wszUrl, server.Url("http", "/board/bench/raw"));
    QvSetRecordText(config.wszFilePath, file);
    QvSetRecordText(config.wszCookie, kCookie);
    start = Clock::now();
    transport->UploadFile(&config, nullptr);
    sink.Wait();
    transport_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    state.ResumeTiming();
  }
  TransportWrapper::GetInstance()->DestroyTransport(transport);
  if (requester->errors) state.SkipWithError("an upload failed");
  const double megabytes = static_cast<double>(FileSize()) / (1 << 20) * static_cast<double>(state.iterations());
  state.counters["manager_MBps"] = megabytes / manager_seconds;
  state.counters["transport_MBps"] = megabytes / transport_seconds;
  state.counters["ratio"] = manager_seconds / transport_seconds;
  manager.reset();
  quorvel::Singleton<HttpConnectionMgr>::Release();
}
BENCHMARK(BM_ResourceManagerUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
