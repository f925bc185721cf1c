// The gate of a bench that measures how a cost grows: above its limit the
// figure fails the benchmark (its test fails on "ERROR OCCURRED"), and the
// message carries the figure.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace qvbench {

// The message reads "<what> <figure> times <of_what> (<limit> at most)".
inline void FailAboveLimit(benchmark::State& state, double figure, double limit, const char* what,
                           const char* of_what) {
  if (figure <= limit) return;
  // SkipWithError keeps the text's pointer: a static outlives the report.
  static char message[256];
  std::snprintf(message, sizeof(message), "%s %.1f times %s (%.0f at most)", what, figure, of_what, limit);
  state.SkipWithError(message);
}

}  // namespace qvbench
