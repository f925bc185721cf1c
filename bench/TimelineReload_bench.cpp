// bench-libs: qvapp qvfakes
// The timeline's reload over the user's 5,000 binders read from a fake core:
// which are rows (unread, invited or meetings, each once) and their order, as
// the popup works it out on every reload ("reload_ms"), beside sorting 5,000
// integers ("sort_ms"); "reload_to_sort" is how many times longer the reload
// takes. The fake core's reads (a map of strings) stand in for the core's and
// are part of what is measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/popup/QVTimeline.h"
#include "model/binder/QVBinder.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

constexpr int kBinders = 5000;
constexpr char kUser[] = "U1";

// Most binders unread, one in seven read (not a row), one in fifty an
// invitation, one in twenty-five a meeting; times shuffled so that the sort
// has work to do.
struct Binders {
  qvtest::FakeModelCore model;
  QVEntityList<QVBinder> list;
  Binders() {
    model.signIn(kUser);
    qvtest::FakeCoreApi& core = model.core();
    std::vector<uint64_t> times(kBinders);
    for (int n = 0; n < kBinders; ++n) times[n] = 1700000000000ULL + static_cast<uint64_t>(n) * 1000;
    std::shuffle(times.begin(), times.end(), std::mt19937(58));
    for (int n = 0; n < kBinders; ++n) {
      const std::string item = "UB" + std::to_string(n);
      const bool meet = n % 25 == 0;
      core.SetProperty(kUser, item, "board_id", "B" + std::to_string(n));
      core.SetProperty(kUser, item, "feed_unread_count", Json::UInt64(n % 7 == 0 ? 0 : n % 9 + 1));
      core.SetProperty(kUser, item, "status", Json::UInt64(n % 50 == 0 ? QVTimeline::kStatusInvited : 0));
      core.SetProperty(kUser, item, "last_feed_timestamp", Json::UInt64(meet ? 0 : times[n]));
      core.SetProperty(kUser, item, "updated_time", Json::UInt64(times[n]));
      core.SetProperty(kUser, item, "created_time", Json::UInt64(times[n]));
      core.SetProperty(kUser, item, "is_meet", meet);
      list.push_back(std::make_shared<QVBinder>(item, kUser));
    }
    core.reads.reserve(kBinders * 256);
  }
};

double Milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_TimelineReloadOf5000Binders(benchmark::State& state) {
  Binders binders;
  std::vector<int> integers(kBinders);
  for (int n = 0; n < kBinders; ++n) integers[n] = n;
  std::shuffle(integers.begin(), integers.end(), std::mt19937(58));
  QVTimeline timeline;
  using Clock = std::chrono::steady_clock;
  Clock::duration reloading{}, sorting{};
  for (auto _ : state) {
    // The fake core records every read: emptied outside the timing.
    state.PauseTiming();
    binders.model.core().reads.clear();
    std::vector<int> unsorted = integers;
    state.ResumeTiming();
    const Clock::time_point reload_start = Clock::now();
    timeline.reload(binders.list);
    reloading += Clock::now() - reload_start;
    benchmark::DoNotOptimize(timeline.topicArray().data());
    const Clock::time_point sort_start = Clock::now();
    std::sort(unsorted.begin(), unsorted.end());
    sorting += Clock::now() - sort_start;
    benchmark::DoNotOptimize(unsorted.data());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(timeline.topicArray().size());
  state.counters["reload_ms"] = Milliseconds(reloading) / runs;
  state.counters["sort_ms"] = Milliseconds(sorting) / runs;
  state.counters["reload_to_sort"] = Milliseconds(reloading) / Milliseconds(sorting);
}
BENCHMARK(BM_TimelineReloadOf5000Binders)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
