// The recording's folder is made private when it is made; one that was there
// keeps its mode, and a folder that cannot be trusted reserves nothing.
#include "app/record/QVRecordScreenFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Gives each test an empty root. The process id keeps parallel runs apart, but tests of one
// process share the path, so SetUp also removes what an earlier one left.
class RecordScreenFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("record-file-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Reads the entry itself, not a link's target. The mask keeps the sticky bit with the
  // permissions, so 01777 compares in full.
  static unsigned Mode(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
  }
  fs::path root_;
};

TEST_F(RecordScreenFolder, CreatedPrivateWithAPrivatePlaceholder) {
  const fs::path folder = root_ / "tmp";
  std::string error;
  const auto reserved = QVRecordScreenFile::reserve(folder.string(), "A-B", error);
  ASSERT_TRUE(reserved) << error;
  EXPECT_EQ(Mode(folder), 0700u);
  EXPECT_EQ(Mode(reserved->base), 0600u);
  EXPECT_EQ(reserved->movie, (folder / "A-B.mov").string());
}

// A folder that was there keeps its mode: used while only its owner may
// write it, refused (nothing reserved) when others may.
TEST_F(RecordScreenFolder, AFolderThatWasThereKeepsItsMode) {
  // 0755 passes because others may only read; 0770 fails on the group's write bit alone, and the
  // sticky bit of 01777 does not make up for write access.
  const struct {
    mode_t mode;
    bool reserved;
  } cases[] = {{0700, true}, {0755, true}, {0770, false}, {0777, false}, {01777, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // The name is the mode in decimal, so 0700 gives the folder "448".
    const fs::path folder = root_ / std::to_string(c.mode);
    fs::create_directories(folder);
    // The umask narrows what create_directories makes; chmod sets the exact mode.
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    std::string error;
    EXPECT_EQ(QVRecordScreenFile::reserve(folder.string(), "A", error).has_value(), c.reserved) << error;
    EXPECT_EQ(fs::exists(folder / "A"), c.reserved);
    EXPECT_EQ(Mode(folder), c.mode);
  }
}

TEST_F(RecordScreenFolder, NothingIsReservedWhereItCannotBeTrusted) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, root_ / "link");
  std::ofstream(root_ / "file") << "x";
  fs::create_directories(root_ / "theirs");
  // Giving a folder away normally needs privileges. Without them the case is skipped in the loop
  // below.
  const bool chowned = ::chown((root_ / "theirs").c_str(), ::getuid() + 1, ::getgid()) == 0;
  fs::create_directories(root_ / "taken");
  std::ofstream(root_ / "taken" / "A") << "x";
  struct Case {
    const char* what;
    fs::path folder;
    std::string name;
  };
  // The slash is refused before the disk is touched, the taken name by the exclusive create, and
  // the missing parent because mkdir makes one level only.
  const Case cases[] = {
      {"a link to a folder", root_ / "link", "A"},
      {"another user's folder", root_ / "theirs", "A"},
      {"a file", root_ / "file", "A"},
      {"a name already taken", root_ / "taken", "A"},
      {"a name with a slash", root_ / "taken", "../A"},
      {"below a missing folder", root_ / "missing" / "tmp", "A"},
  };
  for (const Case& c : cases) {
    if (c.folder == root_ / "theirs" && !chowned) continue;
    std::string error;
    EXPECT_FALSE(QVRecordScreenFile::reserve(c.folder.string(), c.name, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // The link's target must stay empty too: a refusal that came after creating the placeholder
  // would leave "A" here.
  EXPECT_FALSE(fs::exists(elsewhere / "A"));
}

}  // namespace
