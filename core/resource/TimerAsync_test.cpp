/*
 * Checks the timer against the real clock: counts ticks from the timer's thread in an atomic and
 * compares them after waits much longer than the interval, so that a surplus tick would show.
 */
#include "core/resource/TimerAsync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using quorvel::TimerAsync;

// Waits up to a second for the count to reach n.
bool Reaches(const std::atomic<int>& count, int n) {
  for (auto end = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < end;) {
    if (count >= n) return true;
    std::this_thread::sleep_for(1ms);
  }
  // A last look, for a tick that came during the final sleep.
  return count >= n;
}

TEST(TimerAsyncTest, SleepsUntilArmedThenTicksOnceAfterAnInterval) {
  std::atomic<int> ticks{0};
  TimerAsync timer(20ms, [&] {
    ++ticks;
    return false;
  });
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(ticks, 0) << "an unarmed timer ticked";

  const auto armed = std::chrono::steady_clock::now();
  timer.Arm();
  timer.Arm();  // armed already: the same tick
  ASSERT_TRUE(Reaches(ticks, 1));
  // Taken from before Arm, so the measured time cannot be shorter than the wait itself.
  EXPECT_GE(std::chrono::steady_clock::now() - armed, 20ms);
  std::this_thread::sleep_for(150ms);
  EXPECT_EQ(ticks, 1) << "a tick with nothing left to do armed the timer again";

  timer.Arm();
  EXPECT_TRUE(Reaches(ticks, 2));
}

TEST(TimerAsyncTest, TicksEveryIntervalWhileWorkRemains) {
  std::atomic<int> ticks{0};
  // Returns true at counts 1 and 2 and false at 3, so one Arm gives three ticks.
  TimerAsync timer(10ms, [&] { return ++ticks < 3; });
  timer.Arm();
  ASSERT_TRUE(Reaches(ticks, 3));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ticks, 3);
}

TEST(TimerAsyncTest, DestroyingAnArmedTimerDoesNotWaitForItsTick) {
  std::atomic<int> ticks{0};
  const auto start = std::chrono::steady_clock::now();
  {
    // The interval of 10s is far above the 5s limit below, so a destructor that waited for the
    // tick would fail.
    TimerAsync timer(10s, [&] {
      ++ticks;
      return false;
    });
    timer.Arm();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(ticks, 0);
}

}  // namespace
