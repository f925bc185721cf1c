/*
 * Checks the splitting of spans against fixed values and the tick clock against the steady clock.
 * The split cases run through one parameterised test, while the clock test sleeps and allows for
 * the coarse resolution of the ticks.
 */
#include "transport/net/WseTickTypes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

struct SplitCase {
  int64_t microseconds;
  int64_t hour, minute, second, millisecond, microsecond;
};

class TickSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(TickSplit, ResetSplitsMicrosecondsTruncatingTowardZero) {
  const SplitCase& c = GetParam();
  wse_tick_type tick(12'345);  // reset must replace every part
  tick.reset(c.microseconds);
  EXPECT_EQ(tick.hour, c.hour);
  EXPECT_EQ(tick.minute, c.minute);
  EXPECT_EQ(tick.second, c.second);
  EXPECT_EQ(tick.millisecond, c.millisecond);
  EXPECT_EQ(tick.microsecond, c.microsecond);
}

// The cases cover a span and its negative, zero, the last microsecond before a full hour, a span
// below one millisecond, and one of more than a day, where the hours run on to 25.
INSTANTIATE_TEST_SUITE_P(
    Spans, TickSplit,
    testing::Values(SplitCase{3'723'004'005, 1, 2, 3, 4, 5}, SplitCase{-3'723'004'005, -1, -2, -3, -4, -5},
                    SplitCase{0, 0, 0, 0, 0, 0}, SplitCase{3'599'999'999, 0, 59, 59, 999, 999},
                    SplitCase{-999, 0, 0, 0, 0, -999}, SplitCase{90'061'001'001, 25, 1, 1, 1, 1}));

TEST(TickClock, CountsWholeTicksAndKeepsPaceWithTheMonotonicClock) {
  const int64_t tickMicroseconds = WsePretInitialationTimer::Instance().TickMilliseconds() * 1000;

  const auto steadyStart = std::chrono::steady_clock::now();
  const int64_t start = wse_tick_policy::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int64_t end = wse_tick_policy::now();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - steadyStart)
          .count();

  EXPECT_EQ(start % tickMicroseconds, 0);
  EXPECT_EQ(end % tickMicroseconds, 0);
  // Both readings are cut to whole ticks, so the difference may fall short of the sleep by up to
  // one tick.
  EXPECT_GE(end - start, 200'000 - tickMicroseconds);
  // The steady clock is read outside both tick readings, so its span bounds theirs except for the
  // rounding to a tick.
  EXPECT_LE(end - start, elapsed + tickMicroseconds);
}

}  // namespace
