// bench-libs: qvmodel
// The recurrence expander asked for a one-month window of a minutely series:
// one that began a year before the window, beside one that begins in it.
// "vs_new" is the old series' time over the new one's (near 1 when the walk
// starts at the window, whatever the series' age); above 2 the bench fails.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/AloneMedian.h"
#include "bench/GrowthLimit.h"
#include "model/bridge/QVRecurrenceExpander.h"

namespace {

constexpr int64_t kWindow = 1711270800;  // 2024-03-24 09:00 UTC
constexpr int64_t kMonth = 30 * 86400;
constexpr int64_t kYear = 365 * 86400;

size_t Expand(int64_t start) {
  return QVRecurrenceExpander(start, "FREQ=MINUTELY", "Europe/Berlin")
      .occurrencesBetween(kWindow, kWindow + kMonth)
      .size();
}

void BM_RecurrenceOfAYearOldSeries(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Expand(kWindow - kYear + 17));
}
BENCHMARK(BM_RecurrenceOfAYearOldSeries)->Unit(benchmark::kMicrosecond);

void BM_RecurrenceOfANewSeries(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Expand(kWindow + 17));
}
BENCHMARK(BM_RecurrenceOfANewSeries)->Unit(benchmark::kMicrosecond);

void BM_RecurrenceAgeCost(benchmark::State& state) {
  double vs_new = 0;
  for (auto _ : state) {
    vs_new = qvbench::AloneMedianRatio([] { benchmark::DoNotOptimize(Expand(kWindow - kYear + 17)); },
                                       [] { benchmark::DoNotOptimize(Expand(kWindow + 17)); }, 20);
  }
  state.counters["vs_new"] = vs_new;
  qvbench::FailAboveLimit(state, vs_new, 2, "a year-old series costs", "a new one");
}
BENCHMARK(BM_RecurrenceAgeCost)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
