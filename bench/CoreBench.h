// What the whole-core benchmarks share: the protocol test server with plain
// HTTP let through, a core created from its configuration for that server,
// answers that end the main loop's run, and a transport-thread event to wait
// for. The test loop's own checks come only every 10 ms, longer than a round
// trip, so the benchmarks run the loop until an answer quits it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "core/net/TransportWrapper.h"
#include "core/sdk/CQVSDKCore.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace corebench {

using Clock = std::chrono::steady_clock;

// The benchmark's folder below $QV_TEST_HOME, emptied.
inline std::string Folder(const std::string& name) {
  const char* home = std::getenv("QV_TEST_HOME");
  const std::string folder = std::string(home ? home : "/tmp") + "/" + name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

// Starts the server and lets the transport reach it over plain HTTP.
inline bool StartServer(qvtest::QvTestServer& server) {
  if (!server.Start()) return false;
  QV_TPCERTCONFIG cert{};
  cert.bIgnoreBadCert = 1;
  quorvel::internal_sdk_core::TransportWrapper::GetInstance()->SetCertConfig(&cert);
  return true;
}

// The core over the server's web socket; the caller destroys it.
class Core {
 public:
  Core(const qvtest::QvTestServer& server, const std::string& cache_path) {
    SDKCoreConfig config;
    config.appName = "Quorvel";
    config.cachePath = cache_path;
    config.domainWSS = server.Url("ws", "");
    config.domainUrl = server.Url("http", "");
    core_ = CreateSDKCore(config, &sink_);
  }
  ~Core() { DestroySDKCore(core_); }
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  quorvel::internal_sdk_core::CQVSDKCore* operator->() { return core_; }

 private:
  struct NullSink : IQVISDKCoreSink {
    void OnResponse(const std::string&, const std::string&) override {}
    void GetRecurrenceEvents(const std::string&, uint64_t, const std::string&, uint64_t, uint64_t,
                             std::set<uint64_t>*) override {}
  } sink_;
  quorvel::internal_sdk_core::CQVSDKCore* core_;
};

// Counts answers and ends the loop's run at each; a watchdog ends a run that
// no answer ends.
class Answers {
 public:
  Answers(PlainMainLoop& loop, std::chrono::seconds limit)
      : loop_(loop), watchdog_(loop.StartTimer(limit, [&loop] { loop.Quit(); })) {}
  ~Answers() { loop_.CancelTimer(watchdog_); }

  void Answer(bool ok) {
    ++count_;
    failures_ += !ok;
    loop_.Quit();
  }
  // Runs the loop until the next answer; false when none came.
  bool RunForOne() {
    const int before = count_;
    loop_.Run();
    return count_ > before;
  }
  int Failures() const { return failures_; }

 private:
  PlainMainLoop& loop_;
  MainLoop::TimerId watchdog_;
  int count_ = 0;
  int failures_ = 0;
};

// An event of the transport's thread, waited for by the benchmark's.
class Event {
 public:
  void Set(bool ok = true) {
    std::lock_guard<std::mutex> hold(mutex_);
    set_ = true;
    ok_ = ok;
    changed_.notify_all();
  }
  // Whether it was set, and set as a success, within the limit; resets it.
  bool Wait(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> hold(mutex_);
    const bool set = changed_.wait_for(hold, limit, [this] { return set_; });
    set_ = false;
    return set && ok_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
  bool ok_ = false;
};

}  // namespace corebench
