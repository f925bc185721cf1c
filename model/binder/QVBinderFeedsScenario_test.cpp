// test-label: e2e
// test-timeout: 300
// A binder's activity feed over the whole core against the protocol test
// server: subscribed once for two handles and paged back, a pending activity
// approved and a web-application token made (each answered once), the
// resource of an activity copied into a binder and deleted, and a temporary
// binder made and dropped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binder/QVBinderModel.h"
#include "binder/QVBinderModelImp.h"
#include "binder/QVTempBinderModel.h"
#include "fakes/OpenBinderScenario.h"
#include "feed/QVFeed.h"

namespace {

constexpr char kFeedsBinder[] = "BFEEDS00000000000000001";
const std::vector<std::string> kFeedOnce = {"ok"};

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

}  // namespace
