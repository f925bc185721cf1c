// Private files: their folder narrowed to its owner, the file written whole
// with mode 0600, and folders that are links or no folders refused, so that
// nothing lands where another user could have pointed it.
#include "model/common/QVPrivateFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "model/common/QVPrivateFolder.h"
#include "testing/QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(QVPrivateFileTest, WritesIntoANarrowedFolderAndRefusesLinksAndOtherThings) {
  const std::string root = qvtest::MakeTempDir("private-file");
  const std::string open = root + "/open";
  fs::create_directory(open);
  fs::permissions(open, fs::perms::all);
  const std::string elsewhere = root + "/elsewhere";
  fs::create_directory(elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  fs::create_directory_symlink(elsewhere, root + "/link");
  std::ofstream(root + "/plain") << "x";

  struct Case {
    std::string folder, name;
    bool written;
  } cases[] = {
      {root + "/new/deeper", "a.png", true},  // made, with the folders above
      {open, "b.png", false},                 // an existing folder others may write is refused
      {root + "/link", "c.png", false},       // a link to a folder
      {root + "/plain", "d.png", false},      // a file
      {open, "../e.png", false},              // more than one path component
      {open, "..", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.name);
    const auto path = QVPrivateFile::write(c.folder, c.name, "bytes");
    ASSERT_EQ(path.has_value(), c.written);
    if (!c.written) continue;
    EXPECT_EQ(ModeOf(c.folder), 0700u);
    EXPECT_EQ(ModeOf(*path), 0600u);
    std::ifstream in(*path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes");
    EXPECT_FALSE(fs::exists(*path + ".part"));
  }
  EXPECT_EQ(ModeOf(open), 0777u);  // used by nobody, and never narrowed
  EXPECT_TRUE(fs::is_empty(open));
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(ModeOf(elsewhere), 0750u);  // a link's target is not narrowed either
  EXPECT_FALSE(fs::exists(root + "/e.png"));
  EXPECT_FALSE(QVPrivateFolder::make(root + "/link"));
}

}  // namespace
