// test-label: peer
// Reveal through a file manager on a private session bus, played by a
// python3-dbus program: one that never answers leaves the main loop free and
// the folder opens after the time-out; one that answers is asked once and no
// folder opens (one that refuses opens it); with none on the bus the folder
// opens at once.
#include "app/transfer/QVFileManagerReveal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "testing/PrivateSessionBus.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"
#include "testing/TestTime.h"

namespace {

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QCoreApplication>("QVFileManagerReveal_test"));

constexpr char kConnection[] = "qv-reveal-test";

class FileManagerReveal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.Address().empty());
    connection_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(bus_.Address()), kConnection));
    ASSERT_TRUE(connection_->isConnected());
    clock_.start();
  }
  void TearDown() override {
    connection_.reset();
    QDBusConnection::disconnectFromBus(kConnection);
  }

  // A file manager on the bus, started with these arguments.
  void StartFileManager(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {qvtest::kPython, QV_SOURCE_DIR "/testing/peers/file_manager.py"});
    ASSERT_TRUE(fileManager_.Start(arguments, true));
    // "ready" is the whole line, so the rest after it is empty: look at the lines.
    fileManager_.WaitForLine("ready");
    ASSERT_TRUE(!fileManager_.Lines().empty() && fileManager_.Lines().back() == "ready");
  }

  // Reveals path and waits for the folders opened to reach count (or for
  // the main loop to settle a while after the time-out when none should):
  // meanwhile a timer of 10 ms measures the longest the main loop was held.
  struct Outcome {
    qint64 returnedMs = 0;
    qint64 openedMs = -1;
    qint64 longestHoldMs = 0;
  };
  // A call may open its folder after Reveal returned: what it records lives
  // in the fixture.
  Outcome Reveal(const std::string& path, int timeoutMs, size_t openings) {
    Outcome outcome;
    QElapsedTimer sinceTick;
    QTimer ticks;
    ticks.setInterval(10);
    QObject::connect(&ticks, &QTimer::timeout,
                     [&] { outcome.longestHoldMs = std::max(outcome.longestHoldMs, sinceTick.restart()); });
    ticks.start();
    const size_t before = opened_.size();
    const qint64 start = clock_.elapsed();
    sinceTick.start();
    QVFileManagerReveal::revealThrough(
        *connection_, path,
        [this](const QUrl& folder) {
          opened_.push_back(folder.toLocalFile().toStdString());
          openedAtMs_.push_back(clock_.elapsed());
        },
        timeoutMs);
    outcome.returnedMs = clock_.elapsed() - start;
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return opened_.size() >= openings; }, 2 * timeoutMs + 5000));
    outcome.longestHoldMs = std::max(outcome.longestHoldMs, sinceTick.elapsed());
    if (opened_.size() > before) outcome.openedMs = openedAtMs_[before] - start;
    return outcome;
  }

  qvtest::PrivateSessionBus bus_;
  qvtest::QvPeerProcess fileManager_;
  std::unique_ptr<QDBusConnection> connection_;
  QElapsedTimer clock_;
  std::vector<std::string> opened_;
  std::vector<qint64> openedAtMs_;
};

TEST_F(FileManagerReveal, AFileManagerThatNeverAnswersHoldsNothingAndTheFolderOpensAfterTheTimeOut) {
  StartFileManager({"--silent"});
  const int timeout = qvtest::ScaledMs(2000);
  const Outcome outcome = Reveal("/srv/files/report.pdf", timeout, 1);
  EXPECT_EQ(opened_, std::vector<std::string>{"/srv/files"});
  EXPECT_EQ(fileManager_.WaitForLine("show "), "file:///srv/files/report.pdf");
  // Asked without waiting: the call returns and the timer keeps its pace
  // while the file manager keeps silent.
  EXPECT_LT(outcome.returnedMs, timeout / 2);
  EXPECT_LT(outcome.longestHoldMs, timeout / 2);
  EXPECT_GE(outcome.openedMs, timeout * 9 / 10);
}

TEST_F(FileManagerReveal, AFileManagerThatAnswersIsAskedOnce) {
  StartFileManager({});
  const int timeout = qvtest::ScaledMs(10000);
  // The bus hands the answers back in the order of the calls: once the
  // refused second call has opened its folder, the first one's answer has
  // been handled, and it opened none.
  Reveal("/srv/files/shown.txt", timeout, 0);
  const Outcome refused = Reveal("/srv/other/kept.refused", timeout, 1);
  EXPECT_EQ(opened_, std::vector<std::string>{"/srv/other"});
  EXPECT_LT(refused.openedMs, timeout / 2);
  EXPECT_EQ(fileManager_.WaitForLine("show "), "file:///srv/files/shown.txt");
  EXPECT_EQ(fileManager_.WaitForLine("show "), "file:///srv/other/kept.refused");
  EXPECT_EQ(std::count_if(fileManager_.Lines().begin(), fileManager_.Lines().end(),
                          [](const std::string& line) { return line.rfind("show ", 0) == 0; }),
            2);
}

TEST_F(FileManagerReveal, WithoutAFileManagerTheFolderOpensAtOnce) {
  const int timeout = qvtest::ScaledMs(10000);
  const Outcome outcome = Reveal("/srv/files/report.pdf", timeout, 1);
  EXPECT_EQ(opened_, std::vector<std::string>{"/srv/files"});
  EXPECT_LT(outcome.openedMs, timeout / 2);
  EXPECT_LT(outcome.longestHoldMs, timeout / 2);
}

}  // namespace
