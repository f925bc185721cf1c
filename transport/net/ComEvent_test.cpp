// The media runtime's time values, synchronisation primitives and run-loop
// timer.
#include "transport/net/ComEvent.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/ProcessState.h"
#include "testing/TestTime.h"
#include "transport/net/CQvTimer.h"
#include "transport/net/ComSemaphore.h"
#include "transport/net/WseResult.h"

namespace {

using QVSE_::CCmTimeValue;
using QVSE_::ComEvent;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(CCmTimeValueTest, Normalises) {
  struct Case {
    int64_t sec, usec, want_sec, want_usec;
  };
  const Case cases[] = {
      {2, 2'500'000, 4, 500'000}, {1, -300'000, 0, 700'000}, {-1, 300'000, 0, -700'000},
      {0, -2'000'000, -2, 0},     {0, -300'000, 0, -300'000}, {-3, -1'500'000, -4, -500'000},
  };
  for (const Case& c : cases) {
    CCmTimeValue t(c.sec, c.usec);
    EXPECT_EQ(t.GetSec(), c.want_sec) << c.sec << " " << c.usec;
    EXPECT_EQ(t.GetUsec(), c.want_usec) << c.sec << " " << c.usec;
  }
  EXPECT_EQ(CCmTimeValue(1, 700'000) + CCmTimeValue(0, 400'000), CCmTimeValue(2, 100'000));
  EXPECT_EQ(CCmTimeValue(1, 0) - CCmTimeValue(0, 300'000), CCmTimeValue(0, 700'000));
  EXPECT_LT(CCmTimeValue(0, 999'999), CCmTimeValue(1, 0));
  EXPECT_LT(CCmTimeValue::s_tvZero, CCmTimeValue::s_tvMax);
}

TEST(ComConditionVariableTest, TimedWaitEndsAtItsDeadline) {
  CWseMutex mutex;
  QVSE_::ComConditionVariable condition(mutex);
  const CCmTimeValue timeout(0, 1'500'000);
  mutex.Lock();
  const auto start = Clock::now();
  int result;
  do result = condition.Wait(&timeout);  // a spurious wake-up answers 0: wait again
  while (result == kWseOk && Clock::now() - start < milliseconds(1400));
  const auto waited = Clock::now() - start;
  mutex.UnLock();
  EXPECT_EQ(result, kWseTimedOut);
  EXPECT_GE(waited, milliseconds(1490));
  EXPECT_LT(waited, milliseconds(3000));
}

// Opens the event's lock and condition variable to the tests.
class ProbedEvent : public ComEvent {
 public:
  using ComEvent::ComEvent;
  CWseMutex& mutex() { return mutex_; }
  QVSE_::ComConditionVariable& condition() { return condition_; }
};

int WaitFor(ComEvent& event, int64_t ms) {
  const CCmTimeValue timeout(0, ms * 1000);
  return event.Wait(&timeout);
}

// A wait on the event in a thread of its own. A pulse wakes only the waiters
// it finds, so a test pulses once each waiter sleeps in the kernel, as one
// waiting on the event does; a busy machine may start the thread late.
class Waiter {
 public:
  Waiter(ComEvent& event, int64_t ms)
      : result_(std::async(std::launch::async, [this, &event, ms] {
          thread_ = static_cast<pid_t>(syscall(SYS_gettid));
          return WaitFor(event, ms);
        })) {}
  bool WaitAsleep() {
    const auto until = Clock::now() + qvtest::Scaled(std::chrono::seconds(10));
    while (!Asleep() && Clock::now() < until) std::this_thread::sleep_for(milliseconds(1));
    return Asleep();
  }
  int get() { return result_.get(); }

 private:
  bool Asleep() const {
    const pid_t thread = thread_;
    return thread != 0 && qvtest::ProcessState("/proc/self/task/" + std::to_string(thread) + "/stat") == 'S';
  }

  std::atomic<pid_t> thread_{0};
  std::future<int> result_;
};

TEST(ComEventTest, AnAutomaticSignalWithoutWaiterLetsOneWaitPass) {
  ComEvent event(0, 0);
  EXPECT_EQ(WaitFor(event, 0), kWseTimedOut);
  EXPECT_EQ(event.Signal(), kWseOk);
  EXPECT_EQ(WaitFor(event, 0), kWseOk);
  EXPECT_EQ(WaitFor(event, 20), kWseTimedOut);

  ComEvent initially(0, 1);
  EXPECT_EQ(WaitFor(initially, 0), kWseOk);
  EXPECT_EQ(WaitFor(initially, 0), kWseTimedOut);
}

TEST(ComEventTest, AManualEventStaysSignalledUntilPulse) {
  ComEvent event(1, 0);
  auto first = std::async(std::launch::async, [&] { return WaitFor(event, 5000); });
  auto second = std::async(std::launch::async, [&] { return WaitFor(event, 5000); });
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(event.Signal(), kWseOk);
  EXPECT_EQ(first.get(), kWseOk);
  EXPECT_EQ(second.get(), kWseOk);
  EXPECT_EQ(WaitFor(event, 0), kWseOk);
  EXPECT_EQ(event.Pulse(), kWseOk);
  EXPECT_EQ(WaitFor(event, 0), kWseTimedOut);

  // A pulse wakes every waiter of a manual event and one of an automatic one.
  Waiter a(event, 5000);
  Waiter b(event, 5000);
  ASSERT_TRUE(a.WaitAsleep() && b.WaitAsleep());
  event.Pulse();
  EXPECT_EQ(a.get(), kWseOk);
  EXPECT_EQ(b.get(), kWseOk);
  ComEvent automatic(0, 0);
  Waiter c(automatic, 2000);
  Waiter d(automatic, 2000);
  ASSERT_TRUE(c.WaitAsleep() && d.WaitAsleep());
  automatic.Pulse();
  const int passed = (c.get() == kWseOk) + (d.get() == kWseOk);
  EXPECT_EQ(passed, 1);
  EXPECT_EQ(WaitFor(automatic, 0), kWseTimedOut);
}

TEST(ComEventTest, ASpuriousWakeUpLetsNobodyThrough) {
  ProbedEvent event(0, 0);
  const auto start = Clock::now();
  auto waiter = std::async(std::launch::async, [&] { return WaitFor(event, 300); });
  std::this_thread::sleep_for(milliseconds(50));
  // A wake-up of the condition variable that no Signal gave.
  event.mutex().Lock();
  event.condition().Broadcast();
  event.mutex().UnLock();
  EXPECT_EQ(waiter.get(), kWseTimedOut);
  EXPECT_GE(Clock::now() - start, milliseconds(290));
}

TEST(ComEventTest, ASignalRacingATimedOutWaiterIsNotLost) {
  ProbedEvent event(0, 0);
  auto waiter = std::async(std::launch::async, [&] { return WaitFor(event, 100); });
  std::this_thread::sleep_for(milliseconds(50));
  // Holding the event's lock keeps the waiter from returning after its
  // deadline; the signal comes while its timed wait has already expired.
  event.mutex().Lock();
  std::this_thread::sleep_for(milliseconds(150));
  EXPECT_EQ(event.Signal(), kWseOk);
  event.mutex().UnLock();
  const int result = waiter.get();
  // Either the waiter took the signal, or the event keeps it for the next Wait.
  const bool kept = result == kWseOk || WaitFor(event, 0) == kWseOk;
  EXPECT_TRUE(kept) << "waiter answered " << result << " and the signal was lost";
}

TEST(ComEventTest, PingPongLosesNoSignal) {
  // Two threads take turns: each signal has a waiter or waits for one, so
  // a lost signal shows as a wait that times out.
  ComEvent ping(0, 0), pong(0, 0);
  constexpr int kRounds = 2000;
  std::atomic<int> timeouts{0};
  std::thread other([&] {
    for (int i = 0; i < kRounds; ++i) {
      if (WaitFor(ping, 2000) != kWseOk) ++timeouts;
      pong.Signal();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ping.Signal();
    if (WaitFor(pong, 2000) != kWseOk) ++timeouts;
  }
  other.join();
  EXPECT_EQ(timeouts.load(), 0);
}

TEST(ComSemaphoreTest, PostsAndWaits) {
  QVSE_::ComSemaphore semaphore(1);
  EXPECT_EQ(semaphore.Lock(), kWseOk);
  EXPECT_EQ(semaphore.PostN(0), kWseOk);
  EXPECT_EQ(semaphore.PostN(2), kWseOk);
  EXPECT_EQ(semaphore.Lock(), kWseOk);
  EXPECT_EQ(semaphore.UnLock(), kWseOk);
  EXPECT_EQ(semaphore.Lock(), kWseOk);
  EXPECT_EQ(semaphore.Lock(), kWseOk);
}

TEST(CWseMutexTest, IsRecursive) {
  CWseMutex mutex;
  EXPECT_EQ(mutex.Lock(), kWseOk);
  EXPECT_EQ(mutex.TryLock(), kWseOk);
  {
    CWseMutexGuardT<CWseMutex> guard(mutex);
  }
  EXPECT_EQ(mutex.UnLock(), kWseOk);
  EXPECT_EQ(mutex.UnLock(), kWseOk);
  std::thread other([&] {
    EXPECT_EQ(mutex.TryLock(), kWseOk);
    mutex.UnLock();
  });
  other.join();
}

// Records its firings from the timer's thread.
class TimerLog : public CQvTimerSink {
 public:
  void OnTimer(CQvTimer*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    times_.push_back(Clock::now());
  }
  std::vector<Clock::time_point> Times() {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }
  bool WaitFor(size_t n, milliseconds timeout) {
    const auto deadline = Clock::now() + qvtest::Scaled(timeout);
    while (Times().size() < n) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<Clock::time_point> times_;
};

class CQvTimerTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(thread_.Start()); }
  void TearDown() override {
    thread_.Invoke([&] { timer_.reset(); });
    thread_.Stop();
  }
  QvThread thread_{"timer"};
  std::unique_ptr<CQvTimer> timer_ = std::make_unique<CQvTimer>();
};

TEST_F(CQvTimerTest, RepeatsAtItsPeriodOnItsThread) {
  TimerLog log;
  const auto start = Clock::now();
  int result = -1;
  thread_.Invoke([&] { result = timer_->Schedule(&log, CCmTimeValue(0, 30'999)); });
  EXPECT_EQ(result, kWseOk);
  EXPECT_EQ(timer_->Period(), milliseconds(30));
  ASSERT_TRUE(log.WaitFor(6, milliseconds(5000)));
  const auto times = log.Times();
  // Due at start + k * 30 ms: never early, and not drifting.
  for (size_t k = 0; k < 6; ++k) EXPECT_GE(times[k] - start, milliseconds(30 * (k + 1))) << k;
  EXPECT_LT(times[5] - start, milliseconds(180) + qvtest::Scaled(milliseconds(150)));
  thread_.Invoke([&] { EXPECT_EQ(timer_->Cancel(), kWseOk); });
  const size_t fired = log.Times().size();
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(log.Times().size(), fired);
}

TEST_F(CQvTimerTest, PeriodAtMillisecondResolutionAndASecondScheduleKeepsIt) {
  TimerLog first, second;
  thread_.Invoke([&] {
    EXPECT_EQ(timer_->Schedule(&first, CCmTimeValue(2, 500'999)), kWseOk);
    EXPECT_EQ(timer_->Period(), milliseconds(2500));
    timer_->Cancel();
    EXPECT_EQ(timer_->Schedule(&first, CCmTimeValue(0, 40'000)), kWseOk);
    EXPECT_EQ(timer_->Schedule(&second, CCmTimeValue(5, 0)), kWseOk);
    EXPECT_EQ(timer_->Period(), milliseconds(40));
  });
  ASSERT_TRUE(second.WaitFor(2, milliseconds(3000)));
  EXPECT_TRUE(first.Times().empty());
}

TEST_F(CQvTimerTest, RefusesWhatItCannotSchedule) {
  TimerLog log;
  thread_.Invoke([&] {
    EXPECT_EQ(timer_->Cancel(), kWseOk);  // idle: nothing to do
    EXPECT_EQ(timer_->Schedule(nullptr, CCmTimeValue(0, 10'000)), kWseNullPointer);
    EXPECT_FALSE(timer_->IsScheduled());
  });
  // A thread without a run loop: the timer stays idle and says so.
  CQvTimer outside;
  EXPECT_EQ(outside.Schedule(&log, CCmTimeValue(0, 10'000)), kWseFailure);
  EXPECT_FALSE(outside.IsScheduled());
  EXPECT_GE(CQvTimer::LiveCount(), 2);
}

TEST_F(CQvTimerTest, ASinkMayDestroyItsTimer) {
  struct Destroyer : CQvTimerSink {
    std::unique_ptr<CQvTimer>* owned;
    std::promise<void> done;
    void OnTimer(CQvTimer*) override {
      owned->reset();
      done.set_value();
    }
  } sink;
  sink.owned = &timer_;
  thread_.Invoke([&] { timer_->Schedule(&sink, CCmTimeValue(0, 10'000)); });
  EXPECT_EQ(sink.done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  std::this_thread::sleep_for(milliseconds(50));
  thread_.Invoke([&] { EXPECT_EQ(timer_, nullptr); });
}

}  // namespace
