// What a cache file's replacement asks of the disk, as strace sees a child
// write it: the temporary file synced before its rename, the folder synced
// after it; none of the syncs, but the same rename, while the tests' kit
// turns them off, and the syncs back once it is gone.
#include "core/cache/PBMessageFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/TestTime.h"
#include "testing/UnsyncedCacheWrites.h"

namespace {

const char kFolderVariable[] = "QV_MESSAGE_FILE_FOLDER";

void WriteUser(const std::string& path) {
  User user;
  user.set_id(std::filesystem::path(path).stem().string());
  ASSERT_TRUE(PBMessageFile::Write(path, user)) << path;
}

// The child: one file written as the product writes it, one while writes are
// unsynced, one after that again.
TEST(PBMessageFileSyncs, DISABLED_WriteThree) {
  const char* folder = std::getenv(kFolderVariable);
  ASSERT_NE(folder, nullptr);
  WriteUser(std::string(folder) + "/synced.pb");
  {
    qvtest::UnsyncedCacheWrites unsynced;
    WriteUser(std::string(folder) + "/unsynced.pb");
  }
  WriteUser(std::string(folder) + "/again.pb");
}

// The syncs and renames of the traced child in the folder, in order: "fsync
// <name>" ("." for the folder; a temporary name as "<stem>.tmp") and "rename
// <from> <to>".
std::vector<std::string> DiskSteps(const std::string& trace, const std::string& folder) {
  const std::string quoted = std::regex_replace(folder, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
  const std::regex sync("f(?:data)?sync\\(\\d+<" + quoted + "(?:/([^>]*))?>\\) = 0");
  const std::regex rename("rename(?:at2?)?\\((?:AT_FDCWD, )?\"" + quoted + "/([^\"]+)\", (?:AT_FDCWD, )?\"" +
                          quoted + "/([^\"]+)\".*\\) = 0");
  // Temporary names end in "_<milliseconds>_<count>.pb.tmp".
  const auto named = [](const std::string& name) {
    return std::regex_replace(name, std::regex("_\\d+_\\d+\\.pb\\.tmp$"), ".tmp");
  };
  std::vector<std::string> steps;
  std::istringstream lines(qvtest::ReadFile(trace));
  std::smatch match;
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, match, sync)) {
      steps.push_back("fsync " + (match[1].matched ? named(match[1]) : std::string(".")));
    } else if (std::regex_search(line, match, rename)) {
      steps.push_back("rename " + named(match[1]) + " " + match[2].str());
    }
  }
  return steps;
}

TEST(PBMessageFileSyncs, TheProductSyncsEachFileAndItsFolderAndTheTestsKitSkipsBoth) {
  const std::string folder = std::filesystem::canonical(qvtest::MakeTempDir("syncs")).string();
  const std::string trace = folder + "/strace.txt";
  qvtest::EnvOverrides env{{kFolderVariable, folder}};
#ifdef __SANITIZE_ADDRESS__
  // The leak check stops the child's threads through ptrace, which a traced
  // process cannot: it would fail the child at its end.
  const char* options = std::getenv("ASAN_OPTIONS");
  env.emplace_back("ASAN_OPTIONS", std::string(options ? options : "") + ":detect_leaks=0");
#endif
  const qvtest::ChildResult child = qvtest::RunChild(
      "/usr/bin/strace",
      {"-f", "-qq", "-y", "-o", trace, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", qvtest::SelfPath(),
       "--gtest_filter=PBMessageFileSyncs.DISABLED_WriteThree", "--gtest_also_run_disabled_tests"},
      env, std::chrono::duration_cast<std::chrono::seconds>(qvtest::Scaled(std::chrono::seconds(60))));
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << "the child failed: " << child.status;
  const std::vector<std::string> expected = {
      "fsync synced.tmp", "rename synced.tmp synced.pb", "fsync .",
      "rename unsynced.tmp unsynced.pb",
      "fsync again.tmp", "rename again.tmp again.pb", "fsync .",
  };
  EXPECT_EQ(DiskSteps(trace, folder), expected) << qvtest::ReadFile(trace);
  for (const char* name : {"synced", "unsynced", "again"}) {
    User user;
    EXPECT_EQ(PBMessageFile::Read(folder + "/" + name + ".pb", &user), PBMessageFile::ReadResult::kOk) << name;
    EXPECT_EQ(user.id(), name);
  }
}

}  // namespace
