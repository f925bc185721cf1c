// Changes of a board made on this client (comments, to-dos, their order, the
// settings) and its questions to the server (links, search, members, tags,
// typing, feed status): what each sends, what shows at once, and that every
// request gets one final answer, also refused, offline or on a local board.
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <json/json.h>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVInnerBoard.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/PBObject.h"
#include "core/request/CQVResponseTag.h"
#include "core/settings/CoreSettings.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVTodo.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// Pads the sequence with zeros to the twelve digits of the last group, so 21 gives
// "00000000-0000-0000-0000-000000000021". The sequence may have at most twelve digits: with more,
// the unsigned 12 - size() wraps round to a huge count.
std::string Id(uint64_t sequence) {
  const std::string digits = std::to_string(sequence);
  return "00000000-0000-0000-0000-" + std::string(12 - digits.size(), '0') + digits;
}

// The tests lean on these exact numbers. A, B and C are open with the order numbers 100, 200 and
// 300, while D is completed and sorts before them with 50. Each kind of object has its own range
// of sequences, so an id with a sequence of the wrong kind names an existing object that the
// request must not accept.
const char kContent[] = R"(id: "B1" name: "Plans" revision: 5
  todos { sequence: 11 client_uuid: "ta" name: "A" order_number: "100" created_time: 1 }
  todos { sequence: 12 client_uuid: "tb" name: "B" order_number: "200" created_time: 2 }
  todos { sequence: 13 client_uuid: "tc" name: "C" order_number: "300" created_time: 3 }
  todos { sequence: 14 client_uuid: "td" name: "D" order_number: "50" is_completed: true }
  comments { sequence: 21 client_uuid: "ca" text: "hello" }
  users { sequence: 31 user { id: "U1" } type: BOARD_OWNER }
  feeds { sequence: 41 type: FEED_BOARD_COMMENT }
  resources { sequence: 51 client_uuid: "ra" }
  resources { client_uuid: "rb" })";

class CQVBoardChanges : public testing::Test {
 protected:
  // Builds a fresh board for each test and reads the to-do ids from the board itself, so the tests
  // use the ids the board gives out.
  void SetUp() override {
    board = MakeTestBoard(kContent);
    board->Reset();
    a = board->GetTodo(11, "ta")->GetId();
    b = board->GetTodo(12, "tb")->GetId();
    c = board->GetTodo(13, "tc")->GetId();
    d = board->GetTodo(14, "td")->GetId();
    // Feeds and comments get their objects on first use.
    board->GetFeed(41, "", true);
    board->GetComment(21, "ca");
  }
  // Sends one request through the fake and returns the board's immediate result, such as
  // QV_RESULT_PENDING. The answers are looked up later under the same id, so each call in a test
  // needs its own. Data and options are pasted in as raw JSON: a string value needs its quotes,
  // and an id needs escaping if it holds any.
  long Call(const std::string& id, const std::string& type, const std::string& data,
            const std::string& options = "{}") {
    return fake.Call(*board, R"({"request_id":")" + id + R"(","type":")" + type + R"(","object_id":"B1","data":)" +
                                 data + R"(,"options":)" + options + "}");
  }
  // Must run before the change under test, since Heard reads only what was answered to this
  // request. The "sub-" prefix is what Heard looks up and what Problems filters out, so no
  // ordinary request may have an id that starts with it.
  void Subscribe(const std::string& list) {
    fake.Call(*board, R"({"request_id":"sub-)" + list + R"(","type":"RETRIEVE_LIST","object_id":"B1",)"
                      R"("data":{"property":")" + list + R"("},"options":{"is_subscribe":true}})");
  }
  // The operations the list's subscriber heard, as "id:OP", in order.
  std::vector<std::string> Heard(const std::string& list) {
    // Collects from the first event on, so a later check in the same test has to list the earlier
    // operations again.
    std::vector<std::string> heard;
    for (const JsonValuePtr& answer : fake.AnswersOf("sub-" + list)) {
      // The list answer itself holds ids only.
      const Json::Value& data = (*answer)["data"];
      // Answers without an array under this list's name are passed over, and so are entries
      // without an "operation" below.
      if (!data.isObject() || !data[list].isArray()) continue;
      const Json::Value& entries = data[list];
      for (const Json::Value& entry : entries) {
        if (entry.isObject() && entry.isMember("operation")) {
          heard.push_back(entry["id"].asString() + ":" + entry["operation"].asString());
        }
      }
    }
    return heard;
  }
  // The requests without exactly one final answer; the list subscribers get
  // one answer per event.
  std::vector<std::string> Problems() {
    std::vector<std::string> problems;
    for (const std::string& problem : fake.AnswerProblems()) {
      // rfind with position 0 matches only at the start of the text, so this relies on each
      // problem beginning with its request id.
      if (problem.rfind("sub-", 0) != 0) problems.push_back(problem);
    }
    return problems;
  }
  // Needs at least one answer for the id, because back() on an empty list is undefined. The
  // reference stays on that one answer: after a further fake.Respond, call Last again to see the
  // newer one.
  const Json::Value& Last(const std::string& id) { return *fake.AnswersOf(id).back(); }
  // The index counts requests in the order they were sent. at() throws when the board sent fewer
  // than the test expects.
  const Board& SentBoard(size_t index) { return fake.sent().at(index).request->object().board(); }
  // Reads the order number the board shows at this moment, with local changes that are still
  // waiting for their answer. The word "gone" stands for an id that is unknown, belongs to another
  // kind of object or has no current to-do, so a failed lookup shows up in the comparison and does
  // not crash.
  std::string TodoOrder(const std::string& id) {
    auto todo = std::dynamic_pointer_cast<CQVTodo>(board->GetItemObject(id));
    return todo && todo->GetCurrentTodo() ? todo->GetCurrentTodo()->order_number() : "gone";
  }

  // Declared before the board, so it is destroyed after the board pointer has been released.
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board;
  std::string a, b, c, d;
};

// The request id becomes the id and client_uuid of the new comment, which is why the test uses a
// full UUID as its key. The feed's id is derived from the same key, so both are known before the
// server answers, and the final answer must repeat them.
TEST_F(CQVBoardChanges, ANewCommentShowsAtOnceAndIsAnsweredOnceWithItsIds) {
  Subscribe("comments");
  Subscribe("feeds");
  const std::string key = "11111111-2222-3333-4444-555555555555";
  // The link is given as an object id and has to leave as the bare sequence 21. The option
  // "silent" is the text "yes", not a boolean, and must still add the parameter that turns the
  // push notification off.
  ASSERT_EQ(Call(key, "CREATE_COMMENT", R"({"text":"hi","original_comment":")" + Id(21) + R"("})",
                 R"({"silent":"yes"})"),
            QV_RESULT_PENDING);
  const std::string feed = CCacheUtil::ChangeObjectIdType(key, 1);
  const Json::Value& pending = Last(key);
  EXPECT_EQ(pending["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(pending["data"]["comment_id"].asString(), key);
  EXPECT_EQ(pending["data"]["feed_id"].asString(), feed);
  EXPECT_EQ(Heard("comments"), std::vector<std::string>{key + ":ADD"});
  EXPECT_EQ(Heard("feeds"), std::vector<std::string>{feed + ":ADD"});
  ASSERT_EQ(fake.sent().size(), 1u);
  const ClientRequest& sent = *fake.sent()[0].request;
  EXPECT_EQ(sent.type(), BOARD_REQUEST_CREATE_COMMENT);
  EXPECT_EQ(sent.object().board().comments(0).client_uuid(), key);
  EXPECT_EQ(sent.object().board().comments(0).original_comment(), 21u);
  ASSERT_EQ(sent.params_size(), 1);
  EXPECT_EQ(sent.params(0).name(), BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  // One comment from the fixture and the new one, which is in the content although the server has
  // not answered.
  EXPECT_EQ(board->GetContent().comments_size(), 2);

  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Last(key)["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Last(key)["data"]["comment_id"].asString(), key);
  EXPECT_EQ(Last(key)["data"]["feed_id"].asString(), feed);
  EXPECT_TRUE(Problems().empty()) << testing::PrintToString(Problems());
}

// Runs a comment without a link, one whose original_comment is really the resource 51, and one
// with only a session. The last two must use the session request type.
TEST_F(CQVBoardChanges, TheLinkOfACommentChoosesItsRequestType) {
  struct Case {
    const char* data;
    ClientRequestType type;
  } cases[] = {
      {R"({"text":"x"})", BOARD_REQUEST_CREATE_COMMENT},
      // A link that names an object of another kind falls to the session.
      {R"({"text":"x","original_comment":"00000000-0000-0000-0000-000000000051","original_session":"M"})",
       SESSION_FLOW_REQUEST_COMMENT_CREATE},
      {R"({"rich_text":"[b]x[/b]","original_session":"nowhere"})", SESSION_FLOW_REQUEST_COMMENT_CREATE},
  };
  int n = 0;
  for (const Case& one : cases) {
    const std::string id = "c" + std::to_string(n);
    ASSERT_EQ(Call(id, "CREATE_COMMENT", one.data), QV_RESULT_PENDING) << one.data;
    const ClientRequest& sent = *fake.sent().back().request;
    EXPECT_EQ(sent.type(), one.type) << one.data;
    // Neither session name may appear as a session object in the board that is sent.
    EXPECT_EQ(sent.object().board().sessions_size(), 0) << one.data;
    // A board change waits until the one before it is answered. Without this response the next
    // case would not be sent, and back() would still show the previous request.
    fake.Respond(fake.sent().size() - 1, "code: RESPONSE_SUCCESS");
    ++n;
  }
  // The third case carried only rich_text, so the plain text must stay unset, not merely empty.
  const BoardComment& rich = SentBoard(2).comments(0);
  EXPECT_FALSE(rich.has_text());
  EXPECT_EQ(rich.rich_text_format(), TEXT_FORMAT_BBCODE);
}

// Each refusal must restore the shown state and tell the subscribers with the opposite operation:
// DELETE after ADD for a creation, ADD after DELETE for a deletion. The three changes are answered
// one after another, so their indexes in sent() are 0, 1 and 2.
TEST_F(CQVBoardChanges, RefusalsAreAnsweredOnceAndUndoWhatShowed) {
  Subscribe("todos");
  Subscribe("feeds");
  // A refused creation leaves no to-do and no local feed.
  ASSERT_EQ(Call("new", "CREATE_TODO", R"({"name":"N"})"), QV_RESULT_PENDING);
  // The feed id is taken from the pending answer, because after the refusal the last answer is the
  // failure.
  const std::string feed = Last("new")["data"]["feed_id"].asString();
  ASSERT_TRUE(board->GetItemObject("new"));
  fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION detail_code: EXCEED_BOARD_USERS_MAX message: \"no\"");
  EXPECT_EQ(Last("new")["code"].asString(), "RESPONSE_FAILED");
  // This detail code still comes out as 403, whereas ERROR_VIRUS_DETECTED with the same response
  // code gives 2040 in ServerAnswersOfDirectRequests.
  EXPECT_EQ(Last("new")["error"]["detail_code"].asInt(), 403);
  EXPECT_FALSE(board->GetItemObject("new"));
  EXPECT_FALSE(board->GetItemObject(feed));
  EXPECT_EQ(Heard("todos"), (std::vector<std::string>{"new:ADD", "new:DELETE"}));
  EXPECT_EQ(Heard("feeds"), (std::vector<std::string>{feed + ":ADD", feed + ":DELETE"}));

  // A refused deletion brings the to-do back.
  ASSERT_EQ(Call("del", "DELETE_TODO", R"({"todo_id":")" + b + R"("})"), QV_RESULT_PENDING);
  // The to-do disappears before the server has agreed, so the refusal has something to bring back.
  EXPECT_FALSE(board->GetItemObject(b));
  fake.Respond(1, "code: RESPONSE_ERROR_NOT_FOUND");
  EXPECT_TRUE(board->GetItemObject(b));
  EXPECT_EQ(Heard("todos"), (std::vector<std::string>{"new:ADD", "new:DELETE", b + ":DELETE", b + ":ADD"}));

  // A refused rename shows the old name again.
  ASSERT_EQ(Call("ren", "UPDATE_BOARD", R"({"name":"Other"})"), QV_RESULT_PENDING);
  EXPECT_EQ(board->GetContent().name(), "Other");
  fake.Respond(2, "code: RESPONSE_ERROR_PERMISSION");
  EXPECT_EQ(board->GetContent().name(), "Plans");
  EXPECT_TRUE(Problems().empty()) << testing::PrintToString(Problems());
}

// Hands the board an empty response pointer, together with the request and tag it sent. The board
// must treat that as a failure, undo the first to-do and release the queue, or "two" would wait
// for ever. Problems() is not checked, since "two" is still pending when the test ends.
TEST_F(CQVBoardChanges, ACompletionWithoutAnswerFailsAndTheNextRequestGoes) {
  ASSERT_EQ(Call("one", "CREATE_TODO", R"({"name":"1"})"), QV_RESULT_PENDING);
  ASSERT_EQ(Call("two", "CREATE_TODO", R"({"name":"2"})"), QV_RESULT_PENDING);
  // Both creations were accepted, but only the first is on its way: changes go out one at a time.
  ASSERT_EQ(fake.sent().size(), 1u);
  ClientResponsePtr none;
  ClientRequestPtr request = fake.sent()[0].request;
  CQVResponseTagPtr tag = fake.sent()[0].tag;
  board->OnClientResponse(none, request, tag);
  EXPECT_EQ(Last("one")["code"].asString(), "RESPONSE_FAILED");
  EXPECT_FALSE(board->GetItemObject("one"));
  ASSERT_EQ(fake.sent().size(), 2u);
  EXPECT_EQ(SentBoard(1).todos(0).client_uuid(), "two");
}

// Unlike the direct requests, which end with QV_RESULT_DISCONNECTED, changes of the board are
// accepted while offline, show at once and stay in the queue.
TEST_F(CQVBoardChanges, OfflineChangesWaitAndGoInOrderAfterTheConnectionReturns) {
  fake.Disconnect();
  ASSERT_EQ(Call("r1", "UPDATE_BOARD", R"({"name":"Offline"})"), QV_RESULT_PENDING);
  ASSERT_EQ(Call("r2", "BOARD_REORDER_TODOS", R"({"todos":[")" + c + R"(",")" + a + R"("]})"), QV_RESULT_PENDING);
  EXPECT_EQ(board->GetContent().name(), "Offline");
  // C is first in the new list, so it shows 100 in place of its own 300.
  EXPECT_EQ(TodoOrder(c), "100");
  // Lets the fake accept requests again before the queue is started by hand.
  fake.send_result = QV_RESULT_PENDING;
  board->SendNextRequestFromQueue();
  ASSERT_FALSE(fake.sent().empty());
  // Answering one request can make the board send the next, so size() is read again on each pass
  // and the loop reaches requests added on the way. The answered flag keeps a request from getting
  // a second response, also in the repeated loop.
  for (size_t i = 0; i < fake.sent().size(); ++i) {
    if (!fake.sent()[i].answered) fake.Respond(i, "code: RESPONSE_SUCCESS");
  }
  for (size_t i = 0; i < fake.sent().size(); ++i) {
    if (!fake.sent()[i].answered) fake.Respond(i, "code: RESPONSE_SUCCESS");
  }
  EXPECT_EQ(Last("r1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Last("r2")["code"].asString(), "RESPONSE_SUCCESS");
  // Nothing of the changes remains: the server's content shows.
  EXPECT_EQ(board->GetContent().name(), "Plans");
  // The success carried no board, so once the pending change is taken out, the 300 of the fixture
  // shows again.
  EXPECT_EQ(TodoOrder(c), "300");
  EXPECT_TRUE(Problems().empty()) << testing::PrintToString(Problems());
}

// The list names C, the completed D, the number 7 and A. D and 7 are left out and take up no
// position, so C gets 100 and A gets 200, not 400. B is not in the list and is not sent.
TEST_F(CQVBoardChanges, ReorderingAListIsOneChangeThatNumbersTheOpenTodos) {
  ASSERT_EQ(Call("r", "BOARD_REORDER_TODOS", R"({"todos":[")" + c + R"(",")" + d + R"(",7,")" + a + R"("]})"),
            QV_RESULT_PENDING);
  const Board sent = SentBoard(0);
  ASSERT_EQ(sent.todos_size(), 2);
  EXPECT_EQ(sent.todos(0).sequence(), 13u);
  EXPECT_EQ(sent.todos(0).order_number(), "100");
  EXPECT_EQ(sent.todos(1).order_number(), "200");
  EXPECT_EQ(TodoOrder(c), "100");
  EXPECT_EQ(TodoOrder(a), "200");
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(TodoOrder(c), "300");
  EXPECT_EQ(TodoOrder(a), "100");
  // A later change is still taken out: nothing blocks the board's changes.
  ASSERT_EQ(Call("n", "UPDATE_BOARD", R"({"description":"d"})"), QV_RESULT_PENDING);
  fake.Respond(1, "code: RESPONSE_SUCCESS");
  // An empty description shows that the second change was removed after its success as well.
  EXPECT_EQ(board->GetContent().description(), "");
}

// The shown order is D 50, A 100, B 200, C 300. A to-do gets the middle of its two neighbours'
// numbers, 100 less than the first at the front and 100 more than the last at the end. C before B
// gives (100 + 200) / 2 = 150, C before D gives 50 - 100 = -50, and an empty or unknown target
// gives 300 + 100 = 400.
TEST_F(CQVBoardChanges, MovingOneTodoGivesItANumberBetweenItsNewNeighbours) {
  struct Case {
    std::string src, before, order;
  } cases[] = {
      // The completed D (50) is listed first.
      {c, b, "150.000000"}, {a, "", "400.000000"}, {c, a, "75.000000"}, {c, d, "-50.000000"}, {b, c, "250.000000"},
      {a, "no-such-todo", "400.000000"},
  };
  size_t sent = 0;
  for (const Case& one : cases) {
    const std::string id = "m" + std::to_string(sent);
    ASSERT_EQ(Call(id, "BOARD_REORDER_TODO", R"({"src_todo":")" + one.src + R"(","before_todo":")" + one.before +
                                                 R"("})"),
              QV_RESULT_PENDING);
    EXPECT_EQ(SentBoard(sent).todos(0).order_number(), one.order) << one.src << " before " << one.before;
    // The success takes the move out again, so each case starts from the fixture's numbers.
    fake.Respond(sent++, "code: RESPONSE_SUCCESS");
  }
  // Before itself: nothing moves, nothing is sent, and it is answered.
  EXPECT_EQ(Call("same", "BOARD_REORDER_TODO", R"({"src_todo":")" + a + R"(","before_todo":")" + a + R"("})"),
            QV_RESULT_ANSWERED);
  EXPECT_EQ(Last("same")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(fake.sent().size(), sent);
}

// The list text is (index + 1) * 100 with six significant digits. Index 9998 gives 999900, which
// still fits; index 9999 gives 1000000, which has seven digits and switches to the exponent form.
// The text for a single move has six decimals instead.
TEST_F(CQVBoardChanges, OrderNumberTexts) {
  EXPECT_EQ(CQVBoard::ListOrderNumberText(0), "100");
  EXPECT_EQ(CQVBoard::ListOrderNumberText(9998), "999900");
  EXPECT_EQ(CQVBoard::ListOrderNumberText(9999), "1e+06");
  EXPECT_EQ(CQVBoard::ReorderNumberText(-100.0f), "-100.000000");
}

// Each of these must be turned down with its own number and text before a request leaves. Several
// cases pass the id of an existing object of the wrong kind, such as a to-do for a comment, so a
// lookup that ignored the kind would let them through.
TEST_F(CQVBoardChanges, RefusedBeforeAnythingIsSent) {
  struct Case {
    const char* type;
    std::string data;
    int detail;
    const char* description;
  } cases[] = {
      {"CREATE_COMMENT", R"({"text":""})", 400, "no comment text"},
      {"UPDATE_COMMENT", R"({"comment_id":"nothing"})", 400, "comment not found"},
      {"DELETE_COMMENT", R"({"comment_id":")" + a + R"("})", 400, "comment not found"},
      {"CREATE_TODO", R"({"name":""})", 400, "todo name is empty"},
      {"DELETE_TODO", R"({"todo_id":")" + Id(21) + R"("})", 400, "todo not found"},
      {"UPDATE_TODO", R"({})", 400, "todo item id required"},
      {"BOARD_REORDER_TODO", R"({"src_todo":"gone"})", 406, "src todo not found"},
      {"BOARD_REORDER_TODOS", R"({"todos":[]})", 406, "todo list required"},
      {"BOARD_COPY_TODO", R"({"todo_id":")" + a + R"("})", 406, "no destination board id found in parameter"},
      {"GET_RESOURCE_PUBLIC_URL", R"({"resource_id":"00000000-0000-0000-0000-000000000021"})", 400,
       "can't find resource"},
      {"EMAIL_PUBLIC_URL", R"({"emails":[{}]})", 406, "can't find email"},
      {"SEARCH_BOARD_CONTENT", R"({"keyword":7})", 406, "keyword is required."},
      {"BOARD_SET_FEED_STATUS", R"({"feed_id":")" + Id(41) + R"(","status":15})", 400, "invalid feed status"},
      {"BOARD_SET_FEED_STATUS", R"({"status":20})", 406, "feed item id is required."},
      {"BOARD_EXPEL_USER", R"({"user_id":")" + a + R"("})", 406, "user is not found"},
      {"BOARD_SET_OWNER", R"({"boarduser_id":""})", 406, "no board user found"},
      {"BOARD_CREATE_TAG", R"({"tags":[{"value":"v"}]})", 400, "no key-values in request"},
      {"SET_LOCAL_MODE", R"({})", 400, "invalid parameters"},
      {"GET_FAVORITE_OR_MENTIONME_FEED", R"({})", 406, "missing favorite or mentionme id"},
      {"GET_FAVORITE_OR_MENTIONME_FEED", R"({"favorite_or_mentionme_id":"fav_1"})", 406,
       "favorite or mentionme board not found"},
  };
  int n = 0;
  for (const Case& one : cases) {
    const std::string id = "x" + std::to_string(n++);
    // The caller learns of the refusal twice, from the return value and from the error answer, and
    // the answer must still come only once.
    EXPECT_EQ(Call(id, one.type, one.data), QV_RESULT_FAILED) << one.type;
    EXPECT_EQ(Last(id)["error"]["detail_code"].asInt(), one.detail) << one.type;
    EXPECT_EQ(Last(id)["error"]["description"].asString(), one.description) << one.type;
  }
  EXPECT_TRUE(fake.sent().empty());
  EXPECT_TRUE(Problems().empty()) << testing::PrintToString(Problems());
}

// The access a member keeps is a declared access type as a whole number; an
// absent one expels to no access, anything else is refused, never read as 0.
TEST_F(CQVBoardChanges, AnExpelledMembersAccessTypeIsADeclaredWholeNumber) {
  // The id is asked from the board, because the fixture gives only the sequence 31.
  const std::string member = board->GetBoardUserBySequence(31)->GetId();
  struct Case {
    const char* access;  // the "access_type" member, or none
    int sent;            // the type sent; -1: refused
  } cases[] = {
      {nullptr, BOARD_NO_ACCESS},
      {"null", BOARD_NO_ACCESS},
      {"200", BOARD_READ_WRITE},
      {"100.0", BOARD_READ},
      {"-1", -1},
      {"2.5", -1},
      {"\"200\"", -1},
      {"7", -1},
      {"true", -1},
      {"4294967496", -1},
  };
  size_t sent = 0;
  int n = 0;
  for (const Case& one : cases) {
    SCOPED_TRACE(one.access ? one.access : "absent");
    const std::string id = "e" + std::to_string(n++);
    // A null pointer leaves the member out of the JSON altogether, which is a different case from
    // the text "null".
    const std::string access = one.access ? std::string(R"(,"access_type":)") + one.access : std::string();
    const long result = Call(id, "BOARD_EXPEL_USER", R"({"user_id":")" + member + "\"" + access + "}");
    if (one.sent < 0) {
      EXPECT_EQ(result, QV_RESULT_FAILED);
      EXPECT_EQ(Last(id)["error"]["detail_code"].asInt(), 400);
      // A refused case sends nothing, so sent stays the index of the next accepted request.
      EXPECT_EQ(fake.sent().size(), sent);
      continue;
    }
    EXPECT_EQ(result, QV_RESULT_PENDING);
    ASSERT_EQ(fake.sent().size(), sent + 1);
    EXPECT_EQ(SentBoard(sent).users(0).sequence(), 31u);
    EXPECT_EQ(static_cast<int>(SentBoard(sent).users(0).type()), one.sent);
    fake.Respond(sent++, "code: RESPONSE_SUCCESS");
  }
  EXPECT_TRUE(Problems().empty()) << testing::PrintToString(Problems());
}

// These requests are not kept for later: the caller gets QV_RESULT_DISCONNECTED and one error
// answer with 3000 straight away. The parameters are valid, so the lost connection is the only
// reason to fail.
TEST_F(CQVBoardChanges, DirectRequestsEndAtOnceWhileOffline) {
  fake.Disconnect();
  const std::string cases[][2] = {
      {"GET_PUBLIC_URL", "{}"},
      {"EMAIL_PUBLIC_URL", R"({"emails":["a@b.c"]})"},
      {"BOARD_CREATE_WEBHOOK_URL", "{}"},
      {"SEARCH_BOARD_CONTENT", R"({"keyword":"x"})"},
      {"BOARD_SEND_TYPING_INDICATION", "{}"},
      {"BOARD_SET_FEED_STATUS", R"({"feed_id":")" + Id(41) + R"(","status":20})"},
      {"BOARD_CREATE_TAG", R"({"tags":[{"key":"k","value":"v"}]})"},
      {"BOARD_COPY_TODO", R"({"todo_id":")" + a + R"(","to_board_id":"B9"})"},
  };
  int n = 0;
  for (const auto& one : cases) {
    const std::string id = "o" + std::to_string(n++);
    EXPECT_EQ(Call(id, one[0], one[1]), QV_RESULT_DISCONNECTED) << one[0];
    EXPECT_EQ(Last(id)["error"]["detail_code"].asInt(), 3000) << one[0];
  }
  EXPECT_TRUE(Problems().empty()) << testing::PrintToString(Problems());
}

// All four requests are sent without a response in between, as direct requests do not wait for one
// another the way changes do. Their indexes in sent() follow the order of the calls.
TEST_F(CQVBoardChanges, WhatTheDirectRequestsCarry) {
  ASSERT_EQ(Call("s", "SEARCH_BOARD_CONTENT", R"({"keyword":"Budget Q3","size":20})"), QV_RESULT_PENDING);
  ASSERT_EQ(Call("w", "BOARD_CREATE_WEBHOOK_URL", "{}", R"({"action":"chat"})"), QV_RESULT_PENDING);
  ASSERT_EQ(Call("e", "EMAIL_PUBLIC_URL", R"({"emails":["a@b.c",5,"d@e.f"],"message":""})"), QV_RESULT_PENDING);
  ASSERT_EQ(Call("t", "BOARD_SET_FEED_STATUS", R"({"feed_id":")" + Id(41) + R"(","status":20})"), QV_RESULT_PENDING);
  const ClientRequest& search = *fake.sent()[0].request;
  ASSERT_EQ(search.params_size(), 2);
  // The keyword is sent in lower case, and the size below goes as text, not as a number.
  EXPECT_EQ(search.params(0).string_value(), "budget q3");
  EXPECT_EQ(search.params(1).name(), BOARD_REQUEST_SEARCH_SIZE);
  EXPECT_EQ(search.params(1).string_value(), "20");
  const BoardViewToken& token = SentBoard(1).view_tokens(0);
  EXPECT_EQ(token.actor_file_as().name(), "incoming");
  // The "action" option ends up as post_as. The note is compared as text, so the order of its
  // members and the empty description matter.
  EXPECT_EQ(token.note(), R"({"description":"","post_as":"chat"})");
  EXPECT_EQ(fake.sent()[2].request->params_size(), 2);
  EXPECT_EQ(SentBoard(3).feeds(0).status(), FEED_STATUS_APPROVED);
}

// A success from the server is not enough for the link requests: without a token, or with an empty
// one, the answer has to be a failure with 200 and no url. A request that needs no result, like
// the typing indication, succeeds on the bare code.
TEST_F(CQVBoardChanges, ServerAnswersOfDirectRequests) {
  // The links are built from this address. A public link adds /v/ and the token to it, while the
  // webhook link has "api" in place of "www".
  g_strDomainUrl = "https://www.example.test";
  struct Case {
    const char* type;
    const char* data;
    const char* response;
    const char* code;
    int detail;
    const char* url;
  } cases[] = {
      {"GET_PUBLIC_URL", "{}", R"(code: RESPONSE_SUCCESS object { board { view_tokens { token: "T" } thumbnail_view_token: "P" } })",
       "RESPONSE_SUCCESS", 0, "https://www.example.test/v/T"},
      {"GET_PUBLIC_URL", "{}", "code: RESPONSE_SUCCESS", "RESPONSE_FAILED", 200, ""},
      {"GET_MEET_RECORDING_PUBLIC_URL", "{}", R"(code: RESPONSE_SUCCESS object { board { view_tokens { token: "" } } })",
       "RESPONSE_FAILED", 200, ""},
      {"BOARD_CREATE_WEBHOOK_URL", "{}", R"(code: RESPONSE_SUCCESS object { board { view_tokens { token: "W" } } })",
       "RESPONSE_SUCCESS", 0, "https://api.example.test/webhooks/W"},
      {"BOARD_CREATE_WEBHOOK_URL", "{}", "code: RESPONSE_SUCCESS", "RESPONSE_FAILED", 200, ""},
      {"SEARCH_BOARD_CONTENT", R"({"keyword":"k"})", "code: RESPONSE_ERROR_NOT_FOUND", "RESPONSE_FAILED", 404, ""},
      {"BOARD_SEND_TYPING_INDICATION", "{}", "code: RESPONSE_ERROR_PERMISSION detail_code: ERROR_VIRUS_DETECTED",
       "RESPONSE_FAILED", 2040, ""},
      {"BOARD_SEND_TYPING_INDICATION", "{}", "code: RESPONSE_SUCCESS", "RESPONSE_SUCCESS", 0, ""},
  };
  size_t n = 0;
  for (const Case& one : cases) {
    const std::string id = "q" + std::to_string(n);
    ASSERT_EQ(Call(id, one.type, one.data), QV_RESULT_PENDING) << one.type;
    fake.Respond(n++, one.response);
    // The const reference matters: reading a missing member then gives a null value, which reads
    // as 0 or as an empty text. So the table can list 0 and "" for answers without an error or a
    // url.
    const Json::Value& answer = Last(id);
    EXPECT_EQ(answer["code"].asString(), one.code) << one.type << " " << one.response;
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), one.detail) << one.type << " " << one.response;
    EXPECT_EQ(answer["data"]["url"].asString(), one.url) << one.type << " " << one.response;
  }
  EXPECT_TRUE(Problems().empty()) << testing::PrintToString(Problems());
}

// The server's hits are matched with the board's own objects and answered by their ids. To-do 99
// is not on this board, so it is dropped and one to-do remains.
TEST_F(CQVBoardChanges, SearchAnswersTheObjectsFound) {
  ASSERT_EQ(Call("s", "SEARCH_BOARD_CONTENT", R"({"keyword":"k"})"), QV_RESULT_PENDING);
  fake.Respond(0, R"(code: RESPONSE_SUCCESS object { board { todos { sequence: 12 client_uuid: "tb" }
                     todos { sequence: 99 client_uuid: "zz" } feeds { sequence: 41 } } })");
  const Json::Value& answer = Last("s");
  ASSERT_EQ(answer["data"]["todos"].size(), 1u);
  EXPECT_EQ(answer["data"]["todos"][0]["id"].asString(), b);
  EXPECT_EQ(answer["data"]["feeds"][0]["id"].asString(), Id(41));
}

// In local mode there is no server to wait for: the call returns QV_RESULT_ANSWERED, its only
// answer is the final one, and nothing is sent. The change also stays in the content, whereas on a
// server board it is taken out after the success.
TEST_F(CQVBoardChanges, ALocalBoardKeepsItsChangesAndAnswersAtOnce) {
  ASSERT_EQ(Call("l", "SET_LOCAL_MODE", R"({"is_local_mode":true})"), QV_RESULT_ANSWERED);
  EXPECT_EQ(Call("t", "CREATE_TODO", R"({"name":"Local"})"), QV_RESULT_ANSWERED);
  EXPECT_EQ(Last("t")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Last("t")["data"]["todo_id"].asString(), "t");
  EXPECT_EQ(Call("n", "UPDATE_BOARD", R"({"name":"Here"})"), QV_RESULT_ANSWERED);
  EXPECT_TRUE(fake.sent().empty());
  EXPECT_TRUE(board->GetItemObject("t"));
  EXPECT_EQ(board->GetContent().name(), "Here");
  EXPECT_TRUE(Problems().empty()) << testing::PrintToString(Problems());
}

// The success takes the description change out again. The four to-dos and the name came in through
// the constructor, and they must still be there afterwards.
TEST_F(CQVBoardChanges, AnInnerBoardKeepsItsContentAfterALocalChange) {
  // Declared before the inner board, which receives its address, so it outlives that board.
  const Board content = ParseTestBoard(kContent);
  auto inner = std::make_shared<CQVInnerBoard>("access_B1", &content);
  inner->ReloadContent(false);
  fake.Call(*inner, R"({"request_id":"i","type":"UPDATE_BOARD","object_id":"access_B1","data":{"description":"x"}})");
  ASSERT_EQ(fake.sent().size(), 1u);
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(inner->GetContent().todos_size(), 4);
  EXPECT_EQ(inner->GetContent().name(), "Plans");
}

// Both ids come from one request and share all but the second group, the four characters from
// position 9. Feeds have "0001" there, and cutting those four characters out must leave two equal
// texts.
TEST_F(CQVBoardChanges, UploadIdsDifferOnlyInTheTypeGroup) {
  ASSERT_EQ(Call("u", "GET_UPLOAD_FEED_ID", "{}"), QV_RESULT_ANSWERED);
  const std::string feed = Last("u")["data"]["upload_feed_id"].asString();
  const std::string file = Last("u")["data"]["upload_file_id"].asString();
  ASSERT_EQ(feed.size(), 36u);
  EXPECT_EQ(feed.substr(9, 4), "0001");
  EXPECT_NE(file.substr(9, 4), "0001");
  EXPECT_EQ(feed.substr(0, 9) + feed.substr(13), file.substr(0, 9) + file.substr(13));
}

}  // namespace
