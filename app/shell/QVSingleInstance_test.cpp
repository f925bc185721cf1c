// test-label: gui
// One instance per user: the first start takes the lock; a later start hands
// its URL (or an empty message) to the running instance, also while that one
// has the lock but does not listen yet, and takes the lock itself when the
// holder ends meanwhile; a holder that never listens leaves it without an
// answer, not a second instance; messages that come before the receiver wait
// for it; a socket file left by a crashed instance does not stop the next
// one; programs the instance starts do not hold its lock; the socket lies in
// a folder of the user's own.
#include "QVSingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "QtTestApplication.h"

namespace {

using Claim = QVSingleInstance::Claim;

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVSingleInstance_test"));

// A name of the test's own, nothing left of an earlier run.
QString SocketPath(const char* name) {
  const QString home = QString::fromUtf8(std::getenv("QV_TEST_HOME"));
  QDir().mkpath(home);
  const QString path = home + "/" + name;
  QFile::remove(path);
  QFile::remove(path + ".lock");
  return path;
}

// A later start, claimed on a thread of its own while this thread runs the
// running instance's events.
std::future<Claim> LaterStart(const QString& name, const std::string& message, int timeoutMs) {
  return std::async(std::launch::async,
                    [name, message, timeoutMs] { return QVSingleInstance(name).claim(message, timeoutMs); });
}

Claim Await(std::future<Claim>& later) {
  EXPECT_TRUE(QTest::qWaitFor(
      [&later] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
  return later.get();
}

TEST(QVSingleInstance, TheFirstStartTakesAPrivateLock) {
  const QString name = SocketPath("first");
  QVSingleInstance first(name);
  EXPECT_EQ(first.claim("quorvel://x", 200), Claim::kRunning);
  struct stat lock {};
  ASSERT_EQ(stat(QFile::encodeName(name + ".lock").constData(), &lock), 0);
  EXPECT_EQ(lock.st_mode & 0777, 0600u);
}

TEST(QVSingleInstance, LaterStartsReachTheRunningInstance) {
  const QString name = SocketPath("running");
  QVSingleInstance first(name);
  ASSERT_EQ(first.claim(std::string()), Claim::kRunning);
  ASSERT_TRUE(first.listen());
  std::vector<std::string> received;
  first.setReceiver([&received](const std::string& message) { received.push_back(message); });
  for (const std::string message : {"quorvel://?action=meetlist&sessionKey=K", ""}) {
    EXPECT_EQ(QVSingleInstance(name).claim(message), Claim::kHandedOff);
  }
  ASSERT_TRUE(QTest::qWaitFor([&received] { return received.size() == 2; }, 5000));
  EXPECT_EQ(received, (std::vector<std::string>{"quorvel://?action=meetlist&sessionKey=K", ""}));
}

TEST(QVSingleInstance, MessagesBeforeTheReceiverWaitForIt) {
  const QString name = SocketPath("early");
  QVSingleInstance first(name);
  ASSERT_EQ(first.claim(std::string()), Claim::kRunning);
  ASSERT_TRUE(first.listen());
  for (const char* message : {"quorvel://one", "quorvel://two"}) {
    ASSERT_EQ(QVSingleInstance(name).claim(message), Claim::kHandedOff);
    // Read while the parts are still being built.
    QTest::qWait(100);
  }
  std::vector<std::string> received;
  first.setReceiver([&received](const std::string& message) { received.push_back(message); });
  EXPECT_EQ(received, (std::vector<std::string>{"quorvel://one", "quorvel://two"}));
}

TEST(QVSingleInstance, AStartWaitsForAHolderThatListensLate) {
  const QString name = SocketPath("late");
  QVSingleInstance first(name);
  ASSERT_EQ(first.claim(std::string()), Claim::kRunning);
  std::future<Claim> later = LaterStart(name, "quorvel://late", 10000);
  // The holder is still building its parts.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(first.listen());
  std::vector<std::string> received;
  first.setReceiver([&received](const std::string& message) { received.push_back(message); });
  EXPECT_EQ(Await(later), Claim::kHandedOff);
  ASSERT_TRUE(QTest::qWaitFor([&received] { return !received.empty(); }, 5000));
  EXPECT_EQ(received, std::vector<std::string>{"quorvel://late"});
}

TEST(QVSingleInstance, AStartTakesOverFromAHolderThatEnds) {
  const QString name = SocketPath("ending");
  auto first = std::make_unique<QVSingleInstance>(name);
  ASSERT_EQ(first->claim(std::string()), Claim::kRunning);
  ASSERT_TRUE(first->listen());
  // Ending: it takes no message any more, then lets the lock go.
  first->stopListening();
  std::future<Claim> later = LaterStart(name, "quorvel://after", 10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  first.reset();
  EXPECT_EQ(Await(later), Claim::kRunning);
}

TEST(QVSingleInstance, AHolderThatNeverListensLeavesTheStartWithoutAnAnswer) {
  const QString name = SocketPath("silent");
  QVSingleInstance first(name);
  ASSERT_EQ(first.claim(std::string()), Claim::kRunning);
  EXPECT_EQ(QVSingleInstance(name).claim("quorvel://x", 300), Claim::kNoAnswer);
}

TEST(QVSingleInstance, AStaleSocketFileIsTakenOver) {
  const QString name = SocketPath("stale");
  QFile stale(name);
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  QVSingleInstance instance(name);
  ASSERT_EQ(instance.claim(std::string(), 200), Claim::kRunning);
  EXPECT_TRUE(instance.listen());
  EXPECT_TRUE(QVSingleInstance::handOff(name, "quorvel://x"));
}

TEST(QVSingleInstance, ProgramsItStartsDoNotHoldTheLock) {
  const QString name = SocketPath("children");
  auto first = std::make_unique<QVSingleInstance>(name);
  ASSERT_EQ(first->claim(std::string()), Claim::kRunning);
  QProcess child;
  child.start("sleep", {"5"});
  ASSERT_TRUE(child.waitForStarted());
  first.reset();
  EXPECT_EQ(QVSingleInstance(name).claim(std::string(), 300), Claim::kRunning);
  child.kill();
  child.waitForFinished();
}

TEST(QVSingleInstance, WithoutALockFileItRunsAlone) {
  QVSingleInstance nowhere("/proc/quorvel-no-such-folder/quorvel");
  EXPECT_EQ(nowhere.claim(std::string(), 200), Claim::kNoLock);
  EXPECT_EQ(QVSingleInstance(QString()).claim(std::string(), 200), Claim::kNoLock);
}

TEST(QVSingleInstanceName, InAFolderOfTheUsersOwn) {
  const QString home = QString::fromUtf8(std::getenv("QV_TEST_HOME"));
  const QString runtime = home + "/runtime";
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string kept = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", runtime.toUtf8().constData(), 1);
  EXPECT_EQ(QVSingleInstance::userSocketName(), runtime + "/quorvel");
  // None set: a private folder of this user's, never the shared temporary
  // folder itself.
  unsetenv("XDG_RUNTIME_DIR");
  const QFileInfo folder(QFileInfo(QVSingleInstance::userSocketName()).absolutePath());
  EXPECT_NE(folder.absoluteFilePath(), QDir::tempPath());
  EXPECT_EQ(folder.ownerId(), getuid());
  EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther),
            QFile::Permissions());
  if (saved) setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
}

}  // namespace
