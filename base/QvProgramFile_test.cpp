// Where the running program lies, whoever started it: a copy of this test
// program, run by the kernel (also through a link, as bin/quorvel is) and
// through the dynamic loader, says what it finds of itself and which
// client's folder it takes its modules from, copied into the layouts a client
// folder is found in (and those where a stranger could plant a module); and
// the file of a mapping read from maps as the kernel writes it.
#include "base/QvProgramFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/QvFolderTrust.h"
#include "base/QvModule.h"
#include "base/QvTracerClient.h"
#include "base/QvTracerEntryPoints.h"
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
// line each: the program, the client's folder, why no tracing library loaded
// ("" when one did), /proc/self/exe; then, after a line logged, every tracing
// library mapped into the process.
TEST(QvProgramFileChild, DISABLED_SaysWhereItLies) {
  std::ofstream report(std::getenv("QV_PROGRAM_REPORT"));
  const char* failure = CQvtracerLoadFailure();
  report << QvProgramPath() << "\n" << QvClientFolderPath() << "\n" << (failure ? failure : "") << "\n";
  report << fs::read_symlink("/proc/self/exe").string() << "\n";
  QV_LOG_INFO("the tracing library is loaded now, wherever it was found");
  std::set<std::string> mapped;
  for (const std::string& line : qvtest::SplitLines(qvtest::ReadFile("/proc/self/maps"))) {
    const size_t path = line.find('/');
    if (path != std::string::npos && line.ends_with(std::string("/") + kQvTracerLibraryName))
      mapped.insert(line.substr(path));
  }
  for (const std::string& library : mapped) report << library << "\n";
}

// What the child said of itself, a line each.
std::vector<std::string> ChildReport(const std::string& program, const std::string& loader = {}) {
  const fs::path report = fs::path(program).parent_path() / "report";
  fs::remove(report);
  std::vector<std::string> arguments = {"--gtest_filter=QvProgramFileChild.DISABLED_SaysWhereItLies",
                                        "--gtest_also_run_disabled_tests"};
  if (!loader.empty()) arguments.insert(arguments.begin(), program);
  const qvtest::ChildResult child = qvtest::RunChild(loader.empty() ? program : loader, arguments,
                                                     {{"QV_PROGRAM_REPORT", report.string()}});
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
  return qvtest::SplitLines(qvtest::ReadFile(report.string()));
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
    const std::vector<std::string> said =
        ChildReport(row.command, row.throughLoader ? loader : std::string());
    ASSERT_EQ(said.size(), 4u) << "no tracing library in the folder, none loaded";
    EXPECT_EQ(said[0], canonical);
    EXPECT_EQ(said[1], fs::canonical(folder).string());
    // What the kernel says the process runs: the program, or the loader.
    EXPECT_EQ(said[3], row.throughLoader ? fs::canonical(loader).string() : canonical);
  }
}

// A program in a client's folder takes its modules from there, whatever the
// folder is named and whatever lies in <parent>/lib/quorvel, where a folder
// unpacked in a shared place (/tmp, a group's folder) leaves others room to
// plant a module of theirs; only a program outside any client's folder (as
// the build's test programs in <build>/bin) looks there, and only where
// nobody but the user and the administrator can change that folder. Where it
// was passed over, the start's message names it and the folder on its way
// that others can change, not only the program's own folder that lacks the
// module.
TEST(QvProgramFile, ModulesComeFromTheClientsOwnFolderNeverFromOneOthersCanChange) {
  const fs::path tracer =
      fs::path(qvtest::SelfPath()).parent_path() / ".." / "lib" / "quorvel" / kQvTracerLibraryName;
  ASSERT_TRUE(fs::exists(tracer));
  const fs::path dir = qvtest::MakeTempDir("module search");
  const bool trusted = !QvReplaceableByOthers(dir.string(), geteuid());
  const struct {
    const char* what;
    fs::perms parentMode;  // of the folder holding the program's folder and lib/quorvel
    const char* programFolder;
    bool tracerBeside;   // in the program's own folder
    bool needsTrust;     // of the test's own folder
    const char* folder;  // the client's folder found, below the parent
    bool loaded;         // a tracing library loaded from that folder
    // Where lib/quorvel was passed over: the folder on its way that others
    // can change (the parent's path followed by this), and how.
    const char* changeable;
    const char* why;
    fs::perms moduleFolderMode = fs::perms(0755);  // of lib/quorvel
  } cases[] = {
      {"a client's folder under another name, others may write its parent", fs::perms(0777), "quorvel-copy",
       true, false, "quorvel-copy", true, nullptr, nullptr},
      {"the same folder without its tracing library", fs::perms(0777), "quorvel-copy", false, false,
       "quorvel-copy", false, "", "may be changed by its group and by others"},
      {"a program outside the client's folder, its prefix the user's alone", fs::perms(0755), "bin", false,
       true, "lib/quorvel", true, nullptr, nullptr},
      {"a program outside the client's folder, others may write its prefix", fs::perms(0757), "bin", false,
       false, "bin", false, "", "may be changed by others"},
      {"a program outside the client's folder, its group may write its prefix", fs::perms(0775), "bin", false,
       false, "bin", false, "", "may be changed by its group"},
      // As a build tree in a folder of /tmp's kind: others may add to the
      // prefix but not replace its lib/ of the user's.
      {"a program outside the client's folder, its prefix sticky", fs::perms(01777), "bin", false, true,
       "lib/quorvel", true, nullptr, nullptr},
      // Sticky, the module folder would keep the user's library but take a
      // stranger's of another name beside it.
      {"a program outside the client's folder, the module folder sticky", fs::perms(0755), "bin", false, true,
       "bin", false, "/lib/quorvel", "may be changed by its group and by others", fs::perms(01777)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    // The folder others can change is the row's only where none above the
    // test's own folder is one.
    if ((row.needsTrust || row.why) && !trusted) {
      ADD_FAILURE() << "others can change " << dir
                    << ": the build's test programs find no module there either";
      continue;
    }
    const fs::path parent = dir / std::to_string(&row - cases);
    const fs::path own = parent / row.programFolder;
    const fs::path planted = parent / "lib" / "quorvel";
    fs::create_directories(own);
    fs::create_directories(planted);
    // A copy of the real library in lib/quorvel: what a stranger would plant,
    // or what the build tree holds.
    fs::copy_file(tracer, planted / kQvTracerLibraryName);
    if (row.tracerBeside) fs::copy_file(tracer, own / kQvTracerLibraryName);
    fs::copy_file(qvtest::SelfPath(), own / "QvProgramFile_test");
    fs::permissions(parent, row.parentMode);
    fs::permissions(planted, row.moduleFolderMode);
    const std::vector<std::string> said = ChildReport((own / "QvProgramFile_test").string());
    fs::permissions(planted, fs::perms(0755));
    fs::permissions(parent, fs::perms(0755));
    ASSERT_GE(said.size(), 4u);
    const std::string found = fs::canonical(parent / row.folder).string();
    EXPECT_EQ(said[1], found);
    const fs::path prefix = fs::canonical(parent);
    const std::string passedOver = row.why ? "; " + (prefix / "lib/quorvel").string() +
                                                 " was passed over: " + prefix.string() + row.changeable +
                                                 " " + row.why
                                           : "";
    EXPECT_EQ(said[2], row.loaded
                           ? ""
                           : std::string(kQvTracerLibraryName) + " could not be loaded: " + found + "/" +
                                 kQvTracerLibraryName +
                                 ": cannot open shared object file: No such file or directory" + passedOver);
    const std::vector<std::string> mapped(said.begin() + 4, said.end());
    EXPECT_EQ(mapped, row.loaded ? std::vector<std::string>{found + "/" + kQvTracerLibraryName}
                                 : std::vector<std::string>{})
        << "nothing of a library the rule passed over runs";
  }
}

}  // namespace
