/*
 * Checks the file helpers against tables of expected values and, for digests, against the openssl
 * command. Each test that needs files writes them into a temporary directory of its own. The cases
 * sit at the edges of the code: null and missing paths, directories, and lengths around the read
 * buffer.
 */
#include "core/util/FileUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace {

using qvtest::RunTool;
using qvtest::ShellQuote;

std::string WriteFile(const std::string& path, const std::string& bytes) {
  // The stream is a temporary that dies at the end of the statement, so the bytes are flushed and
  // the file is closed before the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// The output of mt19937 is fixed by the C++ standard, so a given seed yields the same bytes on
// every run.
std::string RandomBytes(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  return bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The extension is cut from the whole string: in "/x/dir.v2/file" the last dot is in the folder
// name, so "v2/file" comes out. A file name needs a slash before it, so "a.tar.gz" gives "".
TEST(FileUtilTest, NamesAndExtensions) {
  struct Case {
    const char* path;
    std::string extension, file_name;
  } cases[] = {
      {"/home/u/Photo.JPG", "jpg", "Photo.JPG"},
      {"a.tar.gz", "gz", ""},
      {"/x/dir.v2/file", "v2/file", "file"},
      {"/x/noext", "", "noext"},
      {"noext", "", ""},
      {"/x/y/", "", ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    // Streaming a null const char* is undefined, so the failure message uses a word instead.
    EXPECT_EQ(GetLowercaseFileExtension(c.path), c.extension) << (c.path ? c.path : "null");
    EXPECT_EQ(GetFileNameFromPath(c.path), c.file_name) << (c.path ? c.path : "null");
  }
}

// Digests of files around the read-piece size, against openssl.
TEST(FileUtilTest, Md5MatchesOpenssl) {
  const std::string dir = qvtest::MakeTempDir("md5");
  // With a 65536-byte buffer, 65535 is one short piece, 65536 a full piece and then an empty read,
  // and 65537 a full piece plus 1 byte. 300000 takes four full pieces and one of 37856.
  for (size_t length : {0, 1, 1023, 1024, 65535, 65536, 65537, 300000}) {
    const std::string bytes = RandomBytes(length, static_cast<unsigned>(length));
    const std::string path = WriteFile(dir + "/f" + std::to_string(length), bytes);
    const auto base64 = RunTool("openssl dgst -md5 -binary | base64 -w0", bytes);
    const auto hex = RunTool("openssl dgst -md5 -r", bytes);
    ASSERT_EQ(base64.status, 0);
    ASSERT_EQ(hex.status, 0);
    EXPECT_EQ(GetMemoryMD5Base64(bytes.data(), bytes.size()), base64.output) << length;
    EXPECT_EQ(GetFileMD5Base64(path.c_str()), base64.output) << length;
    // With -r openssl prints the digest first and the file name after it; 16 bytes make 32 hex
    // digits.
    EXPECT_EQ(GetFileMD5Hex(path.c_str()), hex.output.substr(0, 32)) << length;
  }
}

TEST(FileUtilTest, Md5OfWhatCannotBeRead) {
  const std::string dir = qvtest::MakeTempDir("md5-fail");
  // The directory opens and then fails on its first read, while the other two fail at the open.
  // The cast gives the list one element type, which a bare nullptr would not.
  for (const char* path : {static_cast<const char*>(nullptr), "/nonexistent/file", dir.c_str()}) {
    EXPECT_EQ(GetFileMD5Base64(path), "") << (path ? path : "null");
    EXPECT_EQ(GetFileMD5Hex(path), "") << (path ? path : "null");
  }
}

TEST(FileUtilTest, FileSize) {
  const std::string dir = qvtest::MakeTempDir("size");
  const std::string sparse = dir + "/sparse";
  // Beyond 32 bits, without writing 5 GiB.
  ASSERT_EQ(RunTool("truncate -s 5G " + ShellQuote(sparse)).status, 0);
  // 5 GiB is 5 * 1073741824 = 5368709120. The directory gives -1 because it is not a regular file.
  struct Case {
    std::string path;
    int64_t size;
  } cases[] = {
      {WriteFile(dir + "/empty", ""), 0},
      {WriteFile(dir + "/five", "12345"), 5},
      {sparse, 5368709120LL},
      {dir + "/missing", -1},
      {dir, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFileSize(c.path), c.size) << c.path;
}

TEST(FileUtilTest, CopyFileContent) {
  const std::string dir = qvtest::MakeTempDir("copy");
  const std::string bytes = RandomBytes(100000, 3);
  const std::string source = WriteFile(dir + "/source", bytes);
  // Twice as long as the source, so any bytes left over from the old content would show in the
  // comparison.
  WriteFile(dir + "/old", std::string(200000, 'x'));

  EXPECT_EQ(CopyFileContent(source, dir + "/new"), 0);
  EXPECT_EQ(ReadFile(dir + "/new"), bytes);
  EXPECT_EQ(CopyFileContent(source, dir + "/old"), 0);  // truncated, not overlaid
  EXPECT_EQ(ReadFile(dir + "/old"), bytes);

  struct Failure {
    std::string source, target;
  } failures[] = {
      {"", dir + "/t1"}, {source, ""}, {dir + "/missing", dir + "/t2"}, {source, dir + "/no/such/t3"}};
  // A refused copy must also leave no target behind, which GetFileSize shows by returning -1.
  for (const Failure& f : failures) {
    EXPECT_EQ(CopyFileContent(f.source, f.target), -1) << f.source << " -> " << f.target;
    if (!f.target.empty()) {
      EXPECT_EQ(GetFileSize(f.target), -1) << f.target;
    }
  }
  // A source that opens but cannot be read.
  EXPECT_EQ(CopyFileContent(dir, dir + "/t4"), -1);
}

}  // namespace
