// Time of one piece of work measured alone: the work runs many times in a
// row, so that it keeps its own data in the caches, and the median of five
// such rounds is taken, so that a busy machine's slow round does not count.
// The time is the calling thread's own processor time: other programs on a
// loaded machine take turns at the processor, which wall time would count.
#pragma once

#include <time.h>

#include <algorithm>
#include <array>

namespace qvbench {

// The calling thread's processor time, in seconds.
inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Calls of work that take about seconds of processor time, found by
// doubling; at least one.
template <class Work>
int RunsTaking(Work&& work, double seconds) {
  int runs = 1;
  for (;;) {
    const double start = ThreadSeconds();
    for (int i = 0; i < runs; ++i) work();
    const double took = ThreadSeconds() - start;
    if (took >= seconds / 4 || runs >= (1 << 24)) {
      return std::max(1, static_cast<int>(runs * seconds / std::max(took, 1e-9)));
    }
    runs *= 2;
  }
}

// The median of five rounds of round().
template <class Round>
double MedianOfFiveRounds(Round&& round) {
  std::array<double, 5> rounds{};
  for (double& figure : rounds) figure = round();
  std::nth_element(rounds.begin(), rounds.begin() + 2, rounds.end());
  return rounds[2];
}

// Seconds of one call of work, which runs on the calling thread: the median
// of five rounds of runs calls.
template <class Work>
double AloneMedianSeconds(Work&& work, int runs) {
  return MedianOfFiveRounds([&] {
    const double start = ThreadSeconds();
    for (int i = 0; i < runs; ++i) work();
    return (ThreadSeconds() - start) / runs;
  });
}

// How many times one call of work costs one call of base: each round times
// both, one after the other, and the median of five rounds' ratios is taken.
// Measured apart, a change of the machine's load (another program's work on
// the core beside, sharing its caches) between the two would show as a
// difference between them.
template <class Work, class Base>
double AloneMedianRatio(Work&& work, Base&& base, int runs) {
  return MedianOfFiveRounds([&] {
    const double start = ThreadSeconds();
    for (int i = 0; i < runs; ++i) work();
    const double middle = ThreadSeconds();
    for (int i = 0; i < runs; ++i) base();
    return (middle - start) / std::max(ThreadSeconds() - middle, 1e-9);
  });
}

}  // namespace qvbench
