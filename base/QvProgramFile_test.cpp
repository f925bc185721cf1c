// Where the running program lies, whoever started it: a copy of this test
// program, run by the kernel (also through a link, as bin/quorvel is) and
// through the dynamic loader, says what it finds of itself and where it looks
// for its modules; and the file of a mapping read from maps as the kernel
// writes it.
#include "base/QvProgramFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/QvModule.h"
#include "testing/DynamicLoader.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"

namespace fs = std::filesystem;

namespace {

TEST(QvProgramFile, TheFileOfTheMappingThatHoldsTheAddress) {
  const std::string maps =
      "5581a0000000-5581a0002000 r--p 00000000 fd:01 1311 /opt/a folder/quorvel\n"
      "5581a0002000-5581a0010000 r-xp 00002000 fd:01 1311 /opt/a folder/quorvel\n"
      "5581a1000000-5581a1021000 rw-p 00000000 00:00 0                          [heap]\n"
      "7f3c00000000-7f3c00001000 r-xp 00000000 fd:01 2622                       /tmp/gone/quorvel (deleted)\n"
      "7f3c00001000-7f3c00002000 rw-p 00000000 00:00 0 \n"
      "7f3c00002000-7f3c00003000 r-xp 00000000 00:00 0\n";
  const struct {
    const char* what;
    uintptr_t address;
    std::string file;
  } cases[] = {
      {"the first byte, a space in the path", 0x5581a0000000, "/opt/a folder/quorvel"},
      {"in the code", 0x5581a0002010, "/opt/a folder/quorvel"},
      {"the end is the next mapping's", 0x5581a0010000, ""},
      {"the heap is no file", 0x5581a1000100, ""},
      {"a removed file", 0x7f3c00000010, "/tmp/gone/quorvel (deleted)"},
      {"anonymous memory", 0x7f3c00001010, ""},
      {"anonymous memory, no space at the end", 0x7f3c00002010, ""},
      {"no mapping", 0x10, ""},
  };
  for (const auto& row : cases) EXPECT_EQ(QvMappedFile(maps, row.address), row.file) << row.what;
  EXPECT_EQ(QvMappedFile("", 0x5581a0000000), "");
}

// Run in a child: writes what it finds of itself to $QV_PROGRAM_REPORT, a
// line each: the program, where the modules are looked for, /proc/self/exe.
TEST(QvProgramFileChild, DISABLED_SaysWhereItLies) {
  std::ofstream report(std::getenv("QV_PROGRAM_REPORT"));
  report << QvProgramPath() << "\n";
  for (const std::string& location : QvModuleLocations("libmodule.so")) report << location << "\n";
  report << fs::read_symlink("/proc/self/exe").string() << "\n";
}

TEST(QvProgramFile, TheProgramItselfHoweverItWasStarted) {
  const std::string loader = qvtest::DynamicLoader();
  ASSERT_FALSE(loader.empty());
  const fs::path dir = qvtest::MakeTempDir("program file");
  // The folder has a space, as an installation prefix may.
  const fs::path folder = dir / "lib dir" / "quorvel";
  fs::create_directories(folder);
  const fs::path program = folder / "QvProgramFile_test";
  fs::copy_file(qvtest::SelfPath(), program);
  fs::create_directories(dir / "bin");
  fs::create_symlink(program, dir / "bin" / "quorvel");
  const std::string canonical = fs::canonical(program).string();
  const std::string beside = fs::canonical(folder).string() + "/";
  const struct {
    const char* what;
    std::string command;
    bool throughLoader;
  } cases[] = {
      {"by the kernel", program.string(), false},
      {"by the kernel through a link", (dir / "bin" / "quorvel").string(), false},
      {"through the dynamic loader", program.string(), true},
      {"through the dynamic loader and a link", (dir / "bin" / "quorvel").string(), true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    const fs::path report = dir / "report";
    fs::remove(report);
    std::vector<std::string> arguments = {"--gtest_filter=QvProgramFileChild.DISABLED_SaysWhereItLies",
                                          "--gtest_also_run_disabled_tests"};
    if (row.throughLoader) arguments.insert(arguments.begin(), row.command);
    const qvtest::ChildResult child = qvtest::RunChild(row.throughLoader ? loader : row.command, arguments,
                                                       {{"QV_PROGRAM_REPORT", report.string()}});
    ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
    const std::vector<std::string> said = qvtest::SplitLines(qvtest::ReadFile(report.string()));
    ASSERT_EQ(said.size(), 4u);
    EXPECT_EQ(said[0], canonical);
    EXPECT_EQ(said[1], beside + "../lib/quorvel/libmodule.so");
    EXPECT_EQ(said[2], beside + "libmodule.so");
    // What the kernel says the process runs: the program, or the loader.
    EXPECT_EQ(said[3], row.throughLoader ? fs::canonical(loader).string() : canonical);
  }
}

}  // namespace
