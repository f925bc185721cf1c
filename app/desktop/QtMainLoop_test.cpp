// test-label: gui
// The main loop on Qt's event loop: tasks posted from any thread run on the
// application's thread in the order posted, delayed tasks after their delay,
// and a cancelled timer (also from inside its own tick) ticks no more.
#include "app/desktop/QtMainLoop.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QtMainLoop_test"));

using namespace std::chrono_literals;

TEST(QtMainLoopTasks, PostedFromAnotherThreadRunInOrderOnTheMainThread) {
  QtMainLoop loop;
  std::vector<int> ran;
  bool onMainThread = true;
  std::thread poster([&] {
    for (int i = 0; i < 50; ++i) {
      loop.Post([&, i] {
        ran.push_back(i);
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
      });
    }
  });
  poster.join();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return ran.size() == 50; }, 5000));
  EXPECT_TRUE(std::is_sorted(ran.begin(), ran.end()));
  EXPECT_TRUE(onMainThread);
}

TEST(QtMainLoopTasks, DelayedTasksWaitTheirDelay) {
  QtMainLoop loop;
  std::vector<std::string> ran;
  const auto posted = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point ranLate;
  loop.PostDelayed(150ms, [&] {
    ran.push_back("late");
    ranLate = std::chrono::steady_clock::now();
  });
  loop.Post([&] { ran.push_back("now"); });
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return ran.size() == 2; }, 5000));
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "late"}));
  EXPECT_GE(ranLate - posted, 150ms);
}

TEST(QtMainLoopTasks, CancelledTimersTickNoMore) {
  QtMainLoop loop;
  int ticks = 0;
  MainLoop::TimerId self = 0;
  self = loop.StartTimer(10ms, [&] {
    if (++ticks == 3) loop.CancelTimer(self);
  });
  std::atomic<int> other{0};
  const MainLoop::TimerId cancelledAtOnce = loop.StartTimer(10ms, [&] { ++other; });
  std::thread([&] { loop.CancelTimer(cancelledAtOnce); }).join();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return ticks >= 3; }));
  // No tick after the cancels: a stated wait of ten of the timers' periods.
  QTest::qWait(100);
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(other, 0);
  EXPECT_NE(self, cancelledAtOnce);
}

}  // namespace
