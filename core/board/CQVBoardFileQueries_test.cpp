// The board's queries about files that nothing in the client asks: the file
// an activity concerns, a file's activity count, and a file's page reset to
// its first page.
#include <gtest/gtest.h>

#include <string>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/file/CQVFile.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

// Each feed row reaches its file by a different route. Feed 300 names group 64 at the top level
// and 301 nests file 61 under folder 50; 302 has only page 13, whose page_group is G64; 303 has
// resource 80, the original of G64; 304 has resource 82, which no file here has as its original;
// 305 carries no board at all.
const char kFiles[] = R"(id: "B1"
  resources { sequence: 80 client_uuid: "R80" }
  resources { sequence: 82 client_uuid: "R82" }
  folders { sequence: 50 client_uuid: "FA" files { sequence: 61 client_uuid: "G61" } }
  page_groups { sequence: 64 client_uuid: "G64" original: 80 }
  pages { sequence: 12 client_uuid: "P12" page_group: "G64" page_number: "1" }
  pages { sequence: 13 client_uuid: "P13" page_group: "G64" page_number: "2" }
  feeds { sequence: 300 type: FEED_PAGES_CREATE board { page_groups { sequence: 64 } } }
  feeds { sequence: 301 type: FEED_PAGES_CREATE board { folders { sequence: 50 files { sequence: 61 } } } }
  feeds { sequence: 302 type: FEED_PAGES_CREATE board { pages { sequence: 13 } } }
  feeds { sequence: 303 type: FEED_PAGES_CREATE board { resources { sequence: 80 } } }
  feeds { sequence: 304 type: FEED_PAGES_CREATE board { resources { sequence: 82 } } }
  feeds { sequence: 305 type: FEED_PAGES_CREATE })";

// The expected array runs parallel to feeds 300 to 305, so a feed added to the fixture needs an
// entry at the same place and a new count.
TEST(BoardFileQueries, TheFileOfAnActivityComesFromItsFileItsPageOrItsResource) {
  CQVBoardPtr board = MakeTestBoard(kFiles);
  const CQVFilePtr g64 = board->GetFile(64, "G64");
  const CQVFilePtr g61 = board->GetFile(61, "G61");
  ASSERT_NE(g64, nullptr);
  ASSERT_NE(g61, nullptr);
  const CQVFilePtr none;
  const CQVFilePtr expected[] = {g64, g61, g64, g64, none, none};
  ASSERT_EQ(board->GetContent().feeds_size(), 6);
  for (int i = 0; i < 6; ++i) {
    const ObjectFeed& feed = board->GetContent().feeds(i);
    SCOPED_TRACE(feed.sequence());
    EXPECT_EQ(board->GetFileOfFeed(feed), expected[i]);
  }
}

TEST(BoardFileQueries, ActivityCountAndPageResetOfAFile) {
  CQVBoardPtr board = MakeTestBoard(kFiles);
  const CQVFilePtr g64 = board->GetFile(64, "G64");
  const CQVFilePtr g61 = board->GetFile(61, "G61");
  // G64 counts only feed 300: feeds 302 and 303 lead to the same file through a page or a
  // resource, yet are not counted.
  EXPECT_EQ(board->GetFileFeedCount("G64"), 1);
  EXPECT_EQ(board->GetFileFeedCount("G61"), 1);
  EXPECT_EQ(board->GetFileFeedCount("nobody"), 0);

  // The result is the number of pages, and the file then points at the first of them, 12. G61 has
  // no pages, so its page is cleared and its page sequence reads 0.
  EXPECT_EQ(board->ResetFileSinglePage(g64), 2u);
  EXPECT_EQ(g64->GetPageSequence(), 12u);
  EXPECT_EQ(board->ResetFileSinglePage(g61), 0u);
  EXPECT_EQ(g61->GetPageSequence(), 0u);
  EXPECT_EQ(board->ResetFileSinglePage(nullptr), 0u);
}

TEST(BoardFileQueries, ACachedResourcePathIsGivenOnlyForAUsableFile) {
  qvtest::ManagerOnFakeConnection core(R"(user { id: "U1" revision: 3 tokens: "tok" })");
  CQVBoardPtr board = MakeTestBoard(kFiles);
  struct Case {
    const char* key;
    long result;
  } cases[] = {{"", -1}, {"NOTCACHED0000000000000000000000", 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    std::string path = "unchanged";
    // An empty key returns -1 before the resource manager is asked. In both cases the caller's
    // path must stay as it was.
    EXPECT_EQ(board->GetCachedResourcePath(c.key, path), c.result);
    EXPECT_EQ(path, "unchanged");
  }
}

}  // namespace
