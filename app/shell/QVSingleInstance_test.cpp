// test-label: gui
// One instance per user: a start with nobody listening hands nothing off; a
// later start's URL (or an empty message) reaches the running instance; a
// socket file left by a crashed instance does not stop the next one.
#include "QVSingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

}  // namespace
