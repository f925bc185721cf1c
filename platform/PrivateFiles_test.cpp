// Private folders and files, their modes read by stat(1): folders made 0700
// level by level, a folder that was there used as it is or refused but never
// narrowed, files written 0600 whatever was there before (a wider file, a
// leftover temporary file, a link in its place), and a tree of an older run
// narrowed without following its links or touching another user's entries;
// a folder of another user's, or a link, is no private folder.
#include "platform/PrivateFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "testing/OutsideTool.h"

namespace {

namespace fs = std::filesystem;

// Another user's id: the tests run as root, who may hand entries over.
constexpr uid_t kNobody = 65534;

// A folder of the test's own, emptied.
std::string Folder(const std::string& name) {
  const std::string folder = std::string(std::getenv("QV_TEST_HOME")) + "/private-files/" + name;
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

// "mode name" lines of the paths, as stat(1) reads them (links not followed).
std::string Modes(const std::string& folder, const std::string& names) {
  return qvtest::RunTool("cd " + qvtest::ShellQuote(folder) + " && stat -c '%a %n' " + names).output;
}

void Make(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), mode);
}

std::string Read(const std::string& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(PrivateFiles, FoldersAreMadeLevelByLevelAndOnlyTheUsersOwnCount) {
  ::umask(022);
  const std::string root = Folder("folders");
  ASSERT_TRUE(PrivateFiles::makeFolder(root + "/a/b/c"));
  // The folder that was there keeps its mode; each new level is 0700.
  EXPECT_EQ(Modes(root, ". a a/b a/b/c"), "755 .\n700 a\n700 a/b\n700 a/b/c\n");
  // Another user's, a link to one of ours, a file: none is the user's folder.
  fs::create_directory(root + "/theirs");
  ASSERT_EQ(::chown((root + "/theirs").c_str(), kNobody, kNobody), 0);
  fs::create_directory_symlink(root + "/a", root + "/link");
  Make(root + "/file", "", 0600);
  for (const char* name : {"/theirs", "/link", "/file", "/file/below"}) {
    EXPECT_FALSE(PrivateFiles::makeFolder(root + name)) << name;
  }
  EXPECT_EQ(Modes(root, "theirs"), "755 theirs\n");
}

// A folder of the user's that was there is used as it is while neither the
// group nor others may write it, else refused; either way its mode stays
// (a shared folder like /tmp keeps its sticky bit, whoever owns it).
TEST(PrivateFiles, AFolderThatWasThereKeepsItsMode) {
  ::umask(022);
  const std::string root = Folder("existing");
  const struct {
    const char* mode;
    bool used;
  } cases[] = {{"700", true},  {"750", true},  {"755", true},  {"770", false},
               {"775", false}, {"707", false}, {"1777", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string folder = root + "/" + c.mode;
    fs::create_directory(folder);
    ASSERT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(std::stoul(c.mode, nullptr, 8))), 0);
    errno = 0;
    EXPECT_EQ(PrivateFiles::makeFolder(folder), c.used);
    if (!c.used) {
      EXPECT_EQ(errno, EACCES);
    }
    EXPECT_EQ(Modes(root, c.mode), std::string(c.mode) + " " + c.mode + "\n");
    // Nor does a folder made below it narrow it.
    EXPECT_TRUE(PrivateFiles::makeFolder(folder + "/below"));
    EXPECT_EQ(Modes(folder, ". below"), std::string(c.mode) + " .\n700 below\n");
  }
}

// The runtime folder's test: the user's, exactly 0700, not a link; nothing
// is made or changed.
TEST(PrivateFiles, APrivateFolderIsTheUsersAt0700) {
  const std::string root = Folder("runtime");
  const auto made = [&root](const char* name, mode_t mode) {
    const std::string folder = root + "/" + name;
    fs::create_directory(folder);
    ::chmod(folder.c_str(), mode);
    return folder;
  };
  made("private", 0700);
  made("theirs", 0700);
  ASSERT_EQ(::chown((root + "/theirs").c_str(), kNobody, kNobody), 0);
  made("readable", 0750);
  made("shared", 01777);
  made("narrow", 0500);
  fs::create_directory_symlink(root + "/private", root + "/link");
  Make(root + "/file", "", 0700);
  const struct {
    const char* name;
    bool isPrivate;
  } cases[] = {{"private", true}, {"theirs", false}, {"readable", false}, {"shared", false},
               {"narrow", false}, {"link", false},   {"file", false},     {"missing", false}};
  const std::string before = Modes(root, "private theirs readable shared narrow link file");
  for (const auto& c : cases) {
    EXPECT_EQ(PrivateFiles::isPrivateFolder(root + "/" + c.name), c.isPrivate) << c.name;
  }
  EXPECT_EQ(Modes(root, "private theirs readable shared narrow link file"), before);
  EXPECT_FALSE(fs::exists(root + "/missing"));
}

TEST(PrivateFiles, AFileIsWrittenPrivateWhateverWasThere) {
  ::umask(022);
  const std::string root = Folder("files");
  ASSERT_TRUE(PrivateFiles::writeFile(root + "/new", "one"));
  Make(root + "/wide", "old", 0644);
  ASSERT_TRUE(PrivateFiles::writeFile(root + "/wide", "two", false));
  // A temporary file left by a write that broke off, wider than it should be.
  Make(root + "/left.tmp", "stale", 0666);
  ASSERT_TRUE(PrivateFiles::writeFile(root + "/left", "three"));
  // A link where the temporary file goes: replaced, never written through.
  Make(root + "/target", "kept", 0644);
  fs::create_symlink(root + "/target", root + "/linked.tmp");
  ASSERT_TRUE(PrivateFiles::writeFile(root + "/linked", "four"));
  EXPECT_EQ(Modes(root, "new wide left linked target"), "600 new\n600 wide\n600 left\n600 linked\n644 target\n");
  EXPECT_EQ(Read(root + "/wide"), "two");
  EXPECT_EQ(Read(root + "/linked"), "four");
  EXPECT_EQ(Read(root + "/target"), "kept");
  EXPECT_FALSE(fs::exists(root + "/left.tmp"));
  EXPECT_FALSE(PrivateFiles::writeFile(root + "/no-folder/file", "x"));
  EXPECT_FALSE(fs::exists(root + "/no-folder/file.tmp"));
}

// A copy is 0600 whatever the original's mode, its bytes compared by cmp(1)
// (a file larger than one read); a folder or a missing original copies nothing.
TEST(PrivateFiles, ACopyIsPrivateWhateverItsOriginal) {
  ::umask(022);
  const std::string root = Folder("copies");
  std::string large;
  for (int i = 0; large.size() < (3u << 20); ++i) large += std::to_string(i) + ",";
  Make(root + "/original", large, 0644);
  Make(root + "/copy", "older and wider", 0666);
  ASSERT_TRUE(PrivateFiles::copyFile(root + "/original", root + "/copy"));
  ASSERT_TRUE(PrivateFiles::copyFile(root + "/original", root + "/fresh"));
  EXPECT_EQ(Modes(root, "original copy fresh"), "644 original\n600 copy\n600 fresh\n");
  EXPECT_EQ(qvtest::RunTool("cd " + qvtest::ShellQuote(root) + " && cmp original copy && cmp original fresh")
                .status,
            0);
  fs::create_directory(root + "/folder");
  EXPECT_FALSE(PrivateFiles::copyFile(root + "/folder", root + "/of-folder"));
  EXPECT_FALSE(PrivateFiles::copyFile(root + "/missing", root + "/of-missing"));
  EXPECT_FALSE(fs::exists(root + "/of-folder"));
  EXPECT_FALSE(fs::exists(root + "/of-folder.tmp"));
  EXPECT_FALSE(fs::exists(root + "/of-missing"));
}

TEST(PrivateFiles, AnOlderRunsTreeIsNarrowed) {
  ::umask(022);
  const std::string root = Folder("tree");
  const std::string outside = Folder("tree-outside");
  fs::create_directories(root + "/cache/host");
  ::chmod((root + "/cache").c_str(), 0755);
  ::chmod((root + "/cache/host").c_str(), 0777);
  Make(root + "/cache/host/entry", "body", 0644);
  Make(root + "/program", "#!/bin/sh\n", 0755);
  Make(root + "/already", "", 0600);
  Make(root + "/theirs", "", 0644);
  ASSERT_EQ(::chown((root + "/theirs").c_str(), kNobody, kNobody), 0);
  // Links stay as they are, and so does what they name.
  Make(outside + "/shared", "", 0644);
  fs::create_symlink(outside + "/shared", root + "/file-link");
  fs::create_directory_symlink(outside, root + "/folder-link");
  ::chmod(root.c_str(), 0755);
  EXPECT_EQ(PrivateFiles::tighten(root), 5);
  EXPECT_EQ(Modes(root, ". cache cache/host cache/host/entry program already theirs"),
            "700 .\n700 cache\n700 cache/host\n600 cache/host/entry\n700 program\n600 already\n644 theirs\n");
  EXPECT_EQ(Modes(outside, ". shared"), "755 .\n644 shared\n");
  EXPECT_EQ(PrivateFiles::tighten(root), 0) << "nothing left to narrow";
  EXPECT_EQ(PrivateFiles::tighten(root + "/no-such-folder"), 0);
}

}  // namespace
