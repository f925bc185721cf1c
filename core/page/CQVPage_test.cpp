// The page and its comments: dispatch, reserved properties, the current page
// with waiting changes, the merge of pushes, the comment requests and the
// completion of queued requests, refusals undone.
#include "core/page/CQVPage.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <json/json.h>

#include <clocale>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVContentMerge.h"
#include "core/comment/CQVComment.h"
#include "core/file/CQVBoardResource.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardActor.h"
#include "core/page/CQVPageElement.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVUploadRoute.h"
#include "core/settings/CoreSettings.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVTodo.h"
#include "testing/QvPeerProcess.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

// The numbers below are picked so that the counts and lookups can tell records apart: resources 40
// and 42 share a name, element 31 and comment 53 are deleted, comment 52 is a reply to the pinned
// 51, and tag "k" comes twice. A change here moves the expected values of many tests, and Push
// relies on page 10 being first.
const char kContent[] = R"(
  id: "B1"
  pages { sequence: 10 client_uuid: "P10" page_group: "F20" page_type: PAGE_TYPE_WEB rotate: 90
          name: "first" page_number: "2.5" vector: 40 thumbnail: 41
          tags { name: "k" string_value: "1" } tags { name: "k" string_value: "2" }
          resources { sequence: 40 type: BOARD_RESOURCE_VECTOR name: "v.svg" content_type: "image/svg+xml"
                      content_length: 77 media_length: 9 }
          resources { sequence: 41 rotate: 180 }
          resources { sequence: 42 name: "v.svg" }
          contents { sequence: 30 client_uuid: "E30" svg_tag: "<a/>" }
          contents { sequence: 31 client_uuid: "E31" is_deleted: true }
          comments { sequence: 50 client_uuid: "C50" text: "plain" created_time: 3 }
          comments { sequence: 51 client_uuid: "C51" text: "pinned" is_position_comment: true created_time: 1 }
          comments { sequence: 52 client_uuid: "C52" is_position_comment: true original_comment: 51
                     created_time: 2 }
          comments { sequence: 53 client_uuid: "C53" is_deleted: true } }
  pages { sequence: 11 client_uuid: "P11" page_type: PAGE_TYPE_IMAGE original_resource_sequence: 5
          original_resource_name: "scan.png" created_time: 7 updated_time: 8 }
)";

// Both data and extra are pasted in as raw JSON: data must be a whole value, and extra must begin
// with its own comma, as in ,"options":{...}. The item id "page" is the one under which the
// fixture registers its page; tests that call another object directly still send it.
std::string Request(const std::string& id, const std::string& type, const std::string& data = "null",
                    const std::string& extra = "") {
  return R"({"request_id":")" + id + R"(","type":")" + type + R"(","object_id":"B1","item_id":"page")" + extra +
         R"(,"data":)" + data + "}";
}

// An empty indentation puts the value on one line, and JsonCpp writes an object's keys in sorted
// order. Expected texts must follow that order whatever the order of the request.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// A text as it is, any other value as compact JSON.
std::string Text(const CQVVariant& value) {
  // A string loses its quotes while numbers and booleans become their JSON text, so one table of
  // strings can hold values of different types: -90 reads as "-90" and true as "true".
  Json::Value json;
  QVJsonUtility::VariantToJson(value, json);
  return json.isString() ? json.asString() : Compact(json);
}

// Tests call the page directly and play the server's part themselves: the fake records what would
// be sent and what is answered, Respond or a delegate call ends a queued request, and Push brings
// in the server's changes.
class PageTest : public ::testing::Test {
 protected:
  // Expectations here are the non-fatal kind because gtest's fatal ones cannot be used in a
  // constructor or destructor. The page object exists before the content does, so the board gets
  // its content here, before a test reads the page.
  PageTest() {
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(kContent, &content));
    board->SetContent(&content);
    board->SaveItemObject(page, "page");
  }
  // Every request answered once; subscriptions ("sub", "list") get events too.
  ~PageTest() override {
    std::vector<std::string> problems;
    for (const std::string& problem : fake.AnswerProblems()) {
      // The colon belongs to the match, so just the ids "sub" and "list" are exempt. A test that
      // subscribes under another id and then receives events should reuse one of these two, or the
      // check for one answer will count against it.
      if (problem.rfind("sub:", 0) != 0 && problem.rfind("list:", 0) != 0) problems.push_back(problem);
    }
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
  }

  // The one answer of the request; null when there is not exactly one.
  Json::Value Only(const std::string& id) {
    // A pending answer counts too. For a request that was answered pending and then finished this
    // returns null, whose fields read as empty or 0, so the comparison fails; use Last for the
    // final answer of such a request.
    std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    return answers.size() == 1 ? *answers.back() : Json::Value();
  }
  Json::Value Last(const std::string& id) {
    // Takes the newest answer however many there are, so it does not notice a repeated one. The
    // fixture's destructor covers that for ids other than "sub" and "list".
    std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    return answers.empty() ? Json::Value() : *answers.back();
  }
  // Goes straight to the object without a request, so no answer is recorded under an id. The
  // result code is dropped; tests that care whether a read waits go through fake.Call instead.
  CQVVariant Property(QVObject& object, const std::string& name) {
    long result = QV_RESULT_ANSWERED;
    return object.GetProperty("r", "B1", "page", name, result);
  }
  // A push of the page: the server's content changes, then the board hands
  // the page its new record and the update as sent.
  void Push(const std::string& update_text) {
    // A fatal failure in this helper leaves the helper, not the test that called it. The update
    // has to name the page by its key: "sequence: 10 vector: 42" changes the vector and leaves the
    // name "first" as it was.
    BoardPage update;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(update_text, &update));
    Board change;
    *change.add_pages() = update;
    Board merged = content;
    CQVContentMerge::MergeByKey(change, &merged);
    // The assignment replaces the records inside content, so a pointer a test took into the old
    // page must not be used after a push. Fetch the record again through the page.
    content = merged;
    board->SetContent(&content);
    // The page receives the merged record before the update, so when it works out its events it
    // already holds the new state. The fixed index 0 means that a push can be made for page 10 but
    // not for page 11.
    page->SetBoardPage(content.pages(0));
    page->OnObjectUpdate(update);
  }
  // Gives one entry for each answer, with every event name followed by a space. The answer to the
  // subscription itself carries no event and gives "", which is why expected lists start with an
  // empty entry.
  std::vector<std::string> Events(const std::string& id) {
    std::vector<std::string> names;
    for (const JsonValuePtr& answer : fake.AnswersOf(id)) {
      std::string joined;
      for (const Json::Value& event : (*answer)["data"]["event"]) joined += event["name"].asString() + " ";
      names.push_back(joined);
    }
    return names;
  }

  qvtest::FakeObjectMgr fake;
  // Tests edit this message in place and expect the board to see the edit without another
  // SetContent, so it must outlive the board. Members are destroyed in reverse order: the page,
  // then the board, then this, then the fake.
  Board content;
  CQVBoardPtr board = MakeTestBoard("id: \"B1\"");
  // Sequence 10 and "P10" have to match the first page in kContent, since the object finds its
  // record by them.
  CQVPagePtr page = std::make_shared<CQVPage>(board, "B1", 10, "P10");
};

// Each row checks two things that must agree: the code returned to the caller and the answer sent
// for the request. A refusal is therefore not silent: QV_RESULT_FAILED comes together with a
// RESPONSE_FAILED answer.
TEST_F(PageTest, DispatchesItsTypesAndRefusesOthers) {
  struct Case {
    const char* type;
    const char* data;
    long result;
    const char* code;
  } cases[] = {
      {"UPDATE_PAGE_ELEMENT", "null", QV_RESULT_FAILED, "RESPONSE_FAILED"},
      {"SUBSCRIBE_BOARD_PAGE", "null", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS"},
      {"UNSUBSCRIBE_BOARD_PAGE", "null", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS"},
      {"RETRIEVE_PROPERTY", R"({"properties":["name","PAGE_SEQUENCE"]})", QV_RESULT_ANSWERED, "RESPONSE_SUCCESS"},
      {"RETRIEVE_LIST", R"({"property":""})", QV_RESULT_FAILED, "RESPONSE_FAILED"},
      {"CREATE_PAGE_COMMENT", "null", QV_RESULT_FAILED, "RESPONSE_FAILED"},
  };
  // Ids follow the order of the table, and the checks after the loop use "d0" and "d3" for the
  // unsupported type and the property read. Put new rows at the end, or adjust those ids.
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "d" + std::to_string(n++);
    EXPECT_EQ(fake.Call(*page, Request(id, c.type, c.data)), c.result) << c.type;
    EXPECT_EQ(Only(id)["code"].asString(), c.code) << c.type;
  }
  EXPECT_EQ(Only("d0")["error"]["description"].asString(), "unsupported request type");
  EXPECT_EQ(Only("d0")["error"]["detail_code"].asInt(), 400);
  // The key in capitals sorts before "name", although the request asked for them the other way
  // round.
  EXPECT_EQ(Compact(Only("d3")["data"]), R"({"properties":{"PAGE_SEQUENCE":10,"name":"first"}})");
  // The property read leaves nothing waiting.
  EXPECT_EQ(Only("d3")["code"].asString(), "RESPONSE_SUCCESS");
}

TEST_F(PageTest, ReservedNamesAreNoFieldsAndOthersAreRead) {
  const char* page_keys[] = {"thumbnail_path", "elements_count", "file", "is_server_page", "thumbnail_rotate",
                             "has_thumbnail", "comments_count", "binder_id", "has_vector", "vector_url",
                             "vector_path", "vector_duration", "vector_size", "has_background", "background_path",
                             "has_original_image", "original_resource", "page_tags", "original_image_path", "url",
                             "page_number", "has_original_resource", "vector_resource_name",
                             "vector_resource_content_type", "original_image_exist", "is_signature",
                             "PAGE_SEQUENCE", "creator", "position_comments_count", "flow"};
  const char* comment_keys[] = {"text", "has_media", "has_rich_text", "media_url", "media_path",
                                "can_edit", "can_delete", "can_share", "media_duration", "media_size",
                                "is_server_comment", "actor", "is_page_position", "page", "type"};
  for (const char* key : page_keys) EXPECT_TRUE(CQVPage::IsReservedProperty(key)) << key;
  for (const char* key : comment_keys) EXPECT_TRUE(CQVComment::IsReservedProperty(key)) << key;
  // A reserved name wins over the field of that name; every other field is
  // read from the record.
  const std::set<std::string> page_set(std::begin(page_keys), std::end(page_keys));
  const std::set<std::string> comment_set(std::begin(comment_keys), std::end(comment_keys));
  // Walks the message's own descriptor, so a field added to the schema later is checked as well:
  // it must be reserved exactly when it is in the list above. "page_number" is both a field and
  // reserved, while "rotate" is a plain field.
  for (int i = 0; i < BoardPage::descriptor()->field_count(); ++i) {
    const std::string name = BoardPage::descriptor()->field(i)->name();
    EXPECT_EQ(CQVPage::IsReservedProperty(name), page_set.count(name) == 1) << name;
  }
  for (int i = 0; i < BoardComment::descriptor()->field_count(); ++i) {
    const std::string name = BoardComment::descriptor()->field(i)->name();
    EXPECT_EQ(CQVComment::IsReservedProperty(name), comment_set.count(name) == 1) << name;
  }
  EXPECT_FALSE(CQVPage::IsReservedProperty("name"));
  // "rotate" has no accessor of its own and comes from the record as a number, while "page_number"
  // is reserved and goes through the page's accessor.
  EXPECT_EQ(Property(*page, "rotate").UInt64Value(), 90u);
  EXPECT_EQ(Text(Property(*page, "page_number")), "2.5");
}

TEST_F(PageTest, AccessorsReadTheCurrentPage) {
  // Worked from kContent: the page's rotation 90 less the thumbnail's 180 gives -90, not reduced
  // to a positive angle. Elements count 1 because 31 is deleted. Comments count 1 for 50, and
  // position comments 1 for 51, since 52 is a reply and 53 is deleted. Of the two "k" tags the
  // later value wins.
  struct Case {
    const char* key;
    std::string value;
  } cases[] = {
      {"thumbnail_rotate", "-90"},      {"has_thumbnail", "true"},  {"has_vector", "true"},
      {"vector_duration", "9"},         {"vector_size", "77"},      {"vector_resource_name", "v.svg"},
      {"elements_count", "1"},          {"comments_count", "1"},    {"position_comments_count", "1"},
      {"binder_id", "B1"},              {"is_server_page", "true"}, {"has_original_image", "false"},
      {"page_tags", "{\"k\":\"2\"}\n"}, {"PAGE_SEQUENCE", "10"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(Property(*page, c.key)), c.value) << c.key;
  EXPECT_FLOAT_EQ(page->GetPageNumber(), 2.5f);
  // A comma-decimal locale does not change how the number reads.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // In a locale with a decimal comma, a parser that follows the locale would stop at the point
    // and read "2.5" as 2. On a machine without this locale setlocale returns null and the check
    // is skipped.
    EXPECT_FLOAT_EQ(page->GetPageNumber(), 2.5f);
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, "C");
  }
}

TEST_F(PageTest, PlainFieldsOfEachPage) {
  // A second page object over the record of page 11, which has times and an original resource name
  // but no thumbnail. Together with page 10 it gives a set and an unset value for these fields.
  auto image = std::make_shared<CQVPage>(board, "B1", 11, "P11");
  struct Case {
    const char* name;
    CQVPagePtr page;
    uint64_t (CQVPage::*read)();
    uint64_t value;
  } numbers[] = {
      {"thumbnail", page, &CQVPage::GetThumbnailSequence, 41},  {"no thumbnail", image, &CQVPage::GetThumbnailSequence, 0},
      {"vector", page, &CQVPage::GetVectorSequence, 40},        {"created", image, &CQVPage::GetCreatedTime, 7},
      {"updated", image, &CQVPage::GetUpdatedTime, 8},          {"never created", page, &CQVPage::GetCreatedTime, 0},
  };
  // A shared_ptr has no operator for a pointer to member, so the page is dereferenced first. The
  // parentheses are needed because a call binds more tightly than the member access.
  for (const Case& c : numbers) EXPECT_EQ(((*c.page).*c.read)(), c.value) << c.name;
  EXPECT_EQ(image->GetOriginalResourceName(), "scan.png");
  EXPECT_EQ(page->GetOriginalResourceName(), "");
  // A page whose record is gone reads empty.
  auto gone = std::make_shared<CQVPage>(board, "B1", 99, "P99");
  // No page in the content has sequence 99, so there is no record to read. The accessors must give
  // 0 here and not follow a null record.
  EXPECT_EQ(gone->GetUpdatedTime(), 0u);
  EXPECT_EQ(gone->GetThumbnailSequence(), 0u);
}

TEST_F(PageTest, LooseFileIdSurvivesRecomputation) {
  // The id is set on the page object and not in the content, and the push that follows makes the
  // page work out its file again. The id has to come through that.
  page->SetFileId("LOOSE");
  Push(R"(sequence: 10 client_uuid: "P10" page_group: "" local_revision: 2)");
  EXPECT_EQ(page->GetFileId(), "LOOSE");
  // A second object over the same record does not see "LOOSE": the id lives in the object that was
  // given it.
  EXPECT_EQ(std::make_shared<CQVPage>(board, "B1", 10, "P10")->GetFileId(), "");
}

// A waiting change of an element merges by key: the element is neither
// appended twice nor counted twice, and the push finds the whole record.
TEST_F(PageTest, WaitingChangesMergeByKey) {
  // The change names element 30 by its sequence alone and carries one field. The merge has to find
  // the existing element from that key.
  Board change;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
      R"(id: "B1" pages { sequence: 10 contents { sequence: 30 svg_tag: "<b/>" } })", &change));
  // The last argument names the change, and RemoveOfflineChange takes it out again under the same
  // name.
  board->ApplyLocalChange(change, page, "change-1");
  const BoardPage* current = page->GetBoardPage();
  ASSERT_NE(current, nullptr);
  // Two is the stored number, elements 30 and the deleted 31; a third would mean that the change
  // was appended. The element keeps its client_uuid "E30" while its svg_tag changes, so the merge
  // works field by field.
  ASSERT_EQ(current->contents_size(), 2);
  EXPECT_EQ(current->contents(0).svg_tag(), "<b/>");
  EXPECT_EQ(current->contents(0).client_uuid(), "E30");
  EXPECT_EQ(page->GetElementsCount(), 1);
  EXPECT_EQ(current->name(), "first");
  EXPECT_TRUE(page->RemoveOfflineChange("change-1"));
  // With the change removed, the current record is built again from the server's content, and the
  // element shows "<a/>" once more. The record is fetched afresh on the next line because the
  // earlier pointer may be stale by now.
  page->UpdateCurrentObject();
  EXPECT_EQ(page->GetBoardPage()->contents(0).svg_tag(), "<a/>");
}

// A push while a change waits: the page's copy is replaced, and every object
// finds its record anew (run under the address sanitizer this would catch a
// record kept from the replaced copy).
TEST_F(PageTest, PushWhileARenameWaits) {
  page->LoadComments();
  // This object is held across the push on purpose. The last check reads the text through it, not
  // through a new lookup, to show that it found the replaced record.
  CQVCommentPtr comment = page->GetComment(50, "");
  ASSERT_NE(comment, nullptr);
  Board rename;
  ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(R"(id: "B1" pages { sequence: 10 name: "renamed" })",
                                                            &rename));
  board->ApplyLocalChange(rename, page, "rename");
  Push(R"(sequence: 10 client_uuid: "P10" comments { sequence: 50 client_uuid: "C50" text: "edited" })");
  // The push says nothing of the name, and the waiting rename must be laid over the server's new
  // record again. If the push simply replaced the current page, this would read "first".
  EXPECT_EQ(page->GetBoardPage()->name(), "renamed");
  EXPECT_EQ(comment->GetText(), "edited");
}

TEST_F(PageTest, PushEventsRepeatWithinOneUpdate) {
  ASSERT_EQ(fake.Call(*page, Request("sub", "SUBSCRIBE_BOARD_PAGE")), QV_RESULT_ANSWERED);
  Push(R"(sequence: 10 local_revision: 3 vector: 42)");
  // One push gave two answers, and the second repeats the first one's event before adding its own.
  // A subscriber therefore sees PAGE_UPDATED twice for this update, and the test fixes that
  // behaviour.
  EXPECT_EQ(Events("sub"), (std::vector<std::string>{"", "PAGE_UPDATED ", "PAGE_UPDATED PAGE_VECTOR_UPDATED "}));
  Push(R"(sequence: 10 is_deleted: true local_revision: 4)");
  EXPECT_EQ(Events("sub").back(), "PAGE_DELETED ");
}

TEST_F(PageTest, PushRenumbersALocalComment) {
  // The list is subscribed before the comment is made, so that the later check can tell an update
  // of a known entry from a second ADD.
  ASSERT_EQ(fake.Call(*page, Request("list", "RETRIEVE_LIST", R"({"property":"page_position_comments"})",
                                     R"(,"options":{"is_subscribe":true})")),
            QV_RESULT_ANSWERED);
  ASSERT_EQ(fake.Call(*page, Request("c1", "CREATE_PAGE_COMMENT", R"({"text":"hi","index_x":3,"index_y":4})")),
            QV_RESULT_PENDING);
  // The request id becomes the client_uuid of the new comment. Until the server numbers it, it is
  // looked up with sequence 0 and that uuid.
  CQVCommentPtr created = page->GetComment(0, "c1");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->GetKind(), CQVComment::kPositionComment);
  EXPECT_EQ(created->GetText(), "hi");
  ASSERT_EQ(fake.sent().size(), 1u);
  EXPECT_EQ(fake.sent()[0].request->type(), BOARD_REQUEST_CREATE_PAGE_POSITION_COMMENT);
  fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Last("c1")["data"]["comment_id"].asString(), created->GetId());

  // The push ties the server's number 60 to the local comment through client_uuid "c1". The same
  // object must then answer to 60 and no longer to sequence 0, so an id already handed to the
  // client stays good.
  Push(R"(sequence: 10 comments { sequence: 60 client_uuid: "c1" text: "hi" is_position_comment: true x: 3 y: 4 })");
  EXPECT_EQ(page->GetComment(60, ""), created);
  EXPECT_EQ(page->GetComment(0, "c1"), nullptr);
  // The subscriber is told UPDATE, not ADD; otherwise the client would show the comment a second
  // time.
  const Json::Value update = Last("list")["data"]["page_position_comments"];
  ASSERT_EQ(update.size(), 1u);
  EXPECT_EQ(update[0]["operation"].asString(), "UPDATE");
}

// The completion answers once, by the failure rules, and undoes what the
// server refused.
TEST_F(PageTest, RefusalsAreUndone) {
  page->LoadComments();
  // The rows cover how a refusal becomes a detail code. Permission with detail 2060 gives the
  // plain 403, an invalid request without detail gives 400, and the file type error keeps a code
  // of its own, 2050, in place of the 403.
  struct Case {
    const char* request_type;
    const char* data;
    const char* response;
    int detail_code;
  } cases[] = {
      {"CREATE_PAGE_COMMENT", R"({"text":"new"})", "code: RESPONSE_ERROR_PERMISSION detail_code: 2060", 403},
      {"UPDATE_PAGE_COMMENT", R"({"text":"changed"})", "code: RESPONSE_ERROR_INVALID_REQUEST", 400},
      {"DELETE_PAGE_COMMENT", "", "code: RESPONSE_ERROR_PERMISSION detail_code: ERROR_FILE_TYPE_NOT_SUPPORTED",
       2050},
  };
  const std::string comment_id = page->GetComment(50, "")->GetId();
  // Index of the next queued request. Each case must queue exactly one, and sent++ in the response
  // moves on to the next, so a case that sends nothing, or sends twice, stops the test.
  std::size_t sent = 0;
  for (const Case& c : cases) {
    // The request type doubles as the request id, so the comment created by the first case has the
    // client_uuid "CREATE_PAGE_COMMENT". It is looked up by that name after every case.
    const std::string type = c.request_type;
    const std::string data = type == "DELETE_PAGE_COMMENT" ? R"({"comment_id":")" + comment_id + "\"}" : c.data;
    std::string request = Request(type, type, data);
    if (type == "UPDATE_PAGE_COMMENT") {
      // An edit names the comment by item id (the board routes it to the page).
      request = R"({"request_id":"UPDATE_PAGE_COMMENT","type":"UPDATE_PAGE_COMMENT","object_id":"B1","item_id":")" +
                comment_id + R"(","data":)" + data + "}";
    }
    ASSERT_EQ(fake.Call(*page, request), QV_RESULT_PENDING) << type;
    ASSERT_EQ(fake.sent().size(), sent + 1) << type;
    fake.Respond(sent++, c.response);
    const Json::Value answer = Last(type);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED") << type;
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code) << type;
    // Nothing refused keeps showing.
    EXPECT_EQ(page->GetComment(0, "CREATE_PAGE_COMMENT"), nullptr) << type;
    // Checked after every case, not just the one that touched the comment, so that a later refusal
    // cannot bring back the effect of an earlier one. After the refused deletion the record must
    // no longer be marked deleted.
    ASSERT_NE(page->GetComment(50, ""), nullptr) << type;
    EXPECT_EQ(page->GetComment(50, "")->GetText(), "plain") << type;
    EXPECT_FALSE(page->GetComment(50, "")->GetBoardComment()->is_deleted()) << type;
  }
}

TEST_F(PageTest, CompletionEdges) {
  // Lost connection: nothing answered, the change keeps showing.
  ASSERT_EQ(fake.Call(*page, Request("keep", "CREATE_PAGE_COMMENT", R"({"text":"offline"})")), QV_RESULT_PENDING);
  fake.Disconnect();
  // The single answer is the pending one from the call. A final answer here would make the client
  // drop a comment that is still due to be sent.
  EXPECT_EQ(fake.AnswersOf("keep").size(), 1u);
  ASSERT_NE(page->GetComment(0, "keep"), nullptr);
  EXPECT_EQ(page->GetComment(0, "keep")->GetText(), "offline");
  // An end without the server's response (the queue's own refusal of an
  // upload): failed, never 3000, which would wait for a resend for ever.
  quorvel::internal_sdk_core::IResourcesMgrDelegate& delegate = *page;
  // Plays the end of a queued request with no response, using the very request and tag that were
  // queued. The tag has to be the original one for the page to know which request to answer and
  // which change to undo.
  delegate.OnResourceUploadReady("", "", fake.sent()[0].request, nullptr, fake.sent()[0].tag);
  EXPECT_EQ(Last("keep")["error"]["detail_code"].asInt(), 500);
  // A failure without a response still counts as final, so the local comment is taken away just as
  // after a refusal by the server.
  EXPECT_EQ(page->GetComment(0, "keep"), nullptr);
  // The board gone: the waiting request is still answered.
  fake.send_result = QV_RESULT_PENDING;  // connected again
  ASSERT_EQ(fake.Call(*page, Request("late", "CREATE_PAGE_COMMENT", R"({"text":"x"})")), QV_RESULT_PENDING);
  // The entry is copied, which keeps its request and tag at hand after the board is dropped.
  const auto sent = fake.sent().back();
  // Drops the fixture's own reference, and the page does not keep the board alive. The fixture's
  // board is null from here on, so Push can no longer be used in this test.
  board.reset();
  delegate.OnResourceUploadReady("", "", sent.request, nullptr, sent.tag);
  EXPECT_EQ(Last("late")["error"]["detail_code"].asInt(), 406);
}

TEST_F(PageTest, UpdatePageShowsAtOnceAndAnswersOnce) {
  ASSERT_EQ(fake.Call(*page, Request("sub", "SUBSCRIBE_BOARD_PAGE")), QV_RESULT_ANSWERED);
  ASSERT_EQ(fake.Call(*page, Request("turn", "UPDATE_PAGE", R"({"rotate":300,"new_name":"second"})")),
            QV_RESULT_PENDING);
  EXPECT_TRUE(fake.AnswersOf("turn").empty());  // no pending answer
  EXPECT_EQ(page->GetBoardPage()->name(), "second");
  // The requested rotation is added to the page's own: 90 + 300 = 390.
  EXPECT_EQ(page->GetBoardPage()->rotate(), 390u);  // not reduced modulo 360
  EXPECT_EQ(Events("sub").back(), "PAGE_UPDATED ");
  ASSERT_EQ(fake.sent().size(), 1u);
  // The request carries the change and not a copy of the page; comments in its text would mean
  // that the whole record was sent.
  EXPECT_EQ(fake.SentText(0).find("comments"), std::string::npos);
  fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION");
  // Only fits here because this request type gets no pending answer: the refusal is the first and
  // last answer. The rename and the turn were shown before the answer, so the refusal has to
  // restore the old name.
  EXPECT_EQ(Only("turn")["error"]["detail_code"].asInt(), 403);
  EXPECT_EQ(page->GetBoardPage()->name(), "first");

  // A board that exists only here queues nothing and answers at once.
  board->SetLocalOnly(true);
  EXPECT_EQ(fake.Call(*page, Request("local", "UPDATE_PAGE", R"({"new_name":"here"})")), QV_RESULT_ANSWERED);
  EXPECT_EQ(Only("local")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(fake.Call(*page, Request("lc", "CREATE_PAGE_COMMENT", R"({"text":"here"})")), QV_RESULT_ANSWERED);
  EXPECT_EQ(Only("lc")["code"].asString(), "RESPONSE_SUCCESS");
  // Still the one request from the first half: neither the rename nor the comment on the local
  // board was queued.
  EXPECT_EQ(fake.sent().size(), 1u);
}

// The second group of an id, the four characters from position 9, tells its type. A comment's id
// has "0005" there, so the id in the first request does not fit an upload id, which is a feed's
// and has "0001".
TEST_F(PageTest, CommentUploadIds) {
  // An id of another type group is refused, and answered.
  EXPECT_EQ(fake.Call(*page, Request("bad", "UPLOAD_PAGE_COMMENT",
                                     R"({"path":"/tmp/v.m4a","duration":3,"upload_id":"00000000-0005-0000-0000-000000000000"})")),
            QV_RESULT_FAILED);
  EXPECT_EQ(Only("bad")["error"]["detail_code"].asInt(), 400);
  // The same path is accepted below with a duration of 3, so it is the half second that is refused
  // here.
  EXPECT_EQ(fake.Call(*page, Request("half", "UPLOAD_PAGE_COMMENT", R"({"path":"/tmp/v.m4a","duration":0.5})")),
            QV_RESULT_FAILED);
  EXPECT_EQ(Only("half")["error"]["description"].asString(), "invalid path or duration");
  ASSERT_EQ(fake.Call(*page, Request("voice", "UPLOAD_PAGE_COMMENT", R"({"path":"/tmp/v.m4a","duration":3})")),
            QV_RESULT_PENDING);
  // Read while the upload still runs, when the pending answer is the only one. The final answer
  // must name the same comment, since the client already shows it under this id.
  const std::string comment_id = Only("voice")["data"]["comment_id"].asString();
  ASSERT_EQ(comment_id.size(), 36u);
  EXPECT_EQ(comment_id.substr(9, 4), "0005");
  ASSERT_EQ(fake.uploads().size(), 1u);
  EXPECT_EQ(fake.uploads()[0].request->type(), BOARD_REQUEST_UPLOAD_PAGE_COMMENT);
  auto accepted = std::make_shared<ClientResponse>();
  accepted->set_code(RESPONSE_SUCCESS);
  quorvel::internal_sdk_core::IResourcesMgrDelegate& delegate = *page;
  delegate.OnResourceUploadReady("", "", fake.uploads()[0].request, accepted, fake.uploads()[0].tag);
  EXPECT_EQ(Last("voice")["data"]["comment_id"].asString(), comment_id);
}

// Files: a read waits for its download and is answered once when it ends;
// a refused download fails at once; view-token boards get "t" on every path.
TEST_F(PageTest, FilesAreDownloadedAndAnsweredOnce) {
  qvusertest::FakeUserHost host;
  // The hash is the key under which a download is waited for and reported, so both resources need
  // one before the first read.
  content.mutable_pages(0)->mutable_resources(0)->set_hash("VHASH");
  content.mutable_pages(0)->mutable_resources(1)->set_hash("THASH");
  board->SetViewToken("VIEW");
  const std::string folder = qvtest::MakeTempDir("page-files");
  // The cache path is a global of the process. Its old value is kept and put back at the end of
  // the test, so that later tests do not write into this folder.
  const std::string cache_path = std::exchange(g_strCachePath, folder + "/page-cache");

  ASSERT_EQ(fake.Call(*page, Request("v1", "RETRIEVE_PROPERTY", R"({"properties":["vector_path"]})")),
            QV_RESULT_PENDING);
  ASSERT_EQ(host.downloads.size(), 1u);
  // The path is made of the board id, the page's sequence and the resource's sequence. The
  // vector's path has no query yet, so the token opens one with "?".
  EXPECT_EQ(host.downloads[0].url, "/board/B1/10/40?t=VIEW");
  EXPECT_EQ(Only("v1")["code"].asString(), "RESPONSE_PENDING");
  // The download ends: the cached file is answered under a link named with
  // the vector's extension.
  const std::string cached = folder + "/VHASH";
  { std::ofstream(cached) << "<svg/>"; }
  quorvel::internal_sdk_core::IResourcesMgrDelegate& delegate = *page;
  // The file is reported by its hash, and every read waiting for that hash is answered from it.
  // The cached file is called VHASH without an extension, and the link takes ".svg" from the
  // resource's name.
  delegate.OnResourceDownloadReady("VHASH", cached, "");
  const std::string linked = Last("v1")["data"]["properties"]["vector_path"].asString();
  EXPECT_NE(linked.find(".svg"), std::string::npos) << linked;
  EXPECT_TRUE(std::ifstream(linked).good()) << linked;
  delegate.OnResourceDownloadReady("VHASH", cached, "");  // nobody waits any more
  // Two answers in all, the pending one and the final one. The second report of the same file must
  // add nothing.
  EXPECT_EQ(fake.AnswersOf("v1").size(), 2u);

  // The thumbnail's path has a query already: the token joins it with "&".
  ASSERT_EQ(fake.Call(*page, Request("t1", "RETRIEVE_PROPERTY", R"({"properties":["thumbnail_path"]})")),
            QV_RESULT_PENDING);
  EXPECT_EQ(host.downloads.back().url.rfind("/board/B1/10/41?sessionid=", 0), 0u) << host.downloads.back().url;
  EXPECT_NE(host.downloads.back().url.find("&t=VIEW"), std::string::npos);
  // The first number becomes the answer's detail code, 404, and the second its tp_error_type, 10.
  // Clients need both to tell an HTTP status from other transport failures.
  delegate.OnResourceDownloadError("THASH", 404, 10, "gone", "");
  EXPECT_EQ(Last("t1")["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(Last("t1")["error"]["detail_code"].asInt(), 404);
  EXPECT_EQ(Last("t1")["tp_error_type"].asUInt(), 10u);

  // A refused download is a failure now, not a wait for ever.
  host.download_result = QV_RESULT_FAILED;
  // Since the download could not even start, no report will come later. The request therefore gets
  // the failure as its single answer, with no pending one before it.
  EXPECT_EQ(fake.Call(*page, Request("t2", "RETRIEVE_PROPERTY", R"({"properties":["thumbnail_path"]})")),
            QV_RESULT_FAILED);
  EXPECT_EQ(Only("t2")["code"].asString(), "RESPONSE_FAILED");

  const std::string url = page->GetVectorUrl();
  // The URL may begin with a server address, so the comparison starts at "/board": rfind with that
  // same position as its limit, compared with it, is a test for "starts with" there.
  EXPECT_EQ(url.rfind("/board/B1/10/40?sessionid=", url.find("/board")), url.find("/board")) << url;
  EXPECT_EQ(url.substr(url.size() - 7), "&t=VIEW");
  g_strCachePath = cache_path;
}

// One "PAGE_VECTOR_UPDATED" for a new vector, even when its push comes
// before the upload's end.
TEST_F(PageTest, VectorUploadNotifiesOnce) {
  ASSERT_EQ(fake.Call(*page, Request("sub", "SUBSCRIBE_BOARD_PAGE")), QV_RESULT_ANSWERED);
  // The path has no folder part and is refused before anything is uploaded; the same name under
  // /tmp is accepted next.
  EXPECT_EQ(fake.Call(*page, Request("bad", "UPDATE_PAGE_VECTOR", R"({"file_path":"new.svg"})")), QV_RESULT_FAILED);
  EXPECT_EQ(Only("bad")["error"]["description"].asString(), "file name isn't correct");
  ASSERT_EQ(fake.Call(*page, Request("vec", "UPDATE_PAGE_VECTOR", R"({"file_path":"/tmp/new.svg","generate_feed":false})")),
            QV_RESULT_PENDING);
  ASSERT_EQ(fake.uploads().size(), 1u);
  EXPECT_EQ(fake.uploads()[0].route, QVUploadRoute::kPageResource);
  const ClientRequest& sent = *fake.uploads()[0].request;
  // The order of the parameters is fixed here: first the feed suppression that
  // "generate_feed":false asks for, then the one with the value "vector".
  ASSERT_EQ(sent.params_size(), 2);
  EXPECT_EQ(sent.params(0).name(), BOARD_REQUEST_SUPPRESS_FEED);
  EXPECT_EQ(sent.params(1).string_value(), "vector");
  EXPECT_EQ(sent.object().board().pages(0).resources(0).name(), "new.svg");
  // The push arrives while the upload is still running, so it must not raise the event. The
  // upload's end below raises it, and the list at the end of the test has one event, not two.
  Push(R"(sequence: 10 vector: 44)");
  auto accepted = std::make_shared<ClientResponse>();
  accepted->set_code(RESPONSE_SUCCESS);
  quorvel::internal_sdk_core::IResourcesMgrDelegate& delegate = *page;
  delegate.OnResourceUploadReady("", "", fake.uploads()[0].request, accepted, fake.uploads()[0].tag);
  EXPECT_EQ(Last("vec")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Events("sub"), (std::vector<std::string>{"", "PAGE_VECTOR_UPDATED "}));
}

// "PAGE_VECTOR_UPDATED": for a new vector unless this client's upload of it
// is running (its end tells it), and once per vector resource of the current
// vector that an update brings; nothing an upload left behind swallows a
// later change.
TEST_F(PageTest, VectorEventsPerChangeAndPerResource) {
  // In the first case, the first push brings two resources of vector 40 and gives two answers, the
  // second holding both events. The second push gives one more, and the third gives none because
  // 42 is not the current vector. In the second case the upload's end and each of the two pushes
  // give one.
  struct Case {
    const char* name;
    bool upload_first;       // an upload of a vector ends before the pushes
    std::vector<const char*> pushes;
    std::vector<std::string> events;
  } const cases[] = {
      {"two resources of the vector",
       false,
       {R"(sequence: 10 resources { sequence: 40 type: BOARD_RESOURCE_VECTOR hash: "h1" }
           resources { sequence: 40 type: BOARD_RESOURCE_VECTOR hash: "h2" })",
        R"(sequence: 10 resources { sequence: 40 type: BOARD_RESOURCE_VECTOR hash: "h2" })",
        R"(sequence: 10 resources { sequence: 42 type: BOARD_RESOURCE_VECTOR })"},
       {"", "PAGE_VECTOR_UPDATED ", "PAGE_VECTOR_UPDATED PAGE_VECTOR_UPDATED ", "PAGE_VECTOR_UPDATED "}},
      {"pushes after an upload ended",
       true,
       {R"(sequence: 10 vector: 44)", R"(sequence: 10 vector: 45)"},
       {"", "PAGE_VECTOR_UPDATED ", "PAGE_VECTOR_UPDATED ", "PAGE_VECTOR_UPDATED "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Pushes of the previous case have changed the content and the page, so both are set up anew.
    // Parsing clears the message first, so nothing of the old content stays.
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(kContent, &content));
    board->SetContent(&content);
    page = std::make_shared<CQVPage>(board, "B1", 10, "P10");
    board->SaveItemObject(page, "page");
    // The fake keeps the answers to "sub" from one case to the next. This count marks where the
    // current case begins, and the comparison at the end takes the answers from there on.
    const size_t before = Events("sub").size();
    ASSERT_EQ(fake.Call(*page, Request("sub", "SUBSCRIBE_BOARD_PAGE")), QV_RESULT_ANSWERED);
    if (c.upload_first) {
      const std::string vec = std::string("vec-") + c.name;
      ASSERT_EQ(fake.Call(*page, Request(vec, "UPDATE_PAGE_VECTOR", R"({"file_path":"/tmp/new.svg"})")),
                QV_RESULT_PENDING);
      auto accepted = std::make_shared<ClientResponse>();
      accepted->set_code(RESPONSE_SUCCESS);
      quorvel::internal_sdk_core::IResourcesMgrDelegate& delegate = *page;
      // Ends the upload before the first push. If the page still held the upload as running, it
      // would stay silent on the pushes, and the expected list would come out short.
      delegate.OnResourceUploadReady("", "", fake.uploads().back().request, accepted, fake.uploads().back().tag);
    }
    for (const char* push : c.pushes) Push(push);
    const std::vector<std::string> all = Events("sub");
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()), c.events);
  }
}

TEST_F(PageTest, EditorLockOnlyOnWebPages) {
  ASSERT_EQ(fake.Call(*page, Request("lock", "REQUEST_PAGE_EDITOR_LOCK")), QV_RESULT_PENDING);
  ASSERT_EQ(fake.sent().size(), 1u);
  EXPECT_EQ(fake.sent()[0].request->type(), BOARD_REQUEST_SET_EDITOR);
  // For the lock the virus detail is not passed on and the answer is the permission's 403, unlike
  // the file type error in RefusalsAreUndone, which keeps a code of its own.
  fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION detail_code: ERROR_VIRUS_DETECTED");
  EXPECT_EQ(Last("lock")["error"]["detail_code"].asInt(), 403);

  auto image = std::make_shared<CQVPage>(board, "B1", 11, "P11");
  EXPECT_EQ(fake.Call(*image, Request("img", "REQUEST_PAGE_EDITOR_LOCK")), QV_RESULT_FAILED);
  EXPECT_EQ(Only("img")["error"]["description"].asString(), "not supported page type");
  // The image page was refused before anything was queued, so the count still stands at the web
  // page's one request.
  EXPECT_EQ(fake.sent().size(), 1u);
}

// A new comment's feed shows in the board's and the page's feed lists at
// once, is named in the answers, and goes when the server refuses the
// comment.
TEST_F(PageTest, CommentFeedsShowAtOnceAndGoWhenRefused) {
  // This call goes to the board, not the page. The feed is made through the page, and the board's
  // subscriber has to hear of it.
  ASSERT_EQ(fake.Call(*board, R"({"request_id":"list","type":"RETRIEVE_LIST","object_id":"B1",)"
                              R"("data":{"property":"feeds"},"options":{"is_subscribe":true}})"),
            QV_RESULT_ANSWERED);
  struct Case {
    const char* id;
    const char* data;
    bool feed;
  } cases[] = {
      {"00000000-0000-0000-0000-0000000000a1", R"({"text":"with feed"})", true},
      {"00000000-0000-0000-0000-0000000000a2", R"({"text":"quiet","generate_feed":false})", false},
  };
  std::string feed_id;
  for (const Case& c : cases) {
    ASSERT_EQ(fake.Call(*page, Request(c.id, "CREATE_PAGE_COMMENT", c.data)), QV_RESULT_PENDING) << c.id;
    // Only the pending answer exists at this point, and it already names the feed. The comment
    // made with "generate_feed":false has no feed id in its answer.
    const std::string answered = Only(c.id)["data"]["feed_id"].asString();
    EXPECT_EQ(!answered.empty(), c.feed) << c.id;
    if (c.feed) feed_id = answered;
  }
  ASSERT_EQ(feed_id.size(), 36u);
  EXPECT_EQ(feed_id.substr(9, 4), "0001");
  // This runs after both comments were made, and the newest event is still the ADD of the first
  // one's feed, so the quiet comment told the list nothing.
  EXPECT_EQ(Compact(Last("list")["data"]["feeds"]), R"([{"id":")" + feed_id + R"(","operation":"ADD"}])");
  ASSERT_EQ(fake.Call(*page, Request("pf1", "RETRIEVE_LIST", R"({"property":"feeds"})")), QV_RESULT_ANSWERED);
  EXPECT_EQ(Compact(Only("pf1")["data"]["feeds"]), R"([{"id":")" + feed_id + R"("}])");

  // Request 0 is the comment with the feed. Its refusal has to undo the feed along with the
  // comment, in the board's list and in the page's.
  fake.Respond(0, "code: RESPONSE_ERROR_PERMISSION");
  EXPECT_EQ(Compact(Last("list")["data"]["feeds"]), R"([{"id":")" + feed_id + R"(","operation":"DELETE"}])");
  ASSERT_EQ(fake.Call(*page, Request("pf2", "RETRIEVE_LIST", R"({"property":"feeds"})")), QV_RESULT_ANSWERED);
  EXPECT_EQ(Only("pf2")["code"].asString(), "RESPONSE_SUCCESS");
  // An empty list is still a success with no entries, not a failure.
  EXPECT_EQ(Only("pf2")["data"]["feeds"].size(), 0u);
  fake.Respond(1, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Last(cases[1].id)["code"].asString(), "RESPONSE_SUCCESS");
}

TEST_F(PageTest, ResourcesByNameAreTheLastOfThatName) {
  // Resources 40 and 42 are both called "v.svg", and the later one is taken. Lookups by name, by
  // sequence and by item id must end at one shared object, or a client would hold two ids for the
  // same resource.
  CQVBoardResourcePtr named = page->GetResourceByName("v.svg");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->GetSequence(), 42u);
  EXPECT_EQ(page->GetResourceByName("v.svg"), named);
  EXPECT_EQ(page->GetResource(42), named);
  EXPECT_EQ(board->GetItemObject(named->GetId()), named);
  EXPECT_EQ(page->GetResourceByName("none"), nullptr);
  EXPECT_EQ(page->GetResourceByName(""), nullptr);
  // Sequence 0 means not numbered, as does an empty name for a resource without one; neither may
  // match a record.
  EXPECT_EQ(page->GetResource(0), nullptr);
}

TEST_F(PageTest, TemporaryThumbnailRefusals) {
  struct Case {
    const char* data;
    const char* description;
  } cases[] = {
      {R"({})", "can't find thumbnail path"},
      // No resource folder to copy it into.
      {R"({"temp_thumbnail":"/nonexistent/t.png"})", "copy thumbnail file to temp folder failed"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "thumb" + std::to_string(n++);
    EXPECT_EQ(fake.Call(*page, Request(id, "UPDATE_PAGE_TEMP_THUMBNAIL", c.data)), QV_RESULT_FAILED) << c.data;
    EXPECT_EQ(Only(id)["error"]["description"].asString(), c.description);
  }
  board.reset();
  // The board is missing, so the answer is 406 and not the copy failure that a missing file would
  // give.
  EXPECT_EQ(fake.Call(*page, Request("gone", "UPDATE_PAGE_TEMP_THUMBNAIL", R"({"temp_thumbnail":"/t.png"})")),
            QV_RESULT_FAILED);
  EXPECT_EQ(Only("gone")["error"]["detail_code"].asInt(), 406);
}

// A comment's media: downloaded once, then opened under a link of the
// comment's own named with the media's extension; a refused download fails.
TEST_F(PageTest, CommentMediaIsDownloadedThenLinked) {
  qvusertest::FakeUserHost host;
  BoardPage& record = *content.mutable_pages(0);
  // Index 2 is resource 42 and comment 52. The resource gets a new name with its own extension, so
  // the ".m4a" expected below can come from nowhere but the media's record.
  record.mutable_resources(2)->set_hash("MHASH");
  record.mutable_resources(2)->set_name("voice.m4a");
  record.mutable_comments(2)->set_resource(42);
  // The "&" in the token would end the parameter if it were put into the URL as it is, so it must
  // appear as %26 in both the download path and the URL handed out.
  board->SetViewToken("V&W");
  const std::string folder = qvtest::MakeTempDir("comment-files");
  const std::string cache_path = std::exchange(g_strCachePath, folder + "/comment-cache");
  page->LoadComments();
  CQVCommentPtr comment = page->GetComment(52, "");
  ASSERT_NE(comment, nullptr);
  const std::string read = R"({"properties":["media_path"]})";
  ASSERT_EQ(fake.Call(*comment, Request("m1", "RETRIEVE_PROPERTY", read)), QV_RESULT_PENDING);
  ASSERT_EQ(host.downloads.size(), 1u);
  EXPECT_EQ(host.downloads[0].url, "/board/B1/10/42?t=V%26W");
  // The address handed out joins the token, escaped, to its credentials.
  const std::string url = Property(*comment, "media_url").StringValue();
  // Here the session comes first and the token follows with "&", while the download path above has
  // the token alone after "?".
  EXPECT_TRUE(url.ends_with("?sessionid=&t=V%26W")) << url;
  const std::string cached = folder + "/MHASH";
  { std::ofstream(cached) << "voice"; }
  // The comment waits for its own media, so the report goes to the comment and not to its page.
  quorvel::internal_sdk_core::IResourcesMgrDelegate& delegate = *comment;
  delegate.OnResourceDownloadReady("MHASH", cached, "");
  const std::string linked = Last("m1")["data"]["properties"]["media_path"].asString();
  EXPECT_EQ(linked.substr(linked.size() - 4), ".m4a") << linked;
  std::ifstream in(linked);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "voice");

  // Now the host answers at once, as for a file already in the cache. The read gets one answer and
  // must reuse the link made before, not create another.
  host.download_result = QV_RESULT_ANSWERED;
  host.cached_path = cached;
  ASSERT_EQ(fake.Call(*comment, Request("m2", "RETRIEVE_PROPERTY", read)), QV_RESULT_ANSWERED);
  EXPECT_EQ(Only("m2")["data"]["properties"]["media_path"].asString(), linked);
  host.download_result = QV_RESULT_FAILED;
  host.cached_path.clear();
  EXPECT_EQ(fake.Call(*comment, Request("m3", "RETRIEVE_PROPERTY", read)), QV_RESULT_FAILED);
  EXPECT_EQ(Only("m3")["code"].asString(), "RESPONSE_FAILED");
  g_strCachePath = cache_path;
}


// A page that names no creator of its own shows the creator of its file's
// original; the page's flow is made once and found again.
TEST_F(PageTest, CreatorOfTheFilesOriginalAndFlow) {
  // The page names file "F20", but the content has no such file yet, so there is no creator to
  // fall back on.
  EXPECT_EQ(page->GetCreator(), nullptr);
  Board& record = content;
  BoardPageGroup* file = record.add_page_groups();
  file->set_sequence(20);
  file->set_client_uuid("F20");
  // The chain runs from the page's page_group "F20" to the file, from its original 5 to the
  // board's resource 5, and from there to that resource's creator. A missing link leaves the page
  // without a creator.
  file->set_original(5);
  BoardResource* original = record.add_resources();
  original->set_sequence(5);
  original->mutable_creator()->mutable_user()->set_id("U-ORIGINAL");
  std::shared_ptr<CQVBoardActor> creator = page->GetCreator();
  ASSERT_NE(creator, nullptr);
  // The page must hand out the same actor object as the resource does, so that the creator has one
  // id wherever it is shown.
  EXPECT_EQ(creator, board->GetResource(5, "")->GetCreator());
  EXPECT_EQ(Text(Property(*page, "creator")), creator->GetId());
  // The page's own creator comes first.
  record.mutable_pages(0)->mutable_creator()->mutable_user()->set_id("U-PAGE");
  EXPECT_NE(page->GetCreator(), creator);

  const std::string flow = Text(Property(*page, "flow"));
  EXPECT_FALSE(flow.empty());
  // The second read gives the first one's id, so a flow is not created for each read, and the
  // board can find it by that id.
  EXPECT_EQ(Text(Property(*page, "flow")), flow);
  EXPECT_NE(board->GetItemObject(flow), nullptr);
  // A page the server has not numbered has no flow yet.
  auto local = std::make_shared<CQVPage>(board, "B1", 0, "P-LOCAL");
  EXPECT_EQ(Text(Property(*local, "flow")), "");
}

// What a comment was made about, and its author's name by kind of author.
TEST_F(PageTest, CommentOriginsAndActorName) {
  BoardPage& record = *content.mutable_pages(0);
  record.mutable_comments(0)->set_original_page_group("F1");
  record.mutable_comments(1)->set_original_signature(7);
  record.mutable_comments(2)->set_original_session(8);
  record.mutable_comments(2)->set_original_transaction(9);
  record.mutable_comments(0)->mutable_user()->set_id("U-MEMBER");
  record.mutable_comments(1)->mutable_user()->set_id("U-STRANGER");
  record.mutable_comments(1)->mutable_user()->set_name("Stranger");
  // This makes "U-MEMBER" a user of the board, and the name is then put together from the board's
  // record: "Mem" and "Ber" give "Mem Ber". "U-STRANGER" is not among the users, so the name
  // stored in the comment is used, and comment 52 has no author at all.
  content.add_users()->mutable_user()->set_id("U-MEMBER");
  content.mutable_users(0)->set_sequence(1);
  content.mutable_users(0)->mutable_user()->set_first_name("Mem");
  content.mutable_users(0)->mutable_user()->set_last_name("Ber");
  page->LoadComments();
  // The four origins are independent of each other: comment 52 has both a session and a
  // transaction, and each flag must follow its own field.
  struct Case {
    uint64_t sequence;
    bool page_group, signature, session, transaction;
    const char* actor_name;
  } cases[] = {
      {50, true, false, false, false, "Mem Ber"},
      {51, false, true, false, false, "Stranger"},
      {52, false, false, true, true, ""},
  };
  for (const Case& c : cases) {
    CQVCommentPtr comment = page->GetComment(c.sequence, "");
    ASSERT_NE(comment, nullptr) << c.sequence;
    EXPECT_EQ(comment->HasOriginalPageGroup(), c.page_group) << c.sequence;
    EXPECT_EQ(comment->HasOriginalSignature(), c.signature) << c.sequence;
    EXPECT_EQ(comment->HasOriginalSession(), c.session) << c.sequence;
    EXPECT_EQ(comment->HasOriginalTransaction(), c.transaction) << c.sequence;
    EXPECT_EQ(comment->GetActorName(), c.actor_name) << c.sequence;
  }
  // Without its board the comment has neither author nor record.
  CQVCommentPtr stranger = page->GetComment(51, "");
  board.reset();
  EXPECT_EQ(stranger->GetActorName(), "");
}

// A to-do comment's media is a resource of its to-do.
TEST_F(PageTest, TodoCommentMediaIsTheTodosResource) {
  qvusertest::FakeUserHost host;
  BoardTodo* todo_record = content.add_todos();
  todo_record->set_sequence(70);
  todo_record->set_client_uuid("T70");
  BoardResource* media = todo_record->add_resources();
  media->set_sequence(71);
  media->set_hash("TODO-MEDIA");
  media->set_name("note.m4a");
  BoardComment* comment_record = todo_record->add_comments();
  comment_record->set_sequence(72);
  comment_record->set_client_uuid("C72");
  comment_record->set_resource(71);
  // The comment is built with the to-do as its parent, in the place where other comments have a
  // page, so its resource 71 is looked up among the to-do's resources.
  auto todo = std::make_shared<CQVTodo>(board, 70, "T70", "B1");
  auto comment = std::make_shared<CQVComment>(board, todo, 72, "C72");
  std::string path;
  // Called directly and not as a request, so the fake records no answer for "m"; the pending
  // result and the download are what is checked.
  EXPECT_EQ(comment->GetMediaPath("m", "media_path", path), QV_RESULT_PENDING);
  ASSERT_EQ(host.downloads.size(), 1u);
  EXPECT_EQ(host.downloads[0].key, "TODO-MEDIA");
  EXPECT_EQ(host.downloads[0].url, "/board/B1/todo/70/71");
}


// A request stored before a restart names a page or a page's comment that
// nothing has built yet: the board builds it from the id.
TEST_F(PageTest, ItemsAreBuiltFromTheIdsThatNameThem) {
  const std::string page_id = CCacheUtil::MakeSequenceObjectId(11, 0);
  const std::string comment_id = CCacheUtil::MakeSequenceObjectId(51, 0);
  // Makes sure that page 11 really has no object yet; otherwise the next call could find one and
  // the building would go untested.
  ASSERT_EQ(board->GetItemObject(page_id), nullptr);
  QVItemObjectPtr built = CQVPage::BuildItemById(board, page_id);
  ASSERT_NE(std::dynamic_pointer_cast<CQVPage>(built), nullptr);
  EXPECT_EQ(built->GetSequence(), 11u);
  EXPECT_EQ(board->GetItemObject(page_id), built);
  // The client uuid must lead to the object just built from the sequence id. A second object for
  // the same page would keep its own waiting changes and subscribers.
  EXPECT_EQ(CQVPage::BuildItemById(board, "P11"), built);
  // Comment 51 belongs to page 10, which the id does not say, so the page has to be found from the
  // comment's number alone.
  auto comment = std::dynamic_pointer_cast<CQVComment>(CQVPage::BuildItemById(board, comment_id));
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->GetSequence(), 51u);
  EXPECT_EQ(board->GetItemObject(comment_id), comment);
  const std::string deleted_comment = CCacheUtil::MakeSequenceObjectId(53, 0);
  // Nothing is built for an empty id, for a name that no record has, or for comment 53, whose
  // record exists but is marked deleted.
  for (const std::string& none : {std::string(), std::string("nobody"), deleted_comment}) {
    EXPECT_EQ(CQVPage::BuildItemById(board, none), nullptr) << none;
  }
}

}  // namespace
