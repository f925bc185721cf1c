/*
 * Checks the response builders by feeding them small updates of fake items and comparing the
 * resulting JSON with expected texts. Helpers build subscriber tables and items, index the
 * responses by request id and bring expected JSON into the writer's own form. List updates run as
 * a table of cases that also checks the log, while events, user boards, files and audit entries
 * have a test each.
 */
#include "core/object/CQVObjectUtility.h"

#include <gtest/gtest.h>

#include "core/json/QVJsonUtility.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/FakeItemObject.h"

namespace {

using qvtest::FakeInnerBoard;
using qvtest::FakeItemObject;
using qvtest::FakePage;
using qvtest::FakeUserBoard;
using ItemPtr = std::shared_ptr<FakeItemObject>;

JsonValuePtr Json(const std::string& text) {
  auto value = std::make_shared<Json::Value>();
  // A parse error marks the test as failed but does not stop it; the value is still returned, and
  // the message shows the text at fault.
  EXPECT_TRUE(QVJsonUtility::ParseJson(text, *value)) << text;
  return value;
}

// Subscribers "s1", "s2", ... of the given request type.
QVJsonRequestMap Subscribers(int count, const std::string& type = "RETRIEVE_LIST") {
  QVJsonRequestMap map;
  for (int i = 1; i <= count; ++i) {
    const std::string id = "s" + std::to_string(i);
    // The first element is the request that the builders read the id and type from; the second is
    // not needed here and stays null.
    map[id] = {Json(R"({"request_id":")" + id + R"(","type":")" + type + R"("})"), nullptr};
  }
  return map;
}

std::vector<ItemPtr> Items(std::initializer_list<const char*> ids) {
  std::vector<ItemPtr> items;
  for (const char* id : ids) items.push_back(std::make_shared<FakeItemObject>(id));
  return items;
}

// The responses as compact texts, by request id.
std::map<std::string, std::string> Texts(const CQVObjectUtility::ResponseList& responses) {
  std::map<std::string, std::string> texts;
  for (const JsonValuePtr& response : responses) {
    // Indexing by request id makes the checks independent of the order of responses. Two responses
    // with one id would share an entry, so the size of the map counts distinct subscribers.
    texts[(*response)["request_id"].asString()] = QVJsonUtility::WriteJson(*response);
  }
  return texts;
}

// Parsing and writing again removes differences in spacing and member order, because Json::Value
// keeps object members sorted by name. The order of array elements still counts, so the expected
// operations must be listed as they are sent.
std::string Text(const std::string& json) {
  return QVJsonUtility::WriteJson(*Json(json));
}

// The cases fill these fields by position, so a new or moved field means changing every case
// below.
struct NotifyCase {
  const char* name;
  std::vector<ItemPtr> added, updated, deleted;
  int subscribers;
  const char* data;  // the "data" every subscriber receives; null: no response
  const char* log;   // the log line's counts, or null for no line
};

class NotifyObjectUpdate : public testing::TestWithParam<NotifyCase> {};

TEST_P(NotifyObjectUpdate, AnswersEverySubscriberAndLogs) {
  const NotifyCase& c = GetParam();
  CQVObjectUpdateItem<ItemPtr> update{c.added, c.updated, c.deleted};
  // The case name makes the owner unique, so the log search at the end cannot match a line that
  // another case wrote.
  const std::string owner = std::string("owner-") + c.name;
  CQVObjectUtility::ResponseList responses;
  CQVObjectUtility::NotifyObjectUpdate(owner, "steps", update, Subscribers(c.subscribers), responses);

  // Null data stands for two situations: an empty update, which returns before logging, and an
  // update without subscribers, which is logged but has nobody to answer.
  if (!c.data) {
    EXPECT_TRUE(responses.empty());
  } else {
    auto texts = Texts(responses);
    // Stops here on a wrong count, since the loop below would pass without a single comparison if
    // the map were empty.
    ASSERT_EQ(texts.size(), static_cast<size_t>(c.subscribers));
    for (const auto& [id, text] : texts) {
      EXPECT_EQ(text,
                Text(R"({"request_id":")" + id + R"(","code":"RESPONSE_SUCCESS","data":)" + c.data + "}"));
    }
  }
  // When no line is expected, the text ends after "updated, ", so a line for this owner with
  // whatever counts would be found and fail the case.
  const std::string line = "object [" + owner + "] - [steps] updated, " + (c.log ? c.log : "");
  EXPECT_EQ(qvtest::ReadAppLog().find(line) != std::string::npos, c.log != nullptr) << line;
}

// The lambda turns each case name into part of the test name, so names must be unique and free of
// spaces. The last case shows that duplicates are kept: the same id twice gives two ADD entries
// and a count of 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotifyObjectUpdate,
    testing::Values(
        NotifyCase{"nothing", {}, {}, {}, 2, nullptr, nullptr},
        NotifyCase{"no_subscribers", Items({"a"}), {}, {}, 0, nullptr, "new [1], updated [0], deleted [0]"},
        NotifyCase{"adds_then_updates_then_deletes", Items({"a"}), Items({"b", "c"}), Items({"d"}), 2,
                   R"({"steps":[{"id":"a","operation":"ADD"},{"id":"b","operation":"UPDATE"},)"
                   R"({"id":"c","operation":"UPDATE"},{"id":"d","operation":"DELETE"}]})",
                   "new [1], updated [2], deleted [1]"},
        NotifyCase{"two_added_one_deleted",
                   Items({"x", "y"}),
                   {},
                   Items({"z"}),
                   3,
                   R"({"steps":[{"id":"x","operation":"ADD"},{"id":"y","operation":"ADD"},)"
                   R"({"id":"z","operation":"DELETE"}]})",
                   "new [2], updated [0], deleted [1]"},
        NotifyCase{"same_item_twice",
                   Items({"a", "a"}),
                   {},
                   {},
                   1,
                   R"({"steps":[{"id":"a","operation":"ADD"},{"id":"a","operation":"ADD"}]})",
                   "new [2], updated [0], deleted [0]"}),
    [](const testing::TestParamInfo<NotifyCase>& info) { return std::string(info.param.name); });

// Ids calls QVObjectUpdateId unqualified, so an overload declared in the namespace of the
// pointed-to class is found when the template is instantiated, and it wins over the general one
// that uses GetId.
TEST(CQVObjectUtility, InnerBoardsAreKnownByTheIdTheyWereCreatedWith) {
  CQVObjectUpdateItem<std::shared_ptr<FakeInnerBoard>> update;
  update.newItems.push_back(std::make_shared<FakeInnerBoard>("board-id", "key-id"));
  CQVObjectUtility::ResponseList responses;
  CQVObjectUtility::NotifyObjectUpdate("user", "inner_boards", update, Subscribers(1), responses);
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ((*responses[0])["data"]["inner_boards"][0]["id"].asString(), "key-id");
}

TEST(CQVObjectUtility, DetailedLogListsTheIds) {
  CQVObjectUpdateItem<ItemPtr> update{Items({"a", "b"}), {}, {}};
  // The 4 is only printed: this function takes a count instead of a subscriber table, so none has
  // to be built.
  CQVObjectUtility::PrintDetailedObjectUpdateLog(update, "detailed-owner", "boards", 4);
  const std::string log = qvtest::ReadAppLog();
  EXPECT_NE(log.find("object [detailed-owner] - [boards] updated, new [2], updated [0], deleted [0], "
                     "requestMapSize [4]"),
            std::string::npos);
  // A separator follows each id, the last one included, which is why two ids print as "a, b, " and
  // an empty list as nothing.
  EXPECT_NE(log.find("detailed callback, newIds: [a, b, ]  updateIds: [], deleteIds: []"), std::string::npos);

  // An empty update returns before the first of the two lines, so not even the owner's name may
  // appear.
  CQVObjectUpdateItem<ItemPtr> empty;
  CQVObjectUtility::PrintDetailedObjectUpdateLog(empty, "detailed-empty", "boards", 4);
  EXPECT_EQ(qvtest::ReadAppLog().find("detailed-empty"), std::string::npos);
}

TEST(CQVObjectUtility, EventsGoToEverySubscriber) {
  CQVObjectUtility::EventList events;
  CQVObjectUtility::ResponseList responses;
  // There are two subscribers but no events yet, so the builder must return before it makes a
  // response.
  CQVObjectUtility::BuildEventResponses(Subscribers(2), events, responses);
  EXPECT_TRUE(responses.empty());

  // Null properties become an empty map, so this event is sent with its name alone.
  CQVObjectUtility::AddObjectEvent("MEET_ENDED", nullptr, events);
  CQVObjectUtility::PropertyMap properties{{"count", CQVVariant(uint64_t{2})}};
  CQVObjectUtility::AddObjectEvent("ROSTER", &properties, events);
  CQVObjectUtility::BuildEventResponses(Subscribers(2), events, responses);
  auto texts = Texts(responses);
  ASSERT_EQ(texts.size(), 2u);
  // Both events arrive in one response, in the order they were added, with the properties placed
  // beside the name.
  EXPECT_EQ(texts["s2"], Text(R"({"request_id":"s2","code":"RESPONSE_SUCCESS","data":{"event":[)"
                              R"({"name":"MEET_ENDED"},{"name":"ROSTER","count":2}]}})"));
}

TEST(CQVObjectUtility, UserBoardChangesDependOnTheSubscription) {
  auto meeting = std::make_shared<FakeUserBoard>("ub1", "inner1", /*meet=*/true, /*active=*/false);
  auto board = std::make_shared<FakeUserBoard>("ub2", "inner2", false, false);
  // The inactive meeting is both new and deleted, because the timeline filter treats the two
  // differently: it drops the ADD but lets the DELETE through.
  CQVObjectUpdateItem<std::shared_ptr<FakeUserBoard>> update{{meeting, board}, {}, {meeting}};
  QVJsonRequestMap subscribers = Subscribers(1, "RETRIEVE_TIMELINE_V1");
  subscribers["list"] = {Json(R"({"request_id":"list","type":"RETRIEVE_LIST"})"), nullptr};
  subscribers["other"] = {Json(R"({"request_id":"other","type":"RETRIEVE_PROPERTY"})"), nullptr};

  CQVObjectUtility::ResponseList responses;
  CQVObjectUtility::BuildUserBoardUpdateResponses("user_boards", update, subscribers, responses);
  auto texts = Texts(responses);
  // Two responses for three subscribers: "other" has a type that is skipped before a response is
  // created.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts["s1"], Text(R"({"request_id":"s1","code":"RESPONSE_SUCCESS","data":{"user_boards":[)"
                              R"({"id":"ub2","board_id":"inner2","operation":"ADD"},)"
                              R"({"id":"ub1","board_id":"inner1","operation":"DELETE"}]}})"));
  // The plain list is not filtered, so the inactive meeting shows up here as ADD and as DELETE.
  EXPECT_EQ(texts["list"], Text(R"({"request_id":"list","code":"RESPONSE_SUCCESS","data":{"user_boards":[)"
                                R"({"id":"ub1","board_id":"inner1","operation":"ADD"},)"
                                R"({"id":"ub2","board_id":"inner2","operation":"ADD"},)"
                                R"({"id":"ub1","board_id":"inner1","operation":"DELETE"}]}})"));
}

TEST(CQVObjectUtility, FileUpdatesCarryPageEventsAndNoEmptyResponse) {
  auto file = std::make_shared<FakeItemObject>("f1");
  CQVObjectUpdateItem<ItemPtr> files{{}, {file}, {}};
  CQVObjectUpdateItem<std::shared_ptr<FakePage>> pages;
  CQVObjectUtility::ResponseList responses;
  // An updated file alone gives no entry: nothing is posted.
  CQVObjectUtility::BuildFileUpdateResponses(files, pages, {}, {}, Subscribers(2), responses);
  // The responses are created for both subscribers but stay null, and AppendFilled drops them.
  EXPECT_TRUE(responses.empty());

  files = {{std::make_shared<FakeItemObject>("f2")}, {}, {std::make_shared<FakeItemObject>("f3")}};
  // The second page has no file, so its event must carry an empty file id instead of failing on
  // the null pointer.
  pages.updatedItems = {std::make_shared<FakePage>("p1", file), std::make_shared<FakePage>("p2", nullptr)};
  // The first map is keyed by file id and the second by page id: f1 flags the event of p1 through
  // its file, while p2 is flagged directly.
  CQVObjectUtility::BuildFileUpdateResponses(files, pages, {{"f1", true}}, {{"p2", true}}, Subscribers(1),
                                             responses);
  ASSERT_EQ(responses.size(), 1u);
  // Added files come first, then page events, then deleted files; a flag that is false is left out
  // of its entry.
  EXPECT_EQ(QVJsonUtility::WriteJson(*responses[0]),
            Text(R"({"request_id":"s1","code":"RESPONSE_SUCCESS","data":{"files":[)"
                 R"({"id":"f2","operation":"ADD"},)"
                 R"({"id":"f1","page_id":"p1","operation":"PAGE_UPDATE","file_thumbnail_changed":true},)"
                 R"({"id":"","page_id":"p2","operation":"PAGE_UPDATE","page_thumbnail_changed":true},)"
                 R"({"id":"f3","operation":"DELETE"}]}})"));
}

TEST(CQVObjectUtility, AuditLogGoesToEverySubscriber) {
  AuditLogEvent event;
  event.board_id = "b1";
  event.action_id = 7;
  event.feed_id = 42;
  CQVObjectUtility::ResponseList responses;
  CQVObjectUtility::BuildAuditLogResponses(Subscribers(2), event, responses);
  auto texts = Texts(responses);
  ASSERT_EQ(texts.size(), 2u);
  // One text is enough to check the content, as the size above already shows that s1 and s2 were
  // both answered.
  EXPECT_EQ(texts["s1"], Text(R"({"request_id":"s1","code":"RESPONSE_SUCCESS","data":{"audit_log":)"
                              R"({"board_id":"b1","feed_id":42,"action_id":7}}})"));
}

}  // namespace
