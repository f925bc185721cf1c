// test-label: gui
// One instance per user: a start with nobody listening hands nothing off; a
// later start's URL (or an empty message) reaches the running instance; a
// socket file left by a crashed instance does not stop the next one, while a
// running instance's socket is never taken; the socket lies in a folder of
// the user's own.
#include "QVSingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>
#include <QTest>
#include <cstdlib>

#include <gtest/gtest.h>

#include "QtTestApplication.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVSingleInstance_test"));

QString SocketPath(const char* name) {
  const QString home = QString::fromUtf8(std::getenv("QV_TEST_HOME"));
  QDir().mkpath(home);
  return home + "/" + name;
}

TEST(QVSingleInstanceHandOff, NobodyListeningTakesNothing) {
  EXPECT_FALSE(QVSingleInstance(SocketPath("none")).handOff("quorvel://x", 200));
}

TEST(QVSingleInstanceHandOff, LaterStartsReachTheRunningInstance) {
  QVSingleInstance first(SocketPath("running"));
  std::vector<std::string> received;
  ASSERT_TRUE(first.listen([&received](const std::string& message) { received.push_back(message); }));
  for (const std::string message : {"quorvel://?action=meetlist&sessionKey=K", ""}) {
    EXPECT_TRUE(QVSingleInstance(SocketPath("running")).handOff(message));
  }
  ASSERT_TRUE(QTest::qWaitFor([&received] { return received.size() == 2; }, 5000));
  EXPECT_EQ(received, (std::vector<std::string>{"quorvel://?action=meetlist&sessionKey=K", ""}));
}

TEST(QVSingleInstanceHandOff, AStaleSocketFileIsTakenOver) {
  QFile stale(SocketPath("stale"));
  ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  stale.close();
  QVSingleInstance instance(SocketPath("stale"));
  EXPECT_FALSE(instance.handOff("", 200));
  EXPECT_TRUE(instance.listen([](const std::string&) {}));
}

TEST(QVSingleInstanceHandOff, ARunningInstancesSocketIsNotTaken) {
  QVSingleInstance first(SocketPath("held"));
  std::vector<std::string> received;
  ASSERT_TRUE(first.listen([&received](const std::string& message) { received.push_back(message); }));
  QVSingleInstance second(SocketPath("held"));
  EXPECT_FALSE(second.listen([](const std::string&) { ADD_FAILURE() << "the second instance took a message"; }));
  EXPECT_TRUE(QVSingleInstance(SocketPath("held")).handOff("quorvel://later"));
  // The second one's look at the socket reads as a plain start ("show
  // yourself"); the URL reaches the first.
  ASSERT_TRUE(QTest::qWaitFor([&received] { return !received.empty() && received.back() == "quorvel://later"; },
                              5000));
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
