// bench-libs: qvbase
// Eight threads writing 100,000 log lines each through the tracing client (the
// library found in <build>/lib/quorvel), against the same lines formatted on
// each thread and written with fwrite under one mutex into a file beside the log.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/QvTracerClient.h"

namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 100000;

template <class WriteLine>
double SecondsForAllLines(WriteLine writeLine) {
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &writeLine] {
      for (int i = 0; i < kLinesPerThread; ++i) writeLine(t, i);
    });
  }
  for (auto& thread : threads) thread.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void LogLine(int thread, int line) {
  QV_LOG_INFO("bench line %d of thread %d", line, thread);
}

std::string BaselinePath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  return std::string(state ? state : "/tmp") + "/qvtracer-bench-fwrite.log";
}

void BM_TracerEightThreads(benchmark::State& state) {
  CQvtracerAddLogA("benchmark start");  // loads the library outside the measurement
  for (auto _ : state) {
    double tracer = SecondsForAllLines(LogLine);

    std::string path = BaselinePath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
      state.SkipWithError("cannot open the fwrite baseline file");
      return;
    }
    std::mutex mutex;
    const int pid = getpid();
    double plain = SecondsForAllLines([&](int thread, int line) {
      thread_local const int tid = gettid();
      char text[256];
      int n = std::snprintf(text, sizeof text,
                            "2024-01-01 00:00:00.000 [%d:%d] %s [line# %d] : >bench line %d of thread %d\r\n",
                            pid, tid, "void {anonymous}::LogLine(int, int)", 26, line, thread);
      std::lock_guard<std::mutex> lock(mutex);
      std::fwrite(text, 1, static_cast<size_t>(n), file);
    });
    std::fclose(file);
    std::remove(path.c_str());

    constexpr double kLines = double(kThreads) * kLinesPerThread;
    state.counters["tracer_lines_per_s"] = kLines / tracer;
    state.counters["fwrite_lines_per_s"] = kLines / plain;
    // How many times longer the tracer takes than fwrite for the same lines.
    state.counters["tracer_to_fwrite_time"] = tracer / plain;
  }
}
BENCHMARK(BM_TracerEightThreads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
