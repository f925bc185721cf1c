// Who made a file: the creator of its first page, else the creator of its
// original resource (an attachment never converted has no pages), else none;
// the activity that made it and its newest activity.
#include <gtest/gtest.h>

#include <string>

#include "core/board/CQVBoard.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/member/CQVBoardActor.h"
#include "core/page/CQVPage.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// File 64 has an original but no page, and 65 has neither. File 66 has both, with different
// creators: U5 for its page 12, U4 for its original 81. Pages name their file by client uuid,
// while files name their original by sequence.
const char kCreators[] = R"(id: "B1"
  users { sequence: 4 user { id: "U4" } }
  resources { sequence: 80 client_uuid: "R80" creator { user { id: "U4" } } }
  resources { sequence: 81 client_uuid: "R81" creator { user { id: "U4" } } }
  page_groups { sequence: 64 client_uuid: "G64" original: 80 }
  page_groups { sequence: 65 client_uuid: "G65" }
  page_groups { sequence: 66 client_uuid: "G66" original: 81 }
  pages { sequence: 12 client_uuid: "P12" page_group: "G66" creator { user { id: "U5" } } })";

TEST(FileCreator, APageSpeaksFirstThenTheOriginalResource) {
  CQVBoardPtr board = MakeTestBoard(kCreators);
  const std::string of_resource = board->GetResource(80, "")->GetCreator()->GetId();
  const std::string of_page = board->GetPage(12, "P12")->GetCreator()->GetId();
  // If both ids were equal, the case of file 66 would pass whichever source the file asked.
  ASSERT_NE(of_resource, of_page);
  struct Case {
    const char* name;
    uint64_t sequence;
    const char* client_uuid;
    // An empty variant is the expected value for a file without a creator.
    CQVVariant creator;
  } cases[] = {
      {"no pages: the original's creator", 64, "G64", CQVVariant(of_resource)},
      {"no pages and no original: none", 65, "G65", CQVVariant()},
      {"a page with a creator", 66, "G66", CQVVariant(of_page)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQVFilePtr file = board->GetFile(c.sequence, c.client_uuid);
    ASSERT_NE(file, nullptr);
    long result = 10000;
    EXPECT_TRUE(file->GetProperty("r", "", "", "creator", result) == c.creator)
        << file->GetProperty("r", "", "", "creator", result).StringValue();
  }
}

// File 64 is reached by feed 301 directly and by 302 through its page 12. File 65 is reached by
// 303 through page 13 and by 304 directly. No feed touches 66. Created times, not sequences,
// decide the order: 303 at time 5 is older than 304 at 40.
const char kActivities[] = R"(id: "B1"
  page_groups { sequence: 64 client_uuid: "G64" }
  page_groups { sequence: 65 client_uuid: "G65" }
  page_groups { sequence: 66 client_uuid: "G66" }
  pages { sequence: 12 client_uuid: "P12" page_group: "G64" }
  pages { sequence: 13 client_uuid: "P13" page_group: "G65" }
  feeds { sequence: 301 type: FEED_PAGES_CREATE created_time: 10 board { page_groups { sequence: 64 } } }
  feeds { sequence: 302 type: FEED_PAGES_ANNOTATION created_time: 30 board { pages { sequence: 12 } } }
  feeds { sequence: 303 type: FEED_PAGES_ANNOTATION created_time: 5 board { pages { sequence: 13 } } }
  feeds { sequence: 304 type: FEED_PAGES_RENAME created_time: 40 board { page_groups { sequence: 65 } } })";

TEST(FileActivities, TheCreatingActivityIsTheOldestWhenItMadeTheFileAndTheLastIsTheNewest) {
  CQVBoardPtr board = MakeTestBoard(kActivities);
  struct Case {
    uint64_t file;
    uint64_t created_by;  // 0: none
    uint64_t last;        // 0: none
  } cases[] = {
      {64, 301, 302},
      {65, 0, 304},  // its oldest activity is an annotation
      {66, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The empty client uuid makes this a lookup by sequence alone.
    CQVFilePtr file = board->GetFile(c.file, "");
    ASSERT_NE(file, nullptr);
    CQVFeedPtr created_by = file->GetCreateFeed();
    CQVFeedPtr last = file->GetLastActivity();
    // A missing feed is turned into 0 to match the table; no feed in the fixture has that
    // sequence.
    EXPECT_EQ(created_by ? created_by->GetSequence() : 0, c.created_by);
    EXPECT_EQ(last ? last->GetSequence() : 0, c.last);
  }
}

}  // namespace
