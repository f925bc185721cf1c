// The activity and workflow items of a board (activities, to-dos,
// transactions with their steps and logs, flows, signatures with their
// signees): each finds its record anew through its owner, so it follows the
// board's current content and reads as empty once the owner is gone; each
// names its class and refuses the request types it does not serve yet. A
// to-do answers from its offline changes merged over the server's record.
#include "board/CQVTodo.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include <string>
#include <vector>

#include "board/CQVBoard.h"
#include "board/CQVBoardSignature.h"
#include "board/CQVBoardSignee.h"
#include "board/CQVFeed.h"
#include "board/CQVFlow.h"
#include "board/CQVTransaction.h"
#include "board/CQVTransactionActionLog.h"
#include "board/CQVTransactionStep.h"
#include "boarddef.pb.h"
#include "fakes/FakeObjectMgr.h"

namespace {

// No two records share a sequence or a revision, so a lookup that lands on the wrong record shows
// up as a wrong number. The action log is nested two levels deep, under step 91 of transaction 90.
const char kContent[] = R"(
  id: "B1"
  feeds { sequence: 5 client_uuid: "A5" revision: 3 }
  todos { sequence: 80 client_uuid: "T80" revision: 4 name: "plan" note: "by Friday" }
  transactions { sequence: 90 client_uuid: "X90" revision: 2
                 steps { sequence: 91 client_uuid: "S91" revision: 6
                         action_logs { sequence: 92 client_uuid: "L92" revision: 8 } } }
  signatures { sequence: 100 client_uuid: "G100" revision: 9
               signees { sequence: 101 client_uuid: "E101" revision: 1 } }
)";

template <class T>
T Parse(const std::string& text) {
  T message;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message));
  return message;
}

// Reads by property name and returns the value as text; a to-do without a record gives an empty
// string.
std::string Field(CQVTodo& todo, const std::string& name) {
  long result = QV_RESULT_ANSWERED;
  return todo.GetProperty("r", "B1", todo.GetId(), name, result).StringValue();
}

class BoardWorkflowItems : public ::testing::Test {
 protected:
  struct Row {
    const char* class_name;
    std::shared_ptr<QVRecordItem> item;
    uint64_t sequence;
    std::string client_uuid;
    uint64_t revision;
    bool own_record;  // kept by the item itself, not found through the board
  };

  // Members are initialised before this body runs, so the content is parsed and the board exists
  // by now.
  BoardWorkflowItems() { board->SetContent(&content); }

  // Builds each kind of item with the identity it should report. Some are made with less than they
  // report, such as the transaction, which is given only its sequence 90 and must read "X90" from
  // its record.
  std::vector<Row> Rows() {
    auto feed = std::make_shared<CQVFeed>(board, 5, "A5");
    auto transaction = std::make_shared<CQVTransaction>(board, 90);
    auto step = std::make_shared<CQVTransactionStep>(board, transaction, 91);
    auto signature = std::make_shared<CQVBoardSignature>(board, 100);
    auto local_feed =
        std::make_shared<ObjectFeed>(Parse<ObjectFeed>(R"(client_uuid: "A-local" revision: 1)"));
    // Same key as the board's signature but revision 7 instead of 9, so the revision tells which
    // of the two messages answered.
    auto snapshot = std::make_shared<const BoardSignature>(
        Parse<BoardSignature>(R"(sequence: 100 client_uuid: "G100" revision: 7)"));
    // A step holds its transaction only weakly, so the fixture keeps the owners alive for the
    // whole test.
    owners = {transaction, step, signature};
    // The order matters: another test picks the to-do as row 3 and the action log as row 6. The
    // second feed is made with sequence 0 and finds its record by client uuid "A5", then reports
    // sequence 5 from it.
    return {
        {"CQVFeed", feed, 5, "A5", 3, false},
        {"CQVFeed", std::make_shared<CQVFeed>(board, 0, "A5"), 5, "A5", 3, false},
        {"CQVFeed", std::make_shared<CQVFeed>(board, local_feed), 0, "A-local", 1, true},
        {"CQVTodo", std::make_shared<CQVTodo>(board, 80, "T80", "B1"), 80, "T80", 4, false},
        {"CQVTransaction", transaction, 90, "X90", 2, false},
        {"CQVTransactionStep", step, 91, "S91", 6, false},
        {"CQVTransactionActionLog", std::make_shared<CQVTransactionActionLog>(board, step, 92), 92, "L92", 8,
         false},
        {"CQVBoardSignature", signature, 100, "G100", 9, false},
        {"CQVBoardSignature", std::make_shared<CQVBoardSignature>(board, feed, snapshot), 100, "G100", 7,
         true},
        {"CQVBoardSignee", std::make_shared<CQVBoardSignee>(board, signature, 101, ""), 101, "E101", 1,
         false},
    };
  }

  // Declared before the board and therefore destroyed after it, so the message the board was
  // pointed at outlives the board.
  Board content = Parse<Board>(kContent);
  CQVBoardPtr board = std::make_shared<CQVBoard>();
  std::vector<QVItemObjectPtr> owners;  // what the rows' items find their records through
  qvtest::FakeObjectMgr fake;
};

TEST_F(BoardWorkflowItems, ReadTheirIdentityFromTheirRecord) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.class_name + (" " + row.client_uuid));
    EXPECT_STREQ(row.item->GetClassName(), row.class_name);
    EXPECT_EQ(row.item->GetSequence(), row.sequence);
    EXPECT_EQ(row.item->GetClientUuid(), row.client_uuid);
    EXPECT_EQ(row.item->GetRevision(), row.revision);
  }
}

TEST_F(BoardWorkflowItems, RefuseRequestTypesTheyDoNotServe) {
  int n = 0;
  for (const Row& row : Rows()) {
    // A separate id for each row, so AnswersOf returns that item's answer alone.
    const std::string id = "r" + std::to_string(n++);
    SCOPED_TRACE(row.class_name);
    const std::string request = R"({"request_id":")" + id + R"(","type":"NO_SUCH_TYPE","object_id":"B1"})";
    // A refusal shows twice: as the call's result and as exactly one failed answer to the
    // requester.
    EXPECT_EQ(fake.Call(*row.item, request), QV_RESULT_FAILED);
    std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ((*answers[0])["code"].asString(), "RESPONSE_FAILED");
    EXPECT_EQ((*answers[0])["error"]["detail_code"].asInt(), 400);
    EXPECT_EQ((*answers[0])["error"]["description"].asString(), "unsupported request type");
  }
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(BoardWorkflowItems, FollowTheBoardsContentAndReadEmptyOnceItIsGone) {
  // The items are made before the content is exchanged, so a record pointer kept from construction
  // would show up below as an old revision.
  std::vector<Row> rows = Rows();
  Board changed = content;
  changed.mutable_transactions(0)->mutable_steps(0)->mutable_action_logs(0)->set_revision(18);
  changed.mutable_todos(0)->set_revision(14);
  board->SetContent(&changed);
  content.Clear();  // nothing may still read the old record
  // Was 4 in the first content, and the action log's was 8. The log is reached through its step
  // and transaction, so the whole chain has to follow the new content.
  EXPECT_EQ(rows[3].item->GetRevision(), 14u);
  EXPECT_EQ(rows[6].item->GetRevision(), 18u);

  // The owners are still alive in the fixture, so the break is at the board: the transaction can't
  // lock it and returns null, and the step in turn finds nothing.
  board.reset();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.class_name + (" " + row.client_uuid));
    EXPECT_EQ(row.item->GetRecord() != nullptr, row.own_record);
    // An item reads 0 here even if it was made with a sequence, as the to-do was with 80. The feed
    // with its own record has sequence 0 either way, so for that row the check above is the
    // telling one.
    EXPECT_EQ(row.item->GetSequence(), row.own_record ? row.sequence : 0u);
  }
}

TEST_F(BoardWorkflowItems, AFlowNamesItselfByANewClientUuid) {
  CQVFlow flow(board, nullptr, 0, false);
  CQVFlow other(board, Board());
  EXPECT_STREQ(flow.GetClassName(), "CQVFlow");
  // The length of a UUID in text form: 32 hex digits and 4 hyphens.
  EXPECT_EQ(flow.GetClientUuid().size(), 36u);
  EXPECT_NE(flow.GetClientUuid(), other.GetClientUuid());
  EXPECT_EQ(flow.GetSequence(), 0u);
  // Without a board the flow gets no client uuid.
  EXPECT_EQ(CQVFlow(nullptr, Board()).GetClientUuid(), "");
}

TEST_F(BoardWorkflowItems, ATodoAnswersFromItsOfflineChangesMergedOverTheServersRecord) {
  CQVTodo todo(board, 80, "T80", "B1");
  auto change =
      std::make_shared<CacheObject>(Parse<CacheObject>(R"(board { todos { sequence: 80 name: "plan B" } })"));
  todo.AddOfflineChange(change, "r1");
  // Reading doesn't merge; this call builds the own copy that the next reads answer from.
  todo.UpdateCurrentObject();
  EXPECT_EQ(Field(todo, "name"), "plan B");
  EXPECT_EQ(Field(todo, "note"), "by Friday");  // what the change leaves alone

  // Removed by the request id it was added under. It was the only change, so the update drops the
  // own copy and the server's "plan" answers again.
  ASSERT_TRUE(todo.RemoveOfflineChange("r1"));
  todo.UpdateCurrentObject();
  EXPECT_EQ(Field(todo, "name"), "plan");
}

TEST_F(BoardWorkflowItems, ATodoMadeOnThisClientHasContentOnlyFromItsCreatingChange) {
  CQVTodo todo(board, 0, "T-new", "B1");
  // Sequence 0 and "T-new" match no to-do in the content, and there is no own copy yet.
  EXPECT_EQ(todo.GetRecord(), nullptr);
  EXPECT_EQ(Field(todo, "name"), "");

  auto change = std::make_shared<CacheObject>(
      Parse<CacheObject>(R"(board { todos { client_uuid: "T-new" name: "new" } })"));
  todo.AddOfflineChange(change, "r1");
  // With no server message to merge over, the to-do consists of the change alone and is found in
  // the result by its client uuid.
  todo.UpdateCurrentObject();
  EXPECT_EQ(Field(todo, "name"), "new");
  EXPECT_EQ(todo.GetClientUuid(), "T-new");
}

}  // namespace
