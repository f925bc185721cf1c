// test-label: e2e
// test-timeout: 300
// A binder's activity feed over the whole core against the protocol test
// server: subscribed once for two handles and paged back, a pending activity
// approved and a web-application token made (each answered once), the
// resource of an activity copied into a binder and deleted, a temporary
// binder made and dropped; a pushed comment activity told to both handles,
// a push of more activities than the core merges told as one reload per
// handle, a comment activity and a file activity deleted (answered once),
// the members' read times of an activity, and a signature document found
// by its id.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVBinderSignatures.h"
#include "model/binder/QVTempBinderModel.h"
#include "model/feed/QVFeed.h"
#include "model/member/QVBinderMemberForFeed.h"
#include "model/sign/QVSignFile.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/OpenBinderScenario.h"

namespace {

constexpr char kFeedsBinder[] = "BFEEDS00000000000000001";
const std::vector<std::string> kFeedOnce = {"ok"};

// What a handle hears of the feed: "reload", "created <sequence> ...".
struct FeedsHeard : qvtest::HandleRecorder {
  using HandleRecorder::HandleRecorder;
  void binderModelNeedsReloadFeeds(QVBinderModel& h) override { Tell(h, "reload"); }
  void binderModelDidCreateFeeds(QVBinderModel& h, const Feeds& feeds) override {
    std::string sequences;
    for (const auto& feed : feeds) sequences += " " + std::to_string(feed->sequence());
    Tell(h, "created" + sequences);
  }
};

class BinderFeedsScenario : public qvtest::OpenBinderScenario {
 protected:
  BinderFeedsScenario() : OpenBinderScenario("feeds.textproto", kFeedsBinder) {}
  // The newest activities: paged from the start (a start feed of sequence 0).
  QVEntityList<QVFeed> Newest(uint64_t count) {
    return imp().getFeedsWithStartFeed(std::make_shared<QVFeed>(std::string(), kFeedsBinder), 0, count);
  }
  std::shared_ptr<QVFeed> FeedOf(uint64_t sequence) {
    for (const auto& feed : Newest(50)) {
      if (feed->sequence() == sequence) return feed;
    }
    ADD_FAILURE() << "no activity " << sequence;
    return nullptr;
  }
  // Two recorded handles whose feed is subscribed (once, for both).
  void TwoSubscribedHandles() {
    first_ = qvtest::OpenRecorded<FeedsHeard>(kFeedsBinder, "first", &told_, recorders_);
    second_ = qvtest::OpenRecorded<FeedsHeard>(kFeedsBinder, "second", &told_, recorders_);
    EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { (*first_)->subscribeFeedsWithCompletion(done); }),
              kFeedOnce);
    EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { (*second_)->subscribeFeedsWithCompletion(done); }),
              kFeedOnce);
    EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_SUBSCRIBE").size(), 1u);
  }
  int Push(const std::string& boardChange) {
    return scenario_.Control("POST", "/push",
                             std::string(R"({"object": "board { id: \")") + kFeedsBinder + R"(\" )" + boardChange + R"( }"})");
  }
  size_t Told(const std::string& call) const { return std::count(told_.begin(), told_.end(), call); }

  std::vector<std::string> told_;
  std::vector<std::shared_ptr<FeedsHeard>> recorders_;
  std::shared_ptr<QVBinderModel> first_;
  std::shared_ptr<QVBinderModel> second_;
};

TEST_F(BinderFeedsScenario, SubscribedOnceAndPagedBack) {
  const auto second = QVBinderModel::initWithBinderID(kFeedsBinder, nullptr);
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { imp().subscribeFeedsWithCompletion(done); }),
            kFeedOnce);
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) {
    (*second)->subscribeFeedsWithCompletion(done);
  }),
            kFeedOnce);
  const std::string subscription = imp().subscribeFeedsRequest();
  EXPECT_FALSE(subscription.empty());
  EXPECT_EQ((*second)->subscribeFeedsRequest(), subscription);
  const QVEntityList<QVFeed> paged = Newest(20);
  EXPECT_GE(paged.size(), 10u);
  ASSERT_TRUE(imp().firstFeed());
  EXPECT_EQ(imp().firstFeed()->sequence(), paged.front()->sequence());
  for (const auto& feed : paged) EXPECT_EQ(imp().feedsMap().at(feed->uuid()), feed);
}

TEST_F(BinderFeedsScenario, PendingActivityApprovedAndATokenMade) {
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) {
    imp().updateStatusOfFeed(FeedOf(2610), 20, done);
  }),
            kFeedOnce);
  std::vector<std::string> tokens;
  imp().createWebAppTokenWithFeed(FeedOf(2609), [&](const QVErrorOpt& error, const std::optional<std::string>& token) {
    tokens.push_back(error ? "error " + std::to_string(error->code) : token.value_or("none"));
  });
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !tokens.empty(); }));
  scenario_.loop.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(tokens, (std::vector<std::string>{"webapp-token-2609"}));
}

TEST_F(BinderFeedsScenario, ResourceOfAnActivityCopiedThenDeleted) {
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) {
    imp().copyResourceOfFeedToBinder(FeedOf(2611), std::string(kFeedsBinder), done);
  }),
            kFeedOnce);
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_COPY_RESOURCES").size(), 1u);
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) {
    imp().deleteBinderResourceOfFeed(FeedOf(2611), done);
  }),
            kFeedOnce);
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_DELETE_RESOURCE").size(), 1u);
}

TEST_F(BinderFeedsScenario, TemporaryBinderMadeAndDropped) {
  auto temp = QVTempBinderModel::initWithBinderName("Scratch", nullptr);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return temp->createdBinderSuccess() || temp->createdBinderFailed(); }));
  EXPECT_TRUE(temp->createdBinderSuccess());
  EXPECT_FALSE(temp->objectId().empty());
  EXPECT_NE(temp->objectId(), kFeedsBinder);
  temp.reset();
  scenario_.loop.RunFor(std::chrono::milliseconds(100));
}

TEST_F(BinderFeedsScenario, APushedCommentActivityReachesBothHandles) {
  TwoSubscribedHandles();
  ASSERT_EQ(Push(R"(comments { text: \"pushed\" client_uuid: \"comment-410\" sequence: 410 revision: 20 )"
                 R"(created_time: 2000 } )"
                 R"(feeds { type: FEED_BOARD_COMMENT sequence: 2620 revision: 20 timestamp: 2000 )"
                 R"(actor { id: \"U0000000000000000000002\" } board { id: \"BFEEDS00000000000000001\" )"
                 R"(comments { sequence: 410 client_uuid: \"comment-410\" } } })"),
            200);
  ASSERT_TRUE(scenario_.loop.RunUntil(
      [&] { return Told("first created 2620") >= 1 && Told("second created 2620") >= 1; }));
  scenario_.loop.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Told("first created 2620"), 1u);
  EXPECT_EQ(Told("second created 2620"), 1u);
}

TEST_F(BinderFeedsScenario, MoreActivitiesThanMergedAreOneReloadPerHandle) {
  TwoSubscribedHandles();
  std::string many;
  for (int sequence = 2700; sequence <= 2800; ++sequence) {
    many += "feeds { type: FEED_BOARD_COMMENT sequence: " + std::to_string(sequence) +
            R"( revision: 20 timestamp: 3000 board { id: \"BFEEDS00000000000000001\" comments { sequence: 400 } } } )";
  }
  ASSERT_EQ(Push(many), 200);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return Told("first reload") + Told("second reload") == 2; }));
  scenario_.loop.RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(Told("first reload"), 1u) << ::testing::PrintToString(told_);
  EXPECT_EQ(Told("second reload"), 1u);
  // The activities are read again, not merged one by one.
  EXPECT_TRUE(imp().feedsMap().empty());
}

TEST_F(BinderFeedsScenario, ACommentActivityAndAFileActivityDeleted) {
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { imp().deleteFeed(FeedOf(2602), done); }),
            kFeedOnce);
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_DELETE_COMMENT").size(), 1u);
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { imp().deleteFeed(FeedOf(2601), done); }),
            kFeedOnce);
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_DELETE_PAGE_GROUP").size(), 1u);
}

TEST_F(BinderFeedsScenario, MembersReadTimesOfAnActivity) {
  // The activity's time is 5000: Bob acted at 4000 and 6000, Cleo at 7000,
  // Dan only visited at 8000, Eve never came; the team and Ada are left out.
  std::vector<std::pair<uint64_t, bool>> reads;
  for (const auto& member : imp().binderMembersForFeed(FeedOf(2610))) {
    EXPECT_FALSE(member->uuid().empty());
    reads.emplace_back(member->readTime(), member->isExactTime());
  }
  std::sort(reads.begin(), reads.end());
  EXPECT_EQ(reads, (std::vector<std::pair<uint64_t, bool>>{{0, false}, {6000, true}, {7000, false}, {8000, false}}));
}

TEST_F(BinderFeedsScenario, ASignatureDocumentFoundById) {
  QVEntityList<QVSignFile> documents;
  ASSERT_TRUE(scenario_.loop.RunUntil([&] {
    documents = imp().binderSignatures().signFiles().value_or(QVEntityList<QVSignFile>());
    return !documents.empty();
  }));
  const std::shared_ptr<QVEntryBase> found = imp().fileWithUUID(documents.front()->uuid());
  ASSERT_TRUE(std::dynamic_pointer_cast<QVSignFile>(found));
  EXPECT_EQ(found->uuid(), documents.front()->uuid());
  EXPECT_FALSE(imp().fileWithUUID("no-such-item"));
}

}  // namespace
