// The log folder as the library makes it when a child process loads it.
#include "tracer/QvLogFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/QvTracerClient.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/ScopedEnvironment.h"

namespace fs = std::filesystem;

namespace {

// The parent tests search the child's log for the formatted text, "child in its folder", to prove
// that logging worked in the folder they set up.
TEST(LogFolderChild, DISABLED_Logs) {
  CQvtracerAddLogA("child in %s", "its folder");
}

// Fills a folder before any client uses it, then lets a child load the library and checks which
// entries survive.
TEST(QvLogFolderTest, LoadingRemovesLogsOlderThanThreeDaysByFileTime) {
  std::string state = qvtest::MakeTempDir("cleanup");
  std::string folder = qvtest::LogFolder(state);
  fs::create_directories(folder);
  // Mode 0744 is wider than allowed, so the 0700 check at the end proves that an existing folder
  // is narrowed, not just created narrow.
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  struct Entry {
    const char* name;
    long age;  // seconds
    bool kept;
  };
  const long day = 24 * 3600;
  // The clean-up looks for its text anywhere in a name, so a log need not begin with it. The entry
  // 60 seconds short of three days leaves the child time to start before the limit of 259,200
  // seconds passes. Crash files and unrelated files stay, whatever their age.
  const Entry entries[] = {
      {"qvmeet-rtc.1.log", 4 * day, false},
      {"qvmeet-app.2.log.1", 4 * day, false},
      {"old-quorvel-app-7.log", 4 * day, false},
      {"qvmeet-app.3.log", 3 * day - 60, true},
      {"native.crash.mac.M.1.2020-01-01.00.00.00.exception", 40 * day, true},
      {"unrelated.txt", 40 * day, true},
  };
  for (const Entry& e : entries) {
    std::string path = folder + "/" + e.name;
    std::ofstream(path) << "x";
    // Age is judged by modification time, so backdating the file is enough.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(e.age));
  }
  qvtest::ChildResult child =
      qvtest::RunChildTest("LogFolderChild.DISABLED_Logs", {{"XDG_STATE_HOME", state}});
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(folder + "/" + e.name), e.kept) << e.name;
  struct stat info;
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(QvLogFolderTest, MissingAndLongFoldersAreCreatedPrivate) {
  std::string state = qvtest::MakeTempDir("long");
  // Taken before the loop extends state, so it names the topmost folder that the child has to
  // create.
  std::string created = state + "/new";
  // The first step adds 65 characters and the other 29 add 61 each, 1,834 in all, while each
  // single name stays at 60.
  for (int i = 0; i < 30; ++i)
    state += (i == 0 ? "/new/" : "/") + std::string(60, static_cast<char>('a' + i % 26));
  ASSERT_GT(state.size(), 1024u);
  qvtest::ChildResult child =
      qvtest::RunChildTest("LogFolderChild.DISABLED_Logs", {{"XDG_STATE_HOME", state}});
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
  EXPECT_NE(qvtest::ReadAppLog(child.pid, qvtest::LogFolder(state)).find("child in its folder\r\n"),
            std::string::npos);
  // Checks the top, a deep parent and the log folder itself, since each missing level is made by
  // its own mkdir.
  for (const std::string& path : {created, state, qvtest::LogFolder(state)}) {
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    EXPECT_EQ(info.st_mode & 0777, 0700u) << path;
  }
}

// A log folder that is a link to a folder the client did not make: the logs
// go there, and the folder keeps its mode.
TEST(QvLogFolderTest, ALinkedFolderKeepsItsMode) {
  const std::string state = qvtest::MakeTempDir("linked");
  const std::string elsewhere = state + "/elsewhere";
  fs::create_directory(elsewhere);
  // Set explicitly because the mode from create_directory depends on the umask.
  ASSERT_EQ(chmod(elsewhere.c_str(), 0755), 0);
  // The link stands exactly where the log folder would be. MakeLogFolder accepts it because stat
  // follows the link to a folder, but lstat sees the link itself, so the chmod is skipped.
  fs::create_directory_symlink(elsewhere, qvtest::LogFolder(state));
  qvtest::ChildResult child =
      qvtest::RunChildTest("LogFolderChild.DISABLED_Logs", {{"XDG_STATE_HOME", state}});
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0);
  EXPECT_NE(qvtest::ReadAppLog(child.pid, elsewhere).find("child in its folder\r\n"), std::string::npos);
  struct stat info;
  ASSERT_EQ(stat(elsewhere.c_str(), &info), 0);
  // The mask 07777 also covers the set-id and sticky bits, so no mode bit may have changed.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST(QvLogFolderTest, StateHomeThatIsNotAbsoluteFallsBackToTheHomeFolder) {
  std::string home = qvtest::MakeTempDir("home");
  qvtest::ScopedEnvironment environment;
  environment.Set("HOME", home);
  const char* states[] = {"relative/state", ""};
  // An empty value counts as unset, and a relative one is refused because it does not start with a
  // slash.
  for (const char* state : states) {
    environment.Set("XDG_STATE_HOME", state);
    EXPECT_EQ(GetLogFolder(), home + "/.local/state/Quorvel") << state;
  }
  // The folder need not exist: GetLogFolder only puts the path together.
  environment.Set("XDG_STATE_HOME", "/abs");
  EXPECT_EQ(GetLogFolder(), "/abs/Quorvel");
}

}  // namespace
