// test-label: gui
// Idle steps on Qt's event loop: steps run one at a time, in order, each once
// the loop has been idle for two ticks; a loop kept busy holds them back
// until it is idle again, or until a step has waited the longest wait;
// cleared steps never run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <iterator>
#include <thread>
#include <vector>

#include "app/desktop/QVIdleSteps.h"
#include "testing/QtWaitFor.h"

namespace {

using namespace std::chrono_literals;

class IdleApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "QVIdleSteps_test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
  }
};
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new IdleApplication);

// Keeps the loop busy: a task every 30 ms that takes longer than a tick is
// allowed to be late.
class BusyLoop {
 public:
  BusyLoop() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(30);
    QObject::connect(&timer_, &QTimer::timeout,
                     [] { std::this_thread::sleep_for(QVIdleSteps::kLate + QVIdleSteps::kTick); });
    timer_.start();
  }

 private:
  QTimer timer_;
};

// When each step ran, in milliseconds from the start, by step.
struct Runs {
  QElapsedTimer clock;
  std::vector<std::pair<int, qint64>> runs;
  QVIdleSteps::Step step(int number) {
    return [this, number] { runs.push_back({number, clock.elapsed()}); };
  }
};

TEST(QVIdleSteps, StepsRunInOrderEachAtAnIdleMomentOfItsOwn) {
  QVIdleSteps steps;
  Runs runs;
  runs.clock.start();
  // The first step leaves the rest of its work to a step of its own, which
  // runs before those that wait.
  steps.add({[&] {
               runs.step(1)();
               steps.addFirst(runs.step(4));
             },
             runs.step(2)});
  steps.add({runs.step(3)});
  EXPECT_TRUE(steps.pending());
  QCoreApplication::processEvents();
  EXPECT_TRUE(runs.runs.empty()) << "a step ran before the loop was seen idle";
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !steps.pending(); }, 20000));
  const int order[] = {1, 4, 2, 3};
  ASSERT_EQ(runs.runs.size(), std::size(order));
  for (size_t index = 0; index < runs.runs.size(); ++index) {
    EXPECT_EQ(runs.runs[index].first, order[index]);
    // Two ticks on time before each.
    const qint64 before = index == 0 ? 0 : runs.runs[index - 1].second;
    EXPECT_GE(runs.runs[index].second - before, 2 * QVIdleSteps::kTick.count() - 5) << "step " << index + 1;
  }
}

TEST(QVIdleSteps, ABusyLoopHoldsTheStepsBackUntilItIsIdleOrTheLongestWaitIsOver) {
  for (const bool endsBusy : {true, false}) {
    QVIdleSteps steps;
    Runs runs;
    runs.clock.start();
    auto busy = std::make_unique<BusyLoop>();
    steps.add({runs.step(1)});
    QTest::qWait(1000);
    EXPECT_TRUE(runs.runs.empty()) << "ran while the loop was busy";
    if (endsBusy) busy.reset();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return !steps.pending(); }, 10000));
    ASSERT_EQ(runs.runs.size(), 1u);
    if (endsBusy)
      EXPECT_LT(runs.runs[0].second, QVIdleSteps::kLongestWait.count()) << "late after the loop went idle";
    else
      EXPECT_GE(runs.runs[0].second, QVIdleSteps::kLongestWait.count()) << "ran before the longest wait";
  }
}

TEST(QVIdleSteps, ClearedStepsNeverRun) {
  QVIdleSteps steps;
  Runs runs;
  runs.clock.start();
  steps.add({runs.step(1), runs.step(2)});
  steps.clear();
  EXPECT_FALSE(steps.pending());
  QTest::qWait(4 * QVIdleSteps::kTick.count());
  EXPECT_TRUE(runs.runs.empty());
  // Added again, they run.
  steps.add({runs.step(3)});
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !steps.pending(); }, 20000));
  ASSERT_EQ(runs.runs.size(), 1u);
  EXPECT_EQ(runs.runs[0].first, 3);
}

}  // namespace
