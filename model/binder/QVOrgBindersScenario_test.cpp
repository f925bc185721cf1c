// test-label: e2e
// test-timeout: 300
// An organisation's binders over the whole core against the protocol test
// server: a subscription binder's read state kept in the user's tag, its
// unread state after a new post and the subscription list's report; in a
// binder whose owner approves invitations, invitations one per invitee with
// the asked access type, the pending ones listed, and its members changed,
// expelled, delegated to and handed the binder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVSubscriptionListModel.h"
#include "model/binder/QVSubscriptionListModelDelegate.h"
#include "model/binder/QVTag.h"
#include "model/feed/QVFeed.h"
#include "model/login/QVRegisterLoginModel.h"
#include "model/member/QVBinderMember.h"
#include "model/user/QVUserProfileModel.h"
#include "model/user/QVUserProfileModelDelegate.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

using namespace std::chrono_literals;

constexpr char kOrg[] = "G_ORG";
constexpr char kBulletin[] = "B_BULLETIN";
constexpr char kProject[] = "B_PROJECT";

struct OrgRecorder : QVUserProfileModelDelegate, QVSubscriptionListModelDelegate, QVBinderModelDelegate {
  void userProfileModelDidCreateTags(QVUserProfileModel&, const QVEntityList<QVTag>& tags) override {
    for (const auto& tag : tags) calls.push_back("tag created " + tag->key());
  }
  void subscriptionListModelDidUpdateSubscriptions(QVSubscriptionListModel&,
                                                   const QVEntityList<QVBinder>& binders) override {
    for (const auto& binder : binders) calls.push_back("subscription updated " + binder->binderId());
  }
  void binderModelUpdateToDate(QVBinderModel&) override { calls.push_back("binder up to date"); }
  void binderModelDidCreatePendingInvites(QVBinderModel&, const Feeds& feeds) override {
    pending += static_cast<int>(feeds.size());
  }
  bool Heard(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  std::vector<std::string> calls;
  int pending = 0;
};

class OrgBindersScenario : public testing::Test {
 protected:
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    ASSERT_TRUE(scenario_.Start("org.textproto"));
    ASSERT_TRUE(scenario_.SignIn("ada@example.test", "lovelace-1815"));
    profile_ = QVUserProfileModel::initWithDelegate(recorder_);
    ASSERT_TRUE(Wait([&] { return profile_->isOrgUptoDate(); }));
  }
  void TearDown() override { QVBinderModelImp::releaseAllInstance(); }
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }
  std::vector<std::string> Run(const std::function<void(QVEntryBase::Completion)>& command) {
    return scenario_.Completions(command);
  }
  std::shared_ptr<QVBinderModel> Open(const std::string& binderId) {
    auto handle = QVBinderModel::initWithBinderID(binderId, recorder_);
    EXPECT_TRUE(Wait([&] { return handle->isUptoDate(); }));
    return handle;
  }

  qvtest::ModelScenarioServer scenario_;
  std::shared_ptr<OrgRecorder> recorder_ = std::make_shared<OrgRecorder>();
  std::shared_ptr<QVUserProfileModel> profile_;
};

const std::vector<std::string> kOnce = {"ok"};

TEST_F(OrgBindersScenario, ASubscriptionBindersReadStateIsATagAndANewPostIsUnread) {
  const auto list = QVSubscriptionListModel::initWithOrgID(kOrg, recorder_);
  std::shared_ptr<QVBinder> bulletin;
  ASSERT_TRUE(Wait([&] {
    for (const auto& binder : list->subscriptions().value_or(QVEntityList<QVBinder>())) {
      if (binder->binderId() == kBulletin) bulletin = binder;
    }
    return bulletin != nullptr;
  }));
  EXPECT_TRUE(bulletin->isSubscriptionBinder());
  const auto handle = Open(kBulletin);
  EXPECT_TRUE(profile_->tags().empty());

  // Read up to now: the tag is created, the tag list and the subscription
  // list report it, and nothing is unread.
  EXPECT_EQ(Run([&](auto done) { handle->updateLastAccessTimeWithCompletionHandler(done); }), kOnce);
  ASSERT_TRUE(Wait([&] { return recorder_->Heard("tag created subscription_B_BULLETIN"); }));
  ASSERT_TRUE(Wait([&] { return recorder_->Heard("subscription updated B_BULLETIN"); }));
  EXPECT_EQ(std::count(recorder_->calls.begin(), recorder_->calls.end(), "subscription updated B_BULLETIN"), 1);
  EXPECT_EQ(scenario_.Arrived("USER_REQUEST_UPDATE").size(), 1u);
  EXPECT_GT(bulletin->lastAccessedTime(), 0u);
  EXPECT_FALSE(bulletin->hasUnreadItems());
  EXPECT_FALSE(list->hasUnreadItems());

  // A post after that is unread, for the binder and for the list.
  ASSERT_EQ(scenario_.Control("POST", "/push",
                              R"({"object": "board { id: 'B_BULLETIN' revision: 9 feeds { type: FEED_BOARD_COMMENT )"
                              R"(sequence: 900 revision: 9 timestamp: 4102444800000 created_time: 4102444800000 } }"})"),
            200);
  // The organisation tells its members of the binder's new post.
  ASSERT_EQ(scenario_.Control("POST", "/push",
                              R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA object { group { id: 'G_ORG' revision: 9 )"
                              R"(boards { sequence: 2 revision: 9 board { id: 'B_BULLETIN' revision: 9 feeds { )"
                              R"(type: FEED_BOARD_COMMENT sequence: 900 revision: 9 timestamp: 4102444800000 )"
                              R"(created_time: 4102444800000 } } } } }"})"),
            200);
  ASSERT_TRUE(Wait([&] {
    bulletin->cleanLocalCache();
    return bulletin->lastFeed() && bulletin->lastFeed()->timestamp() == 4102444800000u;
  }));
  EXPECT_TRUE(bulletin->hasUnreadItems());
  EXPECT_TRUE(list->hasUnreadItems());
  EXPECT_EQ(list->lastUpdateTime(), 4102444800000u);
}

TEST_F(OrgBindersScenario, InvitationsWaitForTheOwnerAndMembersAreManaged) {
  ASSERT_TRUE(profile_->hasOwnerDelegate());
  const auto handle = Open(kProject);
  EXPECT_TRUE((*handle)->pendingInvites().empty());

  // Read-only, each address on its own; one completion.
  EXPECT_EQ(Run([&](auto done) {
              (*handle)->inviteToBinderWithEmails(std::vector<std::string>{"babbage@example.test", "menabrea@example.test"},
                                                  std::nullopt, {}, QVBinder::kAccessTypeRead, std::nullopt, true,
                                                  false, done);
            }),
            kOnce);
  const Json::Value invited = scenario_.Arrived("BOARD_REQUEST_INVITE");
  ASSERT_EQ(invited.size(), 2u) << invited.toStyledString();
  for (const Json::Value& request : invited) {
    const Json::Value users = request["json"]["object"]["board"]["users"];
    ASSERT_EQ(users.size(), 1u) << request.toStyledString();
    EXPECT_EQ(users[0]["type"].asString(), "BOARD_READ") << request.toStyledString();
  }
  ASSERT_TRUE(Wait([&] { return (*handle)->pendingInvites().size() == 2; }));
  EXPECT_EQ(recorder_->pending, 2);

  std::optional<QVEntityList<QVBinderMember>> members;
  ASSERT_TRUE(Wait([&] { return (members = (*handle)->members()) && members->size() == 3; }));
  std::shared_ptr<QVBinderMember> bob;
  std::shared_ptr<QVBinderMember> cy;
  for (const auto& member : *members) {
    if (member->userId() == "U_BOB") bob = member;
    if (member->userId() == "U_CY") cy = member;
  }
  ASSERT_TRUE(bob && cy);
  EXPECT_EQ(Run([&](auto done) { (*handle)->modifyBinderMember(bob, QVBinder::kAccessTypeRead, done); }), kOnce);
  EXPECT_EQ(Run([&](auto done) { (*handle)->expelBinderMember(cy, done); }), kOnce);
  EXPECT_EQ(Run([&](auto done) { (*handle)->assignOwnerDelegateToMember(bob, true, done); }), kOnce);
  EXPECT_EQ(Run([&](auto done) { (*handle)->assignBinderOwner(bob, done); }), kOnce);
  for (const char* type : {"BOARD_REQUEST_SET_ACCESS_TYPE", "BOARD_REQUEST_EXPEL", "BOARD_REQUEST_SET_OWNER_DELEGATE",
                           "BOARD_REQUEST_SET_OWNER"}) {
    const Json::Value sent = scenario_.Arrived(type);
    ASSERT_EQ(sent.size(), 1u) << type;
    const Json::Value users = sent[0]["json"]["object"]["board"]["users"];
    ASSERT_EQ(users.size(), 1u) << sent.toStyledString();
    EXPECT_EQ(users[0]["sequence"].asString(), std::string(type) == "BOARD_REQUEST_EXPEL" ? "3" : "2")
        << sent.toStyledString();
  }
}

}  // namespace
