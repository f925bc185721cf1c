// The binder picker's rules over binders read from a FakeCoreApi: the offer
// rule, the order, the search that ignores case and accents, the choice
// kept through list updates, a created binder first and chosen, and a chosen
// binder hidden by the search left out of the choice.
#include "app/transfer/QVTopicSelection.h"

#include <gtest/gtest.h>

#include "app/uikit/QVBinderDisplay.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModelImp.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

using qvtest::FakeModelCore;

struct Spec {
  std::string id;
  std::string name;
  uint64_t lastFeed = 0;
  uint64_t updated = 0;
  int status = 0;
  int access = 200;
  bool meet = false;
};

class TopicSelectionRules : public ::testing::Test {
 protected:
  TopicSelectionRules() { core_.signIn("U1"); }
  ~TopicSelectionRules() override { QVBinderListModelImp::releaseSharedInstance(); }

  // The binder's values in the core and a new entity of it.
  std::shared_ptr<QVBinder> Binder(const Spec& spec) {
    auto& core = core_.core();
    const std::string item = "UB" + spec.id;
    core.SetProperty("U1", item, "board_id", spec.id);
    core.SetProperty("U1", item, "inner_board_id", "I" + spec.id);
    core.SetProperty("U1", item, "name", spec.name.empty() ? spec.id : spec.name);
    core.SetProperty("U1", item, "last_feed_timestamp", Json::UInt64(spec.lastFeed));
    core.SetProperty("U1", item, "updated_time", Json::UInt64(spec.updated));
    core.SetProperty("U1", item, "status", Json::UInt64(spec.status));
    core.SetProperty("U1", item, "access_type", spec.access);
    core.SetProperty("U1", item, "is_meet", spec.meet);
    return std::make_shared<QVBinder>(item, "U1");
  }
  static std::vector<std::string> Ids(const QVTopicSelection::Binders& binders) {
    std::vector<std::string> ids;
    for (const auto& binder : binders) ids.push_back(binder->binderId());
    return ids;
  }

  FakeModelCore core_;
  QVTopicSelection picker_;
};

TEST_F(TopicSelectionRules, OffersWritableMemberBindersNewestActivityFirst) {
  picker_.reloadDataWithArray({Binder({"old", "", 100}), Binder({"meet", "", 900, 0, 0, 300, true}),
                               Binder({"readOnly", "", 800, 0, 0, 100}), Binder({"invited", "", 700, 0, 10}),
                               Binder({"owner", "", 0, 500, 0, 300}), Binder({"new", "", 600}), nullptr});
  EXPECT_EQ(Ids(picker_.allArray()), (std::vector<std::string>{"new", "owner", "old"}));
  EXPECT_EQ(Ids(picker_.selectedArray()), Ids(picker_.allArray()));
}

// Times above 2^63 still order as unsigned numbers.
TEST_F(TopicSelectionRules, ActivityTimeIsTheLastFeedElseTheUpdateTime) {
  const uint64_t huge = (uint64_t{1} << 63) + 5;
  const std::pair<Spec, uint64_t> cases[] = {
      {{"a", "", 300, 900}, 300}, {{"b", "", 0, 900}, 900}, {{"c", "", huge, 1}, huge}, {{"d", ""}, 0}};
  for (const auto& [spec, time] : cases) EXPECT_EQ(QVTopicSelection::activityTime(*Binder(spec)), time) << spec.id;
  picker_.reloadDataWithArray({Binder({"small", "", 5}), Binder({"huge", "", huge})});
  EXPECT_EQ(Ids(picker_.allArray()), (std::vector<std::string>{"huge", "small"}));
}

TEST_F(TopicSelectionRules, SearchIgnoresCaseAndAccentsInOfferedOrder) {
  picker_.reloadDataWithArray({Binder({"b1", "Projet Été", 300}), Binder({"b2", "Budget", 200}),
                               Binder({"b3", "PROJECT plan 12", 100})});
  const std::pair<QString, std::vector<std::string>> cases[] = {
      {"proj", {"b1", "b3"}}, {"ete", {"b1"}}, {"ÉTÉ", {"b1"}}, {"12", {"b3"}}, {"zz", {}}, {"", {"b1", "b2", "b3"}}};
  for (const auto& [text, ids] : cases) {
    picker_.queryForIdentitiesByName(text);
    EXPECT_EQ(Ids(picker_.selectedArray()), ids) << text.toStdString();
  }
}

TEST_F(TopicSelectionRules, AChosenBinderHiddenBySearchIsNotSelected) {
  picker_.reloadDataWithArray({Binder({"b1", "Alpha", 300}), Binder({"b2", "Beta", 200})});
  ASSERT_EQ(picker_.toggleRow(0), true);
  ASSERT_EQ(picker_.toggleRow(1), true);
  EXPECT_EQ(picker_.toggleRow(2), std::nullopt);
  picker_.queryForIdentitiesByName("bet");
  EXPECT_EQ(Ids(picker_.selectedBinder()), std::vector<std::string>{"b2"});
  picker_.deselectAll();
  EXPECT_EQ(picker_.searchText(), "");
  EXPECT_TRUE(picker_.selectedBinder().empty());
}

// A new feed in any binder updates the list: the user's choice and search
// stay for the binders still offered; a binder no longer offered leaves.
TEST_F(TopicSelectionRules, AnUpdateKeepsTheChoiceAndTheSearch) {
  auto alpha = Binder({"b1", "Alpha", 300});
  auto alps = Binder({"b2", "Alps", 200});
  auto beta = Binder({"b3", "Beta", 100});
  picker_.reloadDataWithArray({alpha, alps, beta});
  picker_.toggleRow(0);
  picker_.toggleRow(1);
  picker_.queryForIdentitiesByName("al");
  ASSERT_EQ(Ids(picker_.selectedBinder()), (std::vector<std::string>{"b1", "b2"}));
  // Alps gets a new feed and moves up; Alpha becomes read-only. Alps comes
  // back as a new entity of the same binder.
  core_.core().SetProperty("U1", "UBb2", "last_feed_timestamp", Json::UInt64(400));
  core_.core().SetProperty("U1", "UBb1", "access_type", 100);
  auto alpsAgain = Binder({"b2", "Alps", 400});
  picker_.didUpdateBinders({std::make_shared<QVBinder>("UBb1", "U1"), alpsAgain, beta, Binder({"b4", "Alto", 50})});
  EXPECT_EQ(picker_.searchText(), "al");
  EXPECT_EQ(Ids(picker_.selectedArray()), (std::vector<std::string>{"b2", "b4"}));
  EXPECT_EQ(Ids(picker_.selectedBinder()), std::vector<std::string>{"b2"});
  EXPECT_TRUE(QVBinderDisplay::isSelected(*alpsAgain));
}

TEST_F(TopicSelectionRules, ACreatedBinderComesFirstAndChosen) {
  picker_.reloadDataWithArray({Binder({"b1", "Alpha", 300}), Binder({"b2", "Beta", 200})});
  picker_.queryForIdentitiesByName("a");
  auto created = Binder({"new", "Plan", 0});
  auto meet = Binder({"m", "Call", 0, 0, 0, 300, true});
  picker_.didCreateBinders({created, meet, Binder({"b1", "Alpha", 300})});
  EXPECT_EQ(Ids(picker_.allArray()), (std::vector<std::string>{"new", "b1", "b2"}));
  EXPECT_EQ(Ids(picker_.selectedArray()), (std::vector<std::string>{"new", "b1", "b2"}));
  EXPECT_EQ(Ids(picker_.selectedBinder()), std::vector<std::string>{"new"});
  EXPECT_TRUE(QVBinderDisplay::isSelected(*meet));  // chosen, though never offered
  picker_.didDeleteBinders({Binder({"b1", "Alpha"})});
  EXPECT_EQ(Ids(picker_.allArray()), (std::vector<std::string>{"new", "b2"}));
}

}  // namespace
