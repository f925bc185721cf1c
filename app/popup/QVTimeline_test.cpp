// The timeline's rules over binders read from a FakeCoreApi: which binders
// are rows and in what order, the unread total, the rows height, and the
// row changes of each binder list change.
#include "app/popup/QVTimeline.h"

#include <gtest/gtest.h>

#include "model/binder/QVBinder.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

using qvtest::FakeModelCore;
using Change = QVTimeline::Change;

class TimelineRulesTest : public ::testing::Test {
 protected:
  TimelineRulesTest() { core_.signIn("U1"); }

  struct Spec {
    std::string id;
    uint64_t unread = 0;
    int status = 0;
    uint64_t lastFeed = 0;
    uint64_t updated = 0;
    bool meet = false;
    uint64_t created = 0;
  };
  // A new entity of the binder each time, as the list hands out.
  std::shared_ptr<QVBinder> Binder(const Spec& spec) {
    auto& core = core_.core();
    const std::string item = "UB" + spec.id;
    core.SetProperty("U1", item, "board_id", spec.id);
    core.SetProperty("U1", item, "feed_unread_count", Json::UInt64(spec.unread));
    core.SetProperty("U1", item, "status", Json::UInt64(spec.status));
    core.SetProperty("U1", item, "last_feed_timestamp", Json::UInt64(spec.lastFeed));
    core.SetProperty("U1", item, "updated_time", Json::UInt64(spec.updated));
    core.SetProperty("U1", item, "created_time", Json::UInt64(spec.created));
    core.SetProperty("U1", item, "is_meet", spec.meet);
    return std::make_shared<QVBinder>(item, "U1");
  }
  std::vector<std::string> Ids() const {
    std::vector<std::string> ids;
    for (const auto& binder : timeline_.topicArray()) ids.push_back(binder->binderId());
    return ids;
  }

  FakeModelCore core_;
  QVTimeline timeline_;
};

TEST_F(TimelineRulesTest, RowsAreUnreadInvitedOrMeetingsInvitationsFirstThenNewest) {
  timeline_.reload({Binder({"read"}), Binder({"old", 1, 0, 100}), Binder({"new", 3, 0, 300}),
                    Binder({"invite", 0, 10, 50}), Binder({"byUpdate", 2, 0, 0, 200}),
                    Binder({"meet", 0, 0, 0, 0, true, 250}), Binder({"new", 3, 0, 300})});
  EXPECT_EQ(Ids(), (std::vector<std::string>{"invite", "new", "meet", "byUpdate", "old"}));
  // The invitation counts 1, a meeting nothing.
  EXPECT_EQ(timeline_.totalUnreadFeedCount(), 1 + 3 + 2 + 1);
}

TEST_F(TimelineRulesTest, RowsHeightShowsFiveAndAHalfRows) {
  const std::vector<std::pair<size_t, double>> rows = {{0, 2 * 66}, {1, 66}, {5, 5 * 66}, {6, 5 * 66 + 32},
                                                        {40, 5 * 66 + 32}};
  for (const auto& [count, height] : rows) EXPECT_EQ(QVTimeline::rowsHeight(count, 64, 2), height) << count;
}

TEST_F(TimelineRulesTest, InsertGoesAfterEveryRowThatIsNotLater) {
  timeline_.reload({Binder({"a", 1, 0, 300}), Binder({"b", 1, 0, 200})});
  EXPECT_EQ(timeline_.insertNewBinder(Binder({"c", 1, 0, 200})), 2u);
  EXPECT_EQ(timeline_.insertNewBinder(Binder({"d", 1, 0, 250})), 1u);
  EXPECT_EQ(Ids(), (std::vector<std::string>{"a", "d", "b", "c"}));
}

TEST_F(TimelineRulesTest, ListChangesBecomeRowChanges) {
  timeline_.reload({Binder({"a", 1, 0, 300}), Binder({"b", 1, 0, 200}), Binder({"i", 0, 10, 10})});
  ASSERT_EQ(Ids(), (std::vector<std::string>{"i", "a", "b"}));
  // Created: unread or invited come in at their place; a read one does not.
  EXPECT_EQ(timeline_.didCreateBinders({Binder({"n", 1, 0, 250}), Binder({"r"})}),
            (QVTimeline::Changes{{Change::kInsert, 2}}));
  // Updated: newer moves up; same place only reloads; read leaves; an
  // invitation reloads; an unlisted binder with unread feeds comes in, an
  // unlisted invitation does not.
  EXPECT_EQ(timeline_.didUpdateBinders({Binder({"b", 2, 0, 400})}),
            (QVTimeline::Changes{{Change::kReload, 3}, {Change::kMove, 3, 1}}));
  EXPECT_EQ(timeline_.didUpdateBinders({Binder({"b", 3, 0, 400})}), (QVTimeline::Changes{{Change::kReload, 1}}));
  EXPECT_EQ(timeline_.didUpdateBinders({Binder({"a", 0, 0, 300})}), (QVTimeline::Changes{{Change::kRemove, 2}}));
  EXPECT_EQ(timeline_.didUpdateBinders({Binder({"i", 0, 10, 10})}), (QVTimeline::Changes{{Change::kReload, 0}}));
  EXPECT_EQ(timeline_.didUpdateBinders({Binder({"x", 0, 10, 10})}), QVTimeline::Changes{});
  EXPECT_EQ(timeline_.didUpdateBinders({Binder({"y", 1, 0, 1})}), (QVTimeline::Changes{{Change::kInsert, 3}}));
  EXPECT_EQ(Ids(), (std::vector<std::string>{"i", "b", "n", "y"}));
  // Deleted rows leave; others are ignored.
  EXPECT_EQ(timeline_.didDeleteBinders({Binder({"n"}), Binder({"zz"})}), (QVTimeline::Changes{{Change::kRemove, 2}}));
  EXPECT_EQ(timeline_.didUpdatedMeets({Binder({"b"}), Binder({"zz"})}), (QVTimeline::Changes{{Change::kReload, 1}}));
}

}  // namespace
