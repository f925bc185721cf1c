// The team model against a FakeCoreApi: its group subscription (one at a
// time, ended with the model), the events, the member list with its later
// answers, and the request and refusal of every operation.
#include "model/user/QVTeamModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/member/QVTeam.h"
#include "model/member/QVTeamMember.h"
#include "model/user/QVTeamModelDelegate.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::JsonOf;

// Flattens an outcome into one string that a table row can state whole: code 400 with the
// description "member can't be empty" gives "error 400 member can't be empty", and no error gives
// "ok".
std::string Heard(const QVErrorOpt& error) {
  return error ? "error " + std::to_string(error->code) + " " + error->description.value_or("") : "ok";
}

// The argument is the text of a JSON array and is spliced in unparsed, so a malformed array would
// spoil the whole answer.
std::string EventAnswer(const std::string& events) {
  return R"({"code":"RESPONSE_SUCCESS","data":{"event":)" + events + "}}";
}

// Used for the first answer and for later ones alike; entries of a later answer also carry an
// "operation" that says what became of the member.
std::string MembersAnswer(const std::string& members) {
  return R"({"code":"RESPONSE_SUCCESS","data":{"group_users":)" + members + "}}";
}

// Writes every callback into one list, so a test can compare the order across different kinds of
// callback and not just how often each came. A member is noted with both its ids, as in "added
// M3@GRP1".
struct Listener : QVTeamModelDelegate {
  void Add(const std::string& what, const QVEntityList<QVTeamMember>& members) {
    for (const auto& member : members) heard.push_back(what + " " + member->uuid() + "@" + member->objectId());
  }
  void teamModelDidAddMembers(QVTeamModel&, const QVEntityList<QVTeamMember>& m) override { Add("added", m); }
  void teamModelDidUpdateMembers(QVTeamModel&, const QVEntityList<QVTeamMember>& m) override { Add("updated", m); }
  void teamModelDidRemoveMembers(QVTeamModel&, const QVEntityList<QVTeamMember>& m) override { Add("removed", m); }
  void teamModelDidChangeOwner(QVTeamModel&) override { heard.push_back("owner"); }
  void teamModelDidUpdate(QVTeamModel&) override { heard.push_back("update"); }
  void teamModelDidLoad(QVTeamModel&) override { heard.push_back("load"); }
  std::vector<std::string> heard;
};

// A signed-in user "U1" and the team "T1" of the group "GRP1".
class QVTeamModelTest : public ::testing::Test {
 protected:
  // The group id is stored as a property of item T1 under U1, which is where the team made below
  // with ("T1", "U1") looks. The requests are cleared last, so a test counts only what its model
  // sends.
  QVTeamModelTest() {
    model_.signIn("U1");
    core().SetProperty("U1", "T1", "id", "GRP1");
    core().ClearRequests();
  }
  FakeCoreApi& core() { return model_.core(); }
  std::vector<Json::Value> Sent() const { return model_.sent(); }
  // Reads through teamMembers(), so a call may itself send a request and open the member
  // subscription; tests that count requests clear them beforehand.
  std::vector<std::string> Members(QVTeamModel& model) {
    std::vector<std::string> ids;
    for (const auto& member : model.teamMembers()) ids.push_back(member->uuid() + "@" + member->objectId());
    return ids;
  }

  FakeModelCore model_;
  std::shared_ptr<QVTeam> team_ = std::make_shared<QVTeam>("T1", "U1");
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
};

TEST_F(QVTeamModelTest, OneGroupSubscriptionRunsAndEndsWithTheModel) {
  auto model = QVTeamModel::initWithDelegate(listener_, team_);
  std::vector<Json::Value> sent = Sent();
  // Making the model sends the group subscription alone; the members are not asked for until they
  // are read.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["type"].asString(), "SUBSCRIBE_GROUP");
  EXPECT_EQ(sent[0]["object_id"].asString(), "GRP1");
  EXPECT_TRUE(sent[0]["options"]["is_subscribe"].asBool());
  // Kept as a copy, because subscribe() below gives the model a new id and the old one is still
  // needed to check the ending.
  const std::string first = model->subscribeRequestId();
  EXPECT_EQ(sent[0]["request_id"].asString(), first);

  // Subscribing again ends the running subscription first.
  core().ClearRequests();
  model->subscribe();
  sent = core().RequestsOf("UNSUBSCRIBE_GROUP");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["request_id"].asString(), first);
  EXPECT_EQ(sent[0]["object_id"].asString(), "GRP1");
  // With the handler gone, an answer still under way for the old id has nobody to reach, which the
  // played event below confirms.
  EXPECT_FALSE(model_.wrapper->hasUpdatesHandler(first));
  const std::string second = model->subscribeRequestId();
  EXPECT_NE(second, first);
  EXPECT_EQ(core().RequestsOf("SUBSCRIBE_GROUP").size(), 1u);
  core().Play(first, EventAnswer(R"([{"name":"GROUP_UPDATED"}])"));
  EXPECT_TRUE(listener_->heard.empty());

  core().ClearRequests();
  model.reset();
  sent = core().RequestsOf("UNSUBSCRIBE_GROUP");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["request_id"].asString(), second);
  // Two ids are in play: the JSON of the ending names the subscription to end, while the request
  // itself travels under an id of its own. Sharing one id would mix up the answer to the ending
  // with the subscription's answers.
  EXPECT_NE(core().requests()[0].requestId, second);
  EXPECT_FALSE(model_.wrapper->hasUpdatesHandler(second));
}

TEST_F(QVTeamModelTest, GroupEventsReachTheDelegateAndTheLoadCompletionOnce) {
  const auto model = QVTeamModel::initWithDelegate(listener_, team_);
  // Counts the calls, since the completion must run for the first GROUP_SUBSCRIBED only, though
  // the delegate hears a load for each one.
  int loaded = 0;
  model->setLoadCompletion([&loaded] { ++loaded; });
  const std::string id = model->subscribeRequestId();
  // Events of one answer are handled in their order: the owner change gives "owner",
  // GROUP_SUBSCRIBED gives "update" then "load", and the unknown name and the entry without a name
  // give nothing.
  core().Play(id, EventAnswer(R"([{"name":"GROUP_OWNER_CHANGED"},{"name":"GROUP_SUBSCRIBED"},{"name":"OTHER"},{}])"));
  core().Play(id, EventAnswer(R"([{"name":"GROUP_SUBSCRIBED"},{"name":"GROUP_UPDATED"}])"));
  // The first answer accounts for the first three entries; the second adds "update", "load" for
  // its GROUP_SUBSCRIBED and a lone "update" for GROUP_UPDATED.
  EXPECT_EQ(listener_->heard, (std::vector<std::string>{"owner", "update", "load", "update", "load", "update"}));
  EXPECT_EQ(loaded, 1);

  // A failed answer ends the subscription without a report.
  core().Play(id, R"({"code":"RESPONSE_FAILED","error":{"detail_code":404}})");
  // The empty id marks that no subscription runs; the unchanged count of six below shows that the
  // delegate was not told.
  EXPECT_TRUE(model->subscribeRequestId().empty());
  EXPECT_EQ(listener_->heard.size(), 6u);
}

TEST_F(QVTeamModelTest, TheImmediateAnswerIsNoEvent) {
  // Scripts the answer that the core gives to the subscribing request itself. The same event
  // played later would be heard as "update" and "load".
  core().Script("SUBSCRIBE_GROUP", {10000, EventAnswer(R"([{"name":"GROUP_SUBSCRIBED"}])"), {}, {}});
  QVTeamModel::initWithDelegate(listener_, team_);
  EXPECT_TRUE(listener_->heard.empty());
}

TEST_F(QVTeamModelTest, TheMembersAreReadOnceAndKeptByTheirSubscription) {
  // The entry with the empty id must be dropped: three entries come in and two members are
  // expected.
  core().Script("RETRIEVE_LIST", {10000, MembersAnswer(R"([{"id":"M1"},{"id":""},{"id":"M2"}])"), {}, {}});
  auto model = QVTeamModel::initWithDelegate(listener_, team_);
  core().ClearRequests();
  EXPECT_EQ(Members(*model), (std::vector<std::string>{"M1@GRP1", "M2@GRP1"}));
  // A second read gives the same two members from the kept list; the single request counted below
  // shows that it sent nothing.
  EXPECT_EQ(Members(*model).size(), 2u);
  const std::vector<Json::Value> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["object_id"].asString(), "GRP1");
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"property":"group_users"})"));
  EXPECT_TRUE(sent[0]["options"]["is_subscribe"].asBool());

  const std::string id = sent[0]["request_id"].asString();
  // Covers known and unknown ids: ADD of the known M1 is no change, M3 is added, UPDATE of the
  // unknown M4 puts it into the list yet is reported as updated, M2 goes, and DELETE of the
  // unknown M9 is ignored.
  core().Play(id, MembersAnswer(R"([{"id":"M1","operation":"ADD"},{"id":"M3","operation":"ADD"},
      {"id":"M4","operation":"UPDATE"},{"id":"M2","operation":"DELETE"},{"id":"M9","operation":"DELETE"}])"));
  EXPECT_EQ(listener_->heard, (std::vector<std::string>{"added M3@GRP1", "updated M4@GRP1", "removed M2@GRP1"}));
  // New members go to the end, so M1, M2 becomes M1, M3, M4.
  EXPECT_EQ(Members(*model), (std::vector<std::string>{"M1@GRP1", "M3@GRP1", "M4@GRP1"}));

  core().ClearRequests();
  model.reset();
  const std::vector<Json::Value> ended = core().RequestsOf("RETRIEVE_LIST");
  ASSERT_FALSE(ended.empty());
  // A member subscription is ended by another RETRIEVE_LIST with the same request id and
  // is_subscribe false, so the type alone does not tell an opening from an ending.
  EXPECT_TRUE(std::any_of(ended.begin(), ended.end(), [&id](const Json::Value& end) {
    return end["request_id"].asString() == id && !end["options"]["is_subscribe"].asBool();
  }));
  EXPECT_FALSE(model_.wrapper->hasUpdatesHandler(id));
}

// A refusal ends the member subscription, so no change would ever come: the
// next read asks again, and its subscription is heard.
TEST_F(QVTeamModelTest, MembersWhoseSubscriptionWasRefusedAreAskedForAgain) {
  core().Script("RETRIEVE_LIST", {10000, MembersAnswer(R"([{"id":"M1"}])"), {}, {}});
  const auto model = QVTeamModel::initWithDelegate(listener_, team_);
  core().ClearRequests();
  EXPECT_EQ(Members(*model), std::vector<std::string>{"M1@GRP1"});
  // The group subscription was cleared away above, so the first one recorded here is that of the
  // member list.
  core().Play(core().Subscriptions().at(0)["request_id"].asString(),
              R"({"code":"RESPONSE_FAILED","error":{"detail_code":500}})");
  // The second answer names a different member, so the next check fails if the old list is
  // returned or if the new answer is merged into it: M1 must be gone.
  core().Script("RETRIEVE_LIST", {10000, MembersAnswer(R"([{"id":"M2"}])"), {}, {}});
  EXPECT_EQ(Members(*model), std::vector<std::string>{"M2@GRP1"});
  const std::vector<Json::Value> opened = core().Subscriptions();
  ASSERT_EQ(opened.size(), 2u);
  // Played under the second id, to show that the renewed subscription has a working handler and
  // not just a fresh list.
  core().Play(opened[1]["request_id"].asString(), MembersAnswer(R"([{"id":"M3","operation":"ADD"}])"));
  EXPECT_EQ(listener_->heard, std::vector<std::string>{"added M3@GRP1"});
  EXPECT_EQ(Members(*model), (std::vector<std::string>{"M2@GRP1", "M3@GRP1"}));
}

// An empty team is read again on each call, each new member subscription in
// place of the one before.
TEST_F(QVTeamModelTest, AnEmptyTeamKeepsOneMemberSubscription) {
  core().Script("RETRIEVE_LIST", {10000, MembersAnswer("[]"), {}, {}});
  const auto model = QVTeamModel::initWithDelegate(listener_, team_);
  core().ClearRequests();
  EXPECT_TRUE(model->teamMembers().empty());
  // Noted before the second read, which replaces this subscription and must end it by this id.
  const std::string first = core().requests()[0].json["request_id"].asString();
  EXPECT_TRUE(model->teamMembers().empty());
  // Sorts the requests by is_subscribe into openings and endings; two reads must give two openings
  // and one ending, leaving a single subscription running.
  std::vector<std::string> opened;
  std::vector<std::string> ended;
  for (const Json::Value& sent : core().RequestsOf("RETRIEVE_LIST")) {
    (sent["options"]["is_subscribe"].asBool() ? opened : ended).push_back(sent["request_id"].asString());
  }
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_EQ(ended, std::vector<std::string>{first});
  EXPECT_FALSE(model_.wrapper->hasUpdatesHandler(first));
  // A later member of the old subscription is not the model's.
  core().Play(first, MembersAnswer(R"([{"id":"M1","operation":"ADD"}])"));
  EXPECT_TRUE(listener_->heard.empty());
  // The same answer under the running id is heard, so the silence before was due to the old id and
  // not to the content.
  core().Play(opened[1], MembersAnswer(R"([{"id":"M1","operation":"ADD"}])"));
  EXPECT_EQ(listener_->heard, std::vector<std::string>{"added M1@GRP1"});
}

// Runs one table of operations against a single model. A row with a type expects exactly one
// request to GRP1 and the outcome "ok"; a row without one expects a refusal and no request.
TEST_F(QVTeamModelTest, EveryOperationSendsItsRowOrIsRefused) {
  const auto member = std::make_shared<QVTeamMember>("M7", "GRP1");
  using Op = std::function<void(QVTeamModel&, QVEntryBase::Completion)>;
  // The data field has two uses: the JSON body of a request that is sent, or the full text that
  // Heard gives for a refusal.
  struct Case {
    const char* name;
    Op op;
    const char* type;    // null: refused
    const char* itemId;  // null: none
    const char* data;    // null: none; for a refusal, the error
  } const cases[] = {
      {"rename", [](auto& m, auto c) { m.renameTeamWithName("Crew", c); }, "UPDATE_TEAM", nullptr, R"({"name":"Crew"})"},
      {"add by e-mail", [](auto& m, auto c) { m.addTeamMemberByEmails(std::vector<std::string>{"a@b.c"}, c); },
       "GROUP_ADD_MEMBER", nullptr, R"({"emails":["a@b.c"]})"},
      {"add by user id", [](auto& m, auto c) { m.addTeamMemberByUserIds(std::vector<std::string>{"U7", "U8"}, c); },
       "GROUP_ADD_MEMBER", nullptr, R"({"user_ids":["U7","U8"]})"},
      {"remove", [member](auto& m, auto c) { m.removeTeamMember(member, c); }, "GROUP_REMOVE_MEMBER", nullptr,
       R"({"member_id":"M7"})"},
      {"hand over", [member](auto& m, auto c) { m.assignOwnerTo(member, c); }, "GROUP_ASSIGN_OWNER", "M7", nullptr},
      {"leave", [](auto& m, auto c) { m.leaveTeamWithCompletionHandler(c); }, "LEAVE_GROUP", nullptr, nullptr},
      {"rename without name", [](auto& m, auto c) { m.renameTeamWithName("", c); }, nullptr, nullptr,
       "error 400 name can't be empty"},
      {"add no addresses", [](auto& m, auto c) { m.addTeamMemberByEmails(std::vector<std::string>{}, c); }, nullptr,
       nullptr, "error 400 emails can't be empty"},
      {"add no list of addresses", [](auto& m, auto c) { m.addTeamMemberByEmails(std::nullopt, c); }, nullptr, nullptr,
       "error 400 emails can't be empty"},
      {"add no user ids", [](auto& m, auto c) { m.addTeamMemberByUserIds(std::nullopt, c); }, nullptr, nullptr,
       "error 400 user id can't be empty"},
      {"remove nobody", [](auto& m, auto c) { m.removeTeamMember(nullptr, c); }, nullptr, nullptr,
       "error 400 member can't be empty"},
      {"hand over to nobody", [](auto& m, auto c) { m.assignOwnerTo(nullptr, c); }, nullptr, nullptr,
       "error 400 member can't be empty"},
  };
  const auto model = QVTeamModel::initWithDelegate(nullptr, team_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core().ClearRequests();
    // A list rather than a single string, so that a completion called twice, or not at all, fails
    // the comparison.
    std::vector<std::string> heard;
    c.op(*model, [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
    // A refusal reaches the completion before the operation returns, as the check directly after
    // the call demands.
    if (!c.type) {
      EXPECT_TRUE(core().requests().empty());
      EXPECT_EQ(heard, std::vector<std::string>{c.data});
      continue;
    }
    const std::vector<Json::Value> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["type"].asString(), c.type);
    EXPECT_EQ(sent[0]["object_id"].asString(), "GRP1");
    // Reading an absent key of a const Json::Value gives null, so rows without an item id or data
    // also check that the request carries none.
    EXPECT_EQ(sent[0]["item_id"], c.itemId ? Json::Value(c.itemId) : Json::Value());
    EXPECT_EQ(sent[0]["data"], c.data ? JsonOf(c.data) : Json::Value());
    EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  }
}

TEST_F(QVTeamModelTest, OwnershipIsReadLive) {
  const auto model = QVTeamModel::initWithDelegate(nullptr, team_);
  EXPECT_FALSE(model->isTeamOwner());
  // The property belongs to the group object itself, hence the empty item id. No event is played:
  // the next call must see the new value by reading it, so a kept answer would fail here.
  core().SetProperty("GRP1", "", "is_owner", true);
  EXPECT_TRUE(model->isTeamOwner());
}

}  // namespace
