// Task threads, their event queue and the ordered timer queue.
#include "transport/net/ComTaskThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "testing/TestTime.h"
#include "transport/net/TimerQueueOrderedList.h"
#include "transport/net/WseResult.h"

namespace {

using QVSE_::CCmTimeValue;
using QVSE_::ComTaskThread;
using QVSE_::EventQueueBase;
using QVSE_::IEvent;
using QVSE_::ITimerHandler;
using QVSE_::TimerQueueOrderedList;
using std::chrono::milliseconds;

// The timer queues' clock in these tests.
CCmTimeValue g_now(1000, 0);
CCmTimeValue FakeNow() {
  return g_now;
}

CCmTimeValue Ms(int64_t ms) {
  return CCmTimeValue(0, ms * 1000);
}

// Records each firing as its name and the time the queue passed.
struct Fired {
  std::vector<std::string> names;
  std::vector<CCmTimeValue> times;
};

class NamedHandler : public ITimerHandler {
 public:
  NamedHandler(std::string name, Fired* log) : name_(std::move(name)), log_(log) {}
  void OnTimeout(const CCmTimeValue& now, void*) override {
    log_->names.push_back(name_);
    log_->times.push_back(now);
  }

 private:
  std::string name_;
  Fired* log_;
};

class TimerQueueTest : public testing::Test {
 protected:
  void SetUp() override { g_now = CCmTimeValue(1000, 0); }
  TimerQueueOrderedList queue_{nullptr, &FakeNow};
  Fired fired_;
  NamedHandler a_{"a", &fired_}, b_{"b", &fired_}, c_{"c", &fired_};
};

TEST_F(TimerQueueTest, SchedulingRules) {
  EXPECT_EQ(queue_.ScheduleTimer(&a_, nullptr, CCmTimeValue::s_tvZero, 1), kWseOk);  // one shot due now
  EXPECT_EQ(queue_.ScheduleTimer(&b_, nullptr, CCmTimeValue::s_tvZero, 0), kWseFailure);
  EXPECT_EQ(queue_.ScheduleTimer(&b_, nullptr, CCmTimeValue::s_tvZero, 2), kWseFailure);
  EXPECT_EQ(queue_.ScheduleTimer(nullptr, nullptr, Ms(10), 1), kWseFailure);
  // A second schedule of a handler replaces its first: 2, and one node.
  EXPECT_EQ(queue_.ScheduleTimer(&c_, nullptr, Ms(50), 1), kWseOk);
  EXPECT_EQ(queue_.ScheduleTimer(&c_, nullptr, Ms(80), 1), kWseFailure);
  EXPECT_EQ(queue_.CancelTimer(&b_), kWseFailure);
  EXPECT_EQ(queue_.CancelTimer(nullptr), kWseFailure);
  CCmTimeValue remaining;
  EXPECT_EQ(queue_.CheckExpire(&remaining), 1);
  EXPECT_EQ(remaining, Ms(80));
  g_now += Ms(80);
  EXPECT_EQ(queue_.CheckExpire(&remaining), 1);
  EXPECT_EQ(remaining, CCmTimeValue::s_tvMax);
  EXPECT_EQ(fired_.names, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(queue_.GetEarliestTime(), CCmTimeValue::s_tvMax);
  EXPECT_EQ(queue_.CheckExpire(&remaining), 0);
}

TEST_F(TimerQueueTest, EqualExpiriesFireNewestFirst) {
  queue_.ScheduleTimer(&a_, nullptr, Ms(10), 1);
  queue_.ScheduleTimer(&b_, nullptr, Ms(10), 1);
  queue_.ScheduleTimer(&c_, nullptr, Ms(5), 1);
  g_now += Ms(10);
  EXPECT_EQ(queue_.CheckExpire(), 3);
  EXPECT_EQ(fired_.names, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(TimerQueueTest, ALateCheckSkipsMissedPeriods) {
  const CCmTimeValue start = g_now;
  queue_.ScheduleTimer(&a_, nullptr, Ms(100), 0);
  g_now += Ms(450);  // the first expiry was 350 ms ago
  CCmTimeValue remaining;
  EXPECT_EQ(queue_.CheckExpire(&remaining), 1);
  EXPECT_EQ(queue_.GetEarliestTime(), start + Ms(500));
  EXPECT_EQ(remaining, Ms(50));
  // Cancelled, it fires no more.
  EXPECT_EQ(queue_.CancelTimer(&a_), kWseOk);
  g_now += Ms(1000);
  EXPECT_EQ(queue_.CheckExpire(), 0);
}

// Days late, a timer of one microsecond still fires once and is due one
// period after the check, without a step for every period it missed.
TEST_F(TimerQueueTest, AVeryLateCheckSkipsEveryMissedPeriodAtOnce) {
  const CCmTimeValue period(0, 1);
  queue_.ScheduleTimer(&a_, nullptr, period, 0);
  g_now += CCmTimeValue(3 * 24 * 3600, 0);
  CCmTimeValue remaining;
  EXPECT_EQ(queue_.CheckExpire(&remaining), 1);
  EXPECT_EQ(queue_.GetEarliestTime(), g_now + period);
  EXPECT_EQ(remaining, period);
}

TEST_F(TimerQueueTest, ACountedTimerFiresItsCountThenGoes) {
  queue_.ScheduleTimer(&a_, nullptr, Ms(10), 3);
  for (int i = 0; i < 5; ++i) {
    g_now += Ms(10);
    queue_.CheckExpire();
  }
  EXPECT_EQ(fired_.names.size(), 3u);
  EXPECT_EQ(queue_.GetEarliestTime(), CCmTimeValue::s_tvMax);
}

TEST_F(TimerQueueTest, AHandlerMayRescheduleItselfAndTheObserverHearsTheFirstTimer) {
  struct Observer : QVSE_::IObserver {
    int notices = 0;
    void OnObserve(const char* topic, void* data) override {
      if (std::string(topic) == "TimerQueue" && !data) ++notices;
    }
  } observer;
  TimerQueueOrderedList queue(&observer, &FakeNow);
  struct Again : ITimerHandler {
    TimerQueueOrderedList* queue;
    int fired = 0;
    void OnTimeout(const CCmTimeValue&, void* argument) override {
      EXPECT_EQ(argument, this);
      if (++fired < 3) queue->ScheduleTimer(this, this, Ms(20), 1);
    }
  } again;
  again.queue = &queue;
  queue.ScheduleTimer(&again, &again, Ms(20), 1);
  queue.ScheduleTimer(&a_, nullptr, Ms(500), 1);
  EXPECT_EQ(observer.notices, 1);
  for (int i = 0; i < 5; ++i) {
    g_now += Ms(20);
    queue.CheckExpire();
  }
  EXPECT_EQ(again.fired, 3);
}

// Counts its firings and destructions.
struct CountingEvent : IEvent {
  CountingEvent(std::atomic<int>* fired, std::atomic<int>* destroyed) : fired_(fired), destroyed_(destroyed) {}
  ~CountingEvent() override { ++*destroyed_; }
  int OnEventFire() override {
    ++*fired_;
    return 0;
  }
  std::atomic<int>* fired_;
  std::atomic<int>* destroyed_;
};

TEST(EventQueueTest, PopsAtMostMaxInPostingOrder) {
  std::atomic<int> fired{0}, destroyed{0};
  QVSE_::EventQueueUsingConditionVariable queue;
  EventQueueBase::EventList events;
  EXPECT_EQ(queue.PopPendingEvents(events, 5, nullptr), kWseFailure);
  std::vector<IEvent*> posted;
  for (int i = 0; i < 8; ++i) {
    posted.push_back(new CountingEvent(&fired, &destroyed));
    ASSERT_EQ(queue.PostEvent(posted.back()), kWseOk);
  }
  EXPECT_EQ(queue.GetPendingEventsCount(), 8);
  const CCmTimeValue zero;
  ASSERT_EQ(queue.PopOrWaitPendingEvents(events, &zero, 5), kWseOk);
  EXPECT_EQ(std::vector<IEvent*>(events.begin(), events.end()),
            std::vector<IEvent*>(posted.begin(), posted.begin() + 5));
  EventQueueBase::ProcessEvents(events);
  events.clear();
  unsigned left = 99;
  ASSERT_EQ(queue.PopPendingEvents(events, 5, &left), kWseOk);
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(left, 0u);
  EventQueueBase::ProcessEvents(events);
  EXPECT_EQ(fired.load(), 8);
  EXPECT_EQ(destroyed.load(), 8);
  EXPECT_EQ(queue.PostEvent(nullptr), kWseFailure);
  EXPECT_EQ(queue.SendEvent(posted[0]), kWseNotSupported);
  EXPECT_EQ(EventQueueBase::ProcessOneEvent(nullptr), kWseFailure);
  IEvent* one = nullptr;
  EXPECT_EQ(queue.PopOnePendingEvent(one, nullptr), kWseFailure);

  // Pending events die with the queue, unfired.
  {
    QVSE_::EventQueueUsingConditionVariable doomed;
    doomed.PostEvent(new CountingEvent(&fired, &destroyed));
  }
  EXPECT_EQ(fired.load(), 8);
  EXPECT_EQ(destroyed.load(), 9);
}

// A task thread whose start-up takes a while, to show Create waits for it.
class SlowStart : public ComTaskThread {
 public:
  void OnThreadInit() override {
    std::this_thread::sleep_for(milliseconds(100));
    ComTaskThread::OnThreadInit();
    initialised = true;
  }
  std::atomic<bool> initialised{false};
};

// Runs a function on the task thread.
struct CallEvent : IEvent {
  explicit CallEvent(std::function<void()> f) : f_(std::move(f)) {}
  int OnEventFire() override {
    f_();
    return 0;
  }
  std::function<void()> f_;
};

TEST(ComTaskThreadTest, RunsEventsInPassesOfFiveAndTimersOnItsThread) {
  SlowStart thread;
  ASSERT_EQ(thread.Create(0, QVSE_::TF_JOINABLE), kWseOk);
  EXPECT_TRUE(thread.initialised.load());
  ASSERT_NE(thread.GetTimerQueue(), nullptr);

  // Eight events posted while the thread is busy run as a pass of 5 and one of 3.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<int> order;
  std::vector<int> pending_seen;
  std::promise<void> busy;
  thread.GetEventQueue()->PostEvent(new CallEvent([&] {
    busy.set_value();
    released.wait();
  }));
  // Taken off the queue, the busy event leaves the eight to the passes after it.
  ASSERT_EQ(busy.get_future().wait_for(qvtest::Scaled(std::chrono::seconds(10))), std::future_status::ready);
  for (int i = 0; i < 8; ++i) {
    thread.GetEventQueue()->PostEvent(new CallEvent([&, i] {
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(i);
      pending_seen.push_back(thread.GetEventQueue()->GetPendingEventsCount());
    }));
  }
  std::this_thread::sleep_for(milliseconds(20));
  release.set_value();
  auto ran = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return order.size();
  };
  qvtest::PollUntil([&] { return ran() >= 8; }, milliseconds(1000), milliseconds(2));

  // A timer scheduled on the thread fires there, three times.
  struct Ticks : ITimerHandler {
    std::atomic<int> fired{0};
    pthread_t on = 0;
    void OnTimeout(const CCmTimeValue&, void*) override {
      on = pthread_self();
      ++fired;
    }
  } ticks;
  thread.GetEventQueue()->PostEvent(
      new CallEvent([&] { thread.GetTimerQueue()->ScheduleTimer(&ticks, nullptr, Ms(10), 3); }));
  qvtest::PollUntil([&] { return ticks.fired.load() >= 3; }, milliseconds(1000), milliseconds(2));
  EXPECT_EQ(ticks.fired.load(), 3);
  EXPECT_TRUE(pthread_equal(ticks.on, thread.GetThreadId()));
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(pending_seen, (std::vector<int>{3, 3, 3, 3, 3, 0, 0, 0}));
  }
  EXPECT_EQ(thread.Stop(nullptr), kWseOk);
  EXPECT_EQ(thread.Join(), kWseOk);
}

TEST(ComTaskThreadTest, APostAfterStopIsRefusedAndDestroyed) {
  std::atomic<int> fired{0}, destroyed{0};
  ComTaskThread thread;
  ASSERT_EQ(thread.Create(7, QVSE_::TF_JOINABLE), kWseOk);
  EXPECT_EQ(thread.Stop(nullptr), kWseOk);
  EXPECT_EQ(thread.GetEventQueue()->PostEvent(new CountingEvent(&fired, &destroyed)), kWseFailure);
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(thread.Join(), kWseOk);
  EXPECT_EQ(fired.load(), 0);
  EXPECT_EQ(thread.Create(0, 3), kWseNotSupported);
}

// The loop can end, on the stop event, before Stop has closed the queue: a post
// in that moment must be refused, not kept where nothing will fire it.
TEST(ComTaskThreadTest, APostAfterTheLoopEndedBeforeStopClosedTheQueueIsRefused) {
  std::atomic<int> fired{0}, destroyed{0};
  ComTaskThread thread;
  ASSERT_EQ(thread.Create(0, QVSE_::TF_JOINABLE), kWseOk);
  ASSERT_EQ(thread.GetEventQueue()->PostEvent(new QVSE_::StopThreadEvent(&thread)), kWseOk);
  EXPECT_EQ(thread.Join(), kWseOk);
  EXPECT_EQ(thread.GetEventQueue()->PostEvent(new CountingEvent(&fired, &destroyed)), kWseFailure);
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_EQ(fired.load(), 0);
}

// A poster's event: it notes its number among the poster's posts when it fires.
struct NumberedEvent : IEvent {
  NumberedEvent(int number, std::vector<int>* fired, std::atomic<int>* destroyed)
      : number_(number), fired_(fired), destroyed_(destroyed) {}
  ~NumberedEvent() override { ++*destroyed_; }
  int OnEventFire() override {
    fired_->push_back(number_);
    return 0;
  }
  int number_;
  std::vector<int>* fired_;
  std::atomic<int>* destroyed_;
};

// What a stop promises the threads posting while it comes: every event whose
// post returned before Stop was called fires, each poster's events fire in
// the order it posted them (so those that fire are the first it posted), a
// refused post is refused for good and its event never fires, and every
// event is destroyed once.
TEST(ComTaskThreadTest, ManyPostersAndAStopRacingThem) {
  constexpr int kPosters = 4, kPosts = 500;
  struct Poster {
    int accepted = 0;     // the poster's own until it is joined
    int before_stop = 0;  // of those, how many returned before Stop was called
    bool refused_then_accepted = false;
    std::vector<int> fired;  // the task thread's until it is joined
  };
  std::vector<Poster> posters(kPosters);
  std::atomic<int> destroyed{0}, posted{0};
  std::atomic<bool> stopping{false};
  ComTaskThread thread;
  ASSERT_EQ(thread.Create(0, QVSE_::TF_JOINABLE), kWseOk);
  std::vector<std::thread> threads;
  for (Poster& poster : posters) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPosts; ++i) {
        const bool accepted =
            thread.GetEventQueue()->PostEvent(new NumberedEvent(i, &poster.fired, &destroyed)) == kWseOk;
        if (accepted && poster.accepted < i) poster.refused_then_accepted = true;
        if (accepted) ++poster.accepted;
        // Read after the post returned: false means Stop had not been called
        // yet, so the event is queued ahead of the stop event.
        if (accepted && !stopping.load()) poster.before_stop = poster.accepted;
        ++posted;
      }
    });
  }
  // The stop comes while the posters are under way (or, on a busy machine,
  // after they are done: then every event fires).
  EXPECT_TRUE(qvtest::PollUntil([&] { return posted.load() >= kPosters * kPosts / 10; }, milliseconds(10000),
                                milliseconds(1)));
  stopping = true;
  thread.Stop(nullptr);
  for (auto& t : threads) t.join();
  EXPECT_EQ(thread.Join(), kWseOk);
  for (size_t p = 0; p < posters.size(); ++p) {
    const Poster& poster = posters[p];
    SCOPED_TRACE("poster " + std::to_string(p));
    EXPECT_FALSE(poster.refused_then_accepted);
    std::vector<int> first(poster.fired.size());
    std::iota(first.begin(), first.end(), 0);
    EXPECT_EQ(poster.fired, first);
    EXPECT_GE(static_cast<int>(poster.fired.size()), poster.before_stop);
    EXPECT_LE(static_cast<int>(poster.fired.size()), poster.accepted);
  }
  EXPECT_EQ(destroyed.load(), kPosters * kPosts);
}

}  // namespace
