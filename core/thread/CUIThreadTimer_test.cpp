/*
 * Runs CUIThreadTimer on a PlainMainLoop and checks when ticks arrive, what Pause and Cancel stop,
 * and when the timer object goes away. The fixture installs the loop, makes a heap timer whose
 * destructor sets a flag, and supplies a sink that records each tick and can run a test's own step
 * inside it. No test deletes the timer: Cancel leads to that, at once or through the loop, so each
 * test has to reach a Cancel.
 */
#include "core/thread/CUIThreadTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/PlainMainLoop.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using quorvel::CUIThreadTimer;

// A timer that reports its own deletion.
class ObservedTimer : public CUIThreadTimer {
 public:
  explicit ObservedTimer(std::atomic<bool>* deleted) : deleted_(deleted) {}

 protected:
  ~ObservedTimer() override { *deleted_ = true; }

 private:
  std::atomic<bool>* deleted_;
};

class Sink : public quorvel::IUITimerSink {
 public:
  std::function<void(CUIThreadTimer*)> onTick;
  std::vector<Clock::duration> ticks;
  std::atomic<int> count{0};
  // Taken when the fixture is built, before a test can call Schedule, so a recorded time is at
  // least the real wait and the lower bounds hold.
  Clock::time_point start = Clock::now();

  void OnTimer(CUIThreadTimer* timer) override {
    ticks.push_back(Clock::now() - start);
    ++count;
    if (onTick) onTick(timer);
  }
};

class CUIThreadTimerTest : public testing::Test {
 protected:
  void SetUp() override { MainLoop::Install(loop_); }
  void TearDown() override { MainLoop::Install(nullptr); }
  void QuitAfter(std::chrono::milliseconds delay) {
    loop_->PostDelayed(delay, [this] { loop_->Quit(); });
  }
  void Run() {
    // Turns a missing quit into a failure after ten seconds instead of a hang.
    const MainLoop::TimerId watchdog = loop_->StartTimer(10s, [this] {
      ADD_FAILURE() << "the loop did not quit";
      loop_->Quit();
    });
    loop_->Run();
    loop_->CancelTimer(watchdog);
  }

  std::shared_ptr<PlainMainLoop> loop_ = std::make_shared<PlainMainLoop>();
  std::atomic<bool> deleted_{false};
  CUIThreadTimer* timer_ = new ObservedTimer(&deleted_);
  Sink sink_;
};

TEST_F(CUIThreadTimerTest, TicksEveryIntervalAndIsDeletedAfterCancelFromItsOwnTick) {
  bool deletedDuringTick = true;
  sink_.onTick = [&](CUIThreadTimer* timer) {
    EXPECT_EQ(timer, timer_);
    if (sink_.count < 3) return;
    timer->Cancel();
    // The timer is still on the call stack here, so it must outlive its own tick. The 200 ms that
    // follow span two intervals, in which a wrong fourth tick would show in the size check.
    deletedDuringTick = deleted_;
    QuitAfter(200ms);
  };
  timer_->Schedule(&sink_, 100);
  Run();

  ASSERT_EQ(sink_.ticks.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GE(sink_.ticks[i], 100ms * (i + 1));
    EXPECT_LT(sink_.ticks[i], 100ms * (i + 1) + 300ms);
  }
  EXPECT_FALSE(deletedDuringTick);
  EXPECT_TRUE(deleted_);
}

TEST_F(CUIThreadTimerTest, APausedTimerStaysQuietUntilScheduledAgain) {
  sink_.onTick = [&](CUIThreadTimer* timer) {
    if (sink_.count == 1) {
      timer->Pause();
      // Quiet for ten intervals, then ticking again.
      loop_->PostDelayed(200ms, [&] {
        EXPECT_EQ(sink_.count, 1);
        EXPECT_FALSE(timer_->IsScheduled());
        timer_->Schedule(&sink_, 20);
      });
    }
    if (sink_.count == 2) {
      timer->Cancel();
      QuitAfter(50ms);
    }
  };
  timer_->Schedule(&sink_, 20);
  EXPECT_TRUE(timer_->IsScheduled());
  Run();
  ASSERT_EQ(sink_.ticks.size(), 2u);
  // The 200 ms pause plus one new 20 ms interval; the first tick's own wait comes on top.
  EXPECT_GE(sink_.ticks[1], 220ms);
  EXPECT_TRUE(deleted_);
}

TEST_F(CUIThreadTimerTest, NoTickAfterCancelFromAnotherThread) {
  std::atomic<int> countAtCancel{-1};
  std::thread canceller([&] {
    while (sink_.count < 5) std::this_thread::yield();
    timer_->Cancel();
    // Read once Cancel has returned: a tick that came later, during the remaining 50 ms, would
    // make the two counts differ.
    countAtCancel = sink_.count.load();
    QuitAfter(50ms);
  });
  timer_->Schedule(&sink_, 1);
  Run();
  canceller.join();
  EXPECT_GE(countAtCancel, 5);
  EXPECT_EQ(sink_.count, countAtCancel);
  EXPECT_TRUE(deleted_);
}

TEST_F(CUIThreadTimerTest, CancelBeforeTheFirstTickCallsNothing) {
  timer_->Schedule(&sink_, 20);
  timer_->Cancel();
  QuitAfter(100ms);
  Run();
  EXPECT_EQ(sink_.count, 0);
  EXPECT_TRUE(deleted_);
}

TEST_F(CUIThreadTimerTest, AnUnscheduledTimerIsDeletedByCancelAtOnce) {
  timer_->Cancel();
  EXPECT_TRUE(deleted_);
}

TEST_F(CUIThreadTimerTest, ALoopThatEndsBeforeTheDeletionDeletesTheTimer) {
  timer_->Schedule(&sink_, 1000);
  timer_->Cancel();
  EXPECT_FALSE(deleted_);
  MainLoop::Install(nullptr);
  // The fixture's own reference has to go too, or the loop would live on with the deletion still
  // queued.
  loop_.reset();
  EXPECT_TRUE(deleted_);
}

}  // namespace
