// The downloaded-file list: names added newest first and once, deleted
// wherever they stand, an unreadable file left alone; read back by Python's
// plistlib.
#include "app/transfer/QVPlistFileManager.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/transfer/QVDownloadTask.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The list as Python's plistlib reads it, one name a line; "error" when it cannot.
std::string PlistlibNames(const std::string& path) {
  // A failed load or assertion makes Python exit with an error, so the shell prints "error" in its
  // place and the traceback stays hidden. print ends the output with a newline: the single name b
  // comes back as b and a line break.
  const auto tool = qvtest::RunTool(std::string(qvtest::kPython) +
                                    " -c 'import plistlib,sys; p=plistlib.load(open(sys.argv[1],\"rb\")); "
                                    "assert isinstance(p, list); print(\"\\n\".join(p))' " +
                                    qvtest::ShellQuote(path) + " 2>/dev/null || echo error");
  return tool.output;
}

// A missing file reads as an empty string, so an empty result alone does not prove that the file
// exists.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class QVPlistFileManagerList : public ::testing::Test {
 protected:
  std::string folder_ = qvtest::MakeTempDir("plist");
  std::string path_ = folder_ + "/Plist/DownloadFileList.plist";
  // Members are built in declaration order, so the folder and the path must stand above the list.
  // Building the list makes the Plist folder, which lets the tests write to path_ directly.
  QVPlistFileManager list_{path_};
};

TEST_F(QVPlistFileManagerList, AddsNewestFirstAndEachNameOnce) {
  EXPECT_TRUE(fs::is_directory(folder_ + "/Plist")) << "the folder is made with the manager";
  EXPECT_EQ(list_.fetchFileList(), std::nullopt);
  list_.addToFileListWithFileName("a.pdf");
  list_.addToFileListWithFileName("b & <c>.txt");
  list_.addToFileListWithFileName("€.txt");
  const std::string before = Slurp(path_);
  // a.pdf is the oldest entry here, so comparing the bytes would also show it being moved to the
  // front.
  list_.addToFileListWithFileName("a.pdf");
  EXPECT_EQ(Slurp(path_), before) << "a present name changes nothing";
  EXPECT_EQ(PlistlibNames(path_), "€.txt\nb & <c>.txt\na.pdf\n");
  const auto records = list_.fetchFileList();
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 3u);
  EXPECT_EQ((*records)[1]->fileName(), "b & <c>.txt");
  EXPECT_TRUE((*records)[1]->taskCompleted());
}

TEST_F(QVPlistFileManagerList, DeletesEveryEqualEntry) {
  // A list that another writer left with a name twice.
  ASSERT_EQ(qvtest::RunTool(std::string(qvtest::kPython) +
                            " -c 'import plistlib,sys; plistlib.dump([\"a\",\"b\",\"a\"], open(sys.argv[1],\"wb\"))' " +
                            qvtest::ShellQuote(path_))
                .status,
            0);
  // The name stands first and last: stopping at the first match would leave b and a.
  list_.deleteFromFileListWithFileName("a");
  EXPECT_EQ(list_.fileNames(), Names{"b"});
  list_.deleteFromFileListWithFileName("b");
  // The emptied list is still a readable file, so this is an empty vector and not nullopt.
  EXPECT_EQ(list_.fileNames(), Names{});
  EXPECT_EQ(PlistlibNames(path_), "\n");
  list_.deleteDownloadFileList();
  EXPECT_TRUE(fs::exists(path_)) << "an empty list is not deleted";
  list_.addToFileListWithFileName("c");
  list_.deleteDownloadFileList();
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(list_.fetchFileList(), std::nullopt);
}

TEST_F(QVPlistFileManagerList, UnreadableListIsLeftAlone) {
  // Three ways to be unreadable: text that is not XML, a root that is not an array, and an array
  // entry that is not a string.
  for (const std::string text : {"not a list", "<plist><dict><key>a</key><string>b</string></dict></plist>",
                                 "<plist><array><integer>1</integer></array></plist>"}) {
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the list reads the file.
    std::ofstream(path_) << text;
    list_.addToFileListWithFileName("a.pdf");
    list_.deleteFromFileListWithFileName("a.pdf");
    EXPECT_EQ(Slurp(path_), text);
    const auto records = list_.fetchFileList();
    ASSERT_TRUE(records) << "the file is there";
    EXPECT_TRUE(records->empty());
  }
}

}  // namespace
