// The contact list model against a FakeCoreApi: the request of every
// operation, the refusals, the three subscribed lists with their later
// answers, the searches, and the subscriptions ending with the model.
#include "model/user/QVContactListModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/member/QVBizGroupUnit.h"
#include "model/member/QVContact.h"
#include "model/member/QVOrg.h"
#include "model/member/QVTeam.h"
#include "model/member/QVTeamMember.h"
#include "model/user/QVContactListModelDelegate.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::JsonOf;

// A refusal as the core words it. Heard() turns it into "error 403", so the detail code is what
// reaches the model's callers. It serves both as a scripted answer and as a later push on an open
// subscription.
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":403,"description":"not allowed"}})";

std::string Heard(const QVErrorOpt& error) { return error ? "error " + std::to_string(error->code) : "ok"; }

template <typename Entity>
std::vector<std::string> IdsOf(const QVEntityList<Entity>& list) {
  std::vector<std::string> ids;
  for (const auto& entity : list) ids.push_back(entity->uuid() + "@" + entity->objectId());
  return ids;
}

// Writes one line per callback, such as "created C2@U1", so the tests see the order of the
// callbacks and also whether entities came in one list or several. Updates of bots are not
// overridden and would leave no line.
struct Listener : QVContactListModelDelegate {
  template <typename Entity>
  void Add(const std::string& what, const QVEntityList<Entity>& list) {
    heard.push_back(what + " " + Join(IdsOf(list)));
  }
  static std::string Join(const std::vector<std::string>& ids) {
    std::string joined;
    for (const std::string& id : ids) joined += (joined.empty() ? "" : ",") + id;
    return joined;
  }
  void contactListModelDidCreateContacts(QVContactListModel&, const QVEntityList<QVContact>& l) override {
    Add("created", l);
  }
  void contactListModelDidUpdateContacts(QVContactListModel&, const QVEntityList<QVContact>& l) override {
    Add("updated", l);
  }
  void contactListModelDidDeleteContacts(QVContactListModel&, const QVEntityList<QVContact>& l) override {
    Add("deleted", l);
  }
  void contactListModelDidCreateTeams(QVContactListModel&, const QVEntityList<QVTeam>& l) override {
    Add("created teams", l);
  }
  void contactListModelDidUpdateTeams(QVContactListModel&, const QVEntityList<QVTeam>& l) override {
    Add("updated teams", l);
  }
  void contactListModelDidDeleteTeams(QVContactListModel&, const QVEntityList<QVTeam>& l) override {
    Add("deleted teams", l);
  }
  void contactListModelDidCreateBotMembers(QVContactListModel&, const QVEntityList<QVTeamMember>& l) override {
    Add("created bots", l);
  }
  void contactListModelDidDeleteBotMembers(QVContactListModel&, const QVEntityList<QVTeamMember>& l) override {
    Add("deleted bots", l);
  }
  std::vector<std::string> heard;
};

// A signed-in user "U1" of the organisation "G1".
class QVContactListModelTest : public ::testing::Test {
 protected:
  // Signing in comes first because the organisation is stored as a property of U1. The requests
  // are then cleared, so that tests count only what the model under test sends.
  QVContactListModelTest() {
    model_.signIn("U1");
    core().SetProperty("U1", "", "org_id", "G1");
    core().ClearRequests();
  }
  FakeCoreApi& core() { return model_.core(); }
  std::vector<Json::Value> Sent() const { return model_.sent(); }
  // Both arguments are pasted in unescaped, so entries must be valid JSON by itself.
  // Answer("teams", "[]") gives {"code":"RESPONSE_SUCCESS","data":{"teams":[]}}.
  std::string Answer(const std::string& key, const std::string& entries) {
    return R"({"code":"RESPONSE_SUCCESS","data":{")" + key + R"(":)" + entries + "}}";
  }

  FakeModelCore model_;
  std::shared_ptr<Listener> listener_ = std::make_shared<Listener>();
};

using Call = std::function<void(QVContactListModel&, std::vector<std::string>& heard)>;

// Runs a table of commands against one model. No answer is scripted for them, so this checks the
// request and the single completion; what the answers turn into is tested further down.
TEST_F(QVContactListModelTest, EveryCommandSendsItsRowAndCompletesOnce) {
  const auto contact = std::make_shared<QVContact>("C7", "U1");
  const auto team = std::make_shared<QVTeam>("T3", "U1");
  // Gives the team a core id other than its uuid. The rename and delete rows expect GRP3, so they
  // would fail if a command sent T3.
  core().SetProperty("U1", "T3", "id", "GRP3");
  const auto unit = std::make_shared<QVBizGroupUnit>("N1", "G1");
  // Builds the completion for commands that report nothing but an error. The commands that also
  // hand over a result need the two-argument lambdas written out in the rows.
  const auto ok = [](std::vector<std::string>& h) { return [&h](const QVErrorOpt& e) { h.push_back(Heard(e)); }; };
  struct Case {
    const char* name;
    Call call;
    const char* type;
    const char* objectId;  // null: none
    const char* itemId;    // null: none
    const char* data;
    bool subscribe;
  } const cases[] = {
      {"add by e-mail", [](auto& m, auto& h) { m.addContactWithEmail("a@b.c", [&h](auto e, auto) { h.push_back(Heard(e)); }); },
       "ADD_CONTACT", "U1", nullptr, R"({"email":"a@b.c"})", false},
      {"add by user id", [](auto& m, auto& h) { m.addContactWithUserId("U9", [&h](auto e, auto) { h.push_back(Heard(e)); }); },
       "ADD_CONTACT", "U1", nullptr, R"({"contact_user_id":"U9"})", false},
      {"delete contact", [&](auto& m, auto& h) { m.deleteContact(contact, ok(h)); }, "DELETE_CONTACT", "U1", nullptr,
       R"({"contact_id":"C7"})", false},
      {"create team", [](auto& m, auto& h) { m.createTeamWithName("Crew", [&h](auto e, auto) { h.push_back(Heard(e)); }); },
       "CREATE_TEAM", nullptr, nullptr, R"({"name":"Crew"})", false},
      {"rename team", [&](auto& m, auto& h) { m.updateTeam(team, "New", ok(h)); }, "UPDATE_TEAM", "GRP3", nullptr,
       R"({"name":"New"})", false},
      {"delete team", [&](auto& m, auto& h) { m.deleteTeam(team, ok(h)); }, "DELETE_TEAM", nullptr, nullptr,
       R"({"object_id":"GRP3"})", false},
      {"registration", [](auto& m, auto& h) { m.lookupRegisterStatus("a@b.c", [&h](auto e, auto) { h.push_back(Heard(e)); }); },
       "LOOKUP_EMAIL_REGISTER_STATUS", "U1", nullptr, R"({"email":"a@b.c"})", false},
      {"shared binders",
       [](auto& m, auto& h) { m.fetchSharedBindrsOfContactWithUserId("U9", [&h](auto e, auto) { h.push_back(Heard(e)); }); },
       "RETRIEVE_SHARED_BOARDS", "U1", nullptr, R"({"user_id":"U9"})", true},
      {"unit members", [&](auto& m, auto& h) { m.fetchBizGroupUnitMembers(unit, 5, 20, [&h](auto e, auto) { h.push_back(Heard(e)); }); },
       "SEARCH_ORG_MEMBER", "G1", "N1", R"({"start":5,"limit":20})", false},
      {"organisation members",
       [](auto& m, auto& h) { m.fetchBizGroupUnitMembers(nullptr, 0, 10, [&h](auto e, auto) { h.push_back(Heard(e)); }); },
       "SEARCH_ORG_MEMBER", "G1", nullptr, R"({"start":0,"limit":10})", false},
      {"search a unit",
       [&](auto& m, auto& h) { m.searchBizGroupUnitMembers(unit, "ann", 0, 10, [&h](auto e, auto) { h.push_back(Heard(e)); }); },
       "SEARCH_ORG_MEMBER", "G1", "N1", R"({"keyword":"ann","start":0,"limit":10})", false},
      {"search the organisation",
       [](auto& m, auto& h) { m.searchBizGroupUnitMembers(nullptr, "ann", 0, 10, [&h](auto e, auto) { h.push_back(Heard(e)); }); },
       "SEARCH_ORG_MEMBER", "G1", nullptr, R"({"keyword":"ann","recursively":true,"start":0,"limit":10})", false},
  };
  const auto model = QVContactListModel::initWithDelegate(nullptr);
  // Creating the model must not send anything; its lists are asked for only when they are read or
  // subscribed to.
  EXPECT_TRUE(core().requests().empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the count below would include the requests of the rows before.
    core().ClearRequests();
    std::vector<std::string> heard;
    c.call(*model, heard);
    const std::vector<Json::Value> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["type"].asString(), c.type);
    // A default Json::Value is null, which is also what reading an absent member gives. A null in
    // the table therefore checks that the field was not sent, as for CREATE_TEAM, whose object id
    // is empty.
    EXPECT_EQ(sent[0]["object_id"], c.objectId ? Json::Value(c.objectId) : Json::Value());
    EXPECT_EQ(sent[0]["item_id"], c.itemId ? Json::Value(c.itemId) : Json::Value());
    // Compared as parsed JSON, so the order of the fields in the table does not matter, but an
    // extra or missing field fails.
    EXPECT_EQ(sent[0]["data"], JsonOf(c.data));
    EXPECT_EQ(sent[0]["options"]["is_subscribe"].asBool(), c.subscribe);
    // The fake answers inside the call, so the completion has run by now. A second completion
    // would show up as a second "ok".
    EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  }
}

TEST_F(QVContactListModelTest, RefusedArgumentsAnswer400AndSendNothing) {
  const auto model = QVContactListModel::initWithDelegate(nullptr);
  std::vector<std::string> heard;
  const auto one = [&heard](const QVErrorOpt& e) { heard.push_back(Heard(e)); };
  // Generic in its second parameter, so it fits both the contact and the team completions.
  const auto two = [&heard](const QVErrorOpt& e, const auto&) { heard.push_back(Heard(e)); };
  model->addContactWithEmail("", two);
  model->addContactWithUserId("", two);
  model->deleteContact(nullptr, one);
  model->createTeamWithName("", two);
  model->updateTeam(nullptr, "New", one);
  // The team is valid here and only the name is empty, so each half of the check in updateTeam is
  // tried alone.
  model->updateTeam(std::make_shared<QVTeam>("T1", "U1"), "", one);
  model->deleteTeam(nullptr, one);
  // The status is recorded too: a refusal must carry kUnknownRegisterStatus, heard as 500, and not
  // a 0 that could pass for an answer.
  model->lookupRegisterStatus("", [&heard](const QVErrorOpt& e, uint64_t status) {
    heard.push_back(Heard(e) + " " + std::to_string(status));
  });
  EXPECT_EQ(heard, (std::vector<std::string>{"error 400", "error 400", "error 400", "error 400", "error 400",
                                             "error 400", "error 400", "error 400 500"}));
  EXPECT_TRUE(core().requests().empty());
}

TEST_F(QVContactListModelTest, AnswersOfTheCommandsBecomeEntities) {
  core().Script("ADD_CONTACT", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"item_id":"C1"}})", {}, {}});
  core().Script("CREATE_TEAM", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"team_id":"T5"}})", {}, {}});
  core().Script("LOOKUP_EMAIL_REGISTER_STATUS",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"register_status":3}})", {}, {}});
  // The empty id in the middle must be skipped, with the binders around it kept in the order of
  // the answer, B2 before B1.
  core().Script("RETRIEVE_SHARED_BOARDS",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"boards":[{"id":"B2"},{"id":""},{"id":"B1"}]}})", {}, {}});
  core().Script("SEARCH_ORG_MEMBER",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"group_users":[{"id":"M1"},{"id":"M2"},{"id":""}]}})", {}, {}});
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"contacts":[{"id":"C1"}]}})", {}, {}});
  // Disabled is a property of M2 at the organisation G1, the object its entity is bound to, which
  // is how the member search finds it.
  core().SetProperty("G1", "M2", "is_disabled", true);
  const auto model = QVContactListModel::initWithDelegate(nullptr);
  // Reading the list first puts C1 into the model. The add below answers with the same id, and
  // only because the entity is held can the test expect the same pointer back.
  const std::shared_ptr<QVContact> known = model->contacts()[0];
  std::vector<std::string> heard;
  model->addContactWithEmail("a@b.c", [&](const QVErrorOpt& e, const std::shared_ptr<QVContact>& contact) {
    heard.push_back(Heard(e) + (contact == known ? " the known contact" : " another"));
  });
  model->createTeamWithName("Crew", [&](const QVErrorOpt& e, const std::shared_ptr<QVTeam>& team) {
    heard.push_back(Heard(e) + " " + (team ? team->uuid() + "@" + team->objectId() : "none"));
  });
  model->lookupRegisterStatus("a@b.c", [&](const QVErrorOpt& e, uint64_t status) {
    heard.push_back(Heard(e) + " " + std::to_string(status));
  });
  model->fetchSharedBindrsOfContactWithUserId("U9", [&](const QVErrorOpt& e, const auto& binders) {
    heard.push_back(Heard(e) + " " + Listener::Join(IdsOf(*binders)));
  });
  model->fetchBizGroupUnitMembers(nullptr, 0, 10, [&](const QVErrorOpt& e, const auto& members) {
    heard.push_back(Heard(e) + " " + Listener::Join(IdsOf(members)));
  });
  // Same scripted answer as for the fetch above, yet only M1 is expected: the search drops the
  // disabled M2, while the fetch returns M1 and M2.
  model->searchBizGroupUnitMembers(nullptr, "m", 0, 10, [&](const QVErrorOpt& e, const auto& members) {
    heard.push_back(Heard(e) + " " + Listener::Join(IdsOf(members)));
  });
  EXPECT_EQ(heard, (std::vector<std::string>{"ok the known contact", "ok T5@U1", "ok 3", "ok B2@U1,B1@U1",
                                             "ok M1@G1,M2@G1", "ok M1@G1"}));

  heard.clear();
  // Replaces the scripts of the four commands whose result has a distinct failure form: status
  // 500, no list, a null contact and a null team.
  for (const char* type : {"LOOKUP_EMAIL_REGISTER_STATUS", "RETRIEVE_SHARED_BOARDS", "ADD_CONTACT", "CREATE_TEAM"}) {
    core().Script(type, {10002, kFailed, {}, {}});
  }
  model->lookupRegisterStatus("a@b.c", [&](const QVErrorOpt& e, uint64_t status) {
    heard.push_back(Heard(e) + " " + std::to_string(status));
  });
  // The optional itself is tested, not its size, since a failure must give nullopt and not an
  // empty list.
  model->fetchSharedBindrsOfContactWithUserId("U9", [&](const QVErrorOpt& e, const auto& binders) {
    heard.push_back(Heard(e) + (binders ? " list" : " no list"));
  });
  model->addContactWithUserId("U9", [&](const QVErrorOpt& e, const auto& contact) {
    heard.push_back(Heard(e) + (contact ? " contact" : " no contact"));
  });
  model->createTeamWithName("Crew", [&](const QVErrorOpt& e, const auto& team) {
    heard.push_back(Heard(e) + (team ? " team" : " no team"));
  });
  EXPECT_EQ(heard, (std::vector<std::string>{"error 403 500", "error 403 no list", "error 403 no contact",
                                             "error 403 no team"}));
}

TEST_F(QVContactListModelTest, TheContactSubscriptionReportsChangesInOrder) {
  core().Script("RETRIEVE_LIST", {10000, Answer("contacts", R"([{"id":"C1"}])"), {}, {}});
  const auto model = QVContactListModel::initWithDelegate(listener_);
  // This read makes C1 a known contact before the subscription starts, which decides how the push
  // below is reported.
  EXPECT_EQ(IdsOf(model->contacts()), std::vector<std::string>{"C1@U1"});
  core().ClearRequests();
  std::vector<std::string> heard;
  model->subscribeContactsWithCompletion([&heard](const QVErrorOpt& e) { heard.push_back(Heard(e)); });
  // The second call must not open a second subscription, yet its completion still has to run.
  // Hence two "ok" and, below, a single request.
  model->subscribeContactsWithCompletion([&heard](const QVErrorOpt& e) { heard.push_back(Heard(e)); });
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok"}));
  const std::vector<Json::Value> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"property":"contacts"})"));
  // The second option is false for a subscription and true for the full read that contacts()
  // makes, which sets the two requests apart.
  EXPECT_EQ(sent[0]["options"], JsonOf(R"({"is_subscribe":true,"is_initall_contact":false})"));
  // The subscription's first answer named C1 once more, without an operation. It is not a change,
  // so the listener hears nothing.
  EXPECT_TRUE(listener_->heard.empty());

  // One push with every case. Adding C1 is no news as it is held; C2 is created; C3 is unknown but
  // its update is reported and it joins the list; deleting the unknown C9 is ignored; C1 is
  // deleted; C4 has no operation and is skipped. C2 and C3 remain.
  core().Play(sent[0]["request_id"].asString(), Answer("contacts", R"([
      {"id":"C1","operation":"ADD"},{"id":"C2","operation":"ADD"},{"id":"C3","operation":"UPDATE"},
      {"id":"C9","operation":"DELETE"},{"id":"C1","operation":"DELETE"},{"id":"C4"}])"));
  EXPECT_EQ(listener_->heard, (std::vector<std::string>{"created C2@U1", "updated C3@U1", "deleted C1@U1"}));
  // Subscribed and read: the list is kept by the subscription alone.
  core().ClearRequests();
  EXPECT_EQ(IdsOf(model->contacts()), (std::vector<std::string>{"C2@U1", "C3@U1"}));
  EXPECT_TRUE(core().requests().empty());
}

TEST_F(QVContactListModelTest, ARefusedContactSubscriptionIsAskedForAgain) {
  core().Script("RETRIEVE_LIST", {10002, kFailed, {}, {}});
  const auto model = QVContactListModel::initWithDelegate(nullptr);
  std::vector<std::string> heard;
  model->subscribeContactsWithCompletion([&heard](const QVErrorOpt& e) { heard.push_back(Heard(e)); });
  // The second call must hear 403 as well. A model that counted itself as subscribed after the
  // first refusal would answer "ok" here, as a repeated call does in the test above.
  model->subscribeContactsWithCompletion([&heard](const QVErrorOpt& e) { heard.push_back(Heard(e)); });
  EXPECT_EQ(heard, (std::vector<std::string>{"error 403", "error 403"}));
}

// The full read asks with the subscribe flag, which the core records as a
// subscription: the model ends it at once.
TEST_F(QVContactListModelTest, AFullContactReadLeavesNoSubscriptionAndIsRepeatedUntilSubscribed) {
  core().Script("RETRIEVE_LIST", {10000, Answer("contacts", R"([{"id":"C1"},{"id":""},{"id":"C2"}])"), {}, {}});
  const auto model = QVContactListModel::initWithDelegate(nullptr);
  const QVEntityList<QVContact> first = model->contacts();
  EXPECT_EQ(IdsOf(first), (std::vector<std::string>{"C1@U1", "C2@U1"}));
  const std::vector<Json::Value> sent = Sent();
  // One read makes two requests: the read itself, then the one that ends its subscription under
  // the same request id and with the flag off.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["options"], JsonOf(R"({"is_subscribe":true,"is_initall_contact":true})"));
  EXPECT_EQ(sent[1]["request_id"], sent[0]["request_id"]);
  EXPECT_FALSE(sent[1]["options"]["is_subscribe"].asBool());
  // The handler must be gone too, or a late push for this id would still reach the model.
  EXPECT_FALSE(model_.wrapper->hasUpdatesHandler(sent[0]["request_id"].asString()));
  // Without a subscription the read is sent again; the entities stay.
  EXPECT_EQ(model->contacts()[0], first[0]);
  // Two requests for each of the two reads.
  EXPECT_EQ(core().requests().size(), 4u);
}

TEST_F(QVContactListModelTest, TeamsAreFiledByTypeAndKeptByTheirSubscription) {
  // The types pick the list: 0 is filed under orgTeams(), 10 under normalTeams(), and 20 under
  // neither, so T3 shows up only in teams(). T4 is prepared here because the push below brings it
  // in.
  core().SetProperty("U1", "T1", "type", 0);
  core().SetProperty("U1", "T2", "type", 10);
  core().SetProperty("U1", "T3", "type", 20);
  core().SetProperty("U1", "T4", "type", 10);
  core().Script("RETRIEVE_LIST", {10000, Answer("groups", R"([{"id":"T1"},{"id":"T2"},{"id":"T3"}])"), {}, {}});
  const auto model = QVContactListModel::initWithDelegate(listener_);
  // This first read opens the subscription. The calls after it, though they ask for other
  // groupings, are served from the same held list, so one request is expected below.
  EXPECT_EQ(IdsOf(model->orgTeams()), std::vector<std::string>{"T1@U1"});
  EXPECT_EQ(IdsOf(model->normalTeams()), std::vector<std::string>{"T2@U1"});
  EXPECT_EQ(IdsOf(model->teams()), (std::vector<std::string>{"T1@U1", "T2@U1", "T3@U1"}));
  EXPECT_NE(std::dynamic_pointer_cast<QVOrg>(model->teams()[0]), nullptr);
  const std::vector<Json::Value> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"property":"groups"})"));
  EXPECT_TRUE(sent[0]["options"]["is_subscribe"].asBool());

  // T4 is added, T3 updated and T2 deleted. The update of the unknown T9 is dropped, unlike in the
  // contact list, where an unknown contact joins through an update.
  core().Play(sent[0]["request_id"].asString(), Answer("groups", R"([
      {"id":"T4","operation":"ADD"},{"id":"T9","operation":"UPDATE"},{"id":"T3","operation":"UPDATE"},
      {"id":"T2","operation":"DELETE"}])"));
  EXPECT_EQ(listener_->heard,
            (std::vector<std::string>{"created teams T4@U1", "updated teams T3@U1", "deleted teams T2@U1"}));
  // Both groupings must follow the push: T4 has taken the place of T2 among the normal teams, and
  // T4 comes last in the full list.
  EXPECT_EQ(IdsOf(model->normalTeams()), std::vector<std::string>{"T4@U1"});
  EXPECT_EQ(IdsOf(model->teams()), (std::vector<std::string>{"T1@U1", "T3@U1", "T4@U1"}));
  EXPECT_EQ(core().requests().size(), 1u);
}

// A refusal ends a list's subscription, so no change would ever come: the
// teams and the bots, refused at once or later, are asked for again at the
// next read, whose subscription is then heard.
TEST_F(QVContactListModelTest, ARefusedTeamOrBotListIsAskedForAgain) {
  using Read = std::function<std::vector<std::string>(QVContactListModel&)>;
  // One row per list and moment of refusal. The owner is the object the entities are bound to: U1
  // for teams, G1 for bots.
  struct Case {
    const char* key;
    Read read;
    const char* owner;
    bool refusedAtOnce;
  };
  const Read teams = [](QVContactListModel& m) { return IdsOf(m.teams()); };
  const Read bots = [](QVContactListModel& m) { return IdsOf(m.bots()); };
  for (const Case& c : {Case{"groups", teams, "U1", true}, Case{"groups", teams, "U1", false},
                        Case{"group_bot_users", bots, "G1", true}, Case{"group_bot_users", bots, "G1", false}}) {
    SCOPED_TRACE(std::string(c.key) + (c.refusedAtOnce ? " refused at once" : " refused later"));
    const std::string at = std::string("@") + c.owner;
    // Each round counts its subscriptions from zero, which the fixed index 0 and the counts of 2
    // below depend on.
    core().ClearRequests();
    // The refusal is scripted with the same first number as a success, so the model has to
    // recognise it from the JSON alone.
    core().Script("RETRIEVE_LIST", {10000, c.refusedAtOnce ? kFailed : Answer(c.key, R"([{"id":"X1"}])"), {}, {}});
    const auto listener = std::make_shared<Listener>();
    const auto model = QVContactListModel::initWithDelegate(listener);
    EXPECT_EQ(c.read(*model), c.refusedAtOnce ? std::vector<std::string>{} : std::vector<std::string>{"X1" + at});
    // Refuses a subscription that has already delivered X1, by pushing the failure under its
    // request id.
    if (!c.refusedAtOnce) core().Play(core().Subscriptions().at(0)["request_id"].asString(), kFailed);
    core().Script("RETRIEVE_LIST", {10000, Answer(c.key, R"([{"id":"X2"}])"), {}, {}});
    // The list starts afresh: after a later refusal X1 must be gone, not merged with X2.
    EXPECT_EQ(c.read(*model), std::vector<std::string>{"X2" + at});
    const std::vector<Json::Value> opened = core().Subscriptions();
    ASSERT_EQ(opened.size(), 2u);
    // Pushed on the second subscription, since the first is over. If the model had not taken up
    // the new request id, X3 would reach nobody.
    core().Play(opened[1]["request_id"].asString(), Answer(c.key, R"([{"id":"X3","operation":"ADD"}])"));
    // Just the one line for X3: neither the refusal nor the reloading with X2 is reported as a
    // change.
    EXPECT_EQ(listener->heard.size(), 1u);
    EXPECT_EQ(c.read(*model), (std::vector<std::string>{"X2" + at, "X3" + at}));
    // The read just before used the held list, so there is still no third subscription.
    EXPECT_EQ(core().Subscriptions().size(), 2u);
  }
}

// Each subscription ends with the model, at the object that holds it, and a
// later push reaches nobody.
TEST_F(QVContactListModelTest, TheSubscriptionsEndWithTheModel) {
  // The script answers all three lists, but its entries stand under the bots' key, so contacts and
  // teams open their subscriptions with empty lists.
  core().Script("RETRIEVE_LIST", {10000, Answer("group_bot_users", R"([{"id":"M1"}])"), {}, {}});
  auto model = QVContactListModel::initWithDelegate(listener_);
  model->subscribeContactsWithCompletion(nullptr);
  // Called only to open the team subscription; the result is of no interest.
  model->teams();
  EXPECT_EQ(IdsOf(model->bots()), std::vector<std::string>{"M1@G1"});
  const std::vector<Json::Value> opened = core().RequestsOf("RETRIEVE_LIST");
  ASSERT_EQ(opened.size(), 3u);
  // The requests are in the order of the calls, so index 2 is the bots' one. It is addressed to
  // the organisation, unlike the other two.
  EXPECT_EQ(opened[2]["object_id"].asString(), "G1");
  EXPECT_EQ(opened[2]["data"], JsonOf(R"({"property":"group_bot_users"})"));
  core().Play(opened[2]["request_id"].asString(), Answer("group_bot_users", R"([{"id":"M2","operation":"ADD"}])"));
  EXPECT_EQ(listener_->heard, std::vector<std::string>{"created bots M2@G1"});

  // Cleared before the model goes, so that what is recorded next are the requests its destruction
  // sends.
  core().ClearRequests();
  model.reset();
  std::vector<std::string> ended;
  for (const Json::Value& end : core().RequestsOf("RETRIEVE_LIST")) {
    EXPECT_FALSE(end["options"]["is_subscribe"].asBool());
    // Request id and object are compared as a pair, so ending the bots' subscription at U1 instead
    // of G1 would fail.
    ended.push_back(end["request_id"].asString() + " " + end["object_id"].asString());
  }
  std::vector<std::string> expected;
  for (const Json::Value& open : opened) {
    expected.push_back(open["request_id"].asString() + " " + open["object_id"].asString());
  }
  // Sorted because the order in which the model ends its subscriptions is not part of what is
  // checked.
  std::sort(ended.begin(), ended.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ended, expected);
  for (const Json::Value& open : opened) EXPECT_FALSE(model_.wrapper->hasUpdatesHandler(open["request_id"].asString()));
  core().Play(opened[0]["request_id"].asString(), Answer("contacts", R"([{"id":"C5","operation":"ADD"}])"));
  // The one line is still the bot M2 from before; the push of C5 after the model's end added
  // nothing.
  EXPECT_EQ(listener_->heard.size(), 1u);
}

TEST_F(QVContactListModelTest, SearchesReadTheImmediateAnswer) {
  core().Script("RETRIEVE_LIST", {10000, Answer("contacts", R"([{"id":"C1"}])"), {}, {}});
  core().Script("SEARCH_CONTACT", {10000, Answer("contacts", R"([{"id":"C2"},{"id":""},{"id":"C1"}])"), {}, {}});
  core().Script("SEARCH_GROUP", {10000, Answer("teams", R"([{"id":"T1"}])"), {}, {}});
  core().Script("SEARCH_ORG_UNIT", {10000, Answer("org_units", R"([{"id":"N2"},{"id":"N1"}])"), {}, {}});
  // Makes T1 an organisation's team, so the search has to give it back as a QVOrg and not as a
  // plain QVTeam.
  core().SetProperty("U1", "T1", "type", 0);
  const auto model = QVContactListModel::initWithDelegate(nullptr);
  const std::shared_ptr<QVContact> known = model->contacts()[0];
  // Drops the requests of the contact read, so that the refused searches can be checked against an
  // empty record.
  core().ClearRequests();

  // These test the optional, not a list: an empty keyword gives nullopt.
  EXPECT_FALSE(model->searchContactsWithKeyword(""));
  EXPECT_FALSE(model->searchTeamsWithKeyword(""));
  EXPECT_FALSE(model->searchBizGroupUnits(nullptr, ""));
  EXPECT_TRUE(core().requests().empty());

  const auto contacts = model->searchContactsWithKeyword("ann");
  ASSERT_TRUE(contacts);
  EXPECT_EQ(IdsOf(*contacts), (std::vector<std::string>{"C2@U1", "C1@U1"}));
  // C1 was held before the search, so the same object must come back, here in second place as in
  // the answer.
  EXPECT_EQ((*contacts)[1], known);
  const auto teams = model->searchTeamsWithKeyword("crew");
  ASSERT_TRUE(teams && teams->size() == 1);
  EXPECT_NE(std::dynamic_pointer_cast<QVOrg>((*teams)[0]), nullptr);
  const auto units = model->searchBizGroupUnits(nullptr, "sales");
  ASSERT_TRUE(units);
  EXPECT_EQ(IdsOf(*units), (std::vector<std::string>{"N2@G1", "N1@G1"}));
  const std::vector<Json::Value> sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["object_id"].asString(), "U1");
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"keyword":"ann"})"));
  EXPECT_EQ(sent[2]["type"].asString(), "SEARCH_ORG_UNIT");
  EXPECT_EQ(sent[2]["object_id"].asString(), "G1");
  // Found entities are not kept.
  EXPECT_EQ(model->contacts().size(), 1u);

  core().Script("SEARCH_CONTACT", {10002, kFailed, {}, {}});
  // A refused search still returns a list, an empty one; dereferencing the optional depends on
  // that.
  EXPECT_EQ(model->searchContactsWithKeyword("ann")->size(), 0u);
}

TEST_F(QVContactListModelTest, TopUnitsAreReadOnEveryCall) {
  core().Script("RETRIEVE_LIST", {10000, Answer("org_units", R"([{"id":"N1"},{"id":""},{"id":"N2"}])"), {}, {}});
  const auto model = QVContactListModel::initWithDelegate(nullptr);
  EXPECT_EQ(IdsOf(model->topBizGroupUnits()), (std::vector<std::string>{"N1@G1", "N2@G1"}));
  // The second call is made for its request only: nothing is kept between calls, so two requests
  // are expected.
  model->topBizGroupUnits();
  const std::vector<Json::Value> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["object_id"].asString(), "G1");
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"property":"org_units"})"));
  // The request has no options at all, so no subscription is opened and none has to be ended,
  // unlike with the full contact read.
  EXPECT_FALSE(sent[0].isMember("options"));
}

}  // namespace
