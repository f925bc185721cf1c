// The subscription list model against a FakeCoreApi: the organisation's
// binder list read and kept current, the figures derived from it, the read
// state kept in the user's "subscription_" tags (read by the binder entity,
// written by the binder handle, both in milliseconds) and its changes.
#include "model/binder/QVSubscriptionListModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVSubscriptionListModelDelegate.h"
#include "model/feed/QVFeed.h"
#include "model/user/QVUserProfileModel.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/TestClock.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;

// The two ids double as owners in the fake core: the binder entries are stored under kOrg, the
// tags under kUser.
constexpr char kOrg[] = "G1";
constexpr char kUser[] = "U1";

// Flattens each report into one string, so comparing a single vector checks the kind, the binders
// and the order of the reports together.
struct ListRecorder : QVSubscriptionListModelDelegate {
  // A space goes before each id, so b2 and b1 give " b2 b1" and the report reads "updated b2 b1".
  static std::string Ids(const QVEntityList<QVBinder>& binders) {
    std::string ids;
    for (const auto& binder : binders) ids += " " + binder->uuid();
    return ids;
  }
  void subscriptionListModelDidUpToDate(QVSubscriptionListModel&) override { calls.push_back("uptodate"); }
  void subscriptionListModelDidCreateSubscriptions(QVSubscriptionListModel&, const QVEntityList<QVBinder>& b) override {
    calls.push_back("created" + Ids(b));
  }
  void subscriptionListModelDidUpdateSubscriptions(QVSubscriptionListModel&, const QVEntityList<QVBinder>& b) override {
    calls.push_back("updated" + Ids(b));
  }
  void subscriptionListModelDidDeleteSubscriptions(QVSubscriptionListModel&, const QVEntityList<QVBinder>& b) override {
    calls.push_back("deleted" + Ids(b));
  }
  std::vector<std::string> calls;
};

// Starts from a signed-in user whose organisation is already up to date and has two usable
// binders. A test that needs another state scripts it before it calls Make() or makes the read
// concerned.
class SubscriptionListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_.signIn(kUser);
    core().SetProperty(kUser, "", "org_id", kOrg);
    core().SetProperty(kUser, "", "ORG_HAS_SUBSCRIBED", true);
    // The entry with an empty id between b1 and b2 has to be skipped:
    // FirstReadSubscribesTheOrganisationsBinders expects two binders from these three.
    Lists(R"("boards":[{"id":"b1"},{"id":""},{"id":"b2"}])");
  }
  void TearDown() override { MainLoop::Install(nullptr); }

  FakeCoreApi& core() { return model_.core(); }
  // The immediate answer of every list read: the organisation's binders and
  // the user's tags travel in one text, each reader takes its own.
  void Lists(const std::string& members) {
    // members is the inside of the data object without its braces: "tags":[] becomes
    // "data":{"tags":[]}.
    core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{)" + members + "}}", {}, {}});
  }
  // A binder of the organisation with its name, last post and update times.
  void Binder(const std::string& id, const std::string& name, uint64_t posted, uint64_t updated = 0) {
    // The list entry lives under the organisation with the binder's id as item id, while the last
    // post hangs on the binder itself.
    core().SetProperty(kOrg, id, "board_id", id);
    core().SetProperty(kOrg, id, "name", name);
    core().SetProperty(kOrg, id, "is_group_board", true);
    core().SetProperty(kOrg, id, "inner_board_id", id);
    core().SetProperty(kOrg, id, "updated_time", Json::UInt64(updated));
    core().SetProperty(kOrg, id, "last_feed_timestamp", Json::UInt64(posted));
    // A binder without a post gets a last_feed_timestamp of 0 and no last_feed at all.
    if (posted == 0) return;
    core().SetProperty(id, "", "last_feed", "F-" + id);
    core().SetProperty(id, "F-" + id, "timestamp", Json::UInt64(posted));
  }
  // Stores the tag's properties only. The model learns of the tag when a "tags" list or a played
  // answer names its id.
  void Tag(const std::string& id, const std::string& key, const std::string& value) {
    core().SetProperty(kUser, id, "key", key);
    core().SetProperty(kUser, id, "value", value);
  }
  // The request id of the subscribed list read of property.
  std::string ListId(const std::string& property) {
    // The last match wins, so after a second read this is the newest subscription, the one Play()
    // has to address. It stays empty when there was no such read.
    std::string id;
    for (const Json::Value& sent : core().RequestsOf("RETRIEVE_LIST")) {
      if (sent["data"]["property"] == property && sent["options"]["is_subscribe"].asBool()) {
        id = sent["request_id"].asString();
      }
    }
    return id;
  }
  size_t BoardReads() {
    size_t reads = 0;
    for (const Json::Value& sent : core().RequestsOf("RETRIEVE_LIST")) {
      // The comparison adds 0 or 1. Reads without is_subscribe are left out, so the count is that
      // of list subscriptions.
      reads += sent["data"]["property"] == "boards" && sent["options"]["is_subscribe"].asBool();
    }
    return reads;
  }
  std::shared_ptr<QVSubscriptionListModel> Make() { return QVSubscriptionListModel::initWithOrgID(kOrg, recorder_); }

  FakeModelCore model_;
  std::shared_ptr<ListRecorder> recorder_ = std::make_shared<ListRecorder>();
};

// With the flag off every getter gives its empty value and no binder list is requested. The
// ORG_UPTODATE event then arrives on the profile model's own subscription, not on a list of this
// model.
TEST_F(SubscriptionListTest, NothingIsReadBeforeTheOrganisationIsUpToDate) {
  core().SetProperty(kUser, "", "ORG_HAS_SUBSCRIBED", false);
  const auto list = Make();
  EXPECT_FALSE(list->subscriptions());
  EXPECT_EQ(list->lastUpdateTime(), 0u);
  EXPECT_FALSE(list->lastFeed());
  EXPECT_TRUE(list->topicList().empty());
  EXPECT_FALSE(list->hasUnreadItems());
  EXPECT_EQ(BoardReads(), 0u);
  // The profile model's report reaches the delegate.
  core().Play(list->userProfileModel()->subscribeUserRequestId(),
              R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"ORG_UPTODATE"}]}})");
  EXPECT_EQ(recorder_->calls, std::vector<std::string>{"uptodate"});
}

TEST_F(SubscriptionListTest, UpToDateAlreadyIsToldATenthOfASecondLater) {
  const auto clock = std::make_shared<qvtest::TestClock>();
  clock->Install();
  auto list = Make();
  // The user's tags are subscribed at once, for their changes to arrive.
  EXPECT_FALSE(ListId("tags").empty());
  // 99 ms and then 1 ms pin the delay to 100 ms from both sides: a shorter one would already have
  // been recorded, a longer one would still be missing.
  clock->Advance(std::chrono::milliseconds(99));
  EXPECT_TRUE(recorder_->calls.empty());
  clock->Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(recorder_->calls, std::vector<std::string>{"uptodate"});
  // A model gone before then tells nobody.
  recorder_->calls.clear();
  // The second model is dropped with its report still waiting, so the next 100 ms would bring an
  // "uptodate" if the wait kept the model alive or ignored its end.
  list = Make();
  list.reset();
  clock->Advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(recorder_->calls.empty());
}

// The first call returns the list from the immediate answer and leaves a subscription behind. The
// second call is served from the kept list, so the count stays at 1, and the delegate hears
// nothing of what the caller got as a return value.
TEST_F(SubscriptionListTest, FirstReadSubscribesTheOrganisationsBinders) {
  const auto list = Make();
  const auto first = list->subscriptions();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->size(), 2u);
  EXPECT_EQ((*first)[0]->uuid(), "b1");
  EXPECT_EQ((*first)[0]->objectId(), kOrg);
  const Json::Value sent = core().RequestsOf("RETRIEVE_LIST").back();
  EXPECT_EQ(sent["object_id"], kOrg);
  list->subscriptions();
  EXPECT_EQ(BoardReads(), 1u);
  EXPECT_TRUE(recorder_->calls.empty());
}

// The list holds b1 and b2. b3 is new and is created; the ADD of b1 changes nothing, as it is
// already held. b2 is updated, b1 is deleted, and b9 and the event's b7 are ignored because they
// are not in the list.
TEST_F(SubscriptionListTest, LaterAnswersReportCreatedThenUpdatedThenDeleted) {
  const auto list = Make();
  list->subscriptions();
  core().Play(ListId("boards"),
              R"({"code":"RESPONSE_SUCCESS","data":{"boards":[{"id":"b3","operation":"ADD"},{"id":"b1","operation":"ADD"},)"
              R"({"id":"b2","operation":"UPDATE"},{"id":"b9","operation":"DELETE"},{"id":"b1","operation":"DELETE"}],)"
              R"("event":[{"name":"GROUP_UPDATED","group_board_id":"b2"},{"name":"GROUP_UPDATED","group_board_id":"b7"}]}})");
  // b2 stands twice in one report, once for its UPDATE item and once for the GROUP_UPDATED event:
  // the two sources are joined without removing duplicates.
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"created b3", "updated b2 b2", "deleted b1"}));
  // The kept list has followed the answer: b1 is gone and b3 stands after b2.
  const auto now = list->subscriptions();
  ASSERT_EQ(now->size(), 2u);
  EXPECT_EQ((*now)[0]->uuid(), "b2");
  EXPECT_EQ((*now)[1]->uuid(), "b3");
}

TEST_F(SubscriptionListTest, AFailedAnswerDropsTheListAndTheNextReadAsksAgain) {
  const auto list = Make();
  list->subscriptions();
  core().Play(ListId("boards"), R"({"code":"RESPONSE_FAILED","error":{"detail_code":500}})");
  // The failure alone sends nothing, so the count is still 1; it is the next subscriptions() that
  // subscribes anew and makes it 2.
  EXPECT_EQ(BoardReads(), 1u);
  EXPECT_TRUE(list->subscriptions());
  EXPECT_EQ(BoardReads(), 2u);
  // A refused first read answers absent.
  Lists("");
  // This replaces the list answer scripted just before, so the read after the next failure is
  // itself refused.
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_FAILED","error":{"detail_code":404}})", {}, {}});
  // ListId now finds the second subscription; the failure drops the list again and makes the
  // following read a first one.
  core().Play(ListId("boards"), R"({"code":"RESPONSE_FAILED","error":{"detail_code":500}})");
  EXPECT_FALSE(list->subscriptions());
}

// The last posts are none, 3000 and 4000, so the latest time is 4000 and comes from b3; the 5000
// of b1 is an update time and does not count there. For the topics b1 ranks by 5000, before Beta
// with 3000, and b3 has no name to list.
TEST_F(SubscriptionListTest, DerivedFiguresOfTheList) {
  Binder("b1", "Alpha", 0, 5000);
  Binder("b2", "Beta", 3000);
  Lists(R"("boards":[{"id":"b1"},{"id":"b2"},{"id":"b3"}])");
  Binder("b3", "", 4000);
  const auto list = Make();
  EXPECT_EQ(list->lastUpdateTime(), 4000u);
  ASSERT_TRUE(list->lastFeed());
  EXPECT_EQ(list->lastFeed()->uuid(), "F-b3");
  // b1 has no post: its update time places it.
  EXPECT_EQ(list->topicList(), (std::vector<std::string>{"Alpha", "Beta"}));
}

// A tag of 1999.5 lies before the post at 2000, so b2 is unread, while b1 has no post and nothing
// to read. As a whole number the access time drops the fraction and gives 1999.
TEST_F(SubscriptionListTest, UnreadComparesTheTagsMillisecondsWithTheLastPost) {
  Binder("b1", "Alpha", 0);
  Binder("b2", "Beta", 2000);
  Tag("T2", "subscription_b2", "1999.5");
  Lists(R"("boards":[{"id":"b1"},{"id":"b2"}],"tags":[{"id":"T2"}])");
  const auto list = Make();
  EXPECT_TRUE(list->hasUnreadItems());
  const auto listed = list->subscriptions();
  ASSERT_TRUE(listed);
  for (const auto& binder : *listed) {
    EXPECT_EQ(binder->hasUnreadItems(), binder->uuid() == "b2");
  }
  EXPECT_EQ((*listed)[1]->lastAccessedTime(), 1999u);
  // Equal times count as read. No answer is played after this change, so both the model and the
  // binder must take the tag's value afresh at each call.
  Tag("T2", "subscription_b2", "2000");
  EXPECT_FALSE(list->hasUnreadItems());
  EXPECT_FALSE((*listed)[1]->hasUnreadItems());
}

// T1 and T3 both point to b1 and T2 to b2; T4 names a binder outside the list and T5 is no
// subscription tag. "Once" holds within one report: b1 is heard in the created group through T3
// and again in the updated group through T1.
TEST_F(SubscriptionListTest, EveryListedBinderOfChangedTagsIsReportedOnce) {
  Binder("b1", "Alpha", 0);
  Binder("b2", "Beta", 0);
  Tag("T1", "subscription_b1", "1");
  Tag("T2", "subscription_b2", "1");
  Tag("T3", "subscription_b1", "2");
  Tag("T4", "subscription_x", "1");
  Tag("T5", "colour", "blue");
  // No "tags" member here: the tags reach the model only through the answers played below.
  Lists(R"("boards":[{"id":"b1"},{"id":"b2"}])");
  const auto list = Make();
  // Before the list is read a tag change matches nothing and reads nothing.
  core().Play(ListId("tags"), R"({"code":"RESPONSE_SUCCESS","data":{"tags":[{"id":"T1","operation":"ADD"}]}})");
  EXPECT_TRUE(recorder_->calls.empty());
  EXPECT_EQ(BoardReads(), 0u);
  list->subscriptions();
  core().Play(ListId("tags"),
              R"({"code":"RESPONSE_SUCCESS","data":{"tags":[{"id":"T5","operation":"ADD"},{"id":"T4","operation":"ADD"},)"
              R"({"id":"T2","operation":"ADD"},{"id":"T3","operation":"ADD"},{"id":"T1","operation":"UPDATE"}]}})");
  // The created tags T2 and T3, then the updated T1: one report each.
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"updated b2 b1", "updated b1"}));
}

TEST_F(SubscriptionListTest, TheHandleWritesTheReadStateInMilliseconds) {
  // Implementations are shared by binder id, so one left for b1 by an earlier test would be reused
  // with the state it had then.
  QVBinderModelImp::releaseAllInstance();
  // SUBSCRIBE_BOARD stays pending for the whole test: the tag request has to go out without
  // waiting for the binder to open.
  core().Script("IS_BOARD_SUBSCRIBED", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})", {}, {}});
  core().Script("SUBSCRIBE_BOARD", {10000, qvtest::kPending, {}, {}});
  // The two entries point at each other: b1 names the user's entry UB1, and UB1 names b1 as its
  // inner binder.
  core().SetProperty("b1", "", "user_board", "UB1");
  core().SetProperty(kUser, "UB1", "inner_board_id", "b1");
  core().SetProperty("b1", "", "last_feed", "F9");
  // The number needs more than 32 bits, and the tag must carry all thirteen digits of it as text.
  core().SetProperty("b1", "F9", "timestamp", Json::UInt64(1765753200123));
  Lists(R"("tags":[])");
  const auto handle = QVBinderModel::initWithBinderID("b1", nullptr);
  handle->updateLastAccessTimeWithCompletionHandler(nullptr);
  const std::vector<Json::Value> created = core().RequestsOf("USER_CREATE_TAG");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0]["data"]["tags"][0]["key"], "subscription_b1");
  EXPECT_EQ(created[0]["data"]["tags"][0]["value"], "1765753200123");

  // A tag there is updated; without a last feed, to the clock's time.
  Tag("T1", "subscription_b1", "5");
  // With T1 listed under the same key the write must address that tag by its item id instead of
  // creating a second one.
  Lists(R"("tags":[{"id":"T1"}])");
  core().SetProperty("b1", "", "last_feed", "");
  // The first handle is still alive; without this the second would share its implementation.
  QVBinderModelImp::releaseAllInstance();
  const auto other = QVBinderModel::initWithBinderID("b1", nullptr);
  // Taken before the call, so the written time cannot be smaller. A value in seconds would be
  // about a thousand times too small and fail.
  const uint64_t before = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  other->updateLastAccessTimeWithCompletionHandler(nullptr);
  const std::vector<Json::Value> updated = core().RequestsOf("USER_UPDATE_TAG");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0]["item_id"], "T1");
  EXPECT_GE(std::stoull(updated[0]["data"]["value"].asString()), before);
  // One minute leaves room for a slow run and still rejects a finer unit such as microseconds.
  EXPECT_LT(std::stoull(updated[0]["data"]["value"].asString()), before + 60000);
}

}  // namespace
