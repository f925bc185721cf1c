// test-label: gui
// The main-loop probe on Qt's event loop: a task that computes is told by
// its wall time and its thread CPU time alike, one that sleeps by its wall
// time alone, each with the event that held the loop; the 10 ms timer tells
// that it came late by about the task's length, and it stops, told, once
// the loop has been quiet for a while; an event of a widget names the
// widget's window; a short task is not told, however busy the machine.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "app/desktop/QVMainLoopProbe.h"
#include "testing/QtTestApplication.h"
#include "testing/TestTime.h"

namespace {

using namespace std::chrono_literals;

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVMainLoopProbe_test"));

struct Told {
  std::vector<QVMainLoopProbe::Task> tasks;
  std::vector<double> late;
  std::vector<std::chrono::steady_clock::time_point> stops;
  QVMainLoopProbe::Sink sink() {
    return {[this](const QVMainLoopProbe::Task& task) { tasks.push_back(task); },
            [this](QVMainLoopProbe::Duration late) { this->late.push_back(late.count()); },
            [](const char*, QVMainLoopProbe::Duration) {},
            [this] { stops.push_back(std::chrono::steady_clock::now()); }};
  }
};

// Runs the loop as the application does (it blocks while nothing waits, which
// qWaitFor's loop never does) until done, or until the time ran out; done.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  check.start(20);
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  loop.exec();
  return done();
}

std::chrono::nanoseconds ThreadCpu() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Computes for that much of this thread's CPU time: on a loaded machine the
// wall time it takes is longer, never shorter.
void Compute(std::chrono::milliseconds length) {
  const auto until = ThreadCpu() + length;
  volatile unsigned sum = 0;
  while (ThreadCpu() < until) sum = sum + 1;
}

TEST(QVMainLoopProbe, ATaskIsToldByItsWallAndThreadCpuTimeWithTheEventThatHeldTheLoop) {
  constexpr auto kLength = 80ms;
  struct Case {
    const char* name;
    void (*work)(std::chrono::milliseconds);
    bool computes;
  };
  const Case cases[] = {
      {"computes", Compute, true},
      {"sleeps", [](std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Told told;
    QVMainLoopProbe probe(told.sink());
    QTimer work;
    work.setSingleShot(true);
    QObject::connect(&work, &QTimer::timeout, [&c, kLength] { c.work(kLength); });
    work.start(0);
    ASSERT_TRUE(RunUntil([&] { return !told.tasks.empty() && !told.late.empty(); }, 10s));
    const QVMainLoopProbe::Task& task = told.tasks.front();
    EXPECT_GE(task.wall.count(), kLength.count());
    EXPECT_GE(task.longestWall.count(), kLength.count());
    EXPECT_EQ(task.longest, "QTimer event " + std::to_string(QEvent::Timer));
    if (c.computes) {
      EXPECT_GE(task.cpu.count(), kLength.count() * 9 / 10);
    } else {
      EXPECT_LT(task.cpu.count(), kLength.count() / 2);
    }
    // The 10 ms timer waited for the task.
    EXPECT_GE(told.late.front(), kLength.count() - 2 * QVMainLoopProbe::kTick.count());
  }
}

// The timer runs on after a reported task until the loop has been quiet for
// kQuiet, then stops and says so, once; the next reported task starts it
// again.
TEST(QVMainLoopProbe, TheTimerStopsToldAfterAQuietWhile) {
  Told told;
  QVMainLoopProbe probe(told.sink());
  for (size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    QTimer work;
    work.setSingleShot(true);
    QObject::connect(&work, &QTimer::timeout, [] { Compute(QVMainLoopProbe::kReported * 3); });
    work.start(0);
    ASSERT_TRUE(RunUntil([&] { return told.tasks.size() == round; }, 10s));
    const auto reported = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil([&] { return told.stops.size() == round; }, 20s));
    EXPECT_GE(told.stops.back() - reported, QVMainLoopProbe::kQuiet - 100ms);
    const size_t late = told.late.size();
    ASSERT_FALSE(RunUntil([&] { return told.stops.size() > round; }, 300ms)) << "told twice";
    EXPECT_EQ(told.late.size(), late);
  }
}

// Holds the loop for a while on the events of one type that it is given.
class Holder : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::User) return false;
    Compute(std::chrono::milliseconds(30));
    return true;
  }
};

// A widget's event names its window's class, which tells one window's work
// from another's; a window's own event needs none.
TEST(QVMainLoopProbe, AWidgetsEventNamesItsWindow) {
  Told told;
  QVMainLoopProbe probe(told.sink());
  QWidget window;
  auto* label = new QLabel(&window);
  Holder holder;
  label->installEventFilter(&holder);
  window.installEventFilter(&holder);
  QCoreApplication::postEvent(label, new QEvent(QEvent::User));
  ASSERT_TRUE(RunUntil([&] { return !told.tasks.empty(); }, 10s));
  EXPECT_EQ(told.tasks.front().longest, "QLabel event " + std::to_string(QEvent::User) + " in QWidget");
  told.tasks.clear();
  QCoreApplication::postEvent(&window, new QEvent(QEvent::User));
  ASSERT_TRUE(RunUntil([&] { return !told.tasks.empty(); }, 10s));
  EXPECT_EQ(told.tasks.front().longest, "QWidget event " + std::to_string(QEvent::User));
}

double Ms(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Each turn of the loop measured from outside the probe: this handler of
// aboutToBlock, connected before the probe's, runs first at each block, so
// a turn that the probe tells at a block lies within the wall and CPU time
// from the block before to the moment it is told.
class TurnBounds {
 public:
  struct Bound {
    std::chrono::nanoseconds wall, cpu;
    bool below(std::chrono::nanoseconds limit) const { return wall < limit && cpu < limit; }
  };
  // turnEnded(bound) at each block, for the turn that ends there.
  explicit TurnBounds(std::function<void(const Bound&)> turnEnded) {
    QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &context_,
        [this, turnEnded = std::move(turnEnded)] {
          const Bound ended = since(last_);
          before_ = last_;
          last_ = Mark();
          turnEnded(ended);
        },
        Qt::DirectConnection);
  }
  // Of the turn that the probe tells now, at the block that ends it.
  Bound ofTheTurnTold() const { return since(before_); }

 private:
  struct Mark {
    std::chrono::steady_clock::time_point wall = std::chrono::steady_clock::now();
    std::chrono::nanoseconds cpu = ThreadCpu();
  };
  static Bound since(const Mark& mark) {
    return {std::chrono::steady_clock::now() - mark.wall, ThreadCpu() - mark.cpu};
  }

  Mark last_, before_;
  QObject context_;
};

// A task is told only when its wall or CPU time reached kReported, and a
// short task that nothing held up is never told. A busy machine stretches
// the wall time of some tasks past kReported, and those may be told; so
// each task told is judged by its own turn: by the probe's figures, and by
// the bounds seen from outside, which must not both lie below kReported.
// The test runs until it has seen enough turns of a task that did.
TEST(QVMainLoopProbe, ShortTasksAreNotTold) {
  constexpr int kShortTurns = 10;
  int ran = 0, shortTurns = 0, ranAtBlock = 0;
  TurnBounds turns([&](const TurnBounds::Bound& turn) {
    if (ran != ranAtBlock && turn.below(QVMainLoopProbe::kReported)) ++shortTurns;
    ranAtBlock = ran;
  });
  Told told;
  std::vector<std::string> toldShort;
  QVMainLoopProbe::Sink sink = told.sink();
  sink.task = [&](const QVMainLoopProbe::Task& task) {
    told.tasks.push_back(task);
    const TurnBounds::Bound turn = turns.ofTheTurnTold();
    if ((task.wall >= QVMainLoopProbe::kReported || task.cpu >= QVMainLoopProbe::kReported) &&
        !turn.below(QVMainLoopProbe::kReported))
      return;
    toldShort.push_back(QString::asprintf("%.2f ms (%.2f ms CPU) in a turn of at most %.2f ms (%.2f ms CPU)",
                                          task.wall.count(), task.cpu.count(), Ms(turn.wall), Ms(turn.cpu))
                            .toStdString());
  };
  QVMainLoopProbe probe(sink);
  QTimer work;
  QObject::connect(&work, &QTimer::timeout, [&ran] {
    Compute(QVMainLoopProbe::kReported / 5);
    ++ran;
  });
  work.start(5);
  ASSERT_TRUE(RunUntil([&] { return ran >= 20 && shortTurns >= kShortTurns; }, qvtest::Scaled(30s)))
      << shortTurns << " of " << ran << " tasks ran in a turn shorter than "
      << QVMainLoopProbe::kReported.count() << " ms";
  EXPECT_TRUE(toldShort.empty()) << toldShort.size() << " of the " << told.tasks.size()
                                 << " tasks told were short, the first: " << toldShort.front();
}

}  // namespace
