// bench-libs: qvapp qvtesting PkgConfig::XCB_XTEST
// A recording of a full-HD screen while every core spins a loop
// (testing/fakes/LoadedRecording.h), as the figures that depend on the
// machine: "finish_s", the time from Stop to the finish report (within a
// second on a quiet machine), "spread_s", the widest offset of a picture's
// screen to its slot from the middle picture's (within one slot and one step
// of the time code, 0.29 s, when no picture came late), and "dropped", the
// slots left out because their picture came late. The recorder's test checks
// what holds at any speed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "testing/fakes/LoadedRecording.h"

namespace {

void BM_RecordingUnderLoad(benchmark::State& state) {
  for (auto _ : state) {
    const qvtest::LoadedRecording movie = qvtest::LoadedRecording::Run(static_cast<int>(state.range(0)));
    if (!movie.ready || !movie.finished || movie.pictures.empty()) {
      state.SkipWithError("the recording did not finish or could not be read back");
      return;
    }
    double spread = 0;
    for (double offset : movie.OffsetsFromTheMiddle()) spread = std::max(spread, std::abs(offset));
    state.counters["finish_s"] = movie.finishSeconds;
    state.counters["spread_s"] = spread;
    state.counters["dropped"] = static_cast<double>(movie.droppedSlots);
    state.counters["busy_loops"] = static_cast<double>(movie.busyLoops);
  }
}
// Seconds of recording: long enough for the loops to crowd the encoder.
BENCHMARK(BM_RecordingUnderLoad)->Arg(6)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
