// What a page gets from the files chosen for it: refused over the limit,
// folders as zip files that Python's zipfile reads, and nothing for a folder
// whose zip could not be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/web/QVFileChoosing.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t kLimit = 100000000;

TEST(WebFileChoosing, OverTheLimitGivesNothing) {
  const std::string folder = qvtest::MakeTempDir("choose-limit");
  std::ofstream(folder + "/small.txt") << "s";
  std::ofstream(folder + "/big.bin").close();
  fs::resize_file(folder + "/big.bin", 150000000);
  std::ofstream(folder + "/exact.bin").close();
  fs::resize_file(folder + "/exact.bin", kLimit);

  const QVFileChoosing::Answer refused =
      QVFileChoosing::answerForPaths({folder + "/small.txt", folder + "/big.bin"}, kLimit, folder);
  EXPECT_TRUE(refused.paths.empty());
  EXPECT_EQ(refused.refusal.value_or(""), "You have exceeded the limit on file size, maxsize is 95 MB");

  const QVFileChoosing::Answer exact = QVFileChoosing::answerForPaths({folder + "/exact.bin"}, kLimit, folder);
  EXPECT_FALSE(exact.refusal);
  EXPECT_EQ(exact.paths, std::vector<std::string>{folder + "/exact.bin"});
}

TEST(WebFileChoosing, FoldersBecomeZipFiles) {
  const std::string root = qvtest::MakeTempDir("choose-zip");
  const std::string temp = root + "/tmp";
  fs::create_directories(root + "/Reports/sub");
  fs::create_directories(temp);
  std::ofstream(root + "/Reports/a.txt") << "alpha";
  std::ofstream(root + "/Reports/sub/b.txt") << "beta";
  std::ofstream(root + "/file.txt") << "f";

  const QVFileChoosing::Answer answer =
      QVFileChoosing::answerForPaths({root + "/file.txt", root + "/Reports/"}, kLimit, temp);
  ASSERT_EQ(answer.paths.size(), 2u);
  EXPECT_EQ(answer.paths[0], root + "/file.txt");
  EXPECT_EQ(answer.paths[1], temp + "/Reports.zip");
  const auto listing = qvtest::RunTool("/usr/bin/python3 -c " +
                                       qvtest::ShellQuote("import sys, zipfile\n"
                                                          "z = zipfile.ZipFile(sys.argv[1])\n"
                                                          "print(sorted(z.namelist()), z.read('sub/b.txt').decode())\n") +
                                       " " + qvtest::ShellQuote(answer.paths[1]));
  EXPECT_EQ(listing.output, "['a.txt', 'sub/', 'sub/b.txt'] beta\n");

  // A name already taken in the temporary folder gives the next free one.
  std::ofstream(temp + "/Reports").close();
  EXPECT_EQ(QVFileChoosing::archiveFolder(root + "/Reports", temp).value_or(""), temp + "/Reports (1).zip");
}

// The zip path used to be answered whether or not it was written.
TEST(WebFileChoosing, AFolderThatCannotBeZippedIsLeftOut) {
  const std::string root = qvtest::MakeTempDir("choose-nozip");
  fs::create_directories(root + "/Docs");
  std::ofstream(root + "/Docs/a.txt") << "a";
  std::ofstream(root + "/file.txt") << "f";
  const QVFileChoosing::Answer answer =
      QVFileChoosing::answerForPaths({root + "/Docs", root + "/file.txt"}, kLimit, root + "/missing-temp");
  EXPECT_FALSE(answer.refusal);
  EXPECT_EQ(answer.paths, std::vector<std::string>{root + "/file.txt"});
  EXPECT_FALSE(fs::exists(root + "/missing-temp/Docs.zip"));
}

}  // namespace
