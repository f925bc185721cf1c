// The activity and workflow items of a board (activities, to-dos,
// transactions with their steps and logs, flows, signatures with their
// signees): each finds its record anew through its owner, so it follows the
// board's current content and reads as empty once the owner is gone; each
// names its class and refuses the request types it does not serve. A to-do
// answers from its offline changes merged over the server's record, shows
// each change at once and takes it back when the server refuses it;
// transactions follow the steps the server adds and deletes; flows name
// themselves and tell their subscribers.
#include "core/workflow/CQVTodo.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/page/CQVPage.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/signature/CQVBoardSignee.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVReference.h"
#include "core/workflow/CQVTransaction.h"
#include "core/workflow/CQVTransactionActionLog.h"
#include "core/workflow/CQVTransactionStep.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// Within this text the revisions of the sequenced records differ, so an item that reads its
// neighbour's record shows up in the revision check. Rows() repeats these numbers; a change here
// has to be made there as well.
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

// Reads a message from protobuf text. A syntax error fails the test but does not stop it, so the
// caller goes on with whatever was parsed.
template <class T>
T Parse(const std::string& text) {
  T message;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message));
  return message;
}

// The outcome code is passed in but not checked, so a property without a value reads as an empty
// string here.
std::string Field(CQVTodo& todo, const std::string& name) {
  long result = QV_RESULT_ANSWERED;
  return todo.GetProperty("r", "B1", todo.GetId(), name, result).StringValue();
}

// Builds items of several kinds on one board, plus variants that reach their record another way,
// and puts the same checks to them through their common base type.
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

  // The board gets the address of the fixture's own message, so the tests can replace or clear
  // that message and see who still reads it.
  BoardWorkflowItems() { board->SetContent(&content); }

  // The order of the rows matters: rows[3] must stay the to-do and rows[6] the action log, because
  // a test below picks them by index. The feed class occurs three times: by sequence and uuid, by
  // uuid alone with sequence 0, and with a message of its own.
  std::vector<Row> Rows() {
    auto feed = std::make_shared<CQVFeed>(board, 5, "A5");
    auto transaction = std::make_shared<CQVTransaction>(board, 90);
    auto step = std::make_shared<CQVTransactionStep>(board, transaction, 91);
    auto signature = std::make_shared<CQVBoardSignature>(board, 100);
    // Has no sequence, so the item made from it has to report 0 and its uuid.
    auto local_feed =
        std::make_shared<ObjectFeed>(Parse<ObjectFeed>(R"(client_uuid: "A-local" revision: 1)"));
    // Revision 7 differs from the 9 of signature 100 in the board's content, which tells the kept
    // snapshot apart from the live record.
    auto snapshot = std::make_shared<const BoardSignature>(
        Parse<BoardSignature>(R"(sequence: 100 client_uuid: "G100" revision: 7)"));
    owners = {transaction, step, signature};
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

  Board content = Parse<Board>(kContent);
  CQVBoardPtr board = std::make_shared<CQVBoard>();
  std::vector<QVItemObjectPtr> owners;  // what the rows' items find their records through
  qvtest::FakeObjectMgr fake;
};

// The second row was built with sequence 0 and uuid "A5" and is still expected to answer 5: the
// sequence comes from the record found, not from the constructor's argument.
TEST_F(BoardWorkflowItems, ReadTheirIdentityFromTheirRecord) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.class_name + (" " + row.client_uuid));
    EXPECT_STREQ(row.item->GetClassName(), row.class_name);
    EXPECT_EQ(row.item->GetSequence(), row.sequence);
    EXPECT_EQ(row.item->GetClientUuid(), row.client_uuid);
    EXPECT_EQ(row.item->GetRevision(), row.revision);
  }
}

// Each row gets its own request id, r0 to r9, so the answers of one item cannot be counted for
// another.
TEST_F(BoardWorkflowItems, RefuseRequestTypesTheyDoNotServe) {
  int n = 0;
  for (const Row& row : Rows()) {
    const std::string id = "r" + std::to_string(n++);
    SCOPED_TRACE(row.class_name);
    const std::string request = R"({"request_id":")" + id + R"(","type":"NO_SUCH_TYPE","object_id":"B1"})";
    // A refusal has two sides, the return value and exactly one answer with detail code 400. The
    // size is asserted before the first answer is read.
    EXPECT_EQ(fake.Call(*row.item, request), QV_RESULT_FAILED);
    std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ((*answers[0])["code"].asString(), "RESPONSE_FAILED");
    EXPECT_EQ((*answers[0])["error"]["detail_code"].asInt(), 400);
    EXPECT_EQ((*answers[0])["error"]["description"].asString(), "unsupported request type");
  }
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

// The new content differs from the old in two revisions, 14 for the to-do and 18 for the log. An
// item that kept a pointer to its old record would read the cleared message and miss these values.
TEST_F(BoardWorkflowItems, FollowTheBoardsContentAndReadEmptyOnceItIsGone) {
  std::vector<Row> rows = Rows();
  Board changed = content;
  changed.mutable_transactions(0)->mutable_steps(0)->mutable_action_logs(0)->set_revision(18);
  changed.mutable_todos(0)->set_revision(14);
  board->SetContent(&changed);
  content.Clear();  // nothing may still read the old record
  EXPECT_EQ(rows[3].item->GetRevision(), 14u);
  EXPECT_EQ(rows[6].item->GetRevision(), 18u);

  // Drops the fixture's reference to the board; the items are expected not to keep it alive. The
  // local feed and the signature snapshot still answer from their own messages, the other eight
  // rows read null and sequence 0.
  board.reset();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.class_name + (" " + row.client_uuid));
    EXPECT_EQ(row.item->GetRecord() != nullptr, row.own_record);
    EXPECT_EQ(row.item->GetSequence(), row.own_record ? row.sequence : 0u);
  }
}

// 36 is the length of a uuid written with its dashes. Without a board the flow gets no name, and
// its uuid is empty.
TEST_F(BoardWorkflowItems, AFlowNamesItselfByANewClientUuid) {
  CQVFlow flow(board, nullptr, 0, false);
  CQVFlow other(board, Board());
  EXPECT_STREQ(flow.GetClassName(), "CQVFlow");
  EXPECT_EQ(flow.GetClientUuid().size(), 36u);
  EXPECT_NE(flow.GetClientUuid(), other.GetClientUuid());
  EXPECT_EQ(flow.GetSequence(), 0u);
  EXPECT_EQ(CQVFlow(nullptr, Board()).GetClientUuid(), "");
}

// The change holds the to-do's sequence and a new name, so the note has to come from the server's
// record. UpdateCurrentObject follows both the adding and the removal of the change, before the
// fields are read again.
TEST_F(BoardWorkflowItems, ATodoAnswersFromItsOfflineChangesMergedOverTheServersRecord) {
  CQVTodo todo(board, 80, "T80", "B1");
  auto change =
      std::make_shared<CacheObject>(Parse<CacheObject>(R"(board { todos { sequence: 80 name: "plan B" } })"));
  todo.AddOfflineChange(change, "r1");
  todo.UpdateCurrentObject();
  EXPECT_EQ(Field(todo, "name"), "plan B");
  EXPECT_EQ(Field(todo, "note"), "by Friday");  // what the change leaves alone

  ASSERT_TRUE(todo.RemoveOfflineChange("r1"));
  todo.UpdateCurrentObject();
  EXPECT_EQ(Field(todo, "name"), "plan");
}

// The board has no to-do "T-new", so the record is null and the name empty until the offline
// change that carries the same uuid supplies one.
TEST_F(BoardWorkflowItems, ATodoMadeOnThisClientHasContentOnlyFromItsCreatingChange) {
  CQVTodo todo(board, 0, "T-new", "B1");
  EXPECT_EQ(todo.GetRecord(), nullptr);
  EXPECT_EQ(Field(todo, "name"), "");

  auto change = std::make_shared<CacheObject>(
      Parse<CacheObject>(R"(board { todos { client_uuid: "T-new" name: "new" } })"));
  todo.AddOfflineChange(change, "r1");
  todo.UpdateCurrentObject();
  EXPECT_EQ(Field(todo, "name"), "new");
  EXPECT_EQ(todo.GetClientUuid(), "T-new");
}

// ---- A to-do's changes, their ends and the server's pushes ----

const char kTodoBoard[] = R"(id: "B1" name: "Plans" revision: 5
  users { sequence: 31 client_uuid: "m31" user { id: "U1" } type: BOARD_OWNER status: BOARD_MEMBER }
  page_groups { sequence: 61 client_uuid: "f61" name: "top" }
  page_groups { sequence: 66 client_uuid: "f66" name: "second" }
  todos { sequence: 80 client_uuid: "T80" name: "plan" note: "by Friday" created_time: 7
          assignee { user { id: "U2" } }
          comments { sequence: 9 client_uuid: "c9" text: "nine" created_time: 8 }
          comments { sequence: 10 client_uuid: "c10" text: "ten" created_time: 9 }
          comments { sequence: 11 client_uuid: "c11" text: "made with it" created_time: 7 }
          references { sequence: 70 client_uuid: "r70" board { page_groups { sequence: 61 } } }
          references { sequence: 71 client_uuid: "r71" is_deleted: true board { page_groups { sequence: 66 } } }
          reminders { sequence: 90 client_uuid: "rm90" creator { user { id: "U2" } } reminder_time: 500 } }
  todos { sequence: 81 client_uuid: "T81" name: "other"
          references { sequence: 72 client_uuid: "r72" board { page_groups { sequence: 66 } } } }
  feeds { sequence: 41 type: FEED_TODO_CREATE created_time: 3 board { todos { sequence: 80 } } }
  feeds { sequence: 42 type: FEED_TODO_COMMENT created_time: 5
          board { todos { sequence: 80 comments { sequence: 10 client_uuid: "c10" } } } }
  feeds { sequence: 43 type: FEED_TODO_UPDATE created_time: 4 board { todos { sequence: 80 } } }
  feeds { sequence: 44 type: FEED_TODO_CREATE created_time: 6 board { todos { sequence: 81 } } })";

// Runs requests against a board with two to-dos and a fake sender. To-do 80 has an assignee, three
// comments, one standing and one deleted reference and a reminder of user U2; to-do 81 has no
// assignee and one reference. Tests send with Call, end a request with fake.Respond and read what
// the caller or a subscriber got.
class TodoChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    board = MakeTestBoard(kTodoBoard);
    board->Reset();
    todo = board->GetTodo(80, "T80");
    other = board->GetTodo(81, "T81");
    file = board->GetFile(61, "f61");
    second = board->GetFile(66, "f66");
    // A fatal failure in SetUp keeps the test body from running, so the bodies may use these
    // pointers unchecked.
    ASSERT_TRUE(todo && other && file && second);
  }
  // data and options go into the request as raw JSON and must be valid by themselves; id, type and
  // item are put between quotes without escaping.
  long Call(QVObject& target, const std::string& id, const std::string& type, const std::string& data,
            const std::string& options = "{}", const std::string& item = "") {
    return fake.Call(target, R"({"request_id":")" + id + R"(","type":")" + type + R"(","object_id":"B1",)" +
                                 R"("item_id":")" + item + R"(","data":)" + data + R"(,"options":)" +
                                 options + "}");
  }
  // Short form that makes the to-do both the target and the item of the request.
  long Call(const std::string& id, const std::string& type, const std::string& data,
            const std::string& options = "{}") {
    return Call(*todo, id, type, data, options, todo->GetId());
  }
  // Subscribes "sub-<list>" to a list of the to-do, or of the board.
  void Subscribe(QVObject& target, const std::string& list) {
    // The request id "sub-<list>" stays the subscriber's id, so later notifications arrive under
    // it and Heard can collect them. The board's lists take no item id, the to-do's take its own.
    Call(target, "sub-" + list, "RETRIEVE_LIST", R"({"property":")" + list + R"("})",
         R"({"is_subscribe":true})", &target == board.get() ? std::string() : todo->GetId());
  }
  // What the list's subscriber heard, as "id:OP", in order.
  std::vector<std::string> Heard(const std::string& list) {
    std::vector<std::string> heard;
    for (const JsonValuePtr& answer : fake.AnswersOf("sub-" + list)) {
      const Json::Value& data = (*answer)["data"];
      if (!data.isObject() || !data[list].isArray()) continue;
      for (const Json::Value& entry : data[list]) {
        // The entries of the first answer list what stood at the time of subscribing and have no
        // operation, so they do not count as heard.
        if (entry.isMember("operation"))
          heard.push_back(entry["id"].asString() + ":" + entry["operation"].asString());
      }
    }
    return heard;
  }
  // The ids a list answers now.
  std::vector<std::string> List(const std::string& list) {
    // A new id for every reading keeps back() below on the answer to this very request.
    const std::string id = "list-" + std::to_string(++lists);
    Call(id, "RETRIEVE_LIST", R"({"property":")" + list + R"("})");
    std::vector<std::string> ids;
    for (const Json::Value& entry : (*fake.AnswersOf(id).back())["data"][list])
      ids.push_back(entry["id"].asString());
    return ids;
  }
  std::string Field(const std::string& name) {
    long result = QV_RESULT_ANSWERED;
    return todo->GetProperty("r", "B1", todo->GetId(), name, result).StringValue();
  }
  // Needs at least one answer under the id, as back() of an empty vector is undefined.
  const Json::Value& Last(const std::string& id) { return *fake.AnswersOf(id).back(); }
  // Makes a to-do comment here under the request id; the id of its local activity.
  std::string CreateComment(const std::string& key) {
    EXPECT_EQ(Call(key, "CREATE_TODO_COMMENT", R"({"text":"hi"})"), QV_RESULT_PENDING);
    // The local activity's id is derived from the comment's, which is the request id itself; a
    // test can therefore name both in advance.
    return CCacheUtil::ChangeObjectIdType(key, 1);
  }
  const ClientRequest& Sent(size_t index) { return *fake.sent().at(index).request; }
  // Leaves out the ids of Subscribe and List. A subscription's id goes on receiving notifications
  // after its first answer, so what the fake reports for it says nothing about the request under
  // test.
  std::vector<std::string> Problems() {
    std::vector<std::string> problems;
    for (const std::string& problem : fake.AnswerProblems()) {
      if (problem.rfind("sub-", 0) != 0 && problem.rfind("list-", 0) != 0) problems.push_back(problem);
    }
    return problems;
  }

  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board;
  CQVTodoPtr todo;
  CQVTodoPtr other;
  CQVFilePtr file;
  CQVFilePtr second;
  int lists = 0;
};

// Due time and completion together go out as one SET_TODO_COMPLETED request that carries both
// fields; a due time alone is SET_TODO_DUE_DATE, and the favorite and name cases are plain
// updates.
TEST_F(TodoChanges, UpdateTodoSendsTheStrongestTypeWithEveryChangeAndNamesTheTodoByBothKeys) {
  struct Case {
    const char* data;
    ClientRequestType type;
    const char* sent;  // the BoardTodo of the request
  };
  const Case cases[] = {
      {R"({"due_time":5,"is_complete":true})", BOARD_REQUEST_SET_TODO_COMPLETED,
       R"(sequence: 80 client_uuid: "T80" due_date: 5 is_completed: true)"},
      {R"({"due_time":7})", BOARD_REQUEST_SET_TODO_DUE_DATE,
       R"(sequence: 80 client_uuid: "T80" due_date: 7)"},
      {R"({"is_favorite":"yes"})", BOARD_REQUEST_UPDATE_TODO,
       R"(sequence: 80 client_uuid: "T80" is_marked: true)"},
      {R"({"is_favorite":"no","name":""})", BOARD_REQUEST_UPDATE_TODO,
       R"(sequence: 80 client_uuid: "T80" name: "" is_marked: false)"},
  };
  // Serves both as the suffix of the request id and as the index of the sent request; it moves on
  // in the Respond call.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const std::string id = "u" + std::to_string(n);
    ASSERT_EQ(Call(id, "UPDATE_TODO", c.data), QV_RESULT_PENDING);
    EXPECT_EQ(Last(id)["code"].asString(), "RESPONSE_PENDING");
    EXPECT_EQ(Last(id)["data"]["item_id"].asString(), todo->GetId());
    const ClientRequest& sent = Sent(n);
    EXPECT_EQ(sent.type(), c.type);
    EXPECT_EQ(sent.object().board().todos(0).ShortDebugString(), c.sent);
    fake.Respond(n++, "code: RESPONSE_SUCCESS");
    EXPECT_EQ(Last(id)["code"].asString(), "RESPONSE_SUCCESS");
  }
  // An empty name by itself is refused, while the last case above sends it along with is_favorite.
  // The refused request must not reach the sender, so the count stays at four.
  EXPECT_EQ(Call("u-bad", "UPDATE_TODO", R"({"name":""})"), QV_RESULT_FAILED);
  EXPECT_EQ(Last("u-bad")["error"]["description"].asString(), "invalid parameters");
  EXPECT_EQ(fake.sent().size(), 4u);
  EXPECT_TRUE(Problems().empty());
}

// Two refusals, told apart by the detail code the caller gets: one detail is passed on as 2040,
// the other comes out as 500. In both the new name shows before the response and the old one after
// it.
TEST_F(TodoChanges, AChangeShowsAtOnceAndARefusalBringsTheServersDataBack) {
  struct Case {
    const char* response;
    const char* code;
    int detail;  // of a failure
  };
  const Case cases[] = {
      {"code: RESPONSE_ERROR_PERMISSION detail_code: ERROR_VIRUS_DETECTED", "RESPONSE_FAILED", 2040},
      {"code: RESPONSE_ERROR_FAILED detail_code: ERROR_GROUP_SUBSCRIPTION_EXPIRED", "RESPONSE_FAILED", 500},
  };
  // Subscribed before the first request, so that two cases with two notices each add up to the
  // four counted at the end.
  Subscribe(*board, "todos");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    const std::string id = "r" + std::to_string(n);
    Call(id, "UPDATE_TODO", R"({"name":"plan B"})");
    EXPECT_EQ(Field("name"), "plan B");
    fake.Respond(n++, c.response);
    EXPECT_EQ(Last(id)["code"].asString(), c.code);
    EXPECT_EQ(Last(id)["error"]["detail_code"].asInt(), c.detail);
    EXPECT_EQ(Field("name"), "plan");
  }
  // Each change and each withdrawal is told to the board's "todos" list.
  EXPECT_EQ(Heard("todos").size(), 4u);
  EXPECT_EQ(Heard("todos").back(), todo->GetId() + ":UPDATE");
  EXPECT_TRUE(Problems().empty());
}

// A lost connection decides nothing, so neither the offline change nor the queue entry may go, and
// the new note has to go on showing.
TEST_F(TodoChanges, ALostConnectionKeepsTheChangeQueuedAndUnanswered) {
  Call("c1", "UPDATE_TODO", R"({"note":"soon"})");
  fake.Disconnect();
  EXPECT_EQ(fake.AnswersOf("c1").size(), 1u);  // the pending answer only
  EXPECT_EQ(Field("note"), "soon");
  EXPECT_FALSE(board->GetRequestQueue().empty());
}

// The request is put to the to-do, yet what goes out is the board's DELETE_TODO naming to-do 80
// with is_deleted set. One sent request and no answer problems show that it was not handled twice.
TEST_F(TodoChanges, DeleteTodoAddressedToTheTodoIsTheBoardsAndAnsweredOnce) {
  EXPECT_EQ(Call("d1", "DELETE_TODO", "{}"), QV_RESULT_PENDING);
  ASSERT_EQ(fake.sent().size(), 1u);
  EXPECT_EQ(Sent(0).type(), BOARD_REQUEST_DELETE_TODO);
  EXPECT_EQ(Sent(0).object().board().todos(0).sequence(), 80u);
  EXPECT_TRUE(Sent(0).object().board().todos(0).is_deleted());
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Last("d1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(Problems().empty());
}

// A member's id sends its board sequence, 31. An item that exists but is no member, and an empty
// id, both send 0 to unassign. An unknown id fails, and so does unassigning to-do 81, which has no
// assignee.
TEST_F(TodoChanges, AssignTodoAssignsMembersAndUnassignsForAnyOtherItem) {
  const std::string member = board->GetBoardUserBySequence(31)->GetId();
  struct Case {
    CQVTodoPtr* target;
    std::string item;
    const char* sent;  // the change, or the failure's description
    bool queued;
  };
  const Case cases[] = {
      {&todo, member, R"(sequence: 80 client_uuid: "T80" assignee_sequence: 31)", true},
      {&todo, file->GetId(), R"(sequence: 80 client_uuid: "T80" assignee_sequence: 0)", true},
      {&todo, "", R"(sequence: 80 client_uuid: "T80" assignee_sequence: 0)", true},
      {&todo, "no-such-item", "item not found", false},
      {&other, file->GetId(), "no assignee in current todo", false},
  };
  int n = 0;
  // Counted apart from n, because a refused case takes a request id but sends nothing.
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    const std::string id = "a" + std::to_string(n++);
    const long result = Call(**c.target, id, "ASSIGN_TODO", R"({"assignee_item_id":")" + c.item + R"("})",
                             "{}", (*c.target)->GetId());
    if (!c.queued) {
      EXPECT_EQ(result, QV_RESULT_FAILED);
      EXPECT_EQ(Last(id)["error"]["description"].asString(), c.sent);
      continue;
    }
    ASSERT_EQ(fake.sent().size(), sent + 1);
    EXPECT_EQ(Sent(sent).type(), BOARD_REQUEST_SET_TODO_ASSIGNEE);
    EXPECT_EQ(Sent(sent).object().board().todos(0).ShortDebugString(), c.sent);
    fake.Respond(sent++, "code: RESPONSE_SUCCESS");
  }
  EXPECT_TRUE(Problems().empty());
}

// The stored reminder of 500 belongs to U2 and must not appear as this user's. Clearing is refused
// while there is nothing to clear; setting 600 shows at once, and the refusal returns the 0 that
// stood before.
TEST_F(TodoChanges, AReminderIsSetWithoutLocalChangeAndARefusalBringsItsOldTimeBack) {
  // Nobody is signed in here, so the to-do holds no reminder of "mine".
  EXPECT_EQ(Call("m0", "TODO_SET_REMINDER", R"({"reminder_time":0})"), QV_RESULT_FAILED);
  EXPECT_EQ(Last("m0")["error"]["description"].asString(), "invalid request");
  long result = QV_RESULT_ANSWERED;
  EXPECT_EQ(todo->GetProperty("r", "B1", "", "my_reminder_time", result).UInt64Value(), 0u);

  ASSERT_EQ(Call("m1", "TODO_SET_REMINDER", R"({"reminder_time":600})"), QV_RESULT_PENDING);
  const ClientRequest& sent = Sent(0);
  EXPECT_EQ(sent.type(), BOARD_REQUEST_UPDATE_TODO_REMINDER);
  // Without the silent option no parameter is sent; the voice comment test shows the other case.
  EXPECT_EQ(sent.params_size(), 0);
  const BoardReminder& reminder = sent.object().board().todos(0).reminders(0);
  EXPECT_EQ(reminder.client_uuid().size(), 36u);
  EXPECT_EQ(reminder.reminder_time(), 600u);
  EXPECT_EQ(todo->GetProperty("r", "B1", "", "my_reminder_time", result).UInt64Value(), 600u);
  fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION");
  EXPECT_EQ(todo->GetProperty("r", "B1", "", "my_reminder_time", result).UInt64Value(), 0u);
  EXPECT_TRUE(Problems().empty());
}

// The keys compare as text, so "10" and "11" come before "9". Reference 71 is deleted in the
// record and does not appear.
TEST_F(TodoChanges, ListsFollowTheTextOrderOfTheirKeysOrCreationTime) {
  auto id = [this](uint64_t sequence) { return todo->GetComment(sequence, "")->GetId(); };
  EXPECT_EQ(List("todo_comments"), (std::vector<std::string>{id(10), id(11), id(9)}));
  EXPECT_EQ(List("todo_references"), std::vector<std::string>{todo->GetReference(70, "")->GetId()});
  // By creation time, not key: 41 (3), 43 (4), 42 (5); the property leaves
  // the creating activity out.
  std::vector<std::string> activities = List("todo_activities");
  // Activity 44 belongs to to-do 81, which leaves three. The first of them is the creating one,
  // 41.
  ASSERT_EQ(activities.size(), 3u);
  EXPECT_EQ(activities[0], todo->GetBaseObjectFeed()->GetId());
  long result = QV_RESULT_ANSWERED;
  EXPECT_EQ(todo->GetProperty("r", "B1", "", "todo_activities", result).StringListValue(),
            (std::vector<std::string>{activities[1], activities[2]}));
  // Two of the three comments count: comment 11 has the same created_time, 7, as the to-do itself.
  EXPECT_EQ(todo->GetProperty("r", "B1", "", "comment_count", result).Int64Value(), 2);
  EXPECT_EQ(Field("todo_type"), "old_todo");
  EXPECT_EQ(Field("binder_id"), "B1");
}

TEST_F(TodoChanges, AnAttachmentActivityIsListedWhileItsFileStandsWhateverItsSnapshotSays) {
  Subscribe(*todo, "todo_activities");
  // Builds an activity whose own snapshot calls reference 70 deleted, while the board's record
  // still holds it as standing. The fixed ids A45 and A46 let the expected notices be written out.
  const auto attachment = [this](uint64_t sequence) {
    auto message = std::make_shared<ObjectFeed>(Parse<ObjectFeed>(
        "type: FEED_TODO_ATTACHMENT sequence: " + std::to_string(sequence) +
        R"( board { todos { sequence: 80 references { sequence: 70 client_uuid: "r70" is_deleted: true } } })"));
    auto feed = std::make_shared<CQVFeed>(board, message);
    feed->SetId("A" + std::to_string(sequence));
    return feed;
  };
  todo->OnActivityCreate(attachment(45));
  todo->OnActivityCreate(attachment(46));
  // A new attachment also tells the earlier ones changed.
  std::vector<std::string> heard = Heard("todo_activities");
  // The expected list is written in text order, so the check does not depend on the order in which
  // the notices went out.
  std::sort(heard.begin(), heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"A45:ADD", "A45:UPDATE", "A46:ADD"}));
}

TEST_F(TodoChanges, ANewCommentShowsWithItsActivityAndARefusedOneLeavesNothing) {
  Subscribe(*todo, "todo_comments");
  Subscribe(*board, "feeds");
  const std::string key = "11111111-2222-3333-4444-555555555555";
  const std::string feed = CreateComment(key);
  EXPECT_EQ(Last(key)["data"]["item_id"].asString(), key);
  EXPECT_EQ(Last(key)["data"]["feed_id"].asString(), feed);
  EXPECT_EQ(Sent(0).type(), BOARD_REQUEST_CREATE_TODO_COMMENT);
  const BoardTodo& named = Sent(0).object().board().todos(0);
  EXPECT_FALSE(named.has_client_uuid());  // named by its sequence alone
  EXPECT_EQ(named.comments(0).client_uuid(), key);
  // Three from the record and the new one, shown before the server has answered; the refusal
  // brings the count back to three.
  EXPECT_EQ(List("todo_comments").size(), 4u);

  fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION");
  EXPECT_EQ(Last(key)["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(List("todo_comments").size(), 3u);
  EXPECT_EQ(board->GetItemObject(key), nullptr);
  EXPECT_EQ(board->GetItemObject(feed), nullptr);
  EXPECT_EQ(Heard("todo_comments"), (std::vector<std::string>{key + ":ADD", key + ":DELETE"}));
  EXPECT_EQ(Heard("feeds"), std::vector<std::string>{feed + ":DELETE"});
  EXPECT_TRUE(Problems().empty());
}

// With the to-do's activities listed, a new comment's local activity joins
// them and "feeds" at once, and a refusal takes it out of both.
TEST_F(TodoChanges, ANewCommentsLocalActivityJoinsTheListedActivities) {
  Subscribe(*todo, "todo_activities");
  Subscribe(*board, "feeds");
  const std::string key = "11111111-2222-3333-4444-555555555556";
  const std::string feed = CreateComment(key);
  EXPECT_EQ(Heard("todo_activities"), std::vector<std::string>{feed + ":ADD"});
  EXPECT_EQ(Heard("feeds"), std::vector<std::string>{feed + ":ADD"});
  // drop_feed puts the activity into one group, and UndoRefusedChange tells that group to both
  // lists.
  fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION");
  EXPECT_EQ(Heard("todo_activities"), (std::vector<std::string>{feed + ":ADD", feed + ":DELETE"}));
  EXPECT_EQ(Heard("feeds"), (std::vector<std::string>{feed + ":ADD", feed + ":DELETE"}));
  EXPECT_TRUE(Problems().empty());
}

TEST_F(TodoChanges, ACommentsEditAndDeletionNameItAsTheServerKnowsIt) {
  const std::string ten = todo->GetComment(10, "")->GetId();
  Subscribe(*todo, "todo_activities");
  // Here the item of the request is the comment, not the to-do. An is_modified of false is not put
  // into the sent comment.
  ASSERT_EQ(Call(*todo, "e1", "UPDATE_TODO_COMMENT", R"({"text":"TEN","is_modified":false})", "{}", ten),
            QV_RESULT_PENDING);
  EXPECT_EQ(Sent(0).object().board().todos(0).comments(0).sequence(), 10u);
  EXPECT_FALSE(Sent(0).object().board().todos(0).comments(0).has_is_modified());
  EXPECT_EQ(todo->GetComment(10, "")->GetText(), "TEN");
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  // No response is given to this request: the DELETE notice and the count of two come from the
  // local change alone.
  ASSERT_EQ(Call("e2", "DELETE_TODO_COMMENT", R"({"comment_id":")" + ten + R"("})"), QV_RESULT_PENDING);
  EXPECT_TRUE(Sent(1).object().board().todos(0).comments(0).is_deleted());
  const std::string activity = board->GetFeed(42, "", false)->GetId();
  // The comment's activity is found among the to-do's and leaves with it.
  EXPECT_EQ(Heard("todo_activities"), (std::vector<std::string>{activity + ":UPDATE", activity + ":DELETE"}));
  EXPECT_EQ(List("todo_comments").size(), 2u);
}

TEST_F(TodoChanges, ARefusedCommentDeletionBringsTheCommentAndItsActivityBack) {
  const std::string ten = todo->GetComment(10, "")->GetId();
  Subscribe(*todo, "todo_comments");
  Subscribe(*todo, "todo_activities");
  Subscribe(*board, "feeds");
  // Kept from before the deletion to check at the end that the activity returns to its old place
  // in the order, not just to the list.
  const std::vector<std::string> activities = List("todo_activities");
  const std::string activity = board->GetFeed(42, "", false)->GetId();
  ASSERT_EQ(Call("d", "DELETE_TODO_COMMENT", R"({"comment_id":")" + ten + R"("})"), QV_RESULT_PENDING);
  fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION");
  EXPECT_EQ(Last("d")["code"].asString(), "RESPONSE_FAILED");
  // A comment that comes back is told as ADD, because its subscribers have already been told
  // DELETE.
  EXPECT_EQ(Heard("todo_comments"), (std::vector<std::string>{ten + ":DELETE", ten + ":ADD"}));
  EXPECT_EQ(Heard("todo_activities"), (std::vector<std::string>{activity + ":DELETE", activity + ":ADD"}));
  EXPECT_EQ(Heard("feeds"), (std::vector<std::string>{activity + ":DELETE", activity + ":ADD"}));
  EXPECT_EQ(List("todo_comments").size(), 3u);
  EXPECT_EQ(List("todo_activities"), activities);
  EXPECT_TRUE(Problems().empty());
}

// The upload id names the activity, and the comment's id is derived from it. An id of the
// comment's kind is refused, as are ids with dots or slashes; with an empty one the client chooses
// an id.
TEST_F(TodoChanges, AVoiceCommentNeedsAnActivityIdOfHexDigitsAndDashes) {
  const std::string feed = CCacheUtil::ChangeObjectIdType("abcdef01-2345-6789-abcd-ef0123456789", 1);
  struct Case {
    std::string upload_id;
    bool accepted;
  };
  const Case cases[] = {
      {feed, true},
      {"", true},
      {CCacheUtil::ChangeObjectIdType(feed, 5), false},
      {"../def01-0001-6789-abcd-ef0123456789", false},
      {"abcdef01-0001-6789-abcd-ef01234567/9", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upload_id);
    const std::string id = "v" + std::to_string(n++);
    const long result = Call(id, "UPLOAD_TODO_COMMENT",
                             R"({"path":"/tmp/voice.m4a","duration":3,"upload_id":")" + c.upload_id + R"("})",
                             R"({"silent":true})");
    if (!c.accepted) {
      EXPECT_EQ(result, QV_RESULT_FAILED);
      EXPECT_EQ(Last(id)["error"]["detail_code"].asInt(), 400);
      continue;
    }
    EXPECT_EQ(result, QV_RESULT_PENDING);
    const std::string feed_id = Last(id)["data"]["feed_id"].asString();
    EXPECT_EQ(Last(id)["data"]["comment_id"].asString(), CCacheUtil::ChangeObjectIdType(feed_id, 5));
    // With an empty upload id the activity's id is not known in advance, so just its relation to
    // the comment's id can be checked.
    if (!c.upload_id.empty()) {
      EXPECT_EQ(feed_id, c.upload_id);
    }
  }
  // One at a time: the second waits for the first.
  ASSERT_EQ(fake.uploads().size(), 1u);
  const ClientRequest& upload = *fake.uploads()[0].request;
  // Duration 3 arrives as resource_length 3, and the silent option as the one parameter that turns
  // push notifications off.
  EXPECT_EQ(upload.type(), BOARD_REQUEST_UPLOAD_TODO_COMMENT);
  ASSERT_EQ(upload.params_size(), 1);
  EXPECT_EQ(upload.params(0).name(), BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  EXPECT_EQ(upload.object().board().todos(0).comments(0).resource_length(), 3u);
}

// The number 7, the unknown id and the page entry true name nothing and are passed over, so the
// one valid file makes one reference.
TEST_F(TodoChanges, ReferencesComeFromOneFolderAndOnlyTheTodosOwnAreDeleted) {
  Subscribe(*todo, "todo_references");
  ASSERT_EQ(Call("f1", "TODO_CREATE_REFERENCE",
                 R"({"files":[")" + second->GetId() + R"(",7,"nothing"],"pages":[true]})"),
            QV_RESULT_PENDING);
  // The reference comes first and its activity second, which is why made[1] is looked up after the
  // refusal.
  const Json::Value& made = Last("f1")["data"]["todo_references"];
  ASSERT_EQ(made.size(), 2u);  // the reference and its activity
  const BoardReference& sent = Sent(0).object().board().todos(0).references(0);
  EXPECT_EQ(sent.board().page_groups(0).sequence(), 66u);
  EXPECT_EQ(List("todo_references").size(), 2u);
  fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION");
  EXPECT_EQ(List("todo_references").size(), 1u);
  EXPECT_EQ(board->GetItemObject(made[1]["item_id"].asString()), nullptr);

  const std::string own = todo->GetReference(70, "")->GetId();
  const std::string others = other->GetReference(72, "")->GetId();
  // Two ids go in and one goes out: reference 72 belongs to to-do 81 and is dropped. Asked for by
  // itself it leaves nothing to delete, and the last request fails.
  ASSERT_EQ(
      Call("f2", "TODO_DELETE_REFERENCE", R"({"todo_references":[")" + own + R"(",")" + others + R"("]})"),
      QV_RESULT_PENDING);
  EXPECT_EQ(Sent(1).object().board().todos(0).references_size(), 1);
  EXPECT_TRUE(List("todo_references").empty());
  fake.Respond(1, "code: RESPONSE_ERROR_PERMISSION");
  // The server kept it: it shows again and is told as such.
  EXPECT_EQ(List("todo_references"), std::vector<std::string>{own});
  EXPECT_EQ(Heard("todo_references").back(), own + ":ADD");
  EXPECT_EQ(Call("f3", "TODO_DELETE_REFERENCE", R"({"todo_references":[")" + others + R"("]})"),
            QV_RESULT_FAILED);
  EXPECT_EQ(Last("f3")["error"]["description"].asString(), "no valid references found");
  EXPECT_TRUE(Problems().empty());
}

TEST_F(TodoChanges, APushTellsTheTodosSubscribersAndRekeysItsComments) {
  Call("s1", "SUBSCRIBE_BOARD_TODO", "{}");
  // One request id can hold one such subscription; the second attempt with s1 is refused.
  EXPECT_EQ(Call("s1", "SUBSCRIBE_BOARD_TODO", "{}"), QV_RESULT_ANSWERED);
  EXPECT_EQ(Last("s1")["code"].asString(), "RESPONSE_FAILED");
  Subscribe(*todo, "todo_comments");
  const std::string key = "c-new";
  Call(key, "CREATE_TODO_COMMENT", R"({"text":"hi"})");
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  // The server's content now holds the comment under its sequence.
  Board pushed = ParseTestBoard(kTodoBoard);
  BoardComment* comment = pushed.mutable_todos(0)->add_comments();
  comment->set_sequence(12);
  comment->set_client_uuid(key);
  comment->set_text("hi");
  // The board and the to-do get the new content before OnTodoUpdate, because MergeComments skips a
  // comment that the current record lacks.
  board->SetContent(&pushed);
  BoardTodo change =
      Parse<BoardTodo>(R"(sequence: 80 local_revision: 3 comments { sequence: 12 client_uuid: "c-new" })");
  todo->SetTodo(pushed.todos(0));
  todo->OnTodoUpdate(change);
  // Found under the sequence but still with its first id: the object made here was kept, and so
  // the list hears UPDATE and no second ADD.
  EXPECT_EQ(todo->GetComment(12, "")->GetId(), key);
  EXPECT_EQ(Heard("todo_comments"), (std::vector<std::string>{key + ":ADD", key + ":UPDATE"}));
  std::vector<std::string> events;
  for (const JsonValuePtr& answer : fake.AnswersOf("s1")) {
    // Iterating an answer without events gives nothing, so the answers to the subscribing itself
    // drop out.
    for (const Json::Value& event : (*answer)["data"]["event"]) events.push_back(event["name"].asString());
  }
  EXPECT_EQ(events, std::vector<std::string>{"TODO_UPDATED"});

  // A deletion tells only that: nothing else of the change is merged.
  todo->OnTodoUpdate(
      Parse<BoardTodo>(R"(sequence: 80 is_deleted: true comments { sequence: 9 is_deleted: true })"));
  // Comment 9 is marked deleted in this change as well; the count stays at two because its
  // deletion is not merged.
  EXPECT_EQ(Heard("todo_comments").size(), 2u);
  EXPECT_EQ((*fake.AnswersOf("s1").back())["data"]["event"][0]["name"].asString(), "TODO_DELETED");
}

// A request stored before a restart names a to-do, or a comment or reference
// of one, that nothing has built yet: the board builds it from the id.
TEST(TodoItemsById, AreBuiltFromTheLiveRecordTheIdNames) {
  CQVBoardPtr board = MakeTestBoard(kTodoBoard);
  board->Reset();
  const auto id = [](uint64_t sequence) {
    return std::string(CCacheUtil::MakeSequenceObjectId(sequence, 0));
  };
  struct Case {
    std::string id;
    uint64_t sequence;  // 0: nothing is built
    const char* kind;
  };
  // An id may be made from the sequence or be the client uuid, and comments and references are
  // found inside their to-do. Reference 71 is deleted, 61 is a file and the last two match
  // nothing, so these four give null.
  const Case cases[] = {
      {id(80), 80, "todo"}, {"T81", 81, "todo"},       {id(10), 10, "comment"},
      {"c9", 9, "comment"}, {id(72), 72, "reference"}, {id(71), 0, ""},
      {id(61), 0, ""},      {"nobody", 0, ""},         {std::string(), 0, ""},
  };
  for (const Case& c : cases) {
    QVItemObjectPtr built = CQVTodo::BuildItemById(board, c.id);
    if (c.sequence == 0) {
      EXPECT_EQ(built, nullptr) << c.id;
      continue;
    }
    ASSERT_NE(built, nullptr) << c.id;
    EXPECT_EQ(built->GetSequence(), c.sequence) << c.id;
    const std::string kind = std::dynamic_pointer_cast<CQVTodo>(built)        ? "todo"
                             : std::dynamic_pointer_cast<CQVComment>(built)   ? "comment"
                             : std::dynamic_pointer_cast<CQVReference>(built) ? "reference"
                                                                              : "other";
    EXPECT_EQ(kind, c.kind) << c.id;
    // Registered under its own id, so it is built once.
    EXPECT_EQ(board->GetItemObject(built->GetId()), built) << c.id;
    EXPECT_EQ(CQVTodo::BuildItemById(board, c.id), built) << c.id;
  }
}

// ---- Transactions, their steps and logs ----

const char kTransactionBoard[] = R"(id: "B1"
  transactions { sequence: 90 client_uuid: "X90" creator { user { id: "U7" } }
    steps { sequence: 9 order_number: " +12a" action_logs { sequence: 8 click_btn_id: "ok" }
            action_logs { sequence: 9 is_deleted: true } action_logs { sequence: 10 click_btn_id: "no" } }
    steps { sequence: 10 assignee { user { id: "U8" } } }
    steps { sequence: 12 is_deleted: true } })";

// Step 10 sorts before step 9, as their sequences compare as text, and step 12 is deleted from the
// start.
TEST(TransactionSteps, FollowThePushesAndAreListedInTheTextOrderOfTheirSequences) {
  qvtest::FakeObjectMgr fake;
  Board content = ParseTestBoard(kTransactionBoard);
  CQVBoardPtr board = std::make_shared<CQVBoard>();
  board->SetContent(&content);
  auto transaction = std::make_shared<CQVTransaction>(board, 90);
  board->AddItemObject(transaction);
  // Entries with an operation get it appended, so a plain listing and a notice cannot be mistaken
  // for one another.
  auto list = [&](const std::string& id, const std::string& options) {
    fake.Call(*transaction, R"({"request_id":")" + id +
                                R"(","type":"RETRIEVE_LIST","data":{"property":"steps"},)"
                                R"("options":)" +
                                options + "}");
    std::vector<std::string> ids;
    for (const Json::Value& entry : (*fake.AnswersOf(id).back())["data"]["steps"]) {
      ids.push_back(entry["id"].asString() +
                    (entry.isMember("operation") ? ":" + entry["operation"].asString() : ""));
    }
    return ids;
  };
  const std::string nine = transaction->GetStep(9)->GetId();
  const std::string ten = transaction->GetStep(10)->GetId();
  EXPECT_EQ(transaction->GetStep(12), nullptr);
  EXPECT_EQ(list("sub", R"({"is_subscribe":true})"), (std::vector<std::string>{ten, nine}));

  // A push changes step 9, deletes step 10 and adds step 11.
  Board pushed = content;
  pushed.mutable_transactions(0)->mutable_steps(0)->set_actions("[]");
  pushed.mutable_transactions(0)->mutable_steps(1)->set_is_deleted(true);
  pushed.mutable_transactions(0)->add_steps()->set_sequence(11);
  BoardTransaction change = Parse<BoardTransaction>(
      R"(sequence: 90 steps { sequence: 9 actions: "[]" } steps { sequence: 10 is_deleted: true } steps { sequence: 11 })");
  // The old message is emptied before the update runs, so a step that still pointed into it would
  // be found out. SetTransaction comes after OnObjectUpdate, which therefore has to work from the
  // board's new content and the change.
  board->SetContent(&pushed);
  content.Clear();  // nothing may still read the replaced message
  transaction->OnObjectUpdate(change);
  transaction->SetTransaction(pushed.transactions(0));
  const std::string eleven = transaction->GetStep(11)->GetId();
  std::vector<std::string> heard;
  for (const JsonValuePtr& answer : fake.AnswersOf("sub")) {
    for (const Json::Value& entry : (*answer)["data"]["steps"]) {
      if (entry.isMember("operation"))
        heard.push_back(entry["id"].asString() + ":" + entry["operation"].asString());
    }
  }
  // Grouped by kind and not in the order of the message, where the deletion of step 10 stands
  // before the new step 11.
  EXPECT_EQ(heard, (std::vector<std::string>{nine + ":UPDATE", eleven + ":ADD", ten + ":DELETE"}));
  EXPECT_EQ(transaction->GetStep(10), nullptr);
  EXPECT_EQ(board->GetItemObject(ten), nullptr);
  EXPECT_EQ(list("again", "{}"), (std::vector<std::string>{eleven, nine}));

  // The step reads the replaced message by its sequence.
  CQVTransactionStepPtr step = transaction->GetStep(9);
  long result = QV_RESULT_ANSWERED;
  EXPECT_EQ(step->GetProperty("r", "B1", "", "actions", result).StringValue(), "[]");
  // The record holds " +12a": the leading blank and the sign are accepted and reading stops at the
  // letter, which gives 12.
  EXPECT_EQ(step->GetProperty("r", "B1", "", "order_number", result).Int32Value(), 12);
  const std::vector<std::string> logs =
      step->GetProperty("r", "B1", "", "action_logs", result).StringListValue();
  // In message order (8 before 10, unlike their keys' text order), the
  // deleted one left out.
  ASSERT_EQ(logs.size(), 2u);
  ASSERT_NE(step->GetActionLog(8), nullptr);
  EXPECT_EQ(step->GetActionLog(8)->GetId(), logs[0]);
  EXPECT_EQ(step->GetActionLog(10)->GetId(), logs[1]);
  EXPECT_EQ(step->GetActionLog(9), nullptr);
  EXPECT_EQ(step->GetActionLog(8)->GetProperty("r", "B1", "", "click_btn_id", result).StringValue(), "ok");
  // A step or a log answers every request 400.
  fake.Call(*step, R"({"request_id":"q","type":"RETRIEVE_PROPERTY"})");
  EXPECT_EQ((*fake.AnswersOf("q").back())["error"]["description"].asString(), "unsupported request type");
  // The creator's actor is made once.
  const std::string creator = transaction->GetProperty("r", "B1", "", "creator", result).StringValue();
  // The creator's id is built from the transaction's sequence, 90, not from the user U7.
  EXPECT_EQ(creator, CCacheUtil::MakeSequenceObjectId(90, 220));
  EXPECT_EQ(transaction->GetCreator(), transaction->GetCreator());
}

// Text without leading digits reads as 0, be it empty or "x1". A number beyond 32 bits stops at
// the limit: 99999999999 gives 2147483647. The lower limit is written as a subtraction because
// 2147483648 does not fit a 32-bit int before the minus applies.
TEST(TransactionSteps, ReadTheirOrderNumberAsTheLeadingDigitsSaturated) {
  const std::pair<const char*, int32_t> cases[] = {
      {"12", 12},
      {"12a", 12},
      {"", 0},
      {"  +7", 7},
      {"-3", -3},
      {"x1", 0},
      {"99999999999", 2147483647},
      {"-99999999999", -2147483647 - 1},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(CQVTransactionStep::ReadOrderNumber(text), value) << text;
  }
}

// ---- Flows ----

const char kFlowBoard[] = R"(id: "B1"
  comments { sequence: 21 client_uuid: "ca" text: "hello" }
  comments { sequence: 22 client_uuid: "cb" text: "reply" original_comment: 21 }
  comments { sequence: 23 client_uuid: "cc" text: "other" }
  sessions { sequence: 7 }
  feeds { sequence: 51 type: FEED_BOARD_COMMENT timestamp: 9 board { comments { sequence: 21 } } }
  feeds { sequence: 52 type: FEED_BOARD_COMMENT timestamp: 3
          board { comments { sequence: 22 original_comment: 21 } } }
  feeds { sequence: 53 type: FEED_BOARD_COMMENT timestamp: 1 board { comments { sequence: 23 } } })";

// The meeting's name consists of the board's id and an id made from session 7, so setting the same
// base again repeats it. A flow on a comment gets another uuid even when its base stays the same.
TEST(Flows, AMeetingsFlowIsNamedByItsSessionAndOthersByANewUuidAtEachRebasing) {
  CQVBoardPtr board = MakeTestBoard(kFlowBoard);
  board->Reset();
  CQVFlow meeting(board, ParseTestBoard(R"(sessions { sequence: 7 })"));
  EXPECT_EQ(meeting.GetClientUuid(), "B1_" + CCacheUtil::MakeSequenceObjectId(7, 28));
  EXPECT_EQ(meeting.GetBaseObjectType(), FLOW_BASE_OBJECT_SESSION);
  meeting.SetBaseObjectBoard(ParseTestBoard(R"(sessions { sequence: 7 })"));
  EXPECT_EQ(meeting.GetClientUuid(), "B1_" + CCacheUtil::MakeSequenceObjectId(7, 28));

  CQVFlow comment(board, ParseTestBoard(R"(comments { sequence: 21 })"));
  const std::string first = comment.GetClientUuid();
  EXPECT_EQ(first.size(), 36u);
  comment.SetBaseObjectBoard(ParseTestBoard(R"(comments { sequence: 21 })"));
  EXPECT_NE(comment.GetClientUuid(), first);
  EXPECT_EQ(comment.GetBaseObjectTypeName(), "comment");
  EXPECT_EQ(comment.GetBaseObjectId(), board->GetComment(21, "ca")->GetId());
}

TEST(Flows, TellActivitiesOnlyWhileSubscribedAndFlowDeletedOnlyToFlowSubscribers) {
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeTestBoard(kFlowBoard);
  board->Reset();
  auto flow = std::make_shared<CQVFlow>(board, ParseTestBoard(R"(comments { sequence: 21 })"));
  board->AddItemObject(flow);
  auto call = [&](const std::string& id, const std::string& type, const std::string& rest) {
    return fake.Call(*flow, R"({"request_id":")" + id + R"(","type":")" + type + R"(")" + rest + "}");
  };
  call("list", "RETRIEVE_LIST", R"(,"data":{"property":"activities"},"options":{"is_subscribe":true})");
  std::vector<std::string> listed;
  for (const Json::Value& entry : (*fake.AnswersOf("list").back())["data"]["activities"]) {
    listed.push_back(entry["id"].asString());
  }
  // By time stamp: the reply (3) before the comment's own activity (9).
  EXPECT_EQ(listed, (std::vector<std::string>{board->GetFeed(52, "", false)->GetId(),
                                              board->GetFeed(51, "", false)->GetId()}));
  // Activity 53 is about comment 23, outside this flow. Its update tells the list nothing, so the
  // count of answers stays at one.
  CQVFeedPtr unrelated = board->GetFeed(53, "", true);
  flow->OnActivityUpdate(unrelated);
  EXPECT_EQ(fake.AnswersOf("list").size(), 1u);

  EXPECT_EQ(call("f", "SUBSCRIBE_BOARD_FLOW", ""), QV_RESULT_ANSWERED);
  EXPECT_EQ((*fake.AnswersOf("f").back())["code"].asString(), "RESPONSE_SUCCESS");
  call("f", "SUBSCRIBE_BOARD_FLOW", "");
  EXPECT_EQ((*fake.AnswersOf("f").back())["code"].asString(), "RESPONSE_FAILED");
  // Ends the subscription to the flow's events; the one to its activities is separate and still
  // gets the ADD below.
  call("f", "UNSUBSCRIBE_BOARD_FLOW", "");
  flow->OnActivityCreate(unrelated);  // still subscribed: the flag stays
  EXPECT_EQ((*fake.AnswersOf("list").back())["data"]["activities"][0]["operation"].asString(), "ADD");

  call("g", "SUBSCRIBE_BOARD_FLOW", "");
  // The flow's deletion reaches g; the last answer of the activities' subscriber is still the
  // earlier ADD, so it was told nothing of it.
  flow->OnObjectDelete();
  EXPECT_EQ((*fake.AnswersOf("g").back())["data"]["event"][0]["name"].asString(), "FLOW_DELETED");
  EXPECT_EQ((*fake.AnswersOf("list").back())["data"]["activities"][0]["operation"].asString(), "ADD");

  long result = QV_RESULT_ANSWERED;
  // A flow based on a comment has no to-do behind it and answers these two to-do properties with a
  // fixed word and an empty text.
  EXPECT_EQ(flow->GetProperty("r", "B1", "", "todo_type", result).StringValue(), "invalid_todo");
  EXPECT_EQ(flow->GetProperty("r", "B1", "", "is_completed", result).StringValue(), "");
  EXPECT_EQ(flow->GetProperty("r", "B1", "", "base_object_type", result).Int32Value(), 10);
  EXPECT_EQ(flow->GetProperty("r", "B1", "", "total_comments", result).Int32Value(), 3);
}

// The type argument decides which part of the base message is read: page 31 asked for as a comment
// finds nothing, although the board has that page.
TEST(Flows, ResolveTheItemTheirBaseMessageNamesPerKind) {
  // Page 31 belongs to file "fa", and files 601 and 701 have the originals 41 and 42; the fallback
  // cases for a missing file rely on these links. So sequence 9 with page 31 gives file 601, and
  // with resource 42 it gives file 701.
  CQVBoardPtr board = MakeTestBoard(R"(id: "B1"
    comments { sequence: 21 client_uuid: "ca" text: "hello" }
    page_groups { sequence: 601 client_uuid: "fa" original: 41 }
    folders { sequence: 700 files { sequence: 701 client_uuid: "fb" original: 42 } }
    pages { sequence: 31 client_uuid: "pa" page_group: "fa" }
    transactions { sequence: 90 client_uuid: "X90" }
    signatures { sequence: 100 client_uuid: "G100" }
    sessions { sequence: 7 })");
  board->Reset();
  const std::string comment = board->GetComment(21, "ca")->GetId();
  const std::string page = board->GetPage(31, "pa")->GetId();
  const std::string top_file = board->GetFile(601, "fa")->GetId();
  const std::string inner_file = board->GetFile(701, "fb")->GetId();
  const std::string transaction = board->GetTransaction(90)->GetId();
  const std::string signature = board->GetSignature(100)->GetId();
  const struct {
    CQVFlowBaseObjectType type;
    const char* base;
    std::string expected;  // empty: none
  } cases[] = {
      {FLOW_BASE_OBJECT_COMMENT, "comments { sequence: 21 }", comment},
      {FLOW_BASE_OBJECT_COMMENT, "comments { sequence: 22 }", ""},
      {FLOW_BASE_OBJECT_COMMENT, "pages { sequence: 31 }", ""},
      {FLOW_BASE_OBJECT_PAGE, "pages { sequence: 31 }", page},
      {FLOW_BASE_OBJECT_PAGE, "comments { sequence: 21 }", ""},
      {FLOW_BASE_OBJECT_POSITION_COMMENT, "pages { sequence: 31 }", ""},  // no comment named
      {FLOW_BASE_OBJECT_TRANSACTION, "transactions { sequence: 90 }", transaction},
      {FLOW_BASE_OBJECT_TRANSACTION, "transactions { sequence: 0 }", ""},
      {FLOW_BASE_OBJECT_SIGNATURE, "signatures { sequence: 100 }", signature},
      {FLOW_BASE_OBJECT_FILE, "page_groups { sequence: 601 }", top_file},
      {FLOW_BASE_OBJECT_FILE, "folders { files { sequence: 701 } }", inner_file},
      // A file the board lacks: its page's file, else the one whose original
      // is the resource; a message of pages alone names no file.
      {FLOW_BASE_OBJECT_FILE, "page_groups { sequence: 9 } pages { sequence: 31 }", top_file},
      {FLOW_BASE_OBJECT_FILE, "page_groups { sequence: 9 } resources { sequence: 42 }", inner_file},
      {FLOW_BASE_OBJECT_FILE, "pages { sequence: 31 }", ""},
      {FLOW_BASE_OBJECT_SESSION, "sessions { sequence: 7 }", ""},  // nobody signed in
      {FLOW_BASE_OBJECT_NONE, "comments { sequence: 21 }", ""},
  };
  for (const auto& c : cases) {
    // Starts with a value, so the check below proves that GetFlowBaseObject empties it, also where
    // nothing is found.
    std::string uuid = "unset";
    QVItemObjectPtr found = board->GetFlowBaseObject(c.type, ParseTestBoard(c.base), &uuid);
    EXPECT_EQ(found ? found->GetId() : std::string(), c.expected) << c.type << " " << c.base;
    EXPECT_EQ(uuid, "") << c.base;
  }
}

}  // namespace
