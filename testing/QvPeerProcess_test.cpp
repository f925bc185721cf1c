#include "testing/QvPeerProcess.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "testing/ChildOfTest.h"
#include "testing/ProcessState.h"
#include "testing/TestTime.h"

using qvtest::QvPeerProcess;

TEST(QvPeerProcess, ReadsReadyLineAndStopsChild) {
  QvPeerProcess p;
  ASSERT_TRUE(p.Start({qvtest::kPython, "-u", "-c",
                       "import time; print('noise'); print('PORT 4242'); print('PORT 4343'); time.sleep(60)"}));
  EXPECT_EQ(p.WaitForLine("PORT "), "4242");
  EXPECT_EQ(p.WaitForLine("PORT "), "4343");
  int status = p.Stop();
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(QvPeerProcess, ChildThatEndsGivesNoLine) {
  QvPeerProcess p;
  ASSERT_TRUE(p.Start({"true"}));
  EXPECT_EQ(p.WaitForLine("PORT ", std::chrono::seconds(5)), "");
}

namespace {

// Runs "start" in a forked stand-in for a test, kills the stand-in with
// SIGKILL as a runner does at a test's limit, and returns what start
// returned (a pid, or any positive number), or -1 when it did not tell.
pid_t StartInKilledTest(const std::function<pid_t()>& start) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t test = fork();
  if (test == 0) {
    close(fds[0]);
    const pid_t told = start();
    if (told <= 0 || write(fds[1], &told, sizeof told) != sizeof told) _exit(1);
    for (;;) pause();
  }
  close(fds[1]);
  pid_t told = -1;
  if (test < 0 || read(fds[0], &told, sizeof told) != sizeof told) told = -1;
  close(fds[0]);
  if (test > 0) {
    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
  }
  return told;
}

}  // namespace

// A test killed at its time limit runs no destructor: the children it
// started end with it all the same, as peers or as plain children.
TEST(ChildOfTest, ChildrenEndWithAKilledTest) {
  const std::pair<const char*, std::function<pid_t()>> starts[] = {
      // Never destroyed: the test that holds it is killed.
      {"a peer", [] {
         auto* peer = new QvPeerProcess;
         return peer->Start({"sleep", "600"}) ? peer->Pid() : -1;
       }},
      {"a child", [] {
         char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
         return qvtest::StartChild("/bin/sleep", argv);
       }},
  };
  for (const auto& [what, start] : starts) {
    SCOPED_TRACE(what);
    const pid_t child = StartInKilledTest(start);
    ASSERT_GT(child, 0) << "the child did not start";
    // Gone, or a zombie its new parent has yet to reap.
    const auto ended = [child] { return qvtest::ProcessEnded(child); };
    const auto until = std::chrono::steady_clock::now() + qvtest::Scaled(std::chrono::seconds(30));
    while (!ended() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended()) << "the child outlived its test";
    if (!ended()) kill(child, SIGKILL);
  }
}

// The folder goes with a killed test too, though the runner kills every
// process it finds below the test.
TEST(ChildOfTest, AFolderGoesWithAKilledTest) {
  const std::string folder = qvtest::MakeTempDir("goes-with-test");
  ASSERT_GT(StartInKilledTest([&] { return qvtest::RemoveWhenThisProcessEnds(folder) ? 1 : -1; }), 0)
      << "the remover did not start";
  const auto until = std::chrono::steady_clock::now() + qvtest::Scaled(std::chrono::seconds(30));
  while (std::filesystem::exists(folder) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(std::filesystem::exists(folder)) << "the folder outlived its test";
}

// A killed test's folders go at the next run of the test; a running one's
// stay.
TEST(MakeTempDir, RemovesTheFoldersOfEndedProcessesOfItsName) {
  const pid_t ended = fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::filesystem::path parent = std::filesystem::path(qvtest::MakeTempDir("left")).parent_path();
  const std::filesystem::path left = parent / ("left-" + std::to_string(ended));
  const std::filesystem::path running = parent / ("left-" + std::to_string(getppid()));
  const std::filesystem::path other = parent / ("kept-" + std::to_string(ended));
  for (const auto& folder : {left, running, other}) std::filesystem::create_directories(folder / "inside");
  qvtest::MakeTempDir("left");
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_TRUE(std::filesystem::exists(other));
  for (const auto& folder : {running, other}) std::filesystem::remove_all(folder);
}
