// The test clock runs delayed work only as a test moves it on, in time order.
#include "testing/fakes/TestClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qvtest::TestClock;

TEST(TestClockMoves, DelayedTasksAndTimersRunInTimeOrderAsTheClockMoves) {
  auto clock = std::make_shared<TestClock>();
  std::vector<std::string> ran;
  clock->PostDelayed(300s, [&] { ran.push_back("300s"); });
  clock->PostDelayed(100s, [&] {
    ran.push_back("100s");
    // Work made by work: a later task, and one due within the same move.
    clock->PostDelayed(50s, [&] { ran.push_back("150s"); });
    clock->Post([&] { ran.push_back("posted"); });
  });
  const MainLoop::TimerId timer = clock->StartTimer(120s, [&] { ran.push_back("tick"); });
  clock->Advance(99s);
  EXPECT_TRUE(ran.empty());
  clock->Advance(201s);
  EXPECT_EQ(ran, (std::vector<std::string>{"100s", "posted", "tick", "150s", "tick", "300s"}));
  EXPECT_EQ(clock->Now(), 300s);
  ran.clear();
  clock->CancelTimer(timer);
  clock->Advance(1000s);
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(clock->Waiting(), 0u);
}

TEST(TestClockMoves, PostsGoToTheInnerLoopWhenThereIsOne) {
  auto inner = std::make_shared<TestClock>();
  auto clock = std::make_shared<TestClock>(inner);
  bool ran = false;
  clock->Post([&] { ran = true; });
  clock->RunPosted();
  EXPECT_FALSE(ran);
  inner->RunPosted();
  EXPECT_TRUE(ran);
  // Installed, it is the main loop until it puts the inner one back.
  clock->Install();
  EXPECT_EQ(MainLoop::Current(), clock);
  clock->Uninstall();
  EXPECT_EQ(MainLoop::Current(), inner);
  MainLoop::Install(nullptr);
}

}  // namespace
