// test-label: gui
// A termination signal ends the application's event loop with code 0 within a
// bounded time, also when the signal was taken in a loop that ran before the
// application's own (a modal question at start) or in a nested loop inside
// it; the quit steps run once the loop is left, without being cut short (by
// a second signal as they begin either). A
// main thread held outside any loop after the signal ends with a failure code
// once the grace has passed.
#include "app/desktop/QVTerminationSignals.h"

#include <signal.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "testing/QtTestApplication.h"

namespace {

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QVTerminationSignals_test"));

using namespace std::chrono_literals;

constexpr auto kBound = 3s;

struct LoopEnd {
  int code = -1;
  std::chrono::steady_clock::duration took{};
};

// Runs the application's loop, left by force (code 99) after twice the bound.
LoopEnd RunApplicationLoop() {
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  giveUp.start(2 * kBound);
  const auto start = std::chrono::steady_clock::now();
  LoopEnd end;
  end.code = QCoreApplication::exec();
  end.took = std::chrono::steady_clock::now() - start;
  return end;
}

// Takes SIGTERM in a loop of its own, left by the signal.
void TakeSignalInNestedLoop() {
  QEventLoop nested;
  QTimer::singleShot(0, [] { raise(SIGTERM); });
  nested.exec();
}

TEST(QVTerminationSignalsEnd, ASignalTakenBeforeTheApplicationLoopRanEndsItOnceItRuns) {
  QVTerminationSignals termination;
  TakeSignalInNestedLoop();
  const LoopEnd end = RunApplicationLoop();
  EXPECT_EQ(end.code, 0);
  EXPECT_LT(end.took, kBound);
}

TEST(QVTerminationSignalsEnd, ASignalTakenInANestedLoopEndsTheApplicationLoopAndTheQuitStepsRunUncut) {
  for (const bool signalAgainInQuitSteps : {false, true}) {
    SCOPED_TRACE(signalAgainInQuitSteps ? "a second signal as the quit steps begin" : "one signal");
    QVTerminationSignals termination;
    QTimer::singleShot(0, [] { TakeSignalInNestedLoop(); });
    // A quit step that waits in a loop of its own for an answer coming later.
    bool answered = false;
    bool waitedForAnswer = false;
    const QMetaObject::Connection quitStep =
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [&] {
          if (signalAgainInQuitSteps) {
            raise(SIGTERM);
            for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
          }
          QEventLoop wait;
          QTimer::singleShot(600ms, &wait, [&] {
            answered = true;
            wait.quit();
          });
          wait.exec();
          waitedForAnswer = answered;
        });
    const LoopEnd end = RunApplicationLoop();
    QObject::disconnect(quitStep);
    EXPECT_EQ(end.code, 0);
    EXPECT_LT(end.took, kBound);
    EXPECT_TRUE(waitedForAnswer);
  }
}

TEST(QVTerminationSignalsEndDeathTest, AMainThreadHeldOutsideAnyLoopAfterASignalEndsOnceTheGraceHasPassed) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QVTerminationSignals termination(300ms);
        raise(SIGTERM);
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        // Held (as by a wait on an answer that never comes) well past the grace.
        std::this_thread::sleep_for(5s);
        std::exit(0);
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "");
}

}  // namespace
