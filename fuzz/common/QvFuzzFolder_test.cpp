// The harness's own folder lies in the TMPDIR its runner gave (which the
// runner removes, whatever becomes of the harness) and goes at exit, with
// what the harness wrote into it.
#include "fuzz/common/QvFuzzFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST(OwnFolderTest, IsRemovedWhenTheProcessExits) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_ends[0]);
    // No memory folder named: the folder follows TMPDIR (the child ends
    // with it).
    unsetenv("QV_FUZZ_TMPDIR");
    const std::filesystem::path& folder = qvfuzz::OwnFolder("qvfolder-test");
    std::filesystem::create_directory(folder / "inner");
    std::ofstream(folder / "inner" / "input") << "written by the harness";
    const std::string path = folder.string();
    const bool told = write(pipe_ends[1], path.data(), path.size()) == static_cast<ssize_t>(path.size());
    close(pipe_ends[1]);
    std::exit(told && qvfuzz::OwnFolder("other") == folder ? 0 : 3);
  }
  close(pipe_ends[1]);
  std::string path;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) path.append(buffer, static_cast<size_t>(n));
  close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_NE(path.find("qvfolder-test-"), std::string::npos) << path;
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::temp_directory_path());
  std::error_code error;
  EXPECT_FALSE(std::filesystem::exists(path, error)) << path << " is left behind";
  std::filesystem::remove_all(path, error);
}

}  // namespace
