// The binder's chat extensions and content search against a FakeCoreApi:
// operations that wait for the load, each run once and in order; the search
// pages and their entities; setting tags; and invitations by binder id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVTodo.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/member/QVBinderMember.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::kPending;
using qvtest::HeardWithText;

constexpr char kBinder[] = "B1";
// Lets a new handle go on to subscribe, as it finds no subscription in the core.
constexpr char kNotSubscribed[] = R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})";
constexpr char kUpToDate[] = R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})";
// Used for refused loads and refused searches alike. HeardWithText renders it as "error 404 gone".
constexpr char kRefused[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"gone"}})";
constexpr long kAnswered = 10000;
// Scripted together with kPending and a list of answers, which PlayLater then delivers. kAnswered
// goes with an answer given during the call itself.
constexpr long kLater = 10001;

// Joins ids with commas and gives an empty string for an empty list, so the order of the entities
// is compared as well.
template <typename Entity>
std::string Ids(const QVEntityList<Entity>& entities) {
  std::string text;
  for (const auto& entity : entities) text += (text.empty() ? "" : ",") + entity->uuid();
  return text;
}

// Opens one binder whose subscription stays pending until Load plays an answer to it. Tests can
// therefore call the binder before, during or after the load without any timing.
class BinderSearchTest : public ::testing::Test {
 protected:
  // The order matters. Implementations are shared by binder id, so those of an earlier test are
  // released first. The scripts must be in place before the handle is made, because making it
  // subscribes. The user is put online since searches are refused otherwise. Clearing the requests
  // last leaves only those a test causes itself.
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    core().Script("IS_BOARD_SUBSCRIBED", {kAnswered, kNotSubscribed, {}, {}});
    core().Script("SUBSCRIBE_BOARD", {kAnswered, kPending, {}, {}});
    core().Play(model.wrapper->userStateRequestId(),
                R"({"code":"RESPONSE_SUCCESS","data":{"state":"USER_STATE_ONLINE","user_id":"U1"}})");
    handle = QVBinderModel::initWithBinderID(kBinder, nullptr);
    core().ClearRequests();
  }
  void TearDown() override { QVBinderModelImp::releaseAllInstance(); }

  FakeCoreApi& core() { return model.core(); }
  // Answers the subscribe request held open since SetUp. Passing kRefused turns this into a failed
  // load.
  void Load(const std::string& answer = kUpToDate) {
    core().Play(handle->binderModelImp()->subscribeBoardRequestId(), answer);
  }
  // Writes the lists in the order feeds, pages, files, to-dos, for example "first ok
  // [F1,F2|P1|L1|T1]". Without results there are no brackets, which sets "no lists" apart from
  // four empty ones, "[|||]".
  QVBinderModelImp::SearchCompletion Record(const std::string& tag) {
    return [this, tag](const QVErrorOpt& error, const std::shared_ptr<QVBinder>&,
                       const std::optional<QVBinderModelImp::SearchResults>& found) {
      std::string heard = tag + " " + HeardWithText(error);
      if (found) heard += " [" + Ids(found->feeds) + "|" + Ids(found->pages) + "|" + Ids(found->files) + "|" +
                          Ids(found->todos) + "]";
      calls.push_back(heard);
    };
  }
  std::vector<Json::Value> Sent(const std::string& type) { return core().RequestsOf(type); }

  // Declared before the handle so that it is destroyed after it: a handle going away may still
  // need the core.
  FakeModelCore model;
  std::shared_ptr<QVBinderModel> handle;
  std::vector<std::string> calls;
};

TEST_F(BinderSearchTest, EmailAddressPrefix) {
  // An address that starts with "@" has a prefix, which is empty. One without "@" has none at all.
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"trip@binders.example", "trip"}, {"@x", ""}, {"no-at", std::nullopt}, {"", std::nullopt}};
  for (const auto& [address, prefix] : rows) {
    // The address is changed under the same handle, so each row also shows that the prefix is
    // worked out from the core's current property.
    core().SetProperty(kBinder, "", "email_address", address);
    EXPECT_EQ((*handle)->emailAddressPrefix(), prefix) << address;
  }
}

TEST_F(BinderSearchTest, SearchesRefusedBeforeSending) {
  (*handle)->searchWithKeyword(std::nullopt, Record("none"));
  core().Play(model.wrapper->userStateRequestId(),
              R"({"code":"RESPONSE_SUCCESS","data":{"state":"USER_STATE_OFFLINE","user_id":"U1"}})");
  (*handle)->searchWithKeyword("x", Record("offline"));
  // A refused search must not be kept for later. Had either been queued, the load would send it
  // now, and the check for requests would find it.
  Load();
  EXPECT_EQ(calls, (std::vector<std::string>{"none error 400 search key not found!",
                                             "offline error 400 user isn't online!"}));
  EXPECT_TRUE(Sent("SEARCH_BOARD_CONTENT").empty());
}

TEST_F(BinderSearchTest, SearchesWaitingForTheLoadAllRunInOrder) {
  core().Script("SEARCH_BOARD_CONTENT",
                {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"feeds":[],"pages":[],"files":[],"todos":[]}})", {},
                 {}});
  (*handle)->searchWithKeyword("first", Record("first"));
  (*handle)->searchWithKeyword("second", 20, 10, Record("second"));
  // Both searches are held back, since the subscription has not been answered.
  EXPECT_TRUE(Sent("SEARCH_BOARD_CONTENT").empty());
  Load();
  const std::vector<Json::Value> sent = Sent("SEARCH_BOARD_CONTENT");
  ASSERT_EQ(sent.size(), 2u);
  // A search without a page asks for the first 100 results from index 0. The second search passes
  // its own 20 and 10 through.
  EXPECT_EQ(sent[0]["data"], qvtest::JsonOf(R"({"keyword":"first","from_index":0,"size":100})"));
  EXPECT_EQ(sent[1]["data"], qvtest::JsonOf(R"({"keyword":"second","from_index":20,"size":10})"));
  EXPECT_EQ(sent[0]["object_id"].asString(), kBinder);
  // An answer at once completes; empty lists are lists.
  EXPECT_EQ(calls, (std::vector<std::string>{"first ok [|||]", "second ok [|||]"}));
  // Loaded: sent at once.
  (*handle)->searchWithKeyword("third", Record("third"));
  EXPECT_EQ(Sent("SEARCH_BOARD_CONTENT").size(), 3u);
}

TEST_F(BinderSearchTest, SearchResultsBecomeEntities) {
  Load();
  // Placed in the binder's map beforehand, to show that a result for a known id reuses the
  // existing entity.
  const auto known = std::make_shared<QVFeed>("F1", kBinder);
  (*handle)->feedsMap()["F1"] = known;
  // Two answers are scripted for one search. The first settles it, and the refusal that follows
  // must not reach the completion again. The feed without an id is there to be left out.
  core().Script("SEARCH_BOARD_CONTENT", {kLater, kPending, {},
                                         {R"({"code":"RESPONSE_SUCCESS","data":{"feeds":[{"id":"F1"},{"id":"F2"},{}],)"
                                          R"("pages":[{"id":"P1"}],"files":[{"id":"L1"}],"todos":[{"id":"T1"}]}})",
                                          kRefused}});
  std::optional<QVBinderModelImp::SearchResults> results;
  (*handle)->searchWithKeyword("k", [&](const QVErrorOpt& error, const std::shared_ptr<QVBinder>&,
                                        const std::optional<QVBinderModelImp::SearchResults>& found) {
    calls.push_back(HeardWithText(error));
    results = found;
  });
  core().PlayLater();
  EXPECT_EQ(calls, std::vector<std::string>{"ok"});
  ASSERT_TRUE(results);
  EXPECT_EQ(Ids(results->feeds), "F1,F2");
  // Compares pointers: F1 is the very object put in the map, while F2 had to be made from the
  // answer.
  EXPECT_EQ(results->feeds[0], known);
  EXPECT_EQ(results->pages[0]->objectId(), kBinder);
  EXPECT_EQ(Ids(results->files), "L1");
  // A to-do the binder does not know yet is the flow entity of its id.
  ASSERT_EQ(results->todos.size(), 1u);
  EXPECT_TRUE(results->todos[0]->todo());
  EXPECT_EQ(results->todos[0]->todo()->uuid(), "T1");
}

TEST_F(BinderSearchTest, AFailedLoadOrSearchGivesTheErrorAndNoLists) {
  core().Script("SEARCH_BOARD_CONTENT", {10002, kRefused, {}, {}});
  (*handle)->searchWithKeyword("k", Record("refused load"));
  // The waiting search ends with the error of the load itself and is not sent.
  Load(kRefused);
  EXPECT_TRUE(Sent("SEARCH_BOARD_CONTENT").empty());
  // Without this, the new handle would share the implementation whose load was refused. The new
  // script answers the subscription at once, so the next search needs no call to Load.
  QVBinderModelImp::releaseAllInstance();
  core().Script("SUBSCRIBE_BOARD", {kAnswered, kUpToDate, {}, {}});
  handle = QVBinderModel::initWithBinderID(kBinder, nullptr);
  (*handle)->searchWithKeyword("k", Record("refused search"));
  EXPECT_EQ(calls, (std::vector<std::string>{"refused load error 404 gone", "refused search error 404 gone"}));
}

TEST_F(BinderSearchTest, TagsAreSetOnceLoadedEvenAfterAFailedLoad) {
  // The failure carries no description, which is why the expected text ends in a space after 400.
  core().Script("BOARD_CREATE_TAG", {10002, R"({"code":"RESPONSE_FAILED","error":{"detail_code":400}})", {}, {}});
  core().Script("BOARD_CREATE_OR_UPDATE_TAG", {kAnswered, R"({"code":"RESPONSE_SUCCESS"})", {}, {}});
  (*handle)->setTags({}, false, [this](const QVErrorOpt& error) { calls.push_back("empty " + HeardWithText(error)); });
  (*handle)->setTags({{"a", "1"}, {"", "2"}, {"n", Json::Value()}, {"c", 3}}, true,
                     [this](const QVErrorOpt& error) { calls.push_back("set " + HeardWithText(error)); });
  EXPECT_TRUE(calls.empty());
  // Unlike a search, setting tags goes ahead after a refused load. Each call then reports the
  // answer to its own request, not the 404 of the load.
  Load(kRefused);
  EXPECT_EQ(calls, (std::vector<std::string>{"empty error 400 ", "set ok"}));
  // An empty set is still sent, as an empty list. The flag given to setTags picks the request:
  // false creates, true creates or updates.
  EXPECT_EQ(Sent("BOARD_CREATE_TAG")[0]["data"], qvtest::JsonOf(R"({"tags":[]})"));
  // Entries with an empty key or a null value are dropped, so four tags become two. The value 3
  // stays a number.
  EXPECT_EQ(Sent("BOARD_CREATE_OR_UPDATE_TAG")[0]["data"],
            qvtest::JsonOf(R"({"tags":[{"key":"a","value":"1"},{"key":"c","value":3}]})"));
}

TEST_F(BinderSearchTest, MembersOnceLoaded) {
  core().Script("RETRIEVE_LIST", {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"users":[{"id":"M1"}]}})", {}, {}});
  (*handle)->fetchMembersWithCompletionHandler(
      [this](const QVErrorOpt& error, const std::optional<QVEntityList<QVBinderMember>>& members) {
        calls.push_back(HeardWithText(error) + " " + (members ? Ids(*members) : "none"));
      });
  // Nothing may be heard yet: although the list is scripted to answer at once, the request waits
  // for the load.
  EXPECT_TRUE(calls.empty());
  Load();
  EXPECT_EQ(calls, std::vector<std::string>{"ok M1"});
}

// An invitation by binder id: the people given and the data sent.
struct InviteRow {
  const char* name;
  // Absent and empty are different inputs here, and the row with nobody uses one of each.
  QVBinderListModelImp::Strings emails;
  QVBinderListModelImp::Strings uniqueIds;
  QVBinderListModelImp::OrgUniqueIds orgs;
  std::string data;  // empty: refused
};

TEST_F(BinderSearchTest, InvitationsByBinderId) {
  const auto list = QVBinderListModel::initWithDelegate(nullptr);
  // People count as given if any of the three groups has someone. A missing or empty group does
  // not count, so the first row is refused. An absent list is left out of the data, but the e-mail
  // row still carries an empty cross_org_unique_ids.
  const std::vector<InviteRow> rows = {
      {"nobody", std::nullopt, std::vector<std::string>{}, {}, ""},
      {"e-mail", std::vector<std::string>{"a@x"}, std::nullopt, {},
       R"({"access_type":200,"emails":["a@x"],"cross_org_unique_ids":[],"message":"hi"})"},
      {"organisation only", std::nullopt, std::nullopt, {{"O1", {"u1", "u2"}}},
       R"({"access_type":200,"cross_org_unique_ids":[{"org_id":"O1","unique_ids":["u1","u2"]}],"message":"hi"})"},
  };
  for (const InviteRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Cleared for each row, so that the first BOARD_INVITE found below belongs to this row and not
    // to an earlier one.
    core().ClearRequests();
    calls.clear();
    (*list)->inviteToBinderWithId(kBinder, row.emails, row.uniqueIds, row.orgs, 200, "hi", true,
                                  [this](const QVErrorOpt& error) { calls.push_back(HeardWithText(error)); });
    if (row.data.empty()) {
      EXPECT_EQ(calls, std::vector<std::string>{"error 400 invalid input parameters!"});
      // The refusal comes from checking the input, before anything is sent to the core.
      EXPECT_TRUE(core().requests().empty());
      continue;
    }
    const Json::Value sent = Sent("BOARD_INVITE").at(0);
    EXPECT_EQ(sent["object_id"].asString(), kBinder);
    EXPECT_EQ(sent["data"], qvtest::JsonOf(row.data));
    // Where and how the core reads it: asking for the mail is email_off false.
    EXPECT_EQ(sent["options"], qvtest::JsonOf(R"({"email_off":false})"));
    EXPECT_EQ(calls, std::vector<std::string>{"ok"});
  }
}

}  // namespace
