// The partial board messages that name one thing: folder paths, first files,
// the message of each item class, and the kind of object a message names.
#include "core/board/CQVBoardMessage.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/comment/CQVComment.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/object/PBObject.h"
#include "core/page/CQVPage.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/workflow/CQVTransaction.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// Each object has its own sequence, so that a mix-up shows in the result. Comment 16 is marked as
// a position comment and 17 is not, and file 40 lies three folders deep while file 20 is at the
// top.
const char kContent[] = R"(
  id: "B1"
  pages { sequence: 10 client_uuid: "P10" comments { sequence: 16 client_uuid: "PC16" is_position_comment: true }
                                          comments { sequence: 17 } }
  page_groups { sequence: 20 client_uuid: "F20" }
  folders { sequence: 30 folders { sequence: 31 folders { sequence: 32 files { sequence: 40 client_uuid: "F40" } } } }
  comments { sequence: 60 client_uuid: "C60" }
  signatures { sequence: 70 }
  transactions { sequence: 80 }
)";

// The chain and the built path are checked on the same folder, since the path takes its nesting
// from the order of the chain.
TEST(CQVBoardMessage, FolderChainAndPathRunOutermostFirst) {
  CQVBoardPtr board = MakeTestBoard(kContent);
  CQVFolderPtr deep = board->GetFolder(32, "");
  // An assertion and not an expectation, because the folder is used right below.
  ASSERT_NE(deep, nullptr);
  std::vector<uint64_t> chain;
  for (const CQVFolderPtr& folder : CQVBoardMessage::GetFolderChain(deep)) chain.push_back(folder->GetSequence());
  EXPECT_EQ(chain, (std::vector<uint64_t>{30, 31, 32}));

  Board path;
  BoardFolder* innermost = nullptr;
  CQVBoardMessage::BuildFolderPath(deep, &innermost, &path);
  ASSERT_NE(innermost, nullptr);
  // Adding the file through the returned pointer shows that it points into the path at its deepest
  // level, and not to a copy.
  innermost->add_files()->set_sequence(40);
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
      path, ParseTestBoard("folders { sequence: 30 folders { sequence: 31 folders { sequence: 32 files { sequence: 40 } } } }")))
      << path.DebugString();

  // A top-level folder is the shortest path, a single level with nothing inside.
  Board top;
  CQVBoardMessage::BuildFolderPath(board->GetFolder(30, ""), &innermost, &top);
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(top, ParseTestBoard("folders { sequence: 30 }")));
  // A null folder must add nothing, so the one folder from the call before is still the only one.
  CQVBoardMessage::BuildFolderPath(nullptr, &innermost, &top);
  EXPECT_EQ(top.folders_size(), 1);
}

TEST(CQVBoardMessage, FirstFileAndInnermostFolder) {
  // The expected file and holder are given by sequence, with 0 for a pointer that is still null.
  // In the first case the top-level file 1 wins over file 2 in folder 5, and no holder is
  // reported.
  struct Case {
    const char* board;
    uint64_t file;    // 0: none
    uint64_t holder;  // 0: none
  } cases[] = {
      {"page_groups { sequence: 1 } folders { sequence: 5 files { sequence: 2 } }", 1, 0},
      {"folders { sequence: 5 folders { sequence: 6 files { sequence: 3 } } }", 3, 6},
      // The search goes on past a hit: the last folder holding files wins.
      {"folders { sequence: 5 folders { sequence: 6 files { sequence: 3 } } folders { sequence: 7 files { sequence: 4 } } }",
       4, 7},
      {"folders { sequence: 5 }", 0, 0},
  };
  for (const Case& c : cases) {
    const Board board = ParseTestBoard(c.board);
    // Both start as null, because the look-up writes them only when it finds something; the case
    // with the empty folder 5 relies on this.
    const BoardPageGroup* file = nullptr;
    const BoardFolder* holder = nullptr;
    CQVBoardMessage::GetFirstFileAndFolder(board, &file, &holder);
    EXPECT_EQ(file ? file->sequence() : 0, c.file) << c.board;
    EXPECT_EQ(holder ? holder->sequence() : 0, c.holder) << c.board;
    const BoardPageGroup* only = nullptr;
    CQVBoardMessage::GetFirstFile(board, &only);
    // Compares addresses: both look-ups must return the very same record of the board, not just
    // one with an equal sequence.
    EXPECT_EQ(only, file) << c.board;
  }
  // The folder found points into the board: the board outlives the look-up.
  const Board nested = ParseTestBoard(
      "folders { sequence: 1 folders { sequence: 2 } } folders { sequence: 3 folders { sequence: 4 } }");
  const BoardFolder* innermost = nullptr;
  // The path goes through the last top-level folder, 3, and down to its first sub-folder, 4;
  // folder 2 under the first one is passed over.
  CQVBoardMessage::GetInnermostFolder(nested, &innermost);
  ASSERT_NE(innermost, nullptr);
  EXPECT_EQ(innermost->sequence(), 4u);
}

// Runs one item of each kind through the writer and compares the whole message, so a field too
// many fails the test just as a missing one does. An empty expected text means that the item adds
// nothing.
TEST(CQVBoardMessage, EachItemClassAddsItsMinimalMessage) {
  CQVBoardPtr board = MakeTestBoard(kContent);
  board->Reset();
  CQVPagePtr page = board->GetPage(10, "");
  // The page is needed before the table is built, as the comments in it are made on that page.
  ASSERT_NE(page, nullptr);
  struct Case {
    QVItemObjectPtr item;
    const char* expected;
  } cases[] = {
      {page, R"(pages { sequence: 10 client_uuid: "P10" })"},
      {std::make_shared<CQVComment>(board, page, 16, "PC16", true),
       R"(pages { sequence: 10 client_uuid: "P10" comments { sequence: 16 client_uuid: "PC16" } })"},
      {std::make_shared<CQVComment>(board, page, 17, "", false), ""},
      {board->GetComment(60, ""), R"(comments { sequence: 60 client_uuid: "C60" })"},
      {board->GetSignature(70), "signatures { sequence: 70 }"},
      {board->GetFile(20, ""), R"(page_groups { sequence: 20 client_uuid: "F20" })"},
      {board->GetFile(40, ""),
       R"(folders { sequence: 30 folders { sequence: 31 folders { sequence: 32
                    files { sequence: 40 client_uuid: "F40" } } } })"},
      {board->GetItemObject("00000000-0000-0000-0000-000000000080"), "transactions { sequence: 80 }"},
      {board->GetFolder(30, ""), ""},
  };
  for (const Case& c : cases) {
    // Stops at an item the board could not provide, which would otherwise be taken for one that
    // adds nothing and then be dereferenced in the failure text.
    ASSERT_NE(c.item, nullptr) << c.expected;
    // A fresh message for each case, since the writer appends and leftovers from the case before
    // would spoil the comparison.
    Board built;
    // The session sequence is 0 throughout, as the table holds no meeting entry and only those use
    // it.
    CQVBoardMessage::AddItemObjectToBoard(&built, c.item, 0);
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(built, ParseTestBoard(c.expected)))
        << c.item->GetClassName() << ": " << built.DebugString();
  }
}

// The first four cases hold several fields at once and pin the order of the tests: session,
// signature, comment, transaction, then the rest. The later ones tell files, pages and position
// comments apart.
TEST(CQVBoardMessage, FlowBaseObjectTypeByTheFirstRuleThatHolds) {
  CQVBoardPtr board = MakeTestBoard(kContent);
  struct Case {
    const char* message;
    CQVFlowBaseObjectType type;
  } cases[] = {
      {"sessions { sequence: 1 } pages { sequence: 10 } signatures { sequence: 70 }", FLOW_BASE_OBJECT_SESSION},
      {"signatures { sequence: 70 } comments { sequence: 60 }", FLOW_BASE_OBJECT_SIGNATURE},
      {"comments { sequence: 60 } transactions { sequence: 80 }", FLOW_BASE_OBJECT_COMMENT},
      {"transactions { sequence: 80 } pages { sequence: 10 }", FLOW_BASE_OBJECT_TRANSACTION},
      {"folders { sequence: 30 folders { sequence: 31 files { sequence: 40 } } }", FLOW_BASE_OBJECT_FILE},
      {"folders { sequence: 30 }", FLOW_BASE_OBJECT_NONE},
      {"pages { sequence: 10 }", FLOW_BASE_OBJECT_PAGE},
      {"pages { sequence: 10 comments { sequence: 16 } }", FLOW_BASE_OBJECT_POSITION_COMMENT},
      {R"(pages { sequence: 10 comments { client_uuid: "PC16" } })", FLOW_BASE_OBJECT_POSITION_COMMENT},
      {"pages { sequence: 10 comments { sequence: 17 } }", FLOW_BASE_OBJECT_PAGE},
      {"pages { sequence: 11 comments { sequence: 16 } }", FLOW_BASE_OBJECT_PAGE},
  };
  // The board stands in as the container, so comment 16 is found on page 10 both by its sequence
  // and by its client uuid. Comment 17 is found but not marked, and page 11 is not in the content,
  // so both fall back to the page.
  for (const Case& c : cases) {
    EXPECT_EQ(CQVBoardMessage::GetFlowBaseObjectType(ParseTestBoard(c.message), board.get()), c.type) << c.message;
  }
  // The same message that names a position comment with a container names only the page without
  // one, as there is nothing to look the comment up in.
  EXPECT_EQ(CQVBoardMessage::GetFlowBaseObjectType(ParseTestBoard("pages { sequence: 10 comments { sequence: 16 } }"), nullptr),
            FLOW_BASE_OBJECT_PAGE);
}

TEST(CQVBoardMessage, FindItemBySequenceSkipsTrailingLocalRecords) {
  // The sequences rise and the local record with 0 comes last, the layout the look-up expects.
  const Board board = ParseTestBoard("users { sequence: 3 } users { sequence: 5 } users { sequence: 9 } users { sequence: 0 }");
  ASSERT_NE(CQVBoardMessage::FindItemBySequence(board.users(), 9), nullptr);
  // Sequence 9 is the last one before the local record, so it is the one most easily lost if the
  // trailing 0 were taken for part of the sorted run.
  EXPECT_EQ(CQVBoardMessage::FindItemBySequence(board.users(), 9)->sequence(), 9u);
  // 4 lies between two sequences that exist, and the look-up must not settle for a neighbour.
  EXPECT_EQ(CQVBoardMessage::FindItemBySequence(board.users(), 4), nullptr);
  // A record with sequence 0 is there, yet 0 names nothing and must give null.
  EXPECT_EQ(CQVBoardMessage::FindItemBySequence(board.users(), 0), nullptr);
}

}  // namespace
