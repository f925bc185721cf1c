// A binder's activity feed against a FakeCoreApi: one subscription whose
// changes (strictly by operation) reach every handle, the reload after too
// many changes, a refused subscription that keeps the known feeds and is
// asked again, upload events, paging, a page's list read without leaving a
// subscription behind, commands ended by their final answer, and the
// deletion of what each kind of feed stands for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinderFiles.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/feed/QVConvertFeed.h"
#include "model/feed/QVFeed.h"
#include "model/file/QVConvertFile.h"
#include "model/file/QVPage.h"
#include "model/member/QVBinderMemberForFeed.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;

constexpr char kFeedBinder[] = "B1";
// HeardWithText joins the detail_code and the description of this error, so a completion that
// hears it notes "error 403 no right".
constexpr char kFeedRefused[] =
    R"({"code":"RESPONSE_FAILED","error":{"detail_code":403,"description":"no right"}})";

// The data is spliced in as raw JSON, so a caller passes a complete object and not a quoted
// string.
std::string FeedChanges(const std::string& data) { return R"({"code":"RESPONSE_SUCCESS","data":)" + data + "}"; }

// A space goes before each id, so "created" + FeedIds of F1 and F2 reads "created F1 F2", and an
// empty list would leave the bare word. The order of the list is kept, which lets the expectations
// check it too.
std::string FeedIds(const QVEntityList<QVFeed>& feeds) {
  std::string ids;
  for (const auto& feed : feeds) ids += " " + feed->uuid();
  return ids;
}

// Each feed callback becomes one line under the name of its handle, such as "first created F1 F2".
// The recorders of a test write to the same list, so the order between handles can be checked as
// well.
struct FeedRecorder : qvtest::HandleRecorder {
  using HandleRecorder::HandleRecorder;
  void binderModelNeedsReloadFeeds(QVBinderModel& h) override { Tell(h, "reload"); }
  void binderModelDidCreateFeeds(QVBinderModel& h, const Feeds& f) override { Tell(h, "created" + FeedIds(f)); }
  void binderModelDidUpdateFeeds(QVBinderModel& h, const Feeds& f) override { Tell(h, "updated" + FeedIds(f)); }
  void binderModelDidDeleteFeeds(QVBinderModel& h, const Feeds& f) override { Tell(h, "deleted" + FeedIds(f)); }
};

class BinderFeedsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Handles of one binder id share a model, so an instance kept from an earlier test would bring
    // its feeds and its subscription into this one.
    QVBinderModelImp::releaseAllInstance();
    qvtest::ScriptPendingBinder(core());
    // The subscription is left pending, which gives the tests a running request whose id they can
    // later play changes to. The script names no binder, so it also answers for other binders.
    core().Script("RETRIEVE_BOARD_FEEDS_V1", {10001, qvtest::kPending, {}, {}});
    first_ = qvtest::OpenRecorded<FeedRecorder>(kFeedBinder, "first", &told_, recorders_);
    // Drops what opening the binder sent, so the request counts in the tests start from zero.
    core().ClearRequests();
  }
  void TearDown() override {
    // The handle goes before the shared instances are released, so no handle of the fixture is
    // left on a released model.
    first_.reset();
    QVBinderModelImp::releaseAllInstance();
  }
  FakeCoreApi& core() { return model_.core(); }
  // Works only while first_ is open, as it goes through that handle to the shared model.
  QVBinderModelImp& imp() { return *first_->binderModelImp(); }
  // Returns the id of the running subscription, the address that core().Play needs to deliver
  // later answers.
  std::string Subscribed() {
    imp().subscribeFeedsWithCompletion(nullptr);
    return imp().subscribeFeedsRequest();
  }
  // Appends instead of overwriting, so a completion called twice shows as two entries. It captures
  // the fixture, which has to outlive the request.
  QVEntryBase::Completion Note() {
    return [this](const QVErrorOpt& error) { heard_.push_back(qvtest::HeardWithText(error)); };
  }

  // Members are destroyed in reverse order, so the fake core goes last, after the handle and the
  // recorders. In the same way told_ outlives the recorders, which were given its address.
  qvtest::FakeModelCore model_;
  std::vector<std::string> told_;
  std::vector<std::shared_ptr<FeedRecorder>> recorders_;
  std::shared_ptr<QVBinderModel> first_;
  std::vector<std::string> heard_;
};

TEST_F(BinderFeedsTest, OneSubscriptionWhoseChangesReachEveryHandle) {
  const auto second = qvtest::OpenRecorded<FeedRecorder>(kFeedBinder, "second", &told_, recorders_);
  const std::string feeds = Subscribed();
  // The feed is already subscribed, so this completion hears "ok" at once and no second request is
  // sent.
  imp().subscribeFeedsWithCompletion(Note());
  EXPECT_EQ(heard_, (std::vector<std::string>{"ok"}));
  EXPECT_EQ(core().RequestsOf("RETRIEVE_BOARD_FEEDS_V1").size(), 1u);

  // F1 is added twice in one answer but must be told once, and the update of F9, which was never
  // added, must be told to nobody. Hence the single "created F1 F2" for each handle.
  core().Play(feeds, FeedChanges(R"({"feeds":[{"id":"F1","operation":"ADD"},{"id":"F1","operation":"ADD"},)"
                                 R"({"id":"F2","operation":"ADD"},{"id":"F9","operation":"UPDATE"}]})"));
  // An item without an operation removes nothing; a DELETE does.
  core().Play(feeds, FeedChanges(R"({"feeds":[{"id":"F1"},{"id":"F1","operation":"UPDATE"},)"
                                 R"({"id":"F2","operation":"DELETE"}]})"));
  // In the second answer the first handle hears both its update and its deletion before the second
  // handle hears anything.
  EXPECT_EQ(told_, (std::vector<std::string>{"first created F1 F2", "second created F1 F2", "first updated F1",
                                             "first deleted F2", "second updated F1", "second deleted F2"}));
  // F1 and F2 were added and F2 deleted, which leaves one. An F9 tracked by its update would make
  // it two.
  EXPECT_EQ(imp().feedsMap().size(), 1u);
  EXPECT_EQ(imp().feedsMap().count("F1"), 1u);
}

TEST_F(BinderFeedsTest, TooManyChangesEmptyTheListOnceBeforeTheMerge) {
  const auto second = qvtest::OpenRecorded<FeedRecorder>(kFeedBinder, "second", &told_, recorders_);
  const std::string feeds = Subscribed();
  core().Play(feeds, FeedChanges(R"({"feeds":[{"id":"F1","operation":"ADD"}]})"));
  // Forgets the lines about F1, so only what the next answer causes is compared.
  told_.clear();
  core().Play(feeds, FeedChanges(R"({"event":[{"name":"BOARD_TOO_MANY_FEEDS"}],)"
                                 R"("feeds":[{"id":"F5","operation":"ADD"}]})"));
  // The reload has to come before the creation from the same answer: emptying the list after the
  // merge would lose F5, and not emptying it would leave F1 beside it.
  EXPECT_EQ(told_, (std::vector<std::string>{"first reload", "first created F5", "second reload",
                                             "second created F5"}));
  // What the answer created is tracked.
  EXPECT_EQ(imp().feedsMap().size(), 1u);
  EXPECT_EQ(imp().feedsMap().count("F5"), 1u);
}

TEST_F(BinderFeedsTest, TooManyChangesEmptyTheListWithoutDelegates) {
  // With a null delegate there is nobody to call, so this shows that the model empties its own
  // list and doesn't rely on a handle's reaction to the reload.
  const auto bare = QVBinderModel::initWithBinderID("B2", nullptr);
  QVBinderModelImp& other = *bare->binderModelImp();
  other.subscribeFeedsWithCompletion(nullptr);
  const std::string feeds = other.subscribeFeedsRequest();
  core().Play(feeds, FeedChanges(R"({"feeds":[{"id":"F1","operation":"ADD"}]})"));
  core().Play(feeds, FeedChanges(R"({"event":[{"name":"BOARD_TOO_MANY_FEEDS"}]})"));
  EXPECT_TRUE(other.feedsMap().empty());
}

TEST_F(BinderFeedsTest, RefusedSubscriptionKeepsTheKnownFeedsAndIsAskedAgain) {
  // An upload's placeholder is among the known feeds.
  imp().feedsMap()["U1"] = std::make_shared<QVFeed>("U1", kFeedBinder);
  // Replaces the pending reply scripted in SetUp, so this first attempt is refused.
  core().Script("RETRIEVE_BOARD_FEEDS_V1", {10002, kFeedRefused, {}, {}});
  imp().subscribeFeedsWithCompletion(Note());
  EXPECT_EQ(heard_, (std::vector<std::string>{"error 403 no right"}));
  EXPECT_EQ(imp().feedsMap().count("U1"), 1u);
  // The empty id marks that nothing is subscribed. If the refused id stayed, the next call would
  // look like a repeat on a running subscription and send nothing.
  EXPECT_TRUE(imp().subscribeFeedsRequest().empty());
  core().Script("RETRIEVE_BOARD_FEEDS_V1", {10001, qvtest::kPending, {}, {}});
  imp().subscribeFeedsWithCompletion(Note());
  EXPECT_EQ(core().RequestsOf("RETRIEVE_BOARD_FEEDS_V1").size(), 2u);
  EXPECT_FALSE(imp().subscribeFeedsRequest().empty());
}

TEST_F(BinderFeedsTest, UploadEventsOfAFeed) {
  const std::string feeds = Subscribed();
  core().Play(feeds, FeedChanges(R"({"feeds":[{"id":"F1","operation":"ADD"},{"id":"F2","operation":"ADD"}]})"));
  // The file name links the feed to its placeholder. F2 gets none on purpose.
  core().SetProperty(kFeedBinder, "F1", "file_name", "a.pdf");
  // A reference to the model's own map, so the counts below see what the events remove. Only the
  // keys matter here, hence the null values.
  auto& placeholders = imp().binderFiles().downloadingItemsMap();
  placeholders["a.pdf"] = nullptr;
  placeholders["b.pdf"] = nullptr;
  // Wraps one upload status in an UPDATE of a known feed. The progress is 0.5 in each event,
  // though only the uploading step checks it.
  const auto event = [&](const char* id, const char* status) {
    core().Play(feeds, FeedChanges(std::string(R"({"feeds":[{"id":")") + id + R"(","operation":"UPDATE","event":)" +
                                   R"({"name":"FILE_UPLOAD","upload_status":")" + status + R"(","progress":0.5}}]})"));
  };
  event("F1", "UPLOADING");
  EXPECT_EQ(imp().feedsMap()["F1"]->convertStatus(), QVFeed::kConvertUploading);
  EXPECT_FLOAT_EQ(imp().feedsMap()["F1"]->uploadPercent(), 0.5f);
  // Done without a file name: the placeholders stay.
  event("F2", "DONE");
  EXPECT_EQ(imp().feedsMap()["F2"]->convertStatus(), QVFeed::kConvertDone);
  EXPECT_EQ(placeholders.size(), 2u);
  // F1 is named a.pdf, so its finished upload removes just that key and leaves b.pdf.
  event("F1", "DONE");
  EXPECT_EQ(placeholders.count("a.pdf"), 0u);
  EXPECT_EQ(placeholders.count("b.pdf"), 1u);
  // An error still takes effect after DONE and shows as cancelled.
  event("F1", "ERROR");
  EXPECT_EQ(imp().feedsMap()["F1"]->convertStatus(), QVFeed::kConvertCancelled);
}

TEST_F(BinderFeedsTest, PagingTracksWhatItReads) {
  // The entry with the empty id must be skipped, so three entries give two feeds.
  core().Script("GET_FEEDS_BY_PAGINATION",
                {10000, FeedChanges(R"({"feeds":[{"id":"F3"},{"id":""},{"id":"F4"}]})"), {}, {}});
  // Without a start feed and with both counts 0 there is nothing to ask for, and the request
  // carries no data member at all.
  EXPECT_EQ(FeedIds(imp().getFeedsWithStartFeed(nullptr, 0, 0)), " F3 F4");
  EXPECT_FALSE(core().RequestsOf("GET_FEEDS_BY_PAGINATION").at(0).isMember("data"));
  core().SetProperty(kFeedBinder, "F4", "feed_sequence", 40);
  // The start feed is sent as its sequence, 40, and the count of 20 as prev_count; the other count
  // is 0 and is left out.
  const QVEntityList<QVFeed> again = imp().getFeedsWithStartFeed(imp().feedsMap()["F4"], 20, 0);
  // Compares pointers: a second read must hand out the tracked object and not a new one with the
  // same id.
  EXPECT_EQ(again.at(0), imp().feedsMap()["F3"]);
  EXPECT_EQ(core().RequestsOf("GET_FEEDS_BY_PAGINATION").at(1)["data"],
            qvtest::JsonOf(R"({"start_feed":40,"prev_count":20})"));
  EXPECT_EQ(imp().firstFeed(), imp().feedsMap()["F3"]);
}

TEST_F(BinderFeedsTest, ReadStatusListsTheMembersInTheCoresOrder) {
  struct Case {
    const char* name;
    FakeCoreApi::Reply reply;
    const char* members;  // "id time exact;" each
  };
  // The first answer holds three members; the one without an id is dropped, and M2 stays ahead of
  // M1 as in the answer. The long timestamp would not survive a 32-bit field. A null list and a
  // refusal both end as an empty result.
  const std::vector<Case> cases{
      {"members",
       {10000,
        R"({"code":"RESPONSE_SUCCESS","data":{"members":[{"boarduser_id":"M2","timestamp":1700000000123,)"
        R"("is_exact_time":true},{"boarduser_id":"","timestamp":5},{"boarduser_id":"M1","timestamp":0,)"
        R"("is_exact_time":false}]}})",
        {},
        {}},
       "M2 1700000000123 1;M1 0 0;"},
      {"nobody but teams", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"members":null}})", {}, {}}, ""},
      {"refused", {10002, R"({"code":"RESPONSE_FAILED","error":{"detail_code":3000}})", {}, {}}, ""},
  };
  const auto feed = std::make_shared<QVFeed>("F7", kFeedBinder);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core().Script("FEED_GET_READ_STATUS", c.reply);
    std::string members;
    for (const auto& member : imp().binderMembersForFeed(feed)) {
      EXPECT_EQ(member->feed(), feed);
      EXPECT_EQ(member->objectId(), kFeedBinder);
      members += member->uuid() + " " + std::to_string(member->readTime()) + " " +
                 std::to_string(member->isExactTime()) + ";";
    }
    EXPECT_EQ(members, c.members);
    // Requests pile up over the cases, so the last one belongs to the current case.
    EXPECT_EQ(core().RequestsOf("FEED_GET_READ_STATUS").back()["item_id"], "F7");
  }
}

TEST_F(BinderFeedsTest, APagesListLeavesNoSubscription) {
  // The core ends subscriptions of a signed-in user only.
  QVModelWrapper::sharedInstance()->setCurrentUserId("U1");
  core().Script("RETRIEVE_LIST", {10000, FeedChanges(R"({"feeds":[{"id":"F1"}]})"), {}, {}});
  const auto feeds = imp().feedsOfPage(std::make_shared<QVPage>("P1", kFeedBinder));
  ASSERT_TRUE(feeds);
  EXPECT_EQ(FeedIds(*feeds), " F1");
  // The same request type both starts and ends the subscription, so two are expected from one
  // read, told apart by is_subscribe.
  const std::vector<Json::Value> sent = core().RequestsOf("RETRIEVE_LIST");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0]["options"]["is_subscribe"].asBool());
  EXPECT_EQ(sent[0]["data"]["property"], "feeds");
  // The read's subscription ended, naming the page.
  EXPECT_EQ(sent[1]["request_id"], sent[0]["request_id"]);
  EXPECT_FALSE(sent[1]["options"]["is_subscribe"].asBool());
  EXPECT_EQ(sent[1]["item_id"], "P1");
}

TEST_F(BinderFeedsTest, StatusAndTokenEndWithTheirFinalAnswers) {
  // Two answers follow the call, a pending one and then the success. Only the second may complete,
  // which gives one "ok".
  core().Script("FEED_SET_STATUS", {10001, qvtest::kPending, {}, {qvtest::kPending, qvtest::kSuccess}});
  imp().updateStatusOfFeed(std::make_shared<QVFeed>("F1", kFeedBinder), 20, Note());
  core().PlayLater();
  EXPECT_EQ(heard_, (std::vector<std::string>{"ok"}));
  const Json::Value status = core().RequestsOf("FEED_SET_STATUS").at(0);
  EXPECT_EQ(status["item_id"], "F1");
  EXPECT_EQ(status["data"]["status"], 20);

  std::vector<std::string> tokens;
  // The refusal comes after the final answer and must be ignored; otherwise a second entry, "error
  // 403 none", would follow "ok tok-1".
  core().Script("BOARD_CREATE_WEBAPP_TOKEN",
                {10001, qvtest::kPending, {}, {FeedChanges(R"({"account_link_token":"tok-1"})"), kFeedRefused}});
  imp().createWebAppTokenWithFeed(std::make_shared<QVFeed>("F1", kFeedBinder),
                                  [&](const QVErrorOpt& error, const std::optional<std::string>& token) {
                                    tokens.push_back(qvtest::Heard(error) + " " + token.value_or("none"));
                                  });
  core().PlayLater();
  EXPECT_EQ(tokens, (std::vector<std::string>{"ok tok-1"}));
}

TEST_F(BinderFeedsTest, DeletionByTheKindOfFeed) {
  core().SetProperty(kFeedBinder, "F102", "type", 102);
  core().SetProperty(kFeedBinder, "F102", "board_comment", "C1");
  core().SetProperty(kFeedBinder, "F200", "type", 200);
  core().SetProperty(kFeedBinder, "F200", "file", "D1");
  core().SetProperty(kFeedBinder, "F201", "type", 201);
  // A file kind without a file property, which leads to the "not found file" error.
  core().SetProperty(kFeedBinder, "F606", "type", 606);
  core().SetProperty(kFeedBinder, "F606", "todo_reference", "R1");
  // Has a resource but no type, so its deletion is decided by the resource alone.
  core().SetProperty(kFeedBinder, "FRES", "resource", "X1");
  core().SetProperty(kFeedBinder, "F999", "type", 999);
  // The attachment of F606 is a page.
  core().Script("RETRIEVE_LIST",
                {10000, FeedChanges(R"({"reference_files":[{"id":"P1","type":"PAGE"}]})"), {}, {}});
  struct Case {
    const char* feed;
    const char* sent;  // "" for none
    const char* heard;
  };
  const std::vector<Case> cases{
      {"F102", "DELETE_COMMENT", "ok"},
      {"F200", "DELETE_FILE", "ok"},
      {"F201", "", "error 400 not found file in the feed"},
      {"F606", "", "error 400 not support delete this feed type"},
      {"FRES", "BOARD_DELETE_RESOURCE", "ok"},
      {"F999", "", "error 400 not support delete this feed type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feed);
    // Both lists are emptied for each case, so one case's request or answer can't satisfy the
    // next.
    core().ClearRequests();
    heard_.clear();
    // The call returns true for the refused kinds too; the refusal reaches the caller only through
    // the completion.
    EXPECT_TRUE(imp().deleteFeed(std::make_shared<QVFeed>(c.feed, kFeedBinder), Note()));
    EXPECT_EQ(heard_, std::vector<std::string>{c.heard});
    if (*c.sent) {
      EXPECT_EQ(core().RequestsOf(c.sent).size(), 1u);
    } else {
      // Guards F606 above all: the page attached to its to-do must not be deleted as if it were
      // the feed's file.
      EXPECT_TRUE(core().RequestsOf("DELETE_FILE").empty());
    }
  }
}

}  // namespace
