// A binder's invitations and members against a FakeCoreApi: the pending
// invitation list and its changes told to every handle, the invitation with
// and without the organisation's owner delegates, and the member requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVFeed.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVTeam.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::Heard;

constexpr char kBinder[] = "B1";
constexpr char kNotSubscribed[] = R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})";
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"gone"}})";

// Wraps bare JSON objects, separated by commas, as an answer of the invitation list. The same form
// serves the first answer and later pushes, which add an "operation" to their entries.
std::string Feeds(const std::string& items) {
  return R"({"code":"RESPONSE_SUCCESS","data":{"delegate_feeds":[)" + items + "]}}";
}

// Writes one line for each delegate call, such as "created F4", into a vector the test owns and
// must keep alive for as long as calls can arrive.
struct InviteRecorder : QVBinderModelDelegate {
  explicit InviteRecorder(std::vector<std::string>* calls) : calls(calls) {}
  void Add(const char* what, QVBinderModel& handle, const Feeds& feeds) {
    // A delegate must be called with the handle it was given to. If that handle's delegate is
    // another object the line is marked, and the comparisons in the tests fail.
    std::string text = std::string(what) + (handle.delegate().get() == this ? "" : " (another handle)");
    for (const auto& feed : feeds) text += " " + feed->uuid();
    calls->push_back(text);
  }
  void binderModelDidCreatePendingInvites(QVBinderModel& h, const Feeds& f) override { Add("created", h, f); }
  void binderModelDidUpdatePendingInvites(QVBinderModel& h, const Feeds& f) override { Add("updated", h, f); }
  void binderModelDidDeletePendingInvites(QVBinderModel& h, const Feeds& f) override { Add("deleted", h, f); }
  std::vector<std::string>* calls;
};

// One signed-in user and one open handle, with the binder's own subscription left pending so that
// it brings no changes of its own. Tests then script or play the answers they are about.
class BinderInvitesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    model_.signIn("U1");
    // Ties the user to organisation G1, whose properties decide in the tests below whether
    // invitations are split.
    core().SetProperty("U1", "", "org_id", "G1");
    // The replies have to be scripted before the handle opens, because opening it is what sends
    // these requests.
    core().Script("IS_BOARD_SUBSCRIBED", {10000, kNotSubscribed, {}, {}});
    core().Script("SUBSCRIBE_BOARD", {10000, qvtest::kPending, {}, {}});
    delegate_ = std::make_shared<InviteRecorder>(&calls_);
    handle_ = QVBinderModel::initWithBinderID(kBinder, delegate_);
    // Drops the requests made by opening, so that counts and indexes in the tests start at zero.
    core().ClearRequests();
  }
  void TearDown() override {
    // The handle goes before the shared implementations are released, while the fake core, a
    // member of the fixture, still exists.
    handle_.reset();
    QVBinderModelImp::releaseAllInstance();
  }

  FakeCoreApi& core() { return model_.core(); }
  std::vector<Json::Value> Sent(const std::string& type) { return core().RequestsOf(type); }
  // The request id of the pending-invitation subscription.
  std::string ListId() {
    for (const Json::Value& sent : Sent("RETRIEVE_LIST")) {
      // Both conditions are needed: the request that ends a subscription has the same type and
      // property and differs in is_subscribe.
      if (sent["data"]["property"] == "delegate_feeds" && sent["options"]["is_subscribe"].asBool()) {
        return sent["request_id"].asString();
      }
    }
    // An empty id means that nothing has subscribed yet. A test has to read pendingInvites once
    // before it plays an answer to this id.
    return std::string();
  }
  static std::vector<std::string> Ids(const QVEntityList<QVFeed>& feeds) {
    std::vector<std::string> ids;
    for (const auto& feed : feeds) ids.push_back(feed->uuid());
    return ids;
  }

  FakeModelCore model_;
  // Declared before the delegate and the handle, so it outlives both: the delegate keeps a pointer
  // to it.
  std::vector<std::string> calls_;
  std::shared_ptr<InviteRecorder> delegate_;
  std::shared_ptr<QVBinderModel> handle_;
};

// The first read subscribes and fills the list. Later reads return the kept entities, so a caller
// may hold on to them.
TEST_F(BinderInvitesTest, FirstReadSubscribesOnceAndKeepsItsEntities) {
  // Three entries give two invitations, because the one with an empty id is skipped.
  core().Script("RETRIEVE_LIST", {10000, Feeds(R"({"id":"F1"},{"id":""},{"id":"F2"})"), {}, {}});
  // The handle is dereferenced first because pendingInvites is reached through its own arrow
  // operator, while handle_-> gives the handle's members, such as binderModelImp.
  const QVEntityList<QVFeed> first = (*handle_)->pendingInvites();
  ASSERT_EQ(Sent("RETRIEVE_LIST").size(), 1u);
  const Json::Value sent = Sent("RETRIEVE_LIST")[0];
  EXPECT_EQ(sent["object_id"], kBinder);
  EXPECT_EQ(sent["data"]["property"], "delegate_feeds");
  EXPECT_EQ(Ids(first), (std::vector<std::string>{"F1", "F2"}));
  EXPECT_EQ(first[0]->objectId(), kBinder);

  const QVEntityList<QVFeed> second = (*handle_)->pendingInvites();
  EXPECT_EQ(Sent("RETRIEVE_LIST").size(), 1u);
  ASSERT_EQ(second.size(), 2u);
  // Compares pointers: the second read gives the same object and not an equal copy.
  EXPECT_EQ(second[0], first[0]);
}

// Invitations are one list for the whole binder, so a single push is told to each handle's
// delegate, unlike folder lists, which belong to one sender.
TEST_F(BinderInvitesTest, LaterAnswersChangeByOperationAndTellEveryHandleOnce) {
  core().Script("RETRIEVE_LIST", {10000, Feeds(R"({"id":"F1"},{"id":"F2"},{"id":"F3"})"), {}, {}});
  std::vector<std::string> otherCalls;
  const auto otherDelegate = std::make_shared<InviteRecorder>(&otherCalls);
  const auto other = QVBinderModel::initWithBinderID(kBinder, otherDelegate);
  (*handle_)->pendingInvites();
  // A known ADD, an unknown UPDATE and an entry without operation change
  // nothing; only the DELETE ends an invitation.
  core().Play(ListId(), Feeds(R"({"id":"F1","operation":"ADD"},{"id":"F9","operation":"UPDATE"},{"id":"F2"},)"
                              R"({"id":"F4","operation":"ADD"},{"id":"F1","operation":"UPDATE"},{"id":"F3","operation":"DELETE"})"));
  // From F1, F2 and F3 the push adds F4, updates F1 and removes F3, and each of these changes is
  // one call.
  EXPECT_EQ(calls_, (std::vector<std::string>{"created F4", "updated F1", "deleted F3"}));
  // Equal records also show that neither delegate was called with the other's handle, since such a
  // call would carry the mark.
  EXPECT_EQ(otherCalls, calls_);
  // F2 stays although the push named it without an operation, and F4 comes after the entries
  // already held.
  EXPECT_EQ(Ids((*handle_)->pendingInvites()), (std::vector<std::string>{"F1", "F2", "F4"}));
}

TEST_F(BinderInvitesTest, RefusedSubscriptionEndsAndTheNextReadAsksAgain) {
  core().Script("RETRIEVE_LIST", {10000, kFailed, {}, {}});
  EXPECT_TRUE((*handle_)->pendingInvites().empty());
  // The refused subscription is ended in the core.
  std::vector<Json::Value> sent = Sent("RETRIEVE_LIST");
  // The first request subscribes and the second ends it. The shared request id tells the core
  // which subscription is meant.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[1]["options"]["is_subscribe"].asBool());
  EXPECT_EQ(sent[1]["request_id"], sent[0]["request_id"]);

  core().Script("RETRIEVE_LIST", {10000, Feeds(R"({"id":"F1"})"), {}, {}});
  EXPECT_EQ(Ids((*handle_)->pendingInvites()), (std::vector<std::string>{"F1"}));
  // Two requests from the refused read and one new subscription. The empty result was not kept as
  // the list.
  EXPECT_EQ(Sent("RETRIEVE_LIST").size(), 3u);
}

// With owner delegates in the organisation, an invitation is split into one request per invitee,
// and the separate answers are gathered into a single completion.
TEST_F(BinderInvitesTest, OwnerDelegatesInviteEachInviteeAloneWithWhatWasAsked) {
  // This property on the user's organisation is what switches to separate requests. The next test
  // leaves it unset and gets one.
  core().SetProperty("G1", "", "org_has_board_owner_delegate", true);
  // The team's entity id is T1, but requests carry its "id" property, so team-1 is what must
  // appear in team_ids.
  core().SetProperty("G1", "T1", "id", "team-1");
  core().Script("BOARD_INVITE", {10001, qvtest::kPending, {}, {}});
  std::vector<std::string> heard;
  (*handle_)->inviteToBinderWithEmails(std::vector<std::string>{"a@x.org", "b@x.org"}, std::nullopt,
                                       {std::make_shared<QVTeam>("T1", "G1")}, 100, "hello", false, false,
                                       [&](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  const std::vector<Json::Value> sent = Sent("BOARD_INVITE");
  // Two addresses and one team make three requests, the addresses first and in the order given.
  ASSERT_EQ(sent.size(), 3u);
  for (const Json::Value& invite : sent) {
    EXPECT_EQ(invite["data"]["access_type"].asUInt64(), 100u);
    EXPECT_EQ(invite["data"]["message"], "hello");
    EXPECT_TRUE(invite["options"]["email_off"].asBool());
  }
  // Builds a list of one value. Comparing whole lists also catches an invitee who slipped into
  // another's request.
  const auto only = [](const char* value) {
    Json::Value list(Json::arrayValue);
    list.append(value);
    return list;
  };
  EXPECT_EQ(sent[0]["data"]["emails"], only("a@x.org"));
  EXPECT_EQ(sent[1]["data"]["emails"], only("b@x.org"));
  EXPECT_EQ(sent[2]["data"]["team_ids"], only("team-1"));
  EXPECT_FALSE(sent[2]["data"].isMember("emails"));
  // Once every answer is in: the first error, once.
  core().Play(sent[0]["request_id"].asString(), qvtest::kSuccess);
  core().Play(sent[1]["request_id"].asString(), kFailed);
  // Two of three answers are in, one of them a failure, and still nothing is reported: an error
  // does not cut the wait short.
  EXPECT_TRUE(heard.empty());
  core().Play(sent[2]["request_id"].asString(), qvtest::kSuccess);
  // A repeated answer to a finished request must not complete the invitation again.
  core().Play(sent[2]["request_id"].asString(), qvtest::kSuccess);
  // The failure of the second request is the result, although the first and the third succeeded.
  EXPECT_EQ(heard, (std::vector<std::string>{"error 404"}));
}

// Without the organisation property all invitees share one request. The rows cover both ways of
// inviting and an access type that is refused.
TEST_F(BinderInvitesTest, InvitationsWithoutOwnerDelegatesGoAsOne) {
  core().SetProperty("G1", "T1", "id", "team-1");
  struct Case {
    const char* name;
    bool directly;
    uint64_t accessType;
    // How many BOARD_INVITE requests the call may send; 0 stands for a refusal before sending.
    size_t sent;
    const char* heard;
  };
  for (const Case& c : {Case{"with teams", false, 200, 1, "ok"}, Case{"directly", true, 100, 1, "ok"},
                        Case{"access 300", false, 300, 0, "error 400 access should be read or write!"}}) {
    SCOPED_TRACE(c.name);
    // The cases share one fake core, so each starts with an empty request record.
    core().ClearRequests();
    std::vector<std::string> heard;
    const auto completion = [&](const QVErrorOpt& error) { heard.push_back(qvtest::HeardWithText(error)); };
    const std::vector<std::string> emails{"a@x.org", "b@x.org"};
    if (c.directly) {
      (*handle_)->inviteToBinderDirectlyWithEmails(emails, std::vector<std::string>{"u-9"}, std::nullopt,
                                                   c.accessType, std::nullopt, true, completion);
    } else {
      (*handle_)->inviteToBinderWithEmails(emails, std::nullopt, {std::make_shared<QVTeam>("T1", "G1")},
                                           c.accessType, std::nullopt, true, false, completion);
    }
    const std::vector<Json::Value> sent = Sent("BOARD_INVITE");
    ASSERT_EQ(sent.size(), c.sent);
    EXPECT_EQ(heard, std::vector<std::string>{c.heard});
    // The refused case has no request to look into, and indexing the empty vector would be
    // undefined.
    if (sent.empty()) continue;
    EXPECT_EQ(sent[0]["object_id"], kBinder);
    // Both addresses travel together here, where the split invitation sends one per request.
    EXPECT_EQ(sent[0]["data"]["emails"].size(), 2u);
    EXPECT_EQ(sent[0]["data"]["access_type"].asUInt64(), c.accessType);
    EXPECT_EQ(sent[0]["options"]["invite_directly"].asBool(), c.directly);
    // The two ways differ in whom they can name besides addresses: teams go as team_ids, and a
    // direct invitation takes unique_ids instead.
    EXPECT_EQ(sent[0]["data"].isMember("team_ids"), !c.directly);
    EXPECT_EQ(sent[0]["data"].isMember("unique_ids"), c.directly);
  }
}

// The requests do not place the member alike: some name it as item_id, others in the data under a
// key of their own. Each row fixes the place for one request type.
TEST_F(BinderInvitesTest, MemberRequestsNameTheMemberWhereTheCoreLooks) {
  const auto member = std::make_shared<QVBinderMember>("BU7", kBinder);
  struct Case {
    const char* type;
    std::function<void(const std::shared_ptr<QVBinderMember>&, QVEntryBase::Completion)> run;
    // Empty when the request carries no item_id, since a missing value reads as an empty string.
    const char* itemId;
    const char* key;
    // A Json::Value so that one assertion can compare a number, a string or a flag.
    Json::Value value;
  };
  QVBinderModelImp& imp = *handle_->binderModelImp();
  const std::vector<Case> cases{
      {"BOARD_UPDATE_USER", [&](const auto& m, auto done) { imp.modifyBinderMember(m, 100, done); }, "BU7",
       "access_type", 100},
      {"BOARD_EXPEL_USER", [&](const auto& m, auto done) { imp.expelBinderMember(m, done); }, "", "user_id", "BU7"},
      {"BOARD_SET_OWNER_DELEGATE", [&](const auto& m, auto done) { imp.assignOwnerDelegateToMember(m, true, done); },
       "BU7", "is_owner_delegate", true},
      {"BOARD_SET_OWNER", [&](const auto& m, auto done) { imp.assignBinderOwner(m, done); }, "", "boarduser_id",
       "BU7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The core answers at once: that answer completes, once.
    std::vector<std::string> heard;
    c.run(member, [&](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
    const std::vector<Json::Value> sent = Sent(c.type);
    // Types differ from row to row, so the count starts at zero in each case although the record
    // is not cleared.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["object_id"], kBinder);
    EXPECT_EQ(sent[0]["item_id"].asString(), c.itemId);
    EXPECT_EQ(sent[0]["data"][c.key], c.value);
    EXPECT_EQ(heard, std::vector<std::string>{"ok"});

    // Without a member: refused before sending, but for the owner change,
    // which the core refuses.
    heard.clear();
    c.run(nullptr, [&](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
    const bool ownerChange = std::string(c.type) == "BOARD_SET_OWNER";
    // The count includes the request sent with a member above: it stays 1 after a refusal and
    // becomes 2 for the owner change.
    EXPECT_EQ(Sent(c.type).size(), ownerChange ? 2u : 1u);
    if (ownerChange) {
      // The request goes out without the key at all, not with an empty id.
      EXPECT_FALSE(Sent(c.type)[1]["data"].isMember("boarduser_id"));
    }
    EXPECT_EQ(heard, std::vector<std::string>{ownerChange ? "ok" : "error 400"});
  }
}

TEST_F(BinderInvitesTest, MemberRequestAnsweredLaterCompletesOnceWithItsError) {
  // The request is first answered as pending; the failure and then a success are held back until
  // PlayLater.
  core().Script("BOARD_EXPEL_USER", {10001, qvtest::kPending, {}, {kFailed, qvtest::kSuccess}});
  std::vector<std::string> heard;
  (*handle_)->expelBinderMember(std::make_shared<QVBinderMember>("BU7", kBinder),
                                [&](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  // A pending answer is no result, so the completion must not have run yet.
  EXPECT_TRUE(heard.empty());
  core().PlayLater();
  // The failure arrives first and completes the request, and the success after it is ignored.
  EXPECT_EQ(heard, std::vector<std::string>{"error 404"});
}

}  // namespace
