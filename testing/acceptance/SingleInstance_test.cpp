// test-label: acceptance
// test-timeout: 300
// Starts of the installed application. The first start of an installed
// client (its prefix a temporary folder) turns launch at login on: the
// autostart entry names the installed program. Then, with none running, ten
// starts at once, each with a meeting link: one process stays, the nine
// others end with status 0 once it took their link, and its log tells of each
// link taken. With a runtime folder open to every user, two starts are still
// one instance, and that folder is left as it was.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/ChildOfTest.h"
#include "testing/OpenToOthers.h"
#include "testing/QvTracerTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/acceptance/QuorvelRun.h"

namespace {

// Lines of the log that match.
int Count(const std::string& log, const std::string& line) {
  int count = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + line.size())) ++count;
  return count;
}

TEST(SingleInstance, TenStartsAtOnceLeaveOneProcessThatTakesEveryLink) {
  qvtest::QuorvelRun run;
  ASSERT_TRUE(run.Start()) << run.Failure("first-start");
  const std::string program = std::filesystem::canonical(run.Program()).string();
  const std::string autostart = qvtest::ReadFile(run.Home() + "/config/autostart/quorvel.desktop");
  if (const auto open = qvtest::OpenToOthers(program)) {
    // A build tree below /tmp, say: such a copy must not start at login.
    EXPECT_EQ(autostart, "") << "others can change " << *open;
  } else {
    EXPECT_NE(autostart.find("\nTryExec=" + program + "\nExec=\"" + program + "\"\n"), std::string::npos)
        << "no autostart entry for " << program << ":\n" << autostart;
  }
  ASSERT_EQ(run.Quit(), 0) << run.Log();

  constexpr int kStarts = 10;
  std::vector<pid_t> starts;
  for (int i = 0; i < kStarts; ++i) {
    const std::string link = "quorvel://?action=meetlist&sessionKey=K" + std::to_string(i);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(link.c_str()), nullptr};
    const pid_t pid = qvtest::StartChild(program.c_str(), argv);
    ASSERT_GT(pid, 0);
    starts.push_back(pid);
  }
  // All but one end by themselves.
  std::vector<int> statuses(kStarts, -1);
  const auto ended = [&] { return std::count(statuses.begin(), statuses.end(), -1); };
  qvtest::QuorvelRun::WaitFor([&] {
    for (int i = 0; i < kStarts; ++i) {
      int status = 0;
      if (statuses[i] == -1 && waitpid(starts[i], &status, WNOHANG) == starts[i]) statuses[i] = status;
    }
    return ended() <= 1;
  });
  std::vector<pid_t> running;
  for (int i = 0; i < kStarts; ++i) {
    if (statuses[i] == -1) {
      running.push_back(starts[i]);
    } else {
      EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0) << "start " << i << ": " << statuses[i];
    }
  }
  ASSERT_EQ(running.size(), 1u) << run.Step("ten-starts");
  const std::string log = run.Home() + "/state/Quorvel/qvmeet-app." + std::to_string(running[0]) + ".log";
  const bool taken = qvtest::QuorvelRun::WaitFor(
      [&] { return Count(qvtest::ReadFile(log), "a later start handed over a link") == kStarts - 1; });
  // The one running shows its login window.
  run.WaitForWindow("Log In");
  const std::string picture = run.Step("ten-starts");
  EXPECT_TRUE(taken) << picture << "\n" << qvtest::ReadFile(log);
  // Ended as the desktop ends it, killed if it does not.
  kill(running[0], SIGTERM);
  int status = 0;
  if (!qvtest::QuorvelRun::WaitFor([&] { return waitpid(running[0], &status, WNOHANG) == running[0]; })) {
    kill(running[0], SIGKILL);
    waitpid(running[0], &status, 0);
  }
}

// $XDG_RUNTIME_DIR names a folder every user may write and the process owns
// (a machine's /tmp, as root sees it): the first start says it will not do
// and runs, the second hands over through the folder in the home and ends,
// and the shared folder keeps its mode with nothing of the client in it.
TEST(SingleInstance, WithASharedRuntimeFolderTwoStartsAreOneThroughTheHome) {
  qvtest::QuorvelRun run;
  ASSERT_TRUE(run.Start()) << run.Failure("first-start");
  ASSERT_EQ(run.Quit(), 0) << run.Log();
  const std::string shared = run.Home() + "/tmp/shared";
  ASSERT_TRUE(std::filesystem::create_directory(shared));
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  qvtest::ScopedEnvironment runtime{{"XDG_RUNTIME_DIR", shared}};
  ASSERT_TRUE(run.Restart());
  ASSERT_TRUE(run.WaitForWindow("Log In")) << run.Failure("first");

  const std::string program = run.Program();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  const pid_t second = qvtest::StartChild(program.c_str(), argv);
  ASSERT_GT(second, 0);
  int status = -1;
  const bool ended = qvtest::QuorvelRun::WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; });
  const std::string picture = run.Step("second-start");
  if (!ended) {
    kill(second, SIGKILL);
    waitpid(second, &status, 0);
  }
  EXPECT_TRUE(ended) << "a second instance runs: " << picture << "\n" << run.Log();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const bool handed = run.WaitFor([&] { return Count(run.Log(), "a later start handed over nothing") == 1; });
  EXPECT_TRUE(handed) << run.Log();
  EXPECT_EQ(Count(run.Log(), "is no folder of this user's at 0700: the single-instance lock goes to [" +
                                 run.Home() + "/state/Quorvel/instance-"),
            1)
      << run.Log();
  struct stat folder {};
  ASSERT_EQ(lstat(shared.c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 01777u);
  EXPECT_TRUE(std::filesystem::is_empty(shared));
  EXPECT_EQ(run.Quit(), 0) << run.Log();
}

}  // namespace
