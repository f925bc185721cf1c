/*
 * Checks the life of a queued change from the JSON request to its last answer, with a fake object
 * manager in place of the connection. The first tests drive a small fake container through
 * success, refusal, disconnection and duplicate ids. The ChangeRows tests repeat the main rules
 * over tables of real request types on a board and a user, comparing a text of the whole state
 * before and after. The last test saves offline changes to disk, builds everything anew and
 * expects them to be sent in order.
 */
#include "core/request/QVQueuedChange.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <list>
#include <map>
#include <sstream>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/cache/PBObjectMgr.h"
#include "core/comment/CQVComment.h"
#include "core/file/CQVFile.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/page/CQVPage.h"
#include "core/request/QVClientFailure.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/signature/CQVSignaturePage.h"
#include "core/user/CQVUser.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVReference.h"
#include "core/workflow/CQVTodo.h"
#include "testing/QvPeerProcess.h"
#include "testing/fakes/FakeCacheObjectUnloader.h"
#include "testing/fakes/FakeContainer.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// The id and the name go into the JSON unescaped, so tests must pass plain text without quotes or
// backslashes.
std::string Rename(const std::string& id, const std::string& name) {
  return R"({"request_id":")" + id + R"(","type":"RENAME_BOARD","object_id":"B1","data":{"name":")" + name +
         "\"}}";
}

// The tests act through two objects: fake_ makes the calls and records what was sent and answered,
// and board_ holds the shown name, the offline data and the queue. Both are new for each test, so
// request ids such as "r1" can be used again.
class QueuedChangeTest : public testing::Test {
 protected:
  // The code of the single answer of the request id, "" when it has none.
  std::string CodeOf(const std::string& id) const {
    // Answers to one id add up, first the pending one and later the final one, so the last of them
    // tells how the request stands.
    std::vector<JsonValuePtr> answers = fake_.AnswersOf(id);
    return answers.empty() ? "" : QVJsonUtility::GetString(answers.back(), "code");
  }
  // Plays the server's answer to the sent request at this index, counted from 0 in the order of
  // sending. The sequence is copied from that request because AnswerQueuedChange takes the request
  // out of the queue by its sequence.
  void Answer(std::size_t index, const std::string& code) {
    fake_.Respond(index, "code: " + code + " sequence: \"" + fake_.sent()[index].request->sequence() + "\"");
  }

  qvtest::FakeObjectMgr fake_;
  std::shared_ptr<qvtest::FakeContainer> board_ = std::make_shared<qvtest::FakeContainer>();
};

// The plain course of a change: shown and answered as pending within the call, then answered as a
// success and cleared from the offline changes, the stored requests and the waiting replies.
TEST_F(QueuedChangeTest, TheChangeShowsAtOnceAndTheAnswerFollowsTheServers) {
  EXPECT_EQ(fake_.Call(*board_, Rename("r1", "new")), QV_RESULT_PENDING);
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_PENDING");
  EXPECT_EQ(board_->Name(), "new");
  ASSERT_EQ(fake_.sent().size(), 1u);
  EXPECT_EQ(fake_.sent()[0].request->object().board().name(), "new");
  // QueueChange copies the object before AddOfflineChange tags it with the request id, so the tag
  // must not show up in what is sent.
  EXPECT_FALSE(fake_.sent()[0].request->object().has_request_id());
  EXPECT_EQ(fake_.sent()[0].tag->request_type, "RENAME_BOARD");

  Answer(0, "RESPONSE_SUCCESS");
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_SUCCESS");
  EXPECT_EQ(board_->OfflineChangeCount(), 0u);
  EXPECT_EQ(board_->OfflineRequestCount(), 0u);
  EXPECT_EQ(board_->PendingCount(), 0u);
  EXPECT_TRUE(fake_.AnswerProblems().empty());
}

// Two renames lie over the name "plan". Refusing r1 removes its change alone, and the view is
// computed again as "plan" with r2 over it, which still gives "second". Refusing r2 as well leaves
// "plan".
TEST_F(QueuedChangeTest, ARefusalRollsTheChangeBackAndTheNextChangeGoes) {
  fake_.Call(*board_, Rename("r1", "first"));
  fake_.Call(*board_, Rename("r2", "second"));
  EXPECT_EQ(board_->Name(), "second");
  // Two changes wait but one request has gone: the second stays in the queue until the first is
  // answered.
  ASSERT_EQ(fake_.sent().size(), 1u);

  Answer(0, "RESPONSE_ERROR_PERMISSION");
  // The pending answer and the final failure.
  ASSERT_EQ(fake_.AnswersOf("r1").size(), 2u);
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_FAILED");
  // The response made by Answer has no detail code, so whatever the policy, the failure reports
  // the response's code.
  EXPECT_EQ((*fake_.AnswersOf("r1").back())["error"]["detail_code"].asInt(), RESPONSE_ERROR_PERMISSION);
  // Only the refused change is undone.
  EXPECT_EQ(board_->Name(), "second");
  EXPECT_EQ(board_->OfflineChangeCount(), 1u);
  // AnswerQueuedChange sends the next request as its last step, so r2 goes out without any further
  // call.
  ASSERT_EQ(fake_.sent().size(), 2u);

  Answer(1, "RESPONSE_ERROR_CONFLICT");
  EXPECT_EQ(board_->Name(), "plan");
  EXPECT_EQ(CodeOf("r2"), "RESPONSE_FAILED");
  EXPECT_TRUE(fake_.AnswerProblems().empty());
}

// The connection refused the request before it went out: the server never
// saw it, so the change stays shown, stored and waiting, and goes again.
TEST_F(QueuedChangeTest, ARequestTheConnectionRefusesStaysUntilItGoesAgain) {
  // From here on the fake's connection turns sends down, so nothing is added to the list of sent
  // requests.
  fake_.send_result = QV_RESULT_FAILED;
  EXPECT_EQ(fake_.Call(*board_, Rename("r1", "new")), QV_RESULT_PENDING);
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_PENDING");
  EXPECT_EQ(board_->Name(), "new");
  EXPECT_EQ(board_->OfflineRequestCount(), 1u);
  EXPECT_EQ(board_->GetRequestQueue().size(), 1u);
  // The request is in the queue but does not count as under way; otherwise the queue would wait
  // for an answer that cannot come, and the next send would do nothing.
  EXPECT_FALSE(board_->GetRequestQueue().InFlight());
  fake_.send_result = QV_RESULT_PENDING;
  board_->SendNextRequestFromQueue();
  ASSERT_EQ(fake_.sent().size(), 1u);
  Answer(0, "RESPONSE_SUCCESS");
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_SUCCESS");
  EXPECT_EQ(board_->OfflineRequestCount(), 0u);
  EXPECT_TRUE(fake_.AnswerProblems().empty());
}

// The connection breaks after the request has gone out. The server may or may not have seen it, so
// the change, the queue entry and the waiting reply all stay.
TEST_F(QueuedChangeTest, ALostConnectionKeepsTheChangeAndItsReplyUntilTheRequestGoesAgain) {
  fake_.Call(*board_, Rename("r1", "new"));
  fake_.Disconnect();
  EXPECT_EQ(board_->Name(), "new");
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_PENDING");
  EXPECT_EQ(board_->PendingCount(), 1u);

  // Sends are accepted again before the queue is asked to go on.
  fake_.send_result = QV_RESULT_PENDING;
  board_->SendNextRequestFromQueue();
  ASSERT_EQ(fake_.sent().size(), 2u);
  // The same request is sent a second time. One built anew would carry a new sequence, since each
  // builder generates its own.
  EXPECT_EQ(fake_.sent()[1].request->sequence(), fake_.sent()[0].request->sequence());
  Answer(1, "RESPONSE_SUCCESS");
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_SUCCESS");
  EXPECT_TRUE(fake_.AnswerProblems().empty());
}

// Every end recomputes the view: a success shows the server's data as it is
// now, not the snapshot the change was merged over; and a change that went
// before its answer (as an upload's does at its first progress) leaves no
// stale snapshot either.
TEST_F(QueuedChangeTest, EveryEndRecomputesTheViewFromTheServersData) {
  fake_.Call(*board_, Rename("r1", "new"));
  // The server's data changes underneath while the view still shows the rename, as nothing has
  // computed the view again yet.
  board_->server.mutable_board()->set_name("from the server");
  EXPECT_EQ(board_->Name(), "new");
  Answer(0, "RESPONSE_SUCCESS");
  // The success removes the rename, and the view computed afterwards takes its name from the
  // server's data.
  EXPECT_EQ(board_->Name(), "from the server");

  fake_.Call(*board_, Rename("r2", "again"));
  // Removing the change directly does not compute the view again, so the next line still finds
  // "again" on display.
  EXPECT_TRUE(board_->RemoveOfflineChange("r2"));
  EXPECT_EQ(board_->Name(), "again");
  // The answer finds no change left to remove and must compute the view all the same; if it did so
  // only after a removal, "again" would stay on show.
  Answer(1, "RESPONSE_ERROR_PERMISSION");
  EXPECT_EQ(board_->Name(), "from the server");
  EXPECT_EQ(CodeOf("r2"), "RESPONSE_FAILED");
  EXPECT_TRUE(fake_.AnswerProblems().empty());
}

// The second call uses an id that is still waiting. Its name "other" must not appear, and the
// queue must hold the first request alone.
TEST_F(QueuedChangeTest, ADuplicateRequestIdChangesNothing) {
  fake_.Call(*board_, Rename("r1", "new"));
  EXPECT_EQ(fake_.Call(*board_, Rename("r1", "other")), QV_RESULT_FAILED);
  EXPECT_EQ(board_->Name(), "new");
  EXPECT_EQ(board_->GetRequestQueue().size(), 1u);
}

// With no server to ask, the change is final at once: the call itself answers success, the new
// name stays and no request is sent.
TEST_F(QueuedChangeTest, ALocalOnlyContainerKeepsTheChangeAndAnswersAtOnce) {
  board_->SetLocalOnly(true);
  EXPECT_EQ(fake_.Call(*board_, Rename("r1", "new")), QV_RESULT_ANSWERED);
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_SUCCESS");
  EXPECT_EQ(board_->Name(), "new");
  EXPECT_TRUE(fake_.sent().empty());
}

// Every request type that shows a change at once and queues it, on a board
// (its own, its pages', to-dos' and files' changes) and on the signed-in user.
// An empty request id, one that waits already and bad arguments are each
// answered once with a failure and change nothing: no item, no shown change,
// no stored or queued request, no waiting reply, no event to a list; a valid
// request of the same type then goes.
class ChangeRows : public testing::Test {
 protected:
  void SetUp() override {
    // The lookups below depend on these sequences and client ids. The order values matter too:
    // to-do B (200) comes after A (100), file "fa" (200) after "fb" (100) and page 2 after page 1,
    // so the reorder rows, which put the later one in front, really change something.
    board = MakeTestBoard(R"(id: "B1" name: "Plans" revision: 5
      todos { sequence: 11 client_uuid: "ta" name: "A" order_number: "100" created_time: 1
              comments { sequence: 15 client_uuid: "tca" text: "note" }
              references { sequence: 16 client_uuid: "tra" board { id: "B1" page_groups { sequence: 70 } } } }
      todos { sequence: 12 client_uuid: "tb" name: "B" order_number: "200" created_time: 2 }
      comments { sequence: 21 client_uuid: "ca" text: "hello" }
      users { sequence: 31 user { id: "U1" } type: BOARD_OWNER }
      page_groups { sequence: 70 client_uuid: "fa" name: "Plan" order_number: "200" created_time: 1 }
      page_groups { sequence: 71 client_uuid: "fb" name: "Memo" order_number: "100" created_time: 2 }
      pages { sequence: 80 client_uuid: "pa" page_group: "fa" page_number: "1"
              comments { sequence: 85 client_uuid: "pca" text: "on page" }
              contents { sequence: 86 client_uuid: "ea" svg_tag: "<a/>" } }
      pages { sequence: 81 client_uuid: "pb" page_group: "fa" page_number: "2" }
      signatures { sequence: 100 client_uuid: "S100" pages { sequence: 150 client_uuid: "SP150" } })");
    board->Reset();
    signature = std::make_shared<CQVBoardSignature>(board, 100);
    board->SaveItemObject(signature, CCacheUtil::MakeSequenceObjectId(100, 0));
    auto holder = std::make_shared<PBObject>("user");
    CacheObject me;
    // The same id as the board's owner, the member with sequence 31, so that the signed-in user is
    // a member of the board.
    me.mutable_user()->set_id("U1");
    me.mutable_user()->set_name("Iris");
    holder->SetObject(me, true);
    user = std::make_shared<CQVUser>(holder, nullptr);
    user->Initialize();
    // Every list a change shows in has a subscriber, so that a change shows
    // as an answer too.
    for (const char* list : {"todos", "feeds", "comments", "files", "pages"}) Subscribe("", list);
    // Ids are read from the objects instead of being written out, so the tables below do not
    // depend on how an id is made up.
    CQVTodoPtr todo = board->GetTodo(11, "ta");
    CQVPagePtr page = board->GetPage(80, "pa");
    ids["todo"] = todo->GetId();
    ids["other_todo"] = board->GetTodo(12, "tb")->GetId();
    ids["todo_comment"] = todo->GetComment(15, "")->GetId();
    ids["reference"] = todo->GetReference(16, "")->GetId();
    ids["comment"] = board->GetComment(21, "ca")->GetId();
    ids["member"] = board->GetBoardUserBySequence(31)->GetId();
    ids["file"] = board->GetFile(70, "fa")->GetId();
    ids["other_file"] = board->GetFile(71, "fb")->GetId();
    ids["page"] = page->GetId();
    ids["other_page"] = board->GetPage(81, "pb")->GetId();
    ids["page_comment"] = page->GetComment(85, "")->GetId();
    std::list<CQVSignaturePagePtr> signature_pages;
    signature->GetPages(signature_pages);
    // The board text gives the signature one page, sequence 150, so the front of the list is that
    // page.
    ids["signature_page"] = signature_pages.front()->GetId();
    // These lists belong to one to-do or page, so they can be subscribed to only after the ids
    // have been collected.
    for (const char* list : {"todo_comments", "todo_activities", "todo_references"})
      Subscribe(ids["todo"], list);
    for (const char* list : {"page_position_comments", "elements"}) Subscribe(ids["page"], list);
    // The id of the drawing element is taken from the answer to the "elements" subscription made
    // just before, so this line must follow it. The page has one element, sequence 86, hence index
    // 0.
    ids["element"] = (*fake.AnswersOf("sub-elements").back())["data"]["elements"][0u]["id"].asString();
    // QV_TEST_HOME has to be set in the environment and name a folder that can be written to.
    path = std::string(std::getenv("QV_TEST_HOME")) + "/upload.png";
    // The stream is a temporary that closes at the end of the statement, so the three bytes are
    // written before a test uploads the file. They are not a real picture; the tests need just a
    // file that exists.
    std::ofstream(path) << "png";
  }

  // The request id is built from the list's name alone, so subscribing to one list name on two
  // items would use the same id twice. The caller passes the item id itself, since placeholders
  // are not filled in here.
  void Subscribe(const std::string& item_id, const std::string& list) {
    fake.Call(*board, R"({"request_id":"sub-)" + list +
                          R"(","type":"RETRIEVE_LIST","object_id":"B1","item_id":")" + item_id +
                          R"(","data":{"property":")" + list + R"("},"options":{"is_subscribe":true}})");
  }
  // Names in braces ({todo}, {path}) become the ids of the fixture.
  std::string Fill(std::string text) {
    for (const auto& [name, id] : ids) {
      for (size_t at; (at = text.find("{" + name + "}")) != std::string::npos;)
        text.replace(at, name.size() + 2, id);
    }
    for (size_t at; (at = text.find("{path}")) != std::string::npos;) text.replace(at, 6, path);
    return text;
  }
  // Placeholders are filled in the item id and the data, not in the request id or the type. The
  // data goes in as it is and must be a complete JSON value; one row passes null in place of an
  // object.
  long Call(bool to_user, const std::string& id, const std::string& type, const std::string& item_id,
            const std::string& data) {
    // The casts give both branches the same type, which the conditional operator needs to choose
    // between a user and a board by reference.
    QVObject& target = to_user ? static_cast<QVObject&>(*user) : static_cast<QVObject&>(*board);
    return fake.Call(target, R"({"request_id":")" + id + R"(","type":")" + type +
                                 R"(","object_id":"B1","item_id":")" + Fill(item_id) + R"(","data":)" +
                                 Fill(data) + "}");
  }

  // The code of the request id's last answer, "" when it has none.
  std::string CodeOf(const std::string& id) const {
    // The last answer counts, so a list of pending then failed gives "RESPONSE_FAILED".
    const std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    return answers.empty() ? "" : (*answers.back())["code"].asString();
  }
  // How many final answers the request id got.
  size_t Finals(const std::string& id) const {
    size_t finals = 0;
    // Each comparison adds 0 or 1: pending, pending, failed gives 1. A second final answer would
    // make it 2, which looking at the last code alone would not reveal.
    for (const JsonValuePtr& answer : fake.AnswersOf(id)) finals += (*answer)["code"] != "RESPONSE_PENDING";
    return finals;
  }

  // Everything a request may change or register, as one text.
  std::string State() {
    // Comparing this text before and after a call finds side effects that a test did not think to
    // name. Anything else a request may change has to be added here, or ExpectRefused and the
    // retry test will not notice it.
    std::ostringstream out;
    out << board->GetContent().ShortDebugString() << "\n"
        << user->GetCacheObject().ShortDebugString() << "\n";
    for (const QVContainerObject* object :
         {static_cast<QVContainerObject*>(board.get()), static_cast<QVContainerObject*>(user.get())}) {
      out << "changes " << object->OfflineChangeCount() << " stored " << object->OfflineRequestCount()
          << " queued " << object->GetRequestQueue().size() << " waiting " << object->PendingRequests().size()
          << "\n";
    }
    // Copied into a sorted map, so that two texts differ by what the items hold and never by the
    // order in which the board lists them.
    const std::map<std::string, QVItemObjectPtr> items(board->GetItemObjects().begin(),
                                                       board->GetItemObjects().end());
    for (const auto& [id, item] : items) {
      out << id << " changes " << item->OfflineChangeCount() << " waiting " << item->PendingRequests().size()
          << "\n";
    }
    // Counting what went out catches a request that leaves the data alone but still reaches the
    // server.
    out << "sent " << fake.sent().size() << " uploads " << fake.uploads().size() << "\n";
    return out.str();
  }

  // The request is refused with one failure answer and changes nothing.
  void ExpectRefused(bool to_user, const std::string& id, const std::string& type, const std::string& item_id,
                     const std::string& data, int detail_code) {
    // State and answer count are taken right before the call, so changes left by earlier rows do
    // not disturb the comparison.
    const std::string before = State();
    const size_t answers = fake.answers().size();
    EXPECT_EQ(Call(to_user, id, type, item_id, data), QV_RESULT_FAILED);
    // Subscribers hear of a shown change through an answer as well, so exactly one new answer also
    // proves that no list was told. The assertion stops this helper before it looks at an answer
    // that may not be there.
    ASSERT_EQ(fake.answers().size(), answers + 1) << "an event or a second answer";
    const Json::Value& answer = *fake.answers().back();
    EXPECT_EQ(answer["request_id"].asString(), id);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), detail_code);
    EXPECT_EQ(State(), before);
  }

  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board;
  CQVBoardSignaturePtr signature;
  std::shared_ptr<CQVUser> user;
  std::map<std::string, std::string> ids;
  std::string path;
};

// Each row runs up to four calls: with an empty id, with a bad argument, with valid data, and with
// the valid id again. All but the third must be refused without a trace.
TEST_F(ChangeRows, AnIdThatIsEmptyOrWaitsAndBadArgumentsChangeNothing) {
  struct Case {
    bool to_user;
    const char* type;
    const char* item_id;
    const char* data;
    const char* bad_data;  // null: the type refuses no argument
    int bad_code;
  };
  // The table keeps bare pointers to its texts, so the ones put together at run time live in named
  // strings that last as long as the table.
  const std::string upload = CCacheUtil::ChangeObjectIdType("11111111-2222-3333-4444-555555555555", 1);
  // The upload id is derived from the same UUID that is given as the upload file id. It differs
  // from the UUID of the comment upload above, so the two uploads do not share an id.
  const std::string file_upload =
      R"({"upload_id":")" + CCacheUtil::ChangeObjectIdType("21111111-2222-3333-4444-555555555555", 1) +
      R"(","upload_file_id":"21111111-2222-3333-4444-555555555555","path":"{path}"})";
  const std::string comment_upload = R"({"path":"{path}","duration":3,"upload_id":")" + upload + R"("})";
  // The rows share one board, and their changes stay in place. A row that deletes something must
  // therefore come after those that use it: {other_todo} is moved twice before DELETE_TODO, and
  // {other_page} is moved before its page is deleted.
  const Case cases[] = {
      // The board's own changes; moves before deletions.
      {false, "CREATE_COMMENT", "", R"({"text":"hi"})", R"({"text":""})", 400},
      {false, "UPLOAD_COMMENT", "", comment_upload.c_str(), R"({"path":"","duration":3})", 400},
      {false, "UPDATE_COMMENT", "", R"({"comment_id":"{comment}","text":"x"})", R"({"comment_id":"none"})",
       400},
      {false, "DELETE_COMMENT", "", R"({"comment_id":"{comment}"})", R"({"comment_id":""})", 400},
      {false, "CREATE_TODO", "", R"({"name":"N"})", R"({"name":""})", 400},
      {false, "BOARD_REORDER_TODO", "", R"({"src_todo":"{other_todo}","before_todo":"{todo}"})",
       R"({"src_todo":""})", 406},
      {false, "BOARD_REORDER_TODOS", "", R"({"todos":["{other_todo}","{todo}"]})", R"({"todos":[]})", 406},
      {false, "DELETE_TODO", "", R"({"todo_id":"{other_todo}"})", R"({"todo_id":"none"})", 400},
      {false, "UPDATE_BOARD", "", R"({"name":"Other"})", nullptr, 0},
      {false, "UPLOAD_BOARD_COVER", "", R"({"cover_path":"{path}"})", R"({"cover_path":""})", 406},
      // Files and pages of the board.
      {false, "BOARD_REORDER_FILE", "", R"({"src_file":"{file}","before_file":"{other_file}"})",
       R"({"src_file":""})", 406},
      {false, "BOARD_REORDER_PAGE", "", R"({"src_page":"{other_page}","before_page":"{page}"})",
       R"({"src_page":""})", 406},
      {false, "CREATE_FILE", "", R"({"type":"whiteboard","name":"W"})", R"({"type":""})", 400},
      {false, "CRAETE_EMPTY_FILE", "", R"({"name":"E"})", nullptr, 0},
      {false, "UPLOAD_ORIGINAL_FILE", "", file_upload.c_str(),
       R"({"upload_id":"x","upload_file_id":"y","path":"{path}"})", 400},
      {false, "FILE_PAGE", "{file}", R"({"new_name":"R"})", "null", 400},
      {false, "BOARD_DELETE_PAEG", "", R"({"pages":["{other_page}"]})", R"({"pages":[]})", 406},
      {false, "DELETE_FILE", "", R"({"files":["{other_file}"]})", nullptr, 0},
      // A page's changes.
      {false, "CREATE_PAGE_COMMENT", "{page}", R"({"text":"c"})", R"({"rich_text":""})", 400},
      {false, "UPDATE_PAGE_COMMENT", "{page_comment}", R"({"text":"d"})", R"({})", 400},
      {false, "UPLOAD_PAGE_COMMENT", "{page}", R"({"path":"{path}","duration":2})",
       R"({"path":"","duration":2})", 400},
      {false, "DELETE_PAGE_COMMENT", "{page}", R"({"comment_id":"{page_comment}"})", R"({"comment_id":""})",
       400},
      {false, "UPDATE_PAGE", "{page}", R"({"new_name":"N"})", nullptr, 0},
      {false, "UPDATE_PAGE_VECTOR", "{page}", R"({"file_path":"/tmp/v.svg"})", R"({"file_path":""})", 400},
      {false, "CREATE_PAGE_ELEMENT", "{page}", R"({"svg_tag":"<b/>","type":1})",
       R"({"svg_tags":["<x/>"],"types":[]})", 406},
      {false, "UPDATE_PAGE_ELEMENT", "{element}", R"({"svg_tag":"<c/>"})",
       R"({"resource_names":["a"],"resource_paths":[]})", 406},
      {false, "DELETE_PAGE_ELEMENT", "{page}", R"({"elements":["{element}"]})", R"({"elements":[]})", 406},
      {false, "UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE", "{signature_page}",
       R"({"resource_name":"s.png","resource_path":"{path}"})", R"({"resource_name":""})", 406},
      // A to-do's changes.
      {false, "CREATE_TODO_COMMENT", "{todo}", R"({"text":"t"})", R"({"text":""})", 400},
      {false, "UPDATE_TODO_COMMENT", "{todo_comment}", R"({"text":"x"})", R"({"text":""})", 400},
      {false, "DELETE_TODO_COMMENT", "{todo}", R"({"comment_id":"{todo_comment}"})", R"({"comment_id":""})",
       400},
      {false, "UPLOAD_TODO_COMMENT", "{todo}", R"({"path":"{path}","duration":3})", R"({"path":"{path}"})",
       400},
      {false, "UPDATE_TODO", "{todo}", R"({"name":"x"})", R"({"name":""})", 400},
      {false, "ASSIGN_TODO", "{todo}", R"({"assignee_item_id":"{member}"})", R"({"assignee_item_id":"none"})",
       400},
      {false, "TODO_SET_REMINDER", "{todo}", R"({"reminder_time":600})", R"({"reminder_time":0})", 400},
      {false, "TODO_CREATE_REFERENCE", "{todo}", R"({"files":["{file}"]})", R"({"files":[]})", 400},
      {false, "TODO_DELETE_REFERENCE", "{todo}", R"({"todo_references":["{reference}"]})",
       R"({"todo_references":[]})", 400},
      // The signed-in user's profile.
      {true, "UPDATE_ME", "", R"({"name":"N"})", nullptr, 0},
      {true, "UPDATE_ME_CLEAR_THUMBNAIL", "", "{}", nullptr, 0},
      {true, "UPDATE_ME_UPDATE_SIGNATURE", "", R"({"signature":"{path}"})", R"({"signature":null})", 404},
      {true, "UPDATE_ME_CLEAR_SIGNATURE", "", "{}", nullptr, 0},
      {true, "UPDATE_ME_UPDATE_INITIALS", "", R"({"initials":"{path}"})", R"({"initials":""})", 404},
      {true, "UPDATE_ME_CLEAR_INITIALS", "", "{}", nullptr, 0},
  };
  // No request is answered by the server in this test, so ids from earlier rows go on waiting; the
  // counter gives each row a new one: r0, r1 and so on.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string id = "r" + std::to_string(n++);
    // The data is valid here, so the empty id is the one reason for the refusal.
    ExpectRefused(c.to_user, "", c.type, c.item_id, c.data, 400);
    // The other way round: the id is new, such as "bad-r0", and the data is at fault. The code
    // differs by type, so it comes from the row.
    if (c.bad_data) ExpectRefused(c.to_user, "bad-" + id, c.type, c.item_id, c.bad_data, c.bad_code);
    const std::string before = State();
    EXPECT_EQ(Call(c.to_user, id, c.type, c.item_id, c.data), QV_RESULT_PENDING);
    // Without this check a row whose request does nothing would pass the refusals around it and
    // prove little.
    EXPECT_NE(State(), before) << "the valid request changed nothing";
    // The id now waits from the call above, so the same valid request is turned down as a
    // duplicate.
    ExpectRefused(c.to_user, id, c.type, c.item_id, c.data, 400);
  }
  // A new picture is copied by the resource manager, which this fixture has
  // not: the id of another change waits instead.
  ExpectRefused(true, "", "UPDATE_ME_UPDATE_THUMBNAIL", "", R"({"thumbnail_path":"{path}"})", 400);
  // Gives the user a waiting change under the id "picture", so that the next call fails on its id
  // before any copying starts.
  ASSERT_EQ(Call(true, "picture", "UPDATE_ME", "", R"({"name":"P"})"), QV_RESULT_PENDING);
  ExpectRefused(true, "picture", "UPDATE_ME_UPDATE_THUMBNAIL", "", R"({"thumbnail_path":"{path}"})", 400);
}

// The changes of a board and of its items wait in one queue and one store
// under their request ids: a change whose id another object of the board
// has waiting or stored is refused before anything shows, whichever object
// asked first.
TEST_F(ChangeRows, AnIdStoredForTheBoardIsRefusedOnEachOfItsObjects) {
  struct Request {
    const char* type;
    const char* item_id;
    const char* data;
  };
  // These requests come from different objects: the board itself, a to-do, a page, an element on
  // the page and, with the cover, an upload of the board. The pairs below mix them in both
  // directions.
  const Request comment{"CREATE_COMMENT", "", R"({"text":"hi"})"};
  const Request todo{"UPDATE_TODO", "{todo}", R"({"name":"x"})"};
  const Request page{"CREATE_PAGE_COMMENT", "{page}", R"({"text":"c"})"};
  const Request element{"UPDATE_PAGE_ELEMENT", "{element}", R"({"svg_tag":"<c/>"})"};
  const Request cover{"UPLOAD_BOARD_COVER", "", R"({"cover_path":"{path}"})"};
  const struct {
    Request first;
    Request second;
  } cases[] = {{comment, todo}, {todo, comment}, {todo, cover}, {page, element}, {element, todo}};
  int n = 0;
  for (const auto& c : cases) {
    // The first request of a pair is never answered and keeps its id, so the next pair needs
    // another: same0 to same4.
    const std::string id = "same" + std::to_string(n++);
    SCOPED_TRACE(std::string(c.first.type) + " then " + c.second.type);
    ASSERT_EQ(Call(false, id, c.first.type, c.first.item_id, c.first.data), QV_RESULT_PENDING);
    // The arguments of the second request are valid, so the 400 can come only from the id that the
    // first one took.
    ExpectRefused(false, id, c.second.type, c.second.item_id, c.second.data, 400);
  }
}

// An id waiting in an item's own table for a request the board does not
// store (an upload of the item) is refused before anything shows. The
// helpers that show and queue a change file their reply first, so one whose
// reply cannot wait (empty, or waiting already) shows, stores, queues and
// sends nothing, and is answered once.
TEST_F(ChangeRows, AHelperWhoseReplyCannotWaitShowsAndQueuesNothing) {
  // The second request names another resource, t.png after s.png, so that it would be a change of
  // its own if it were let through.
  const struct {
    const char* name;
    const char* waiting_type;  // a request that waits in the item's own table
    const char* item_id;
    const char* waiting_data;
    const char* type;
    const char* data;
  } cases[] = {
      {"signature upload", "UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE", "{signature_page}",
       R"({"resource_name":"s.png","resource_path":"{path}"})", "UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE",
       R"({"resource_name":"t.png","resource_path":"{path}"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::string("w-") + c.name;
    ASSERT_EQ(Call(false, id, c.waiting_type, c.item_id, c.waiting_data), QV_RESULT_PENDING);
    ExpectRefused(false, id, c.type, c.item_id, c.data, 400);
  }
  // The generic helper, on a row that leaves the id to it.
  auto container = std::make_shared<qvtest::FakeContainer>();
  // Leaves one change waiting under "w". The counts of 1 below all belong to it.
  fake.Call(*container, Rename("w", "first"));
  // The empty id and the waiting one are both turned down by the table of replies inside
  // QueueChange, before the change is added or the view computed.
  for (const std::string id : {"", "w"}) {
    SCOPED_TRACE("queued change, id \"" + id + "\"");
    const size_t sent = fake.sent().size();
    const size_t answers = fake.answers().size();
    EXPECT_EQ(fake.Call(*container, R"({"request_id":")" + id +
                                        R"(","type":"RENAME_UNCHECKED","data":{"name":"second"}})"),
              QV_RESULT_FAILED);
    // One answer in all: the table answers the refusal itself, and QueueChange then returns
    // without a second one.
    ASSERT_EQ(fake.answers().size(), answers + 1);
    EXPECT_EQ((*fake.answers().back())["error"]["detail_code"].asInt(), 400);
    EXPECT_EQ(container->Name(), "first");
    EXPECT_EQ(container->OfflineChangeCount(), 1u);
    EXPECT_EQ(container->OfflineRequestCount(), 1u);
    EXPECT_EQ(container->GetRequestQueue().size(), 1u);
    EXPECT_EQ(fake.sent().size(), sent);
  }
}

// A failure made on this client (an exchange that timed out, a stalled
// upload, a send the connection refused) is no decision of the server: each
// completion of a queued change keeps it shown, stored, queued and waiting,
// the request goes again, and only the server's refusal ends it, answered
// once.
TEST_F(ChangeRows, AFailureMadeHereKeepsTheChangeUntilTheServerDecides) {
  // Another UUID than in the tests above. The comment upload is named by the id made from it.
  const std::string upload = CCacheUtil::ChangeObjectIdType("31111111-2222-3333-4444-555555555555", 1);
  const std::string comment_upload = R"({"path":"{path}","duration":3,"upload_id":")" + upload + R"("})";
  // The data is a std::string here because one row uses text put together at run time, and each
  // row then holds its own copy.
  const struct {
    bool to_user;
    const char* type;
    const char* item_id;
    std::string data;
  } cases[] = {
      {false, "UPDATE_BOARD", "", R"({"name":"Other"})"},
      {false, "CREATE_COMMENT", "", R"({"text":"hi"})"},
      {false, "UPLOAD_COMMENT", "", comment_upload},
      {false, "UPDATE_TODO", "{todo}", R"({"name":"x"})"},
      {false, "CREATE_PAGE_COMMENT", "{page}", R"({"text":"c"})"},
      {false, "UPDATE_PAGE_ELEMENT", "{element}", R"({"svg_tag":"<c/>"})"},
      {false, "DELETE_FILE", "", R"({"files":["{other_file}"]})"},
      {true, "UPDATE_ME", "", R"({"name":"N"})"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A row is run in two ways: the request goes out and then fails on this client, or the
    // connection does not take it at all. Each run ends with a refusal, so the next starts with an
    // empty queue.
    for (const bool refused_at_send : {false, true}) {
      const bool uploaded = std::string(c.type) == "UPLOAD_COMMENT";
      // An upload the transport refuses at its start is refused for good.
      if (refused_at_send && uploaded) continue;
      SCOPED_TRACE(std::string(c.type) + (refused_at_send ? ", refused by the connection" : ", failed here"));
      const std::string id = "kept" + std::to_string(n++);
      // The board queues and stores the changes of its to-dos, pages and files too, so it is the
      // owner for all rows but the user's.
      QVContainerObject& owner = c.to_user ? static_cast<QVContainerObject&>(*user) : *board;
      // Ends the request's last try: through the server's way or the upload's.
      const auto end = [&](const ClientResponsePtr& response) {
        // An upload reports its end through the resource callback and not through
        // OnClientResponse, and the fake lists it under uploads. The latest entry is the try that
        // is being ended.
        if (uploaded) {
          const auto& call = fake.uploads().back();
          response->set_sequence(call.request->sequence());
          board->OnResourceUploadError("", 0, 0, "", call.request, response, call.tag);
          return;
        }
        // Copied out of the list, because handling the answer may send another request and make
        // the list grow while the entry is still in use.
        const auto sent = fake.sent().back();
        // The responses are made without a sequence; here they get that of the request they
        // answer.
        response->set_sequence(sent.request->sequence());
        ClientResponsePtr answer = response;
        ClientRequestPtr request = sent.request;
        CQVResponseTagPtr tag = sent.tag;
        // The fake holds the delegate weakly. If it were gone, nothing would be delivered and the
        // checks after this call would fail.
        if (auto delegate = sent.delegate.lock()) delegate->OnClientResponse(answer, request, tag);
      };
      // A row goes out either as a send or as an upload, so the sum counts its tries without
      // asking which.
      const size_t tries = fake.sent().size() + fake.uploads().size();
      if (refused_at_send) fake.send_result = QV_RESULT_FAILED;
      ASSERT_EQ(Call(c.to_user, id, c.type, c.item_id, c.data), QV_RESULT_PENDING);
      // Taken while the change is shown and waiting. The failure that follows must leave this text
      // exactly as it is.
      const std::string shown = State();
      if (refused_at_send) {
        // The fake records only what the connection took.
        ASSERT_EQ(fake.sent().size() + fake.uploads().size(), tries);
        // The connection accepts requests again before the retry further down.
        fake.send_result = QV_RESULT_PENDING;
        ASSERT_EQ(owner.GetRequestQueue().size(), 1u);
        EXPECT_FALSE(owner.GetRequestQueue().InFlight());
        EXPECT_EQ(owner.OfflineRequestCount(), 1u);
      } else {
        ASSERT_EQ(fake.sent().size() + fake.uploads().size(), tries + 1);
        // A client failure counts as undecided, so AnswerQueuedChange returns before it removes,
        // answers or sends anything.
        end(qvkit::MakeClientFailure(""));
      }
      EXPECT_EQ(State(), shown);
      EXPECT_EQ(CodeOf(id), "RESPONSE_PENDING");
      owner.SendNextRequestFromQueue();
      // A request that failed here has gone out twice by now, the first try and this one. One
      // refused by the connection was never counted the first time, so a single try is expected.
      ASSERT_EQ(fake.sent().size() + fake.uploads().size(), tries + (refused_at_send ? 1 : 2))
          << "not sent again";
      // A plain server refusal, without the detail code of a client failure, so this time the
      // change comes to its end.
      auto refused = std::make_shared<ClientResponse>();
      refused->set_code(RESPONSE_ERROR_PERMISSION);
      end(refused);
      EXPECT_EQ(CodeOf(id), "RESPONSE_FAILED");
      // Neither the failure made here nor the retry may have given a final answer of its own
      // before the refusal did.
      EXPECT_EQ(Finals(id), 1u);
      EXPECT_EQ(owner.OfflineRequestCount(), 0u);
      EXPECT_EQ(owner.GetRequestQueue().size(), 0u);
      EXPECT_EQ(owner.PendingRequests().size(), 0u);
    }
  }
}

// Lets a unique_ptr end the store by calling its Release() instead of delete.
struct ReleaseStore {
  void operator()(PBObjectMgr* store) const { store->Release(); }
};

// Changes queued while offline survive a restart: the stored requests are
// replayed from the offline file and each reaches the server once.
TEST(QueuedChangeRestart, OfflineChangesAreReplayedFromDisk) {
  // The user id "u1" and the container's key "B1" make up the path of the offline file, so the
  // names used here and in the path below must agree.
  const std::string data = qvtest::MakeTempDir("QueuedChange");
  CacheObject user;
  user.mutable_user()->set_id("u1");
  CacheObject board_object;
  board_object.mutable_board()->set_id("B1");
  board_object.mutable_board()->set_name("plan");
  const std::string offline_file = data + "/u1/offline/B1.pb";
  {
    // Declared before the store, and so destroyed after it: the store keeps a pointer to the
    // unloader. The unloader needs the store in turn, which can be set only once both exist.
    qvtest::FakeCacheObjectUnloader unloader;
    std::unique_ptr<PBObjectMgr, ReleaseStore> store(new PBObjectMgr(data, &unloader));
    unloader.store = store.get();
    ASSERT_TRUE(store->InitUserFolder(user));
    store->SetUserFolder("u1");
    store->FullObjectUpdate("B1", board_object);
    qvtest::FakeObjectMgr fake;
    // Disconnected from the start, so both renames are shown and stored while neither is sent.
    fake.send_result = QV_RESULT_DISCONNECTED;
    auto board = std::make_shared<qvtest::FakeContainer>(store->GetPBObjectByKey("B1"));
    fake.Call(*board, Rename("r1", "first"));
    fake.Call(*board, Rename("r2", "second"));
    // Must happen inside the block. Its end destroys the board, the fake and the store, which
    // stands for the program's exit, and only what is on disk is left for the second half.
    ASSERT_TRUE(store->SaveAllChangedObjectsToDisk());
  }
  ASSERT_TRUE(boost::filesystem::exists(offline_file));

  qvtest::FakeCacheObjectUnloader unloader;
  std::unique_ptr<PBObjectMgr, ReleaseStore> store(new PBObjectMgr(data, &unloader));
  unloader.store = store.get();
  // The user's folder exists from the first run, so it is selected without being created again.
  store->SetUserFolder("u1");
  qvtest::FakeObjectMgr fake;
  auto board = std::make_shared<qvtest::FakeContainer>(store->GetPBObjectByKey("B1"));
  // Set before InitOfflineData, which replays the stored requests as soon as it runs.
  fake.dispatch_to = board.get();
  board->InitOfflineData();
  // Both changes are shown again in their old order, "first" and then "second" over it, so the
  // later name is the visible one.
  EXPECT_EQ(board->Name(), "second");
  // The replay keeps to the rule of one request at a time: the older rename goes first and the
  // other waits for its answer.
  ASSERT_EQ(fake.sent().size(), 1u);
  EXPECT_EQ(fake.sent()[0].request->object().board().name(), "first");
  fake.Respond(0, "code: RESPONSE_SUCCESS sequence: \"" + fake.sent()[0].request->sequence() + "\"");
  ASSERT_EQ(fake.sent().size(), 2u);
  EXPECT_EQ(fake.sent()[1].request->object().board().name(), "second");
  fake.Respond(1, "code: RESPONSE_SUCCESS sequence: \"" + fake.sent()[1].request->sequence() + "\"");
  // Both successes have removed their stored requests; one left behind would be replayed at the
  // next start and reach the server twice.
  EXPECT_EQ(board->GetPBObject()->GetOfflineObject().local_requests_size(), 0);
  ASSERT_TRUE(store->SaveAllChangedObjectsToDisk());
  // Saving with nothing left offline also removes the file, so the next start finds no old
  // changes.
  EXPECT_FALSE(boost::filesystem::exists(offline_file));
}

}  // namespace
