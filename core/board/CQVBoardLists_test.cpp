// The board's lists: which members each answers, in which form and order,
// and which subscriber map a subscribing request joins.
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <json/json.h>

#include <algorithm>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/interfaces/QVCoreServices.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

// Each group of records holds a case the expectations rely on. Page 11 is loose and page 12
// belongs to file "F21"; files 21 and 22 share an order number; 23, 31 and 82 are deleted; the
// tags stand in reverse order of sequence; feeds 100 and 101 have the same time; and 102 is not a
// pending relation. Changing a number here changes the expected answers below.
const char kContent[] = R"(
  id: "B1"
  pages { sequence: 11 client_uuid: "P11" }
  pages { sequence: 12 client_uuid: "P12" page_group: "F21" }
  page_groups { sequence: 20 client_uuid: "F20" order_number: "2" }
  page_groups { sequence: 21 client_uuid: "F21" order_number: "1" }
  page_groups { sequence: 22 client_uuid: "F22" order_number: "1" }
  page_groups { sequence: 23 client_uuid: "F23" is_deleted: true }
  folders { sequence: 30 client_uuid: "D30" }
  folders { sequence: 31 is_deleted: true }
  users { sequence: 70 user { id: "U1" } status: BOARD_MEMBER }
  todos { sequence: 80 order_number: "3" }
  todos { sequence: 81 order_number: "1" is_completed: true }
  todos { sequence: 82 order_number: "2" is_deleted: true }
  tags { sequence: 92 name: "b" } tags { sequence: 91 name: "a" }
  transactions { sequence: 95 }
  feeds { sequence: 100 type: FEED_RELATIONSHIP_INVITE_PENDING created_time: 5 }
  feeds { sequence: 101 type: FEED_RELATIONSHIP_REMOVE_PENDING created_time: 5 }
  feeds { sequence: 102 type: FEED_BOARD_CREATE }
)";

CQVBoardPtr MakeBoard(const std::string& text) {
  CQVBoardPtr board = MakeTestBoard(text);
  board->Reset();
  return board;
}

// With no indentation the writer puts out neither line breaks nor spaces, and JsonCpp keeps object
// members sorted by name, so answers can be compared as plain strings.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// The id form the answers use for an item known by its sequence: the digits padded with zeros to
// the last twelve places, so 70 becomes 00000000-0000-0000-0000-000000000070. The sequence must
// have at most 12 digits, or the unsigned subtraction wraps around.
const std::string Seq(uint64_t sequence) {
  const std::string digits = std::to_string(sequence);
  return "00000000-0000-0000-0000-" + std::string(12 - digits.size(), '0') + digits;
}

struct ListCase {
  const char* request;  // the members after "request_id" and "object_id"
  std::string data;     // the answer's "data", compact JSON
};

// Runs all cases in turn against one board, so later cases also meet indexes and items that
// earlier ones have built. The expected data shows the two forms an answer takes: a bare array of
// ids, which is null when empty, and an object with a member named after the list, whose entries
// each hold an "id".
TEST(CQVBoardLists, AnswerTheirMembersInTheirForms) {
  const std::string page_file = "P11";  // a loose page's file goes by the page's client uuid
  // In the "files" cases this file comes first because its order counts as 0. Files 21 and 22
  // follow with order number 1, then 20 with 2, while 23 is deleted and missing. With pages
  // loaded, P11 carries page 11 and file 21 carries page 12; files without pages have no "pages"
  // member.
  const ListCase cases[] = {
      {R"("type":"RETRIEVE_LIST","data":{"property":"feeds"})", "null"},
      {R"("type":"RETRIEVE_BOARD_FEEDS_V1","data":{"property":"users"})", "null"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"pages"})", "null"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"users"})", R"({"users":[{"id":")" + Seq(70) + R"("}]})"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"folders"})", R"([")" + Seq(30) + R"("])"},
      // Equal order numbers go by sequence; the loose page's file counts 0.
      {R"("type":"RETRIEVE_LIST","data":{"property":"files"})",
       R"([")" + page_file + R"(",")" + Seq(21) + R"(",")" + Seq(22) + R"(",")" + Seq(20) + R"("])"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"files"},"filters":["is_load_pages"])",
       R"({"files":[{"id":")" + page_file + R"(","pages":[{"id":")" + Seq(11) + R"("}]},{"id":")" + Seq(21) +
           R"(","pages":[{"id":")" + Seq(12) + R"("}]},{"id":")" + Seq(22) + R"("},{"id":")" + Seq(20) + R"("}]})"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"todos"})", R"([")" + Seq(81) + R"(",")" + Seq(80) + R"("])"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"todos"},"filters":["is_open"])", R"([")" + Seq(80) + R"("])"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"todos"},"filters":["is_complete"])",
       R"([")" + Seq(81) + R"("])"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"todos"},"filters":["is_open","is_complete"])", "null"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"todos"},"filters":["assign_to_me"])", "null"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"tags"})",
       R"({"tags":[{"id":")" + Seq(91) + R"("},{"id":")" + Seq(92) + R"("}]})"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"transactions"})",
       R"({"transactions":[{"id":")" + Seq(95) + R"("}]})"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"signatures"})", R"({"signatures":null})"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"comments"})", R"({"comments":null})"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"favorites"})", R"({"favorites":null})"},
      // Same time: the higher sequence first.
      {R"("type":"RETRIEVE_LIST","data":{"property":"delegate_feeds"})",
       R"({"delegate_feeds":[{"id":")" + Seq(101) + R"("},{"id":")" + Seq(100) + R"("}]})"},
  };
  // No user record is set up in this test, so "favorites" is expected to be empty, and since no
  // to-do has an assignee, so is "assign_to_me".
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeBoard(kContent);
  int n = 0;
  for (const ListCase& c : cases) {
    // Every case gets a request id of its own, so AnswersOf finds the answers to that case and not
    // those of an earlier one.
    const std::string id = "r" + std::to_string(n++);
    // The case supplies JSON members without the outer braces, so the text is completed here; a
    // fragment with its own braces would break the request.
    EXPECT_EQ(fake.Call(*board, R"({"request_id":")" + id + R"(","object_id":"B1",)" + c.request + "}"),
              QV_RESULT_ANSWERED)
        << c.request;
    const std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    // Exactly one answer is required. This is an ASSERT because the lines after it read the first
    // element, which an empty vector does not have.
    ASSERT_EQ(answers.size(), 1u) << c.request;
    EXPECT_EQ((*answers[0])["code"].asString(), "RESPONSE_SUCCESS") << c.request;
    EXPECT_EQ(Compact((*answers[0])["data"]), c.data) << c.request;
  }
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

// Lists of the signed-in user's own: the marked feeds whose object is still
// there, whatever "feeds" shows of them, and the to-dos assigned to the user
// by id, by e-mail address or through a member's sequence.
TEST(CQVBoardLists, TheUsersListsHoldWhatIsStillTheirs) {
  qvtest::FakeObjectMgr fake;
  // The three favorites differ in what their feed points at: 102 has no object of its own, 103 is
  // about to-do 85, which is deleted, and 104 is about to-do 84, which is still there. Both kinds
  // of mark therefore lose feed 103 and keep 104, and the favorites also keep 102.
  qvtest::ManagerOnFakeConnection core(R"(user { id: "U1" email: "me@x.example" revision: 3 tokens: "tok"
    favorites { sequence: 1 board { id: "B1" feeds { sequence: 102 } } }
    favorites { sequence: 2 board { id: "B1" feeds { sequence: 103 } } }
    favorites { sequence: 3 board { id: "B1" feeds { sequence: 104 } } }
    mentionmes { sequence: 4 board { id: "B1" feeds { sequence: 103 } } }
    mentionmes { sequence: 5 board { id: "B1" feeds { sequence: 104 } } } })");
  QVCoreServices::Install(&fake, &fake);
  // To-do 80 is assigned through member 70, who is user U1, and 81 by the user's e-mail address,
  // so these two are the user's. To-do 82 goes to member 71 and 83 to U2 by id, 84 has no assignee
  // and 85 is deleted, so none of them may appear under "assign_to_me".
  CQVBoardPtr board = MakeBoard(R"(id: "B1"
    users { sequence: 70 user { id: "U1" } status: BOARD_MEMBER }
    users { sequence: 71 user { id: "U2" } status: BOARD_MEMBER }
    todos { sequence: 80 order_number: "1" assignee_sequence: 70 }
    todos { sequence: 81 order_number: "2" assignee { user { email: "me@x.example" } } }
    todos { sequence: 82 order_number: "3" assignee_sequence: 71 }
    todos { sequence: 83 order_number: "4" assignee { user { id: "U2" } } }
    todos { sequence: 84 order_number: "5" }
    todos { sequence: 85 is_deleted: true }
    feeds { sequence: 102 type: FEED_BOARD_CREATE }
    feeds { sequence: 103 type: FEED_TODO_CREATE board { todos { sequence: 85 } } }
    feeds { sequence: 104 type: FEED_TODO_CREATE board { todos { sequence: 84 } } })");
  const ListCase cases[] = {
      {R"("type":"RETRIEVE_LIST","data":{"property":"todos"},"filters":["assign_to_me"])",
       R"([")" + Seq(80) + R"(",")" + Seq(81) + R"("])"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"favorites"})",
       R"({"favorites":[{"id":")" + Seq(102) + R"("},{"id":")" + Seq(104) + R"("}]})"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"mentionmes"})",
       R"({"mentionmes":[{"id":")" + Seq(104) + R"("}]})"},
  };
  int n = 0;
  for (const ListCase& c : cases) {
    const std::string id = "m" + std::to_string(n++);
    EXPECT_EQ(fake.Call(*board, R"({"request_id":")" + id + R"(","object_id":"B1",)" + c.request + "}"),
              QV_RESULT_ANSWERED);
    const std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    ASSERT_EQ(answers.size(), 1u) << c.request;
    // The maps' order is their own.
    Json::Value data = (*answers[0])["data"];
    for (Json::Value& list : data) {
      if (!list.isArray()) continue;
      // The entries are copied out before the list is reset, because the reset empties it. The ids
      // are padded to equal length, so sorting them as text is the same as sorting by sequence.
      std::vector<Json::Value> entries(list.begin(), list.end());
      std::sort(entries.begin(), entries.end(),
                [](const Json::Value& a, const Json::Value& b) { return a["id"].asString() < b["id"].asString(); });
      list = Json::arrayValue;
      for (const Json::Value& entry : entries) list.append(entry);
    }
    EXPECT_EQ(Compact(data), c.data) << c.request;
  }
}

// Tells apart the two ways a list name can be wrong. A missing name fails the call itself, while
// an unknown one is reported only in the answer, since HandleListRequest turns that failure into
// QV_RESULT_ANSWERED. "Users" counts as unknown because list names are matched with their letter
// case.
TEST(CQVBoardLists, NamesThatServeNothingAreRefused) {
  struct Case {
    const char* request;
    long result;
    const char* description;
  } cases[] = {
      {R"("type":"RETRIEVE_LIST","data":{})", QV_RESULT_FAILED, "invalid property"},
      {R"("type":"RETRIEVE_LIST","data":{"property":"Users"})", QV_RESULT_ANSWERED, "unknown property type"},
  };
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeBoard(kContent);
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "r" + std::to_string(n++);
    EXPECT_EQ(fake.Call(*board, R"({"request_id":")" + id + R"(","object_id":"B1",)" + c.request + "}"), c.result);
    const std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    // A refused request still gets its one answer; without it the requester would be left waiting.
    ASSERT_EQ(answers.size(), 1u);
    // Both refusals carry the same detail code, so the description is what distinguishes them in
    // the answer.
    EXPECT_EQ((*answers[0])["error"]["detail_code"].asInt(), 406);
    EXPECT_EQ((*answers[0])["error"]["description"].asString(), c.description);
  }
}

}  // namespace
