/*
 * Checks the loop's ordering, timing, cancelling, quitting and ownership of tasks, then the
 * installing of a current loop. The fixture's tests share a pattern: queue work that records what
 * ran, queue a task that quits the loop, run it, and compare the records. Tests that could hang
 * run under a watchdog, whose firing fails the test in TearDown().
 */
#include "platform/PlainMainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "testing/TestTime.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class PlainMainLoopTest : public testing::Test {
 protected:
  // Runs the loop until a task quits it, but never longer than "limit".
  void RunAtMost(std::chrono::milliseconds limit) {
    // A timer rather than a delayed task, because it can be cancelled: a leftover quit would cut
    // short a later run of the same loop.
    const MainLoop::TimerId watchdog = loop_.StartTimer(limit, [this] {
      timedOut_ = true;
      loop_.Quit();
    });
    loop_.Run();
    loop_.CancelTimer(watchdog);
  }
  void TearDown() override { EXPECT_FALSE(timedOut_); }

  PlainMainLoop loop_;
  bool timedOut_ = false;
};

TEST_F(PlainMainLoopTest, TasksOfOneThreadRunInPostingOrder) {
  constexpr int kThreads = 4, kPosts = 2000;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i) loop_.Post([&, t, i] { seen[t].push_back(i); });
    });
  }
  std::thread runner([&] { RunAtMost(10s); });
  for (auto& poster : posters) poster.join();
  // Posted after the joins, so it queues behind all 8000 tasks and the loop cannot quit before
  // they have run.
  loop_.Post([&] { loop_.Quit(); });
  runner.join();
  for (const auto& one : seen) {
    ASSERT_EQ(one.size(), size_t(kPosts));
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(one[i], i);
  }
}

TEST_F(PlainMainLoopTest, DelayedTasksRunWhenDueInOrderOfDueTime) {
  const Clock::time_point start = Clock::now();
  std::vector<std::pair<int, Clock::duration>> ran;
  auto record = [&](int delay) { return [&, delay] { ran.emplace_back(delay, Clock::now() - start); }; };
  // Posted out of order on purpose. Both 20 ms entries record the same number, so their order
  // relative to each other is not checked.
  for (int delay : {80, 20, 50, 20}) loop_.PostDelayed(std::chrono::milliseconds(delay), record(delay));
  loop_.Post(record(0));
  loop_.PostDelayed(100ms, [&] { loop_.Quit(); });
  RunAtMost(5s);

  ASSERT_EQ(ran.size(), 5u);
  const int order[] = {0, 20, 20, 50, 80};
  for (size_t i = 0; i < ran.size(); ++i) {
    EXPECT_EQ(ran[i].first, order[i]);
    EXPECT_GE(ran[i].second, std::chrono::milliseconds(order[i]));
  }
}

TEST_F(PlainMainLoopTest, TimerTicksEveryIntervalUntilCancelledFromItsOwnTick) {
  const Clock::time_point start = Clock::now();
  std::vector<Clock::duration> ticks;
  MainLoop::TimerId id = 0;
  // The tick captures id by reference; the assignment is complete before RunAtMost() starts the
  // loop, so the tick sees the real id.
  id = loop_.StartTimer(30ms, [&] {
    ticks.push_back(Clock::now() - start);
    if (ticks.size() == 4) {
      loop_.CancelTimer(id);
      // Waits over three further intervals, so a timer that survived its cancel would push the
      // count past four.
      loop_.PostDelayed(100ms, [&] { loop_.Quit(); });
    }
  });
  RunAtMost(5s);

  ASSERT_EQ(ticks.size(), 4u);
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_GE(ticks[i], 30ms * (i + 1));
  // Late only by what a busy machine adds, never by further intervals.
  EXPECT_LT(ticks.back(), 30ms * 4 + qvtest::Scaled(500ms));
}

TEST_F(PlainMainLoopTest, NoTickRunsAfterTasksPostedAfterCancelFromAnotherThread) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> ticks{0};
    std::atomic<int> ticksAtMarker{-1};
    // A zero interval makes the timer due on every pass, which raises the chance that the cancel
    // arrives while a tick is in flight.
    const MainLoop::TimerId id = loop_.StartTimer(0ms, [&] { ++ticks; });
    std::thread canceller([&] {
      while (ticks < 3) std::this_thread::yield();
      loop_.CancelTimer(id);
      loop_.Post([&] { ticksAtMarker = ticks.load(); });
      // Leaves time for a stray tick to raise the count above the marker's value.
      loop_.PostDelayed(20ms, [&] { loop_.Quit(); });
    });
    RunAtMost(5s);
    canceller.join();
    // The marker starts at -1, so this also proves that the marker task ran.
    ASSERT_GE(ticksAtMarker, 3);
    EXPECT_EQ(ticks, ticksAtMarker) << "round " << round;
  }
}

TEST_F(PlainMainLoopTest, QuitLeavesQueuedWorkForTheNextRun) {
  int ran = 0;
  loop_.Post([&] {
    ++ran;
    loop_.Quit();
  });
  loop_.Post([&] { ++ran; });
  loop_.Run();
  EXPECT_EQ(ran, 1);
  // Queued behind the task left from the first run, which therefore raises the count to 2 before
  // the loop quits.
  loop_.Post([&] { loop_.Quit(); });
  loop_.Run();
  EXPECT_EQ(ran, 2);
}

TEST(PlainMainLoop, WorkThatNeverRunsIsFreedWithTheLoop) {
  auto held = std::make_shared<int>(0);
  {
    PlainMainLoop loop;
    loop.Post([held] {});
    loop.PostDelayed(1h, [held] {});
    loop.StartTimer(1h, [held] {});
    // The local pointer plus one capture in each of the three queues.
    EXPECT_EQ(held.use_count(), 4);
  }
  EXPECT_EQ(held.use_count(), 1);
}

TEST(PlainMainLoop, CancelFreesTheTick) {
  auto held = std::make_shared<int>(0);
  PlainMainLoop loop;
  // The loop is still alive at the check below, so the cancel itself must have released the
  // capture.
  loop.CancelTimer(loop.StartTimer(1h, [held] {}));
  EXPECT_EQ(held.use_count(), 1);
}

TEST(MainLoop, CurrentIsTheInstalledLoop) {
  EXPECT_EQ(MainLoop::Current(), nullptr);
  auto loop = std::make_shared<PlainMainLoop>();
  MainLoop::Install(loop);
  EXPECT_EQ(MainLoop::Current(), loop);
  MainLoop::Install(nullptr);
  EXPECT_EQ(MainLoop::Current(), nullptr);
  // Removing the loop drops the installed reference, leaving only the local one.
  EXPECT_EQ(loop.use_count(), 1);
}

}  // namespace
