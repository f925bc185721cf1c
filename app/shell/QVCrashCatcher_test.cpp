// Crash reports: the log tail, the split of a crash file, the composed report,
// and a child process with the tracing library loaded that dies of SIGSEGV,
// whose crash the next start composes and archives in a private folder once.
#include "app/shell/QVCrashCatcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "app/config/QVAppPaths.h"
#include "base/QvTracerClient.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/ScopedEnvironment.h"

namespace {

std::string Lines(int from, int to, bool lastFeed) {
  std::string text;
  for (int line = from; line <= to; ++line) text += "line " + std::to_string(line) + (line < to || lastFeed ? "\n" : "");
  return text;
}

TEST(CrashCatcherText, TheLogTailKeepsTheLast500Pieces) {
  const struct {
    std::string log;
    std::string tail;
  } cases[] = {
      {Lines(1, 1200, false), Lines(701, 1200, false)},
      // The empty piece behind a final line feed counts as one of the 500.
      {Lines(1, 1200, true), Lines(702, 1200, true)},
      {Lines(1, 10, true), Lines(1, 10, true)},
      {Lines(1, 500, false), Lines(1, 500, false)},
      {std::string(499, '\n'), std::string(499, '\n')},
      {std::string(600, '\n'), std::string(499, '\n')},
      {"", ""},
  };
  for (const auto& row : cases) EXPECT_EQ(QVCrashCatcher::logTail(row.log), row.tail);
}

TEST(CrashCatcherText, TheCrashFileSplitsAtTheLastCrashBanner) {
  const std::string signal = "******** uninstallUncaughtExceptionHandler ********\r\n{ Signal = 11; }";
  const std::string exception = "******** HandleException !!! ********\r\n{ Exception = \"x\"; }";
  const struct {
    std::string text;
    std::string log;
    std::string stack;
  } cases[] = {
      {"a\nb\n" + signal, "a\nb\n", signal},
      {"a\n" + exception, "a\n", exception},
      // Only the last description is the crash's.
      {"a\n" + exception + "\nb\n" + signal, "a\n" + exception + "\nb\n", signal},
      {"no crash here\n", "no crash here\n", ""},
  };
  for (const auto& row : cases) {
    const QVCrashCatcher::CrashFile crash = QVCrashCatcher::splitCrashFile(row.text);
    EXPECT_EQ(crash.log, row.log);
    EXPECT_EQ(crash.stack, row.stack);
  }
}

TEST(CrashCatcherText, TheReportHasAHeaderTheLogWhenThereIsOneAndTheStack) {
  const std::string header =
      "ProductName: [Quorvel Mac]\nProduct Version: [" + QVAppPaths::appShortVersion() + "]\nProduct Builder Number: [1]\n"
      "Date: [2026-12-15.05.30.00]\n\n\n\n";
  EXPECT_EQ(QVCrashCatcher::composeCrashReport("l1\nl2\n", "STACK", "2026-12-15.05.30.00"),
            header + " --- LOG ---\nl1\nl2\n\n\n\n\n\n --- STACK ---\nSTACK");
  EXPECT_EQ(QVCrashCatcher::composeCrashReport("", "STACK", "2026-12-15.05.30.00"),
            header + "\n\n\n\n\n --- STACK ---\nSTACK");
  const std::string stamp = QVCrashCatcher::timeStamp();
  EXPECT_EQ(stamp.size(), std::string("2026-12-15.05.30.00").size()) << stamp;
  EXPECT_EQ(stamp.find_first_of(" :,"), std::string::npos) << stamp;
}

int Mode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

// Run only as the child of the test below: the tracing library loaded, this
// application's crash files named, a long log, then a segmentation fault.
TEST(CrashCatcherChild, DISABLED_LogsAndCrashes) {
  QVCrashCatcher::enableCrashCatcher();
  for (int line = 1; line <= 1200; ++line) CQvtracerAddLogC("before the crash %d", line);
  std::raise(SIGSEGV);
}

TEST(CrashCatcherRun, ACrashIsComposedAndArchivedPrivatelyAtTheNextStart) {
  // The child's log folder must be this process's, as the library found it.
  const std::string state = qvtest::StateHome();
  const std::string data = qvtest::MakeTempDir("crash-catcher-data");
  qvtest::ScopedEnvironment environment{{"XDG_DATA_HOME", data}};
  QVCrashCatcher::enableCrashCatcher();
  EXPECT_EQ(QVCrashCatcher::archiveLastCrashReport(), "") << "a start without a crash sends nothing";

  const qvtest::ChildResult child =
      qvtest::RunChildTest("CrashCatcherChild.DISABLED_LogsAndCrashes", {{"XDG_STATE_HOME", state}});
  ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
  ASSERT_EQ(WTERMSIG(child.status), SIGSEGV);

  const std::string archived = QVCrashCatcher::archiveLastCrashReport();
  ASSERT_FALSE(archived.empty());
  EXPECT_EQ(std::filesystem::path(archived).parent_path().string(), QVCrashCatcher::crashFolderPath());
  const std::string name = std::filesystem::path(archived).filename().string();
  EXPECT_EQ(name.rfind("osx.desktop." + QVAppPaths::appShortVersion() + ".crash.", 0), 0u) << name;
  EXPECT_EQ(Mode(QVCrashCatcher::crashFolderPath()), 0700);
  EXPECT_EQ(Mode(archived), 0600);
  EXPECT_FALSE(std::filesystem::exists(QVCrashCatcher::crashFolderPath() + "/lastcrash.exception"));

  const std::string report = qvtest::ReadFile(archived);
  EXPECT_EQ(report.rfind("ProductName: [Quorvel Mac]\n", 0), 0u);
  const size_t log = report.find(" --- LOG ---\n");
  const size_t stack = report.find("\n\n\n\n\n --- STACK ---\n");
  ASSERT_NE(log, std::string::npos);
  ASSERT_NE(stack, std::string::npos);
  const std::string logSection = report.substr(log, stack - log);
  EXPECT_NE(logSection.find("before the crash 1200"), std::string::npos);
  EXPECT_EQ(logSection.find("before the crash 700"), std::string::npos) << "more than 500 lines kept";
  EXPECT_NE(report.find("\"Signal Name\" = SIGSEGV", stack), std::string::npos);

  // Sent once: the next start finds nothing.
  EXPECT_EQ(QVCrashCatcher::archiveLastCrashReport(), "");
}

}  // namespace
