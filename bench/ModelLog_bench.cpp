// bench-libs: qvmodel
// Lines per second into the model layer's log ring, in the model's
// information form (function, line, free memory), from one thread and from
// four at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "model/common/QVLog.h"

namespace {

constexpr int kLinesPerThread = 100000;

void LogLines(int thread) {
  for (int n = 0; n < kLinesPerThread; ++n) QVMODEL_LOG_INFO("bench line %d of thread %d", n, thread);
}

void BM_LogRing(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) writers.emplace_back(LogLines, t);
    for (std::thread& writer : writers) writer.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["lines_per_s"] = threads * kLinesPerThread / seconds;
  }
}
BENCHMARK(BM_LogRing)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
