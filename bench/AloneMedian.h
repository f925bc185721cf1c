// Time of one piece of work measured alone: the work runs many times in a
// row, so that it keeps its own data in the caches, and the median of five
// such rounds is taken, so that a busy machine's slow round does not count.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>

namespace qvbench {

// Seconds of one call of work: the median of five rounds of runs calls.
template <class Work>
double AloneMedianSeconds(Work&& work, int runs) {
  std::array<double, 5> rounds{};
  for (double& round : rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) work();
    round = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
  }
  std::nth_element(rounds.begin(), rounds.begin() + 2, rounds.end());
  return rounds[2];
}

}  // namespace qvbench
