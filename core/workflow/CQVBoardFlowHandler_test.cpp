// The flow handler's base objects: a meeting session's flow is based on the
// user's entry of the meeting, kept for the session when the user holds none,
// a flow found by its client uuid for a base just made points at it, and a
// file gets a flow once its original, found through its record or its first
// page, is converted.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/board/CQVBoard.h"
#include "core/workflow/CQVFlow.h"
#include "core/file/CQVFile.h"
#include "core/workflow/CQVBoardFlowHandler.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

const char kMeetingBoard[] = R"(id: "B1"
  sessions { sequence: 7 session { board_id: "M1" } }
  sessions { sequence: 8 session { board_id: "M2" } })";

TEST(BoardFlowHandlerBases, ASessionFlowIsBasedOnTheUsersEntryOfTheMeeting) {
  // The user holds the board of meeting M2, not that of M1.
  qvtest::ManagerOnFakeConnection core(
      R"(user { id: "U1" revision: 3 tokens: "tok" boards { sequence: 40 board { id: "M2" } } })");
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  ASSERT_NE(me, nullptr);
  CQVBoardPtr board = MakeTestBoard(kMeetingBoard);
  CQVBoardFlowHandler handler(board);
  const std::string m1 = CQVBoardFlowHandler::SessionFlowClientUuid("B1", 7);
  const std::string m2 = CQVBoardFlowHandler::SessionFlowClientUuid("B1", 8);

  // No flow yet: none is made, but the user keeps an entry for M1, once.
  EXPECT_EQ(handler.GetFlowBySessionSequence(7), nullptr);
  CQVUserBoardPtr kept = me->FindUserBoardItem(m1);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(handler.GetFlowBySessionSequence(7), nullptr);
  EXPECT_EQ(me->FindUserBoardItem(m1), kept);
  // The user's own entry of M2 serves: nothing is kept for the session.
  EXPECT_EQ(handler.GetFlowBySessionSequence(8), nullptr);
  EXPECT_EQ(me->FindUserBoardItem(m2), nullptr);

  auto flow7 = std::make_shared<CQVFlow>(board, nullptr, 7, true);
  auto flow8 = std::make_shared<CQVFlow>(board, nullptr, 8, true);
  handler.OnFlowCreated(m1, flow7);
  handler.OnFlowCreated(m2, flow8);
  EXPECT_EQ(handler.GetFlowBySessionSequence(7), flow7);
  EXPECT_EQ(flow7->GetBaseObjectId(), kept->GetId());
  // The entry the user holds was not made here: the flow keeps its base.
  EXPECT_EQ(handler.GetFlowBySessionSequence(8), flow8);
  EXPECT_EQ(flow8->GetBaseObjectId(), "");
}

TEST(BoardFlowHandlerBases, AFlowFoundByClientUuidTakesABaseOnlyWhenTheBaseWasMade) {
  qvtest::ManagerOnFakeConnection core(R"(user { id: "U1" revision: 3 tokens: "tok" })");
  CQVBoardPtr board = MakeTestBoard(kMeetingBoard);
  CQVBoardFlowHandler handler(board);
  auto flow = std::make_shared<CQVFlow>(board, nullptr, 0, true);
  handler.OnFlowCreated("F1", flow);
  auto other = std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(board), board->GetContent().sessions(0));
  board->AddItemObject(other);
  struct Case {
    const char* name;
    std::string client_uuid;
    bool created;
    CQVFlowPtr found;
    std::string base_id;
  } cases[] = {
      {"not made: the base stays", "F1", false, flow, ""},
      {"made: the flow points at it", "F1", true, flow, other->GetId()},
      {"unknown client uuid: nothing is made", "F2", true, nullptr, other->GetId()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(handler.GetOrCreateFlowIfNotExist(c.client_uuid, other, nullptr, 7, c.created), c.found);
    EXPECT_EQ(flow->GetBaseObjectId(), c.base_id);
  }
}

TEST(BoardFlowHandlerBases, AFileWhoseOriginalIsKnownOnlyByItsPageGetsAFlowOnceConverted) {
  qvtest::ManagerOnFakeConnection core(R"(user { id: "U1" revision: 3 tokens: "tok" })");
  CQVBoardPtr board = MakeTestBoard(R"(id: "B1"
    resources { sequence: 80 client_uuid: "R80" status: BOARD_RESOURCE_STATUS_CONVERTED }
    resources { sequence: 81 client_uuid: "R81" status: BOARD_RESOURCE_STATUS_CONVERTING }
    page_groups { sequence: 64 client_uuid: "G64" }
    page_groups { sequence: 65 client_uuid: "G65" }
    pages { sequence: 12 client_uuid: "P12" page_group: "G64" original_resource_sequence: 80 }
    pages { sequence: 13 client_uuid: "P13" page_group: "G65" original_resource_sequence: 81 })");
  CQVBoardFlowHandler handler(board);
  struct Case {
    uint64_t file;
    bool flow;
  } cases[] = {{64, true}, {65, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    CQVFilePtr file = board->GetFile(c.file, "");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->GetFirstPage(), nullptr);
    EXPECT_EQ(handler.GetOrCreateFlowForItemObject(file) != nullptr, c.flow);
  }
}

}  // namespace
