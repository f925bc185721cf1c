// bench-libs: qvapp qvtesting
// A download answered with a 302 whose body is large, through the
// application's manager and through Qt's own on the same answer: the peak
// resident memory of the process while each follows it to a short file
// (counters in MB). The body is 16 MiB unless QV_REDIRECT_BENCH_MIB says
// otherwise (1024 for the figure of a 1 GiB body).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/http/QVAppNetworkManager.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace {

struct Setting {
  std::unique_ptr<QCoreApplication> application;
  qvtest::QvPeerProcess server;
  std::string port;

  Setting() {
    static int argc = 1;
    static char name[] = "RedirectBody_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) application = std::make_unique<QCoreApplication>(argc, argv);
    if (server.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/http_server.py"}))
      port = server.WaitForLine("PORT ");
  }
};

Setting& Shared() {
  static Setting setting;
  return setting;
}

int64_t BodyBytes() {
  const char* mib = std::getenv("QV_REDIRECT_BENCH_MIB");
  return (mib ? std::atoll(mib) : 16) << 20;
}

// The process's peak resident set in MB since the last reset.
double PeakResidentMB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return static_cast<double>(std::atoll(line.c_str() + 6)) / 1024.0;
  }
  return 0;
}

// From here on the peak counts anew (the kernel's "5" of clear_refs).
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peak over one request to its end; 0 when it did not end with the
// target's 16 bytes.
double PeakOver(QNetworkAccessManager& manager, const std::string& url) {
  ResetPeak();
  QNetworkRequest request(QUrl(QString::fromStdString(url)));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = manager.get(request);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(300000, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  const bool whole = reply->isFinished() && reply->error() == QNetworkReply::NoError && reply->readAll().size() == 16;
  delete reply;
  return whole ? PeakResidentMB() : 0;
}

void BM_RedirectBodyPeakMemory(benchmark::State& state) {
  Setting& setting = Shared();
  if (setting.port.empty()) {
    state.SkipWithError("the test server did not start");
    return;
  }
  QUrlQuery query;
  query.addQueryItem("to", "/bytes/16");
  const std::string url = "http://127.0.0.1:" + setting.port + "/moved-body/" + std::to_string(BodyBytes()) +
                          "?" + query.toString(QUrl::FullyEncoded).toStdString();
  QVAppNetworkManager ours;
  QNetworkAccessManager qts;
  double oursMB = 0, qtsMB = 0;
  for (auto _ : state) {
    oursMB = std::max(oursMB, PeakOver(ours, url));
    qtsMB = std::max(qtsMB, PeakOver(qts, url));
    if (oursMB == 0 || qtsMB == 0) {
      state.SkipWithError("a request did not end with the redirect's target");
      return;
    }
  }
  state.counters["ours_MB"] = oursMB;
  state.counters["qt_MB"] = qtsMB;
  state.counters["body_MiB"] = static_cast<double>(BodyBytes() >> 20);
}
BENCHMARK(BM_RedirectBodyPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
