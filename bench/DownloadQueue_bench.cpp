// bench-libs: qvapp qvtesting qvtestserver
// A 512 MiB download from the test server through the download queue, as a
// web window starts one, into a fresh folder; the counters give its MB/s and
// the ratio to Python's urllib fetching the same link into a file
// ("vs_urllib" above 1 is faster than urllib).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "app/transfer/QVDownloadQueue.h"
#include "app/transfer/QVPlistFileManager.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/server/QvTestServer.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kSize = int64_t{512} << 20;

struct Setting {
  std::unique_ptr<QCoreApplication> application;
  qvtest::QvTestServer server;
  bool started = false;

  Setting() {
    static int argc = 1;
    static char name[] = "DownloadQueue_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);
    started = server.Start();
  }
};

Setting& Shared() {
  static Setting setting;
  return setting;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(2);
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  if (!done()) loop.exec();
  return done();
}

// Seconds urllib takes to fetch the link into a file, as Python measures it.
double UrllibSeconds(const std::string& link, const std::string& path) {
  const auto run = qvtest::RunTool(std::string(qvtest::kPython) +
                                   " -c 'import shutil,sys,time,urllib.request\n"
                                   "start = time.monotonic()\n"
                                   "with urllib.request.urlopen(sys.argv[1]) as r, open(sys.argv[2], \"wb\") as f:\n"
                                   "    shutil.copyfileobj(r, f, 1 << 20)\n"
                                   "print(time.monotonic() - start)' '" + link + "' " + path);
  return run.status == 0 ? std::stod(run.output) : 0;
}

// The server works out a body's digest at its first request; asking for its
// first byte keeps that out of the figures.
void Warm(const std::string& link) {
  qvtest::RunTool(std::string(qvtest::kPython) +
                  " -c 'import sys,urllib.request\n"
                  "urllib.request.urlopen(urllib.request.Request(sys.argv[1], headers={\"Range\": \"bytes=0-0\"})).read()' '" +
                  link + "'");
}

void BM_DownloadQueue512MiB(benchmark::State& state) {
  Setting& setting = Shared();
  if (!setting.started) {
    state.SkipWithError("the test server did not start");
    return;
  }
  const std::string link = setting.server.Url("http", "/downloads/big.bin?size=" + std::to_string(kSize));
  const std::string root = qvtest::MakeTempDir("download-bench");
  Warm(link);
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string folder = root + "/Downloads";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::remove_all(root + "/Plist");
    QVPlistFileManager list(root + "/Plist/DownloadFileList.plist");
    QVDownloadQueue queue(folder, list);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    queue.downloadFileWithURLRequest(link);
    if (!WaitFor([&] { return !queue.isRunning(); }, 120000) || !queue.tasks().empty() ||
        !fs::exists(folder + "/big.bin") || static_cast<int64_t>(fs::file_size(folder + "/big.bin")) != kSize) {
      state.SkipWithError("the download did not finish whole");
      return;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(state.iterations() * kSize);
  const double ours = static_cast<double>(kSize) * static_cast<double>(state.iterations()) / seconds / 1e6;
  const double urllib = UrllibSeconds(link, root + "/urllib.bin");
  state.counters["MB/s"] = ours;
  state.counters["vs_urllib"] = urllib > 0 ? ours / (static_cast<double>(kSize) / urllib / 1e6) : 0;
  fs::remove_all(root);
}
BENCHMARK(BM_DownloadQueue512MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
