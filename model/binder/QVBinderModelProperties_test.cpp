// The open binder's properties, its member and tag lists and its commands
// against a FakeCoreApi: what each read asks the core, which subscription
// serves the lists, how later answers change them and reach every delegate,
// and that every command completes once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVTag.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/file/QVResource.h"
#include "model/member/QVBinderMember.h"
#include "model/page/QVPageModel.h"
#include "model/sign/QVSignFile.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::kPending;
using qvtest::Heard;

constexpr char kBinder[] = "B1";
constexpr char kNotSubscribed[] = R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})";
constexpr char kUpToDate[] = R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})";
constexpr char kOk[] = R"({"code":"RESPONSE_SUCCESS","data":{}})";
// A call with this result takes its answer from the script's second field at once. With kLater
// that field is kPending, and the real answers wait in the fourth field until PlayLater.
constexpr long kAnswered = 10000;
constexpr long kLater = 10001;

// The ids are sorted before they are joined, so a comparison does not depend on the order of the
// list: entities M2, M1 give "M1,M2", and an empty list gives "". Entities must not be null, as
// each is dereferenced.
template <typename Entity>
std::string Ids(const std::vector<std::shared_ptr<Entity>>& entities) {
  std::vector<std::string> ids;
  for (const auto& entity : entities) ids.push_back(entity->uuid());
  std::sort(ids.begin(), ids.end());
  std::string text;
  for (const std::string& id : ids) text += (text.empty() ? "" : ",") + id;
  return text;
}

// Member and tag changes as "<what> <ids> <tag>".
struct ListRecorder : QVBinderModelDelegate {
  // The recorder writes into a vector it does not own, which must outlive it.
  ListRecorder(std::vector<std::string>* calls, std::string tag) : calls(calls), tag(std::move(tag)) {}
  template <typename Entity>
  void Add(const char* what, const std::vector<std::shared_ptr<Entity>>& list) {
    calls->push_back(std::string(what) + " " + Ids(list) + " " + tag);
  }
  void binderModelDidCreateMembers(QVBinderModel&, const Members& m) override { Add("created", m); }
  void binderModelDidUpdateMembers(QVBinderModel&, const Members& m) override { Add("updated", m); }
  void binderModelDidDeleteMembers(QVBinderModel&, const Members& m) override { Add("deleted", m); }
  void binderModelDidCreateTags(QVBinderModel&, const Tags& t) override { Add("tag created", t); }
  void binderModelDidUpdateTags(QVBinderModel&, const Tags& t) override { Add("tag updated", t); }
  void binderModelDidDeleteTags(QVBinderModel&, const Tags& t) override { Add("tag deleted", t); }
  std::vector<std::string>* calls;
  std::string tag;
};

class BinderPropertiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Handles opened on the same id share one instance, so instances are dropped before and after
    // each test; otherwise a list or flag kept by one test could be seen by the next.
    QVBinderModelImp::releaseAllInstance();
    // An up-to-date answer to SUBSCRIBE_BOARD makes the binder loaded as soon as it is opened.
    // Tests that need an unloaded binder script the request again with kPending before Open.
    core().Script("IS_BOARD_SUBSCRIBED", {kAnswered, kNotSubscribed, {}, {}});
    core().Script("SUBSCRIBE_BOARD", {kAnswered, kUpToDate, {}, {}});
  }
  void TearDown() override { QVBinderModelImp::releaseAllInstance(); }

  FakeCoreApi& core() { return model.core(); }
  std::shared_ptr<QVBinderModel> Open(const std::string& tag = {}) {
    std::shared_ptr<ListRecorder> recorder;
    // The fixture keeps its own reference to each recorder, so a recorder outlasts the handle it
    // was given to. Without a tag the handle gets a null delegate.
    if (!tag.empty()) recorder = recorders.emplace_back(std::make_shared<ListRecorder>(&calls, tag));
    return QVBinderModel::initWithBinderID(kBinder, recorder);
  }
  std::vector<Json::Value> Sent(const std::string& type) { return core().RequestsOf(type); }
  // The request ids of the list subscriptions of one property.
  std::vector<std::string> ListRequests(const std::string& property) {
    std::vector<std::string> ids;
    for (const Json::Value& sent : Sent("RETRIEVE_LIST")) {
      // One-off retrievals are left out, so the count is that of subscriptions made since the last
      // ClearRequests, oldest first. A request without these members is passed over, since a
      // missing Json value reads as "" or false.
      if (sent["data"]["property"].asString() == property && sent["options"]["is_subscribe"].asBool()) {
        ids.push_back(sent["request_id"].asString());
      }
    }
    return ids;
  }
  QVEntryBase::Completion Record(const std::string& tag) {
    // Each run adds an entry, such as "done ok" or "done error 403", so a completion that runs
    // twice or not at all shows in `calls`. The closure holds `this` and must not outlive the
    // fixture.
    return [this, tag](const QVErrorOpt& error) { calls.push_back(tag + " " + Heard(error)); };
  }

  FakeModelCore model;
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<ListRecorder>> recorders;
};

TEST_F(BinderPropertiesTest, PropertiesReadTheBoard) {
  const auto handle = Open();
  // The second argument names an item within the object, and empty means the board itself. Values
  // are set after opening, so the reads below must ask the core rather than rely on something
  // taken at opening.
  core().SetProperty(kBinder, "", "name", "Plans");
  core().SetProperty(kBinder, "", "access_type", 200);
  core().SetProperty(kBinder, "", "auto_recording", true);
  core().SetProperty(kBinder, "", "members_count", 7);
  core().SetProperty(kBinder, "", "pending_delegate_feed_count", 2);
  core().SetProperty(kBinder, "", "description", "Trips");
  EXPECT_EQ((*handle)->binderId(), kBinder);
  EXPECT_EQ((*handle)->name(), "Plans");
  EXPECT_EQ((*handle)->binderDescription(), "Trips");
  EXPECT_EQ((*handle)->accessType(), 200u);
  // The state runs against the flag: auto_recording true reads 0, and false reads 1 further down.
  EXPECT_EQ((*handle)->meetAutoRecordingState(), 0u);
  EXPECT_EQ((*handle)->membersCount(), 7u);
  EXPECT_EQ((*handle)->pendingInviteCount(), 2u);
  core().SetProperty(kBinder, "", "auto_recording", false);
  EXPECT_EQ((*handle)->meetAutoRecordingState(), 1u);
  // An anonymous binder is read and write whatever the board says.
  core().SetProperty(kBinder, "", "access_type", 300);
  // The board's access type was moved to 300 first, since a read of 200 would otherwise prove
  // nothing about the anonymous flag.
  core().SetProperty(kBinder, "", "is_anonymous_board", true);
  EXPECT_EQ((*handle)->accessType(), 200u);
  EXPECT_EQ(QVBinderModelImp::ownerPrivileges(), 16364u);
  EXPECT_EQ(QVBinderModelImp::editorPrivileges(), 16364u);
  EXPECT_EQ(QVBinderModelImp::viewerPrivileges(), 12288u);
  (*handle)->setNeedSupressFeed(true);
  // The flag was set through one handle and is read through a new one, so it belongs to the
  // instance both share.
  EXPECT_TRUE(Open()->binderModelImp()->needSupressFeed());
}

TEST_F(BinderPropertiesTest, TheUserEntryAndItsFallbacks) {
  const auto handle = Open();
  EXPECT_EQ((*handle)->binder(), nullptr);
  core().SetProperty(kBinder, "", "user_board", "UB1");
  const std::shared_ptr<QVBinder> entry = (*handle)->binder();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->uuid(), "UB1");
  EXPECT_EQ((*handle)->binder(), entry);
  // The name of a board without one is the entry's.
  core().SetProperty(entry->objectId(), "UB1", "name", "From the entry");
  EXPECT_EQ((*handle)->name(), "From the entry");
  // No entry to take keeps the binder.
  (*handle)->setBinder(nullptr);
  EXPECT_EQ((*handle)->objectId(), kBinder);
  core().SetProperty(kBinder, "", "owner", "M9");
  ASSERT_TRUE((*handle)->owner());
  EXPECT_EQ((*handle)->owner()->uuid(), "M9");
  // Each call makes a new owner entity, so owners are compared by uuid and not by pointer.
  EXPECT_NE((*handle)->owner(), (*handle)->owner());
}

TEST_F(BinderPropertiesTest, NothingIsListedBeforeTheLoad) {
  core().Script("SUBSCRIBE_BOARD", {kAnswered, kPending, {}, {}});
  const auto handle = Open();
  core().ClearRequests();
  // No value at all, which differs from the present but empty list that a loaded binder without
  // members gives. The caller can tell "not known yet" from "none", and no list request is spent.
  EXPECT_FALSE((*handle)->members());
  EXPECT_FALSE((*handle)->tags());
  EXPECT_TRUE(Sent("RETRIEVE_LIST").empty());
}

TEST_F(BinderPropertiesTest, OneMemberSubscriptionServesEveryRead) {
  core().Script("RETRIEVE_LIST", {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"users":[]}})", {}, {}});
  auto first = Open();
  auto second = Open();
  ASSERT_TRUE((*first)->members());
  EXPECT_TRUE((*first)->members()->empty());
  EXPECT_TRUE((*second)->members()->empty());
  // Three reads through two handles have made one request, although the list is empty: an empty
  // answer counts as an answer.
  EXPECT_EQ(ListRequests("users").size(), 1u);
  // A refused subscription is ended; the next read subscribes anew.
  const std::string refused = ListRequests("users")[0];
  core().Play(refused, R"({"code":"RESPONSE_FAILED","error":{"detail_code":500}})");
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(refused));
  (*first)->members();
  EXPECT_EQ(ListRequests("users").size(), 2u);
  // The last handle ends the live one.
  const std::string live = ListRequests("users")[1];
  const std::weak_ptr<QVBinderModelImp> imp = first->binderModelImp();
  core().ClearRequests();
  first.reset();
  second.reset();
  EXPECT_TRUE(imp.expired());
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(live));
}

// One later answer of a list subscription on the list {M1, M2}, and what
// every delegate hears.
struct ChangeRow {
  const char* items;
  std::vector<std::string> heard;
  std::string after;
};

TEST_F(BinderPropertiesTest, MemberChangesByOperation) {
  core().Script("RETRIEVE_LIST",
                {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"users":[{"id":"M1"},{"id":"M2"},{"id":""}]}})", {}, {}});
  // An operation counts when it fits the list: adding the listed M1, or updating or deleting the
  // unknown M9, changes nothing and tells nobody. An item with no operation, or with MOVE, is
  // ignored in the same way. In the last row delegate a hears created, updated and deleted before
  // b hears the first of them.
  const std::vector<ChangeRow> rows = {
      {R"({"id":"M3","operation":"ADD"})", {"created M3 a", "created M3 b"}, "M1,M2,M3"},
      {R"({"id":"M1","operation":"ADD"})", {}, "M1,M2"},
      {R"({"id":"M1","operation":"UPDATE"})", {"updated M1 a", "updated M1 b"}, "M1,M2"},
      {R"({"id":"M9","operation":"UPDATE"})", {}, "M1,M2"},
      {R"({"id":"M2","operation":"DELETE"})", {"deleted M2 a", "deleted M2 b"}, "M1"},
      {R"({"id":"M9","operation":"DELETE"})", {}, "M1,M2"},
      // Only a deletion removes a member.
      {R"({"id":"M2"})", {}, "M1,M2"},
      {R"({"id":"M2","operation":"MOVE"})", {}, "M1,M2"},
      {R"({"id":"M3","operation":"ADD"},{"id":"M1","operation":"UPDATE"},{"id":"M2","operation":"DELETE"})",
       {"created M3 a", "updated M1 a", "deleted M2 a", "created M3 b", "updated M1 b", "deleted M2 b"}, "M1,M3"},
  };
  for (const ChangeRow& row : rows) {
    SCOPED_TRACE(row.items);
    // Each row starts from a new instance with the list M1, M2, so its outcome does not depend on
    // the rows before. Clearing the requests makes index 0 below this row's own subscription.
    QVBinderModelImp::releaseAllInstance();
    core().ClearRequests();
    const auto first = Open("a");
    const auto second = Open("b");
    ASSERT_EQ(Ids(*(*first)->members()), "M1,M2");
    calls.clear();
    // The request id is the one that brought the first list, and a further answer on it is taken
    // as changes, not as a whole new list: with just M3 in it, M1 and M2 stay.
    core().Play(ListRequests("users").at(0), std::string(R"({"code":"RESPONSE_SUCCESS","data":{"users":[)") +
                                                 row.items + "]}}");
    EXPECT_EQ(calls, row.heard);
    EXPECT_EQ(Ids(*(*second)->members()), row.after);
  }
}

TEST_F(BinderPropertiesTest, TagsAreListedOnceAndChangeByOperation) {
  core().Script("RETRIEVE_LIST", {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"tags":[{"id":"T1"}]}})", {}, {}});
  const auto handle = Open("a");
  EXPECT_EQ(Ids(*(*handle)->tags()), "T1");
  EXPECT_EQ((*handle)->tags()->at(0)->objectId(), kBinder);
  const std::string live = ListRequests("tags").at(0);
  // The rows run in turn on one live subscription, each from the list the last one left: T1, then
  // T1,T2, and T2 once T1 is deleted. Their order therefore matters, unlike that of the member
  // rows.
  const std::vector<ChangeRow> rows = {
      {R"({"id":"T2","operation":"ADD"})", {"tag created T2 a"}, "T1,T2"},
      {R"({"id":"T2","operation":"UPDATE"})", {"tag updated T2 a"}, "T1,T2"},
      {R"({"id":"T1","operation":"DELETE"})", {"tag deleted T1 a"}, "T2"},
      {R"({"id":"T2","operation":"OTHER"})", {}, "T2"},
      {R"({"id":"T9","operation":"DELETE"})", {}, "T2"},
  };
  for (const ChangeRow& row : rows) {
    SCOPED_TRACE(row.items);
    calls.clear();
    core().Play(live, std::string(R"({"code":"RESPONSE_SUCCESS","data":{"tags":[)") + row.items + "]}}");
    EXPECT_EQ(calls, row.heard);
    EXPECT_EQ(Ids(*(*handle)->tags()), row.after);
  }
  // An empty list is not asked for again.
  core().Script("RETRIEVE_LIST", {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"tags":[]}})", {}, {}});
  QVBinderModelImp::releaseAllInstance();
  const auto other = Open();
  (*other)->tags();
  (*other)->tags();
  // One request was made by the first binder instance and one by the second, whose two reads of an
  // empty list share it.
  EXPECT_EQ(ListRequests("tags").size(), 2u);
}

TEST_F(BinderPropertiesTest, ARefusedTagSubscriptionIsAskedForAgain) {
  core().Script("RETRIEVE_LIST", {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"tags":[{"id":"T1"}]}})", {}, {}});
  const auto handle = Open("a");
  ASSERT_EQ(Ids(*(*handle)->tags()), "T1");
  const std::string refused = ListRequests("tags").at(0);
  core().Play(refused, R"({"code":"RESPONSE_FAILED","error":{"detail_code":500}})");
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(refused));
  // The script now answers T2 in place of T1, so the read shows whether the list comes from the
  // new subscription or is left over from the refused one.
  core().Script("RETRIEVE_LIST", {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"tags":[{"id":"T2"}]}})", {}, {}});
  EXPECT_EQ(Ids(*(*handle)->tags()), "T2");
  EXPECT_EQ(ListRequests("tags").size(), 2u);
  // The new subscription's changes are heard.
  calls.clear();
  core().Play(ListRequests("tags").at(1), R"({"code":"RESPONSE_SUCCESS","data":{"tags":[{"id":"T3","operation":"ADD"}]}})");
  EXPECT_EQ(calls, std::vector<std::string>{"tag created T3 a"});
  EXPECT_EQ(Ids(*(*handle)->tags()), "T2,T3");
}

// The list made again after a refusal is the core's, without the members
// who left while no subscription ran.
TEST_F(BinderPropertiesTest, MembersAreListedAnewAfterARefusal) {
  core().Script("RETRIEVE_LIST", {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"users":[{"id":"M1"},{"id":"M2"}]}})", {}, {}});
  const auto handle = Open();
  ASSERT_EQ(Ids(*(*handle)->members()), "M1,M2");
  core().Play(ListRequests("users").at(0), R"({"code":"RESPONSE_FAILED","error":{"detail_code":500}})");
  // M1 is missing from the new answer. If the refusal left the old members in place, M1 would
  // still be listed, because leaving out an id is not a deletion.
  core().Script("RETRIEVE_LIST", {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"users":[{"id":"M2"}]}})", {}, {}});
  EXPECT_EQ(Ids(*(*handle)->members()), "M2");
  EXPECT_EQ(ListRequests("users").size(), 2u);
}

TEST_F(BinderPropertiesTest, SelfAndEarliestAccessedMember) {
  core().Script("RETRIEVE_LIST",
                {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"users":[{"id":"M1"},{"id":"M2"},{"id":"M3"}]}})",
                 {}, {}});
  const auto handle = Open("a");
  core().SetProperty(kBinder, "", "self_member", "M1");
  core().SetProperty(kBinder, "M2", "accessed_time", 5);
  core().SetProperty(kBinder, "M3", "accessed_time", 5);
  ASSERT_TRUE((*handle)->members());
  const std::shared_ptr<QVBinderMember> self = (*handle)->selfMember();
  ASSERT_TRUE(self);
  EXPECT_EQ(self->uuid(), "M1");
  // The member of the list itself.
  EXPECT_EQ(self, handle->binderModelImp()->binderMembersMap().at("M1"));
  // Equal times: the later in the list.
  const auto earliest = (*handle)->earliestAccessedMember();
  ASSERT_TRUE(earliest);
  // The id is kept rather than written out, and the rest works from it: if it is M3, M3 moves to 9
  // below and M2, still at 5, becomes the earliest.
  const std::string first = earliest->uuid();
  EXPECT_NE(first, "M1");
  EXPECT_EQ((*handle)->earliestAccessedMember(), earliest);
  // That member entering the binder is no longer the earliest.
  core().SetProperty(kBinder, first, "accessed_time", 9);
  core().Play(handle->binderModelImp()->subscribeBoardRequestId(),
              R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"BOARD_USER_ENTER_BOARD","boarduser_id":")" +
                  first + R"(","timestamp":9}]}})");
  ASSERT_TRUE((*handle)->earliestAccessedMember());
  EXPECT_NE((*handle)->earliestAccessedMember()->uuid(), first);
  // A member id the list does not hold gives a new entity.
  core().SetProperty(kBinder, "", "self_member", "M7");
  EXPECT_EQ((*handle)->selfMember()->uuid(), "M7");
}

// A command whose core answers as given; what its completion hears.
struct CommandRow {
  const char* name;
  long result;
  // The answer the core gives with the call itself; `later` holds the answers that PlayLater
  // delivers afterwards, in order.
  std::string now;
  std::vector<std::string> later;
  std::vector<std::string> heard;
};

TEST_F(BinderPropertiesTest, CommandsCompleteOnce) {
  const std::string failed = R"({"code":"RESPONSE_FAILED","error":{"detail_code":403,"description":"no"}})";
  // The pending rows queue two answers that contradict each other. The first one settles the
  // command and the second must be passed over, so {ok, failed} is heard as one "done ok" and not
  // also as an error.
  const std::vector<CommandRow> rows = {
      // A success at once completes too.
      {"answered", kAnswered, kOk, {}, {"done ok"}},
      {"failed at once", 10002, failed, {}, {"done error 403"}},
      {"later", kLater, kPending, {kOk, failed}, {"done ok"}},
      {"failed later", kLater, kPending, {failed, kOk}, {"done error 403"}},
  };
  for (const CommandRow& row : rows) {
    SCOPED_TRACE(row.name);
    for (const char* type : {"UPDATE_BOARD", "DELETE_BOARD", "BOARD_SET_OWNER_DELEGATE_OPTION", "UPLOAD_BOARD_COVER"}) {
      core().Script(type, {row.result, row.now, {}, row.later});
    }
    const auto handle = Open();
    calls.clear();
    (*handle)->renameBinderWithName("New", Record("done"));
    (*handle)->updateDescription("Text", Record("done"));
    (*handle)->deleteOrLeaveBinderWithCompletion(Record("done"));
    (*handle)->updateInviteApprovalByOwner(true, Record("done"));
    (*handle)->uploadCover("/tmp/cover.png", Record("done"));
    core().PlayLater();
    std::vector<std::string> expected;
    // Five commands with one entry each, so "done ok" is expected five times. A completion missing
    // or run twice changes the length and fails the comparison.
    for (int i = 0; i < 5; ++i) expected.insert(expected.end(), row.heard.begin(), row.heard.end());
    EXPECT_EQ(calls, expected);
  }
}

TEST_F(BinderPropertiesTest, CommandRequests) {
  const auto handle = Open();
  core().ClearRequests();
  calls.clear();
  (*handle)->renameBinderWithName(std::nullopt, Record("rename"));
  (*handle)->updateDescription(std::nullopt, Record("description"));
  (*handle)->uploadCover(std::nullopt, Record("cover"));
  // A missing value is turned down with 400 in the completion itself, before anything is sent, so
  // neither a request nor a played answer is needed for it.
  EXPECT_EQ(calls, (std::vector<std::string>{"rename error 400", "description error 400", "cover error 400"}));
  EXPECT_TRUE(core().requests().empty());

  (*handle)->renameBinderWithName("", nullptr);
  // An empty name is a value like any other and is sent, in contrast to nullopt. A null completion
  // is accepted.
  ASSERT_EQ(Sent("UPDATE_BOARD").size(), 1u);
  EXPECT_EQ(Sent("UPDATE_BOARD")[0]["object_id"].asString(), kBinder);
  EXPECT_EQ(Sent("UPDATE_BOARD")[0]["data"]["name"].asString(), "");
  (*handle)->deleteOrLeaveBinderWithCompletion(nullptr);
  EXPECT_EQ(Sent("DELETE_BOARD")[0]["data"]["object_id"].asString(), kBinder);
  EXPECT_FALSE(Sent("DELETE_BOARD")[0].isMember("object_id"));
  (*handle)->setSendNotificationOff(true);
  (*handle)->uploadCover("/tmp/cover.png", nullptr);
  ASSERT_EQ(Sent("UPLOAD_BOARD_COVER").size(), 1u);
  EXPECT_TRUE(Sent("UPLOAD_BOARD_COVER")[0]["options"]["silent"].asBool());
  EXPECT_FALSE(Sent("UPLOAD_BOARD_COVER")[0]["data"]["cover_path"].asString().empty());
  (*handle)->setLocalMode(false);
  EXPECT_FALSE(Sent("SET_LOCAL_MODE")[0]["data"]["is_local_mode"].asBool());
}

// The webhook's flags and name, and what goes out.
struct WebhookRow {
  bool chat;
  bool todo;
  std::string service;
  std::string action;  // empty: none
  bool named;
};

TEST_F(BinderPropertiesTest, WebhookOptions) {
  core().Script("BOARD_CREATE_WEBHOOK_URL",
                {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"url":"https://hook.example/1"}})", {}, {}});
  const auto handle = Open();
  // When both flags are set the to-do wins, and with neither the action is empty. An empty service
  // name is left out of the request altogether.
  const std::vector<WebhookRow> rows = {
      {true, false, "bot", "chat", true},
      {false, true, "bot", "todo", true},
      {true, true, "", "todo", false},
      {false, false, "bot", "", true},
  };
  for (const WebhookRow& row : rows) {
    core().ClearRequests();
    std::optional<std::string> url;
    (*handle)->fetchWebhookUrlWithServiceName(row.service, row.chat, row.todo,
                                              [&](const QVErrorOpt&, const std::optional<std::string>& got) { url = got; });
    const Json::Value sent = Sent("BOARD_CREATE_WEBHOOK_URL").at(0);
    EXPECT_EQ(sent["options"]["action"].asString(), row.action);
    // Tested with isMember because a missing name and an empty one would both read as "".
    EXPECT_EQ(sent["data"].isMember("service_name"), row.named);
    EXPECT_EQ(url, "https://hook.example/1");
  }
}

TEST_F(BinderPropertiesTest, TheOwnersOrganisationTellsWhetherOwnersDelegate) {
  model.wrapper->setCurrentUserId("U1");
  core().Script("SUBSCRIBE_BOARD", {kAnswered, kPending, {}, {}});
  core().Script("GET_ORG_GROUP_CAP",
                {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"group_cap":{"has_board_owner_delegate":true}}})",
                 {}, {}});
  core().SetProperty(kBinder, "", "user_board", "UB1");
  core().SetProperty("U1", "", "owner", "M1");
  const auto handle = Open();
  EXPECT_FALSE((*handle)->isOwnerSupportOwnerDelegate());
  // By the end of the load one GET_ORG_GROUP_CAP request has gone out, sent for the current user
  // U1 and not for the binder. Its answer is given at once, so the next read is already true.
  core().Play(handle->binderModelImp()->subscribeBoardRequestId(), kUpToDate);
  EXPECT_EQ(Sent("GET_ORG_GROUP_CAP").size(), 1u);
  EXPECT_EQ(Sent("GET_ORG_GROUP_CAP")[0]["object_id"].asString(), "U1");
  EXPECT_TRUE((*handle)->isOwnerSupportOwnerDelegate());
}

}  // namespace

namespace {

struct PageDelegate : QVPageModelDelegate {};

class BinderPageModelsTest : public BinderPropertiesTest {
 protected:
  std::shared_ptr<QVPage> Page(const std::string& id) { return std::make_shared<QVPage>(id, kBinder); }
};

TEST_F(BinderPageModelsTest, OnePageModelPerPageAndHandle) {
  auto handle = Open();
  const auto first = std::make_shared<PageDelegate>();
  const auto second = std::make_shared<PageDelegate>();
  EXPECT_EQ(handle->pageModelWithPage(nullptr, first), nullptr);
  EXPECT_EQ(handle->pageModelWithPage(Page(""), first), nullptr);
  // Hides the fixture's `model` for the rest of the test; core() still reaches the fixture's own.
  const auto model = handle->pageModelWithPage(Page("P1"), first);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->binderModel(), handle);
  EXPECT_EQ(model->delegate(), first);
  // The same page, by another entity of it, is the same model; a delegate
  // given replaces the old one, none keeps it.
  EXPECT_EQ(handle->pageModelWithPage(Page("P1"), nullptr), model);
  EXPECT_EQ(model->delegate(), first);
  EXPECT_EQ(handle->pageModelWithPage(Page("P1"), second), model);
  EXPECT_EQ(model->delegate(), second);
  // Another handle of the binder has models of its own.
  const auto other = Open();
  // Page models belong to the handle, unlike the member and tag lists, which the handles of a
  // binder share.
  EXPECT_NE(other->pageModelWithPage(Page("P1"), nullptr), model);
  handle->releasePageViewModel(model);
  EXPECT_EQ(handle->pageModelMap().count("P1"), 0u);
  // The released model is still held here, so its address cannot be reused and a different pointer
  // does mean a new model.
  EXPECT_NE(handle->pageModelWithPage(Page("P1"), nullptr), model);
  // The handle holds its page models, they do not hold it.
  const std::weak_ptr<QVBinderModel> gone = handle;
  const std::weak_ptr<QVPageModel> kept = handle->pageModelWithPage(Page("P2"), nullptr);
  // `model` is still held at this point, and so is the other handle; neither keeps this handle
  // alive.
  handle.reset();
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(kept.expired());
}

// Leaving local mode lists the elements of every open page anew, whichever
// handle opened it; entering it leaves them.
TEST_F(BinderPageModelsTest, LeavingLocalModeReloadsTheElementsOfEveryHandlesPages) {
  const auto handle = Open();
  const auto other = Open();
  const auto models = {handle->pageModelWithPage(Page("P1"), nullptr), handle->pageModelWithPage(Page("P2"), nullptr),
                       other->pageModelWithPage(Page("P3"), nullptr)};
  std::vector<std::string> ids;
  for (const auto& model : models) {
    model->elements();
    ids.push_back(model->subscribeElementsRequestId());
    EXPECT_FALSE(ids.back().empty());
  }
  (*handle)->setLocalMode(true);
  for (const auto& model : models) EXPECT_FALSE(model->subscribeElementsRequestId().empty());
  (*other)->setLocalMode(false);
  // The call came through `other`, and the pages P1 and P2 of the first handle lost their
  // subscriptions too. An empty request id means that the next elements() has to list anew.
  for (const auto& model : models) EXPECT_TRUE(model->subscribeElementsRequestId().empty());
  EXPECT_EQ(Sent("SET_LOCAL_MODE").size(), 2u);
}

}  // namespace

namespace {

using BinderRecordingsTest = BinderPropertiesTest;

TEST_F(BinderRecordingsTest, ARecordingIsOneObjectWhileHeldAndCarriesAHandleOfTheBinder) {
  const auto handle = Open();
  EXPECT_EQ((*handle)->meetRecordResource(), nullptr);
  core().SetProperty(kBinder, "", "meet_record_resource", "R1");
  const auto recording = (*handle)->meetRecordResource();
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(recording->uuid(), "R1");
  EXPECT_EQ(recording->objectId(), kBinder);
  ASSERT_NE(recording->binderModel(), nullptr);
  // The recording carries a handle of its own, not the one it was read through, but both lead to
  // the same instance.
  EXPECT_NE(recording->binderModel(), handle);
  EXPECT_EQ(recording->binderModel()->binderModelImp(), handle->binderModelImp());
  EXPECT_EQ((*handle)->meetRecordResource(), recording);
  // An empty property still answers the last recording.
  core().SetProperty(kBinder, "", "meet_record_resource", "");
  EXPECT_EQ((*handle)->meetRecordResource(), recording);
  core().SetProperty(kBinder, "", "meet_record_resource", "R2");
  EXPECT_EQ((*handle)->meetRecordResource()->uuid(), "R2");

  core().SetProperty(kBinder, "", "meet_record_all_resources", Json::Value(Json::arrayValue));
  EXPECT_TRUE((*handle)->allMeetResources().empty());
  Json::Value ids(Json::arrayValue);
  // Empty ids are skipped and the rest keep their order, so {"R1", "", "R3"} gives two recordings.
  for (const char* id : {"R1", "", "R3"}) ids.append(id);
  core().SetProperty(kBinder, "", "meet_record_all_resources", ids);
  const auto all = (*handle)->allMeetResources();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->uuid(), "R1");
  EXPECT_EQ(all[1]->uuid(), "R3");
  EXPECT_NE(all[0], recording);
  EXPECT_EQ(all[1]->binderModel()->binderModelImp(), handle->binderModelImp());
}

// Reading the recording must not keep the binder open once its clients and
// the recording are gone.
TEST_F(BinderRecordingsTest, ReadingTheRecordingDoesNotKeepTheBinderAlive) {
  auto handle = Open();
  core().SetProperty(kBinder, "", "meet_record_resource", "R1");
  // The recording is a temporary and is gone when the statement ends. It carries a handle that
  // holds the instance, so if the instance held the recording in turn, the two would keep each
  // other alive and the binder would not expire.
  ASSERT_NE((*handle)->meetRecordResource(), nullptr);
  const std::weak_ptr<QVBinderModelImp> binder = handle->binderModelImp();
  handle.reset();
  EXPECT_TRUE(binder.expired());
}

}  // namespace

namespace {

using BinderObjectsTest = BinderPropertiesTest;

constexpr char kIsPage[] = R"({"code":"RESPONSE_SUCCESS","data":{"is_existed":true,"item_type":"CQVPage"}})";

struct MatchRow {
  const char* what;
  std::shared_ptr<QVEntryBase> given;
  const char* sequenceProperty;  // set to 7 on the given entity; none: no sequence
  const char* queried;           // the query's "type"; none: no query
  std::function<bool(const std::shared_ptr<QVEntryBase>&)> isKind;
};

// The cast also accepts classes derived from Entity, and a null pointer gives false.
template <typename Entity>
std::function<bool(const std::shared_ptr<QVEntryBase>&)> Is() {
  return [](const std::shared_ptr<QVEntryBase>& found) { return std::dynamic_pointer_cast<Entity>(found) != nullptr; };
}

TEST_F(BinderObjectsTest, AMatchedObjectIsOfTheGivenKindBySequenceElseById) {
  const auto handle = Open();
  // X9 is the id of none of the given entities, so a result with it must have come from the query.
  core().Script("QUERY_OBJECT_BY_SEQUENCE", {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"item_id":"X9"}})", {}, {}});
  const std::vector<MatchRow> rows = {
      {"to-do", std::make_shared<QVFlow>("T1", kBinder), "sequence", "todo", Is<QVFlow>()},
      {"page", std::make_shared<QVPage>("P1", kBinder), "PAGE_SEQUENCE", "page", Is<QVPage>()},
      {"file", std::make_shared<QVFile>("F1", kBinder), "sequence", "file", Is<QVFile>()},
      {"folder", std::make_shared<QVFolder>("D1", kBinder), "sequence", "folder", Is<QVFolder>()},
      // A feed names its sequence "feed_sequence".
      {"feed", std::make_shared<QVFeed>("E1", kBinder), "feed_sequence", "feed", Is<QVFeed>()},
  };
  for (const MatchRow& row : rows) {
    core().ClearRequests();
    // The sequence is stored on the given entity under the name its kind uses, PAGE_SEQUENCE for a
    // page and feed_sequence for a feed. The 7 set here is the one expected in the query below.
    core().SetProperty(kBinder, row.given->uuid(), row.sequenceProperty, 7);
    const auto found = (*handle)->getMatchedObjectInBinder(row.given);
    ASSERT_TRUE(found && row.isKind(found)) << row.what;
    EXPECT_EQ(found->uuid(), "X9") << row.what;
    EXPECT_EQ(found->objectId(), kBinder) << row.what;
    const auto queries = Sent("QUERY_OBJECT_BY_SEQUENCE");
    ASSERT_EQ(queries.size(), 1u) << row.what;
    EXPECT_EQ(queries[0]["object_id"].asString(), kBinder);
    EXPECT_EQ(queries[0]["data"]["type"].asString(), row.queried) << row.what;
    EXPECT_EQ(queries[0]["data"]["sequence"].asUInt64(), 7u) << row.what;
  }
  // Without an answer the entity has no item id.
  core().Script("QUERY_OBJECT_BY_SEQUENCE", {kAnswered, "", {}, {}});
  // P1 kept its sequence 7 from the loop, so it still goes by the query. The result is an entity
  // with an empty uuid and not null.
  EXPECT_EQ((*handle)->getMatchedObjectInBinder(rows[1].given)->uuid(), "");
  EXPECT_EQ((*handle)->getMatchedObjectInBinder(std::make_shared<QVEntryBase>("Z1", kBinder)), nullptr);
  EXPECT_EQ((*handle)->getMatchedObjectInBinder(nullptr), nullptr);

  // Without a sequence: the object of that id when the core says it is of the kind.
  core().ClearRequests();
  core().Script("IS_OBJECT_EXISTED", {kAnswered, kIsPage, {}, {}});
  const auto page = (*handle)->getMatchedObjectInBinder(std::make_shared<QVPage>("P2", kBinder));
  ASSERT_TRUE(std::dynamic_pointer_cast<QVPage>(page));
  EXPECT_EQ(page->uuid(), "P2");
  // The core reports P2 as a page, so asking for it as a folder or a feed gives null instead of an
  // entity of the wrong kind.
  EXPECT_EQ((*handle)->getMatchedObjectInBinder(std::make_shared<QVFolder>("P2", kBinder)), nullptr);
  EXPECT_EQ((*handle)->getMatchedObjectInBinder(std::make_shared<QVFeed>("P2", kBinder)), nullptr);
  EXPECT_TRUE(Sent("QUERY_OBJECT_BY_SEQUENCE").empty());
  // A file of a signature document is one.
  core().Script("IS_OBJECT_EXISTED",
                {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":{"is_existed":true,"item_type":"CQVBoardSignature"}})", {}, {}});
  // The given entity is a QVFile, but the reported item type decides the class of the result, here
  // a QVSignFile.
  EXPECT_TRUE(std::dynamic_pointer_cast<QVSignFile>(
      (*handle)->getMatchedObjectInBinder(std::make_shared<QVFile>("S1", kBinder))));
  // A to-do is looked up in the binder's to-do list.
  core().Script("RETRIEVE_LIST", {kAnswered, R"({"code":"RESPONSE_SUCCESS","data":["T2"]})", {}, {}});
  // The to-do answer is a plain array of ids, without the objects of the member list. The entity
  // read here is kept to show that the match returns the listed object itself.
  const auto listed = (*handle)->todos().at(0);
  EXPECT_EQ((*handle)->getMatchedObjectInBinder(std::make_shared<QVFlow>("T2", kBinder)), listed);
  // T3 is not in the list, so there is no match, though the script for IS_OBJECT_EXISTED still
  // says that the object exists.
  EXPECT_EQ((*handle)->getMatchedObjectInBinder(std::make_shared<QVFlow>("T3", kBinder)), nullptr);
}

TEST_F(BinderObjectsTest, TheIdsOfAnUploadComeOnlyFromASuccess) {
  const auto handle = Open();
  struct Row {
    const char* reply;
    const char* file;
    const char* feed;
  };
  const std::vector<Row> rows = {
      {R"({"code":"RESPONSE_SUCCESS","data":{"upload_file_id":"F5","upload_feed_id":"E5"}})", "F5", "E5"},
      {R"({"code":"RESPONSE_FAILED","data":{"upload_file_id":"F6","upload_feed_id":"E6"}})", "f", "e"},
      {"", "f", "e"},
  };
  for (const Row& row : rows) {
    core().Script("GET_UPLOAD_FEED_ID", {kAnswered, row.reply, {}, {}});
    // Both strings go in by reference and start from known values in each row, so an untouched one
    // shows: the failed reply does carry F6 and E6, yet "f" and "e" must remain.
    std::string file = "f";
    std::string feed = "e";
    (*handle)->fetchCovertFileUuid(file, feed);
    EXPECT_EQ(file, row.file) << row.reply;
    EXPECT_EQ(feed, row.feed) << row.reply;
  }
  EXPECT_EQ(Sent("GET_UPLOAD_FEED_ID").back()["object_id"].asString(), kBinder);
}

struct PagesHandle : QVBinderModel {
  PagesHandle(Passkey key, const std::string& binderId) : QVBinderModel(key, binderId) {}
  static std::shared_ptr<PagesHandle> Make(const std::string& binderId) {
    return makeHandle<PagesHandle>(binderId, nullptr);
  }
  void pagesDidDelete(const QVEntityList<QVPage>& pages) override {
    for (const auto& page : pages) deleted.push_back(page->uuid());
  }
  std::vector<std::string> deleted;
};

TEST_F(BinderObjectsTest, DeletedPagesReachTheHandlesThatFollowThem) {
  const auto session = PagesHandle::Make(kBinder);
  const auto plain = Open();
  const QVEntityList<QVPage> pages = {std::make_shared<QVPage>("P1", kBinder), std::make_shared<QVPage>("P2", kBinder)};
  (*session)->pagesDidDelete(pages);
  (*plain)->pagesDidDelete(pages);
  // Two ids and not four: the call through the plain handle, on the same binder, does not reach
  // the session.
  EXPECT_EQ(session->deleted, (std::vector<std::string>{"P1", "P2"}));
}

}  // namespace
