// test-label: unit
// When the program starts itself again for a heap on huge pages: the
// tunables it starts with, kept from the user's own, and the cases where it
// does not start again; and the second start itself, run by a small program of
// the heap's code alone: the running file starts again under the process's
// name (also when its path was removed or names another file since), never
// the dynamic loader the program was started through, and a mark a parent
// passed on is neither taken for the process's own nor lost to its children.
#include "app/desktop/QVHugePageHeap.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "testing/DynamicLoader.h"
#include "testing/QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;

TEST(QVHugePageHeap, TheTunablesOfTheSecondStart) {
  constexpr char kMadvise[] = "always [madvise] never\n";
  const struct {
    const char* what;
    std::optional<std::string> tunables;
    std::string thpMode;
    std::optional<std::string> restart;
  } cases[] = {
      {"no tunables", std::nullopt, kMadvise, "glibc.malloc.hugetlb=1"},
      {"empty tunables", "", kMadvise, "glibc.malloc.hugetlb=1"},
      {"huge pages always", std::nullopt, "[always] madvise never\n", "glibc.malloc.hugetlb=1"},
      {"the user's tunables kept", "glibc.malloc.arena_max=2", kMadvise,
       "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
      {"the user chose", "glibc.malloc.hugetlb=0", kMadvise, std::nullopt},
      {"the user chose among others", "glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=2", kMadvise,
       std::nullopt},
      {"huge pages off", std::nullopt, "always madvise [never]\n", std::nullopt},
      {"no huge pages in the kernel", std::nullopt, "", std::nullopt},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(QVHugePageHeap::tunablesForRestart(row.tunables, row.thpMode), row.restart) << row.what;
  }
}

// What the probe said after one prefix ("start ", "on ", "began ", ...), in order.
std::vector<std::string> Said(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> said;
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) said.push_back(line.substr(prefix.size()));
  }
  return said;
}

std::vector<std::string> Sorted(std::vector<std::string> entries) {
  std::sort(entries.begin(), entries.end());
  return entries;
}

enum class ProgramFile { kKept, kRemoved, kReplaced };

struct SecondStart {
  const char* what;
  const char* thpMode;
  bool throughLoader;
  ProgramFile file;
  std::vector<std::string> environment;
  size_t starts;
};

// Starts a copy of the probe in folder (through a link) with exactly the row's environment and
// the mode, changes the copy's file as the row says while the first start
// waits, and checks what each start said.
void ExpectSecondStart(const SecondStart& row, const std::string& folder, const std::string& loader) {
  const std::string program = folder + "/heap-probe";
  fs::remove(program);
  fs::remove(program + " (deleted)");
  ASSERT_TRUE(fs::copy_file(QV_BINARY_DIR "/bin/HugePageHeapProbe", program));
  // Started through a link, as the installed program is: the process takes
  // the link's name.
  const std::string link = folder + "/quorvel";
  fs::remove(link);
  fs::create_symlink("heap-probe", link);
  std::vector<std::string> environment = row.environment;
  environment.push_back(std::string("QV_PROBE_THP_MODE=") + row.thpMode);
  std::vector<std::string> command = {"/usr/bin/env", "-i"};
  command.insert(command.end(), environment.begin(), environment.end());
  if (row.throughLoader) command.push_back(loader);
  command.insert(command.end(), {link, "quorvel://?action=meetlist&sessionKey=K"});
  qvtest::QvPeerProcess probe;
  ASSERT_TRUE(probe.Start(command, true));
  ASSERT_FALSE(probe.WaitForLine("start ").empty());
  // What runs when the file at the program's path, or at the one the kernel
  // gives for a removed file, is started by name.
  const auto impostor = [](const std::string& path) {
    std::ofstream(path) << "#!/bin/sh\necho impostor\n";
    fs::permissions(path, fs::perms::owner_all);
  };
  if (row.file == ProgramFile::kRemoved) {
    fs::remove(program);
    impostor(program + " (deleted)");
  } else if (row.file == ProgramFile::kReplaced) {
    impostor(program + ".new");
    fs::rename(program + ".new", program);
  }
  probe.CloseInput();
  probe.WaitForLine("end");
  const std::vector<std::string>& lines = probe.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "end") << "the program did not go on";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "impostor"), 0);
  // One process with the same arguments throughout, under the name it was
  // started with once it goes on.
  const std::vector<std::string> starts = Said(lines, "start ");
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.size(), row.starts);
  for (const std::string& start : starts) EXPECT_EQ(start, starts[0]);
  EXPECT_EQ(Said(lines, "on "), std::vector<std::string>{starts[0]});
  const std::vector<std::string> names = Said(lines, "name ");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), names.front());
  // The children's environment is the one the program was given.
  EXPECT_EQ(Sorted(Said(lines, "passed ")), Sorted(environment));
  // The last start began with the tunable, unless it was the only one.
  const auto last = std::find_if(lines.rbegin(), lines.rend(),
                                 [](const std::string& line) { return line.starts_with("start "); });
  const std::vector<std::string> began = Said({last.base(), lines.end()}, "began ");
  if (row.starts == 1) {
    EXPECT_EQ(Sorted(began), Sorted(environment));
    return;
  }
  const auto tunables = std::find_if(began.begin(), began.end(), [](const std::string& entry) {
    return entry.starts_with("GLIBC_TUNABLES=");
  });
  ASSERT_NE(tunables, began.end());
  EXPECT_TRUE(tunables->ends_with(":glibc.malloc.hugetlb=1") ||
              *tunables == "GLIBC_TUNABLES=glibc.malloc.hugetlb=1")
      << *tunables;
}

TEST(QVHugePageHeap, TheSecondStartRunsTheRunningProgramAndGivesChildrenTheParentsEnvironment) {
  constexpr char kMadvise[] = "always [madvise] never";
  const std::string parentsMark = "QV_HEAP_RESTARTED_" + std::to_string(getpid());
  const SecondStart cases[] = {
      {"huge pages on", kMadvise, false, ProgramFile::kKept, {}, 2},
      {"huge pages off", "always madvise [never]", false, ProgramFile::kKept, {}, 1},
      {"the user's tunables",
       kMadvise,
       false,
       ProgramFile::kKept,
       {"GLIBC_TUNABLES=glibc.malloc.arena_max=2"},
       2},
      {"started through the dynamic loader", kMadvise, true, ProgramFile::kKept, {}, 1},
      {"the file removed", kMadvise, false, ProgramFile::kRemoved, {}, 2},
      {"the file replaced", kMadvise, false, ProgramFile::kReplaced, {}, 2},
      {"a parent's marks",
       kMadvise,
       false,
       ProgramFile::kKept,
       {"QV_HEAP_RESTARTED=glibc.malloc.arena_max=1", parentsMark + "=quorvel/glibc.malloc.arena_max=1",
        "GLIBC_TUNABLES=glibc.malloc.arena_max=2"},
       2},
  };
  const std::string loader = qvtest::DynamicLoader();
  ASSERT_FALSE(loader.empty());
  const std::string folder = qvtest::MakeTempDir("heap-restart");
  for (const SecondStart& row : cases) {
    SCOPED_TRACE(row.what);
    ExpectSecondStart(row, folder, loader);
  }
}

}  // namespace
