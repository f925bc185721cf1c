/*
 * Runs the disk cache's file-system layer against real files, links and folders, and compares
 * return codes, out-parameters and what is left on disk. The path tests work on strings alone and
 * need no folder; the others build their files below dir_, one folder per fixture. Most
 * expectations sit in case tables whose failure message prints the key, name or path concerned.
 * The copy tests look at inode numbers, because equal content alone can't tell a hard link from a
 * byte copy.
 */
#include "core/cache/CCacheDiskUtil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <fstream>
#include <limits>
#include <set>

#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace fs = boost::filesystem;

namespace {

// The stream is a temporary, so it is flushed and closed before the path is returned. Handing the
// path back lets a case table create its file inside its own initialiser.
std::string WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Follows symbolic links, as stat does. When stat fails the result stays zeroed, and no error is
// reported.
struct stat StatOf(const std::string& path) {
  struct stat status = {};
  stat(path.c_str(), &status);
  return status;
}

class CCacheDiskUtilTest : public testing::Test {
 protected:
  std::string dir_ = qvtest::MakeTempDir("disk");
};

// The two layouts differ for an odd-length short key: "abcde" gets the levels ab/cd/e in the
// object path but only ab/cd in the relative one, where a lone last character makes no level. With
// "a" that leaves the relative path without a folder.
TEST(CCacheDiskUtilPathTest, KeyedPaths) {
  struct Case {
    std::string key;
    bool tmp;
    std::string path, relative;
  } cases[] = {
      {"abcdef12", false, "/r/b/ab/cd/ef/abcdef12", "ab/cd/ef/abcdef12"},
      {"abcdef12", true, "/r/b/ab/cd/ef/abcdef12.tmp", "ab/cd/ef/abcdef12"},
      {"abcde", false, "/r/b/ab/cd/e/abcde", "ab/cd/abcde"},
      {"abcd", false, "/r/b/ab/cd/abcd", "ab/cd/abcd"},
      {"a", false, "/r/b/a/a", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CCacheDiskUtil::MakeObjectPath("/r", c.key, "b", c.tmp), c.path) << c.key;
    EXPECT_EQ(CCacheDiskUtil::MakeRelativeObjectPath(c.key), c.relative) << c.key;
  }
}

// ".." is refused anywhere in a name, so "x.." fails although it names a plain file, while a
// single leading or inner dot passes. The NUL case needs the explicit length 3: built from the
// literal alone, the string would end at "a" and count as safe.
TEST(CCacheDiskUtilPathTest, OnlySinglePathComponentsAreSafe) {
  const struct {
    std::string name;
    bool safe;
  } cases[] = {
      {"abcdef12", true},
      {".hidden", true},
      {"a.b", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"../x", false},
      {"x..", false},
      {"/", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(CCacheDiskUtil::IsSafePathComponent(c.name), c.safe) << c.name;
}

// Key and bucket come from outside: neither may lead out of the root.
TEST_F(CCacheDiskUtilTest, KeysAndBucketsThatLeaveTheRootAreRefused) {
  // Four levels deep, so that "../.." still ends inside dir_: two steps up from r4 is r2, where
  // the next file is planted. Were the bucket let through, the load would find that file and
  // succeed, not fail merely because nothing is there.
  const std::string root = dir_ + "/r1/r2/r3/r4";
  fs::create_directories(root);
  // Where the key "ab" of the bucket "../.." would lie.
  WriteFile(dir_ + "/r1/r2/ab/ab", "secret");
  const struct {
    std::string key, bucket;
  } cases[] = {
      {"ab", "../.."},   {"ab", "x/../../.."},          {"ab", "/"}, {"ab", ""}, {"..", "b"},
      {"../../r1", "b"}, {std::string("ab\0", 3), "b"},
  };
  CCacheDiskUtil cache(root);
  for (const auto& c : cases) {
    EXPECT_EQ(CCacheDiskUtil::MakeObjectPath(root, c.key, c.bucket, false), "") << c.key << " " << c.bucket;
    EXPECT_EQ(CCacheDiskUtil::MakeObjectPath(root, c.key, c.bucket, true), "") << c.key << " " << c.bucket;
    std::string data;
    EXPECT_FALSE(cache.LoadDiskCache(c.key, c.bucket, data)) << c.key << " " << c.bucket;
    // A refused load must also leave the caller's string alone.
    EXPECT_EQ(data, "");
  }
}

TEST_F(CCacheDiskUtilTest, LoadDiskCache) {
  // Eight bytes with a NUL and a 0xFF among them, so that a load that stops at a terminator or
  // treats the file as text shows up.
  const std::string bytes("pb\0data\xff", 8);
  WriteFile(CCacheDiskUtil::MakeObjectPath(dir_, "abcdef12", "objects", false), bytes);
  CCacheDiskUtil cache(dir_);
  std::string data = "old";
  EXPECT_TRUE(cache.LoadDiskCache("abcdef12", "objects", data));
  EXPECT_EQ(data, bytes);
  // Set again to show both sides: a successful load replaces the old content, a failed one keeps
  // it.
  data = "old";
  EXPECT_FALSE(cache.LoadDiskCache("missing1", "objects", data));
  EXPECT_EQ(data, "old");
}

TEST_F(CCacheDiskUtilTest, LengthAndExistence) {
  const std::string sparse = dir_ + "/sparse";
  // 5 GiB is 5368709120 bytes, more than 32 bits hold; a length cut to 32 bits would come out as
  // 1073741824. The file is extended without writing data, so the test stays quick.
  ASSERT_EQ(qvtest::RunTool("truncate -s 5G " + qvtest::ShellQuote(sparse)).status, 0);
  // The link itself is there but its target is not: both calls go by the target, so it counts as
  // missing.
  fs::create_symlink(dir_ + "/nowhere", dir_ + "/dangling");
  struct Case {
    std::string path;
    uint64_t length;
    bool exists;
  } cases[] = {
      {WriteFile(dir_ + "/five", "12345"), 5, true},
      {sparse, 5368709120ULL, true},
      {dir_ + "/missing", std::numeric_limits<uint64_t>::max(), false},  // read as "above any limit"
      {dir_ + "/dangling", std::numeric_limits<uint64_t>::max(), false},
      {"", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CCacheDiskUtil::GetFileLength(c.path), c.length) << c.path;
    EXPECT_EQ(CCacheDiskUtil::SafeFileExists(c.path), c.exists) << c.path;
  }
  EXPECT_TRUE(CCacheDiskUtil::SafeFileExists(dir_));
  EXPECT_TRUE(CCacheDiskUtil::SafeFileExists(fs::path(dir_)));
}

TEST_F(CCacheDiskUtilTest, GetFiles) {
  const std::string tree = dir_ + "/tree";
  WriteFile(tree + "/a", "a");
  WriteFile(tree + "/sub/b", "b");
  WriteFile(tree + "/sub/deeper/c", "c");
  fs::create_directories(tree + "/empty");
  // A link to a file is listed under its own name. A link to a folder is neither listed nor
  // entered, otherwise sub/b would turn up a second time as link-to-folder/b.
  fs::create_symlink(tree + "/a", tree + "/link-to-file");
  fs::create_symlink(tree + "/sub", tree + "/link-to-folder");

  struct Case {
    bool recursive;
    std::set<std::string> files;
  } cases[] = {
      {false, {"/kept", tree + "/a", tree + "/link-to-file"}},
      {true, {"/kept", tree + "/a", tree + "/link-to-file", tree + "/sub/b", tree + "/sub/deeper/c"}},
  };
  for (const Case& c : cases) {
    std::list<fs::path> files = {"/kept"};  // not cleared
    ASSERT_TRUE(CCacheDiskUtil::GetFiles(tree, files, c.recursive));
    std::set<std::string> found;
    for (const fs::path& p : files) found.insert(p.string());
    EXPECT_EQ(found, c.files) << c.recursive;
    // The set above hides duplicates; comparing the list's size catches an entry reported twice.
    EXPECT_EQ(files.size(), c.files.size()) << c.recursive;
  }

  std::list<fs::path> none;
  // An empty folder is a success that adds nothing, unlike a regular file or a missing path, which
  // can't be listed.
  EXPECT_TRUE(CCacheDiskUtil::GetFiles(tree + "/empty", none, true));
  EXPECT_FALSE(CCacheDiskUtil::GetFiles(tree + "/a", none, true));
  EXPECT_FALSE(CCacheDiskUtil::GetFiles(tree + "/missing", none, true));
  EXPECT_TRUE(none.empty());
}

TEST_F(CCacheDiskUtilTest, CopyFileLinksAndReplaces) {
  const std::string source = WriteFile(dir_ + "/source", "new content");
  // Longer than the source, 19 bytes against 11, so that overwriting it in place without
  // truncation would leave a visible tail.
  const std::string existing = WriteFile(dir_ + "/existing", "old content, longer");

  EXPECT_EQ(CCacheDiskUtil::CopyFile(source, existing), CCacheDiskUtil::kSuccess);
  EXPECT_EQ(ReadFile(existing), "new content");
  EXPECT_EQ(StatOf(existing).st_ino, StatOf(source).st_ino);  // a hard link on one volume

  const std::string nested = dir_ + "/a/b/c/copy";
  EXPECT_EQ(CCacheDiskUtil::CopyFile(source, nested), CCacheDiskUtil::kSuccess);
  EXPECT_EQ(ReadFile(nested), "new content");

  // Since an existing destination is removed first, copying a file onto itself has to be
  // recognised before that, or the only copy would be lost.
  const time_t before = StatOf(source).st_mtime;
  EXPECT_EQ(CCacheDiskUtil::CopyFile(source, source), CCacheDiskUtil::kSuccess);
  EXPECT_EQ(ReadFile(source), "new content");
  EXPECT_EQ(StatOf(source).st_mtime, before);

  // Equal paths are no success by themselves: the source must exist.
  EXPECT_EQ(CCacheDiskUtil::CopyFile(dir_ + "/missing", dir_ + "/missing"), CCacheDiskUtil::kFailed);
  EXPECT_EQ(CCacheDiskUtil::CopyFile(dir_ + "/missing", dir_ + "/target"), CCacheDiskUtil::kFailed);
  EXPECT_FALSE(fs::exists(dir_ + "/target"));
  // A destination below a regular file cannot be made.
  EXPECT_EQ(CCacheDiskUtil::CopyFile(source, source + "/below"), CCacheDiskUtil::kFailed);
}

// Across volumes the link fails and the bytes are copied.
TEST_F(CCacheDiskUtilTest, CopyFileAcrossVolumesCopiesBytes) {
  const std::string other = "/dev/shm";
  // Hard links can't cross file systems, so the copy path is reached only when the device numbers
  // differ; elsewhere the test is skipped.
  if (!fs::is_directory(other) || StatOf(other).st_dev == StatOf(dir_).st_dev) {
    GTEST_SKIP() << "no second volume";
  }
  const std::string source = WriteFile(dir_ + "/source", "bytes");
  // The process id keeps test processes running side by side from sharing a target. The file lies
  // outside dir_, so the test removes it itself.
  const std::string target = other + "/qv-copy-" + std::to_string(getpid());
  EXPECT_EQ(CCacheDiskUtil::CopyFile(source, target), CCacheDiskUtil::kSuccess);
  EXPECT_EQ(ReadFile(target), "bytes");
  EXPECT_NE(StatOf(target).st_ino, StatOf(source).st_ino);
  fs::remove(target);
}

TEST_F(CCacheDiskUtilTest, ReplaceAndRemove) {
  const std::string from = WriteFile(dir_ + "/x.pb.tmp", "fresh");
  const std::string to = WriteFile(dir_ + "/x.pb", "stale");
  EXPECT_EQ(CCacheDiskUtil::ReplaceFile(to, to), CCacheDiskUtil::kSuccess);
  EXPECT_EQ(ReadFile(to), "stale");
  EXPECT_EQ(CCacheDiskUtil::ReplaceFile(from, to), CCacheDiskUtil::kSuccess);
  EXPECT_EQ(ReadFile(to), "fresh");
  EXPECT_FALSE(fs::exists(from));
  // The first rename consumed the source, so repeating it fails.
  EXPECT_EQ(CCacheDiskUtil::ReplaceFile(from, to), CCacheDiskUtil::kFailed);
  // Unlike CopyFile, a rename does not create missing parent folders.
  EXPECT_EQ(CCacheDiskUtil::ReplaceFile(to, dir_ + "/no/such/folder/x"), CCacheDiskUtil::kFailed);

  EXPECT_EQ(CCacheDiskUtil::RemoveFile(to), CCacheDiskUtil::kSuccess);
  EXPECT_FALSE(fs::exists(to));
  EXPECT_EQ(CCacheDiskUtil::RemoveFile(to), CCacheDiskUtil::kFailed);
  WriteFile(dir_ + "/full/f", "x");
  EXPECT_EQ(CCacheDiskUtil::RemoveFile(dir_ + "/full"),
            CCacheDiskUtil::kFailed);  // a folder that is not empty
}

}  // namespace
