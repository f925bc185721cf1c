// test-label: e2e
// test-timeout: 300
// A binder's activities over the whole core against the protocol test
// server: read by id and by sequence (real type, actor, comment, file,
// to-do), and marked and unmarked as a favourite, each completion once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVTodo.h"
#include "model/file/QVFile.h"
#include "model/member/QVBaseMember.h"
#include "testing/fakes/OpenBinderScenario.h"

namespace {

constexpr char kFeedsBinder[] = "BFEEDS00000000000000001";

class BinderFeedReadsScenario : public qvtest::OpenBinderScenario {
 protected:
  BinderFeedReadsScenario() : OpenBinderScenario("feeds.textproto", kFeedsBinder) {}
  // The ids of the binder's first activities as the core pages them; the
  // core makes an activity's object when it pages it.
  std::vector<std::string> ListedIds() {
    QVISDKRequest request;
    request.setRequestType("GET_FEEDS_BY_PAGINATION");
    request.setObjectId(kFeedsBinder);
    request.addDataWithKey("start_feed", 0);
    request.addDataWithKey("next_count", 50);
    const std::shared_ptr<QVISDKResponseData> data = scenario_.wrapper->sendCommandRequest(request, nullptr);
    std::vector<std::string> ids;
    for (const QVISDKResponseData& feed :
         data ? data->datasWithKey("feeds").value_or(std::vector<QVISDKResponseData>()) : std::vector<QVISDKResponseData>()) {
      ids.push_back(feed.stringValueWithKey("id").value_or(""));
    }
    return ids;
  }
  // The activity of the id the core gives the activity of that sequence.
  std::shared_ptr<QVFeed> ById(uint64_t sequence) {
    return std::make_shared<QVFeed>(QVEntryBase::getFeedItemIdWithSequence(sequence), kFeedsBinder);
  }
};

// What a test reads of an activity: its kind, who acted, and what it names.
std::string Described(QVFeed& feed) {
  std::string text = std::to_string(feed.getRealFeedType(feed.type()));
  const std::string actor = feed.actor() ? feed.actor()->name() : std::string();
  text += " by " + (actor.empty() ? std::string("-") : actor);
  if (const auto comment = feed.binderComment()) text += " comment " + comment->text();
  if (const auto file = feed.file()) text += " file " + file->name();
  if (const auto flow = feed.flow(); flow && flow->todo()) text += " todo " + flow->todo()->name();
  return text;
}

TEST_F(BinderFeedReadsScenario, ReadByIdAndBySequence) {
  const struct {
    uint64_t sequence;
    std::string described;
  } cases[] = {
      {2601, "200 by Bob Example file Plans.pdf"},
      {2602, "102 by Ada Example comment discuss"},
      {2603, "600 by - todo Plan"},
  };
  const std::vector<std::string> listed = ListedIds();
  for (const auto& row : cases) {
    const std::shared_ptr<QVFeed> byId = ById(row.sequence);
    EXPECT_NE(std::find(listed.begin(), listed.end(), byId->uuid()), listed.end()) << byId->uuid();
    EXPECT_EQ(byId->sequence(), row.sequence);
    EXPECT_EQ(Described(*byId), row.described);
    const auto bySequence = std::dynamic_pointer_cast<QVFeed>(imp().getMatchedObjectInBinder(byId));
    ASSERT_TRUE(bySequence) << row.sequence;
    EXPECT_EQ(bySequence->uuid(), byId->uuid());
    EXPECT_EQ(Described(*bySequence), row.described);
  }
  // An activity the binder lacks has no type.
  EXPECT_EQ(ById(2699)->type(), 0u);
}

TEST_F(BinderFeedReadsScenario, UnmarkedAndMarkedAsFavouriteOnce) {
  ASSERT_FALSE(ListedIds().empty());
  const std::shared_ptr<QVFeed> comment = ById(2602);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return comment->isFavorite(); }));
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { comment->favoriteWithFlag(false, done); }),
            std::vector<std::string>{"ok"});
  EXPECT_TRUE(scenario_.loop.RunUntil([&] { return !comment->isFavorite(); }));
  EXPECT_EQ(scenario_.Arrived("USER_REQUEST_REMOVE_FAVORITE").size(), 1u);

  const std::shared_ptr<QVFeed> todo = ById(2603);
  EXPECT_FALSE(todo->isFavorite());
  EXPECT_EQ(scenario_.Completions([&](QVEntryBase::Completion done) { todo->favoriteWithFlag(true, done); }),
            std::vector<std::string>{"ok"});
  EXPECT_TRUE(scenario_.loop.RunUntil([&] { return todo->isFavorite(); }));
  EXPECT_FALSE(comment->isFavorite());
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_CREATE_FAVORITE").size(), 1u);
}

}  // namespace
