// test-label: e2e
// test-timeout: 300
// The popup's road through the binder list's meets, over the whole core
// against the protocol test server: two handles subscribe as often as the
// popup reloads, and a meeting scheduled, changed and deleted reaches each
// delegate once per change; the meeting is found by its key and listed in
// its range.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVMeetBinder.h"
#include "model/meet/QVMeetList.h"
#include "testing/fakes/MeetListRecorder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

using namespace std::chrono_literals;

class BinderListMeetsScenario : public testing::Test {
 protected:
  void SetUp() override {
    QVBinderListModelImp::releaseSharedInstance();
    ASSERT_TRUE(scenario_.Start());
    ASSERT_TRUE(scenario_.SignIn("ada@example.test", "lovelace-1815"));
  }
  void TearDown() override { QVBinderListModelImp::releaseSharedInstance(); }
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }
  // Waits until both delegates heard what, then a little longer for a call
  // that must not come.
  void HearBoth(const std::string& what, const std::string& id) {
    ASSERT_TRUE(Wait([&] { return calls_.size() >= 2; })) << what;
    scenario_.loop.RunFor(300ms);
    EXPECT_EQ(calls_, (std::vector<std::string>{what + " first " + id, what + " second " + id}));
    calls_.clear();
  }

  qvtest::ModelScenarioServer scenario_;
  std::vector<std::string> calls_;
};

TEST_F(BinderListMeetsScenario, APopupHearsAMeetingsLifeOncePerChange) {
  const auto firstDelegate = std::make_shared<qvtest::MeetListRecorder>(&calls_, "first");
  const auto secondDelegate = std::make_shared<qvtest::MeetListRecorder>(&calls_, "second");
  auto first = QVBinderListModel::initWithDelegate(firstDelegate);
  auto second = QVBinderListModel::initWithDelegate(secondDelegate);
  // Every reload of the popup subscribes again, without a completion.
  for (int reload = 0; reload < 2; ++reload) {
    QVMeetList::of(*first)->subscribeMeetsWithCompletion(nullptr);
    QVMeetList::of(*second)->subscribeMeetsWithCompletion(nullptr);
  }
  std::vector<std::string> heard;
  QVMeetList::of(*first)->subscribeMeetsWithCompletion([&](const QVErrorOpt& error) { heard.push_back(qvtest::Heard(error)); });
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});

  // A day from now, for half an hour.
  const uint64_t start = std::chrono::duration_cast<std::chrono::milliseconds>(
                             (std::chrono::system_clock::now() + 24h).time_since_epoch())
                             .count() /
                         60000 * 60000;
  const uint64_t end = start + 1800000;
  heard.clear();
  std::shared_ptr<QVMeetBinder> scheduled;
  QVMeetList::of(*first)->scheduleMeetWithName(std::string("Plan"), start, end,
                                 [&](const QVErrorOpt& error, const std::shared_ptr<QVMeetBinder>& meet) {
                                   heard.push_back(qvtest::Heard(error));
                                   scheduled = meet;
                                 });
  ASSERT_TRUE(Wait([&] { return !heard.empty(); }));
  ASSERT_EQ(heard, std::vector<std::string>{"ok"});
  ASSERT_TRUE(scheduled);
  HearBoth("created", scheduled->uuid());
  const std::shared_ptr<QVMeetBinder> meet = firstDelegate->last.at(0);
  EXPECT_EQ(secondDelegate->last.at(0), meet);
  EXPECT_EQ(meet->name(), "Plan");
  EXPECT_EQ(meet->meetScheduleStartTime(), start);
  const std::optional<std::string> key = meet->meetSessionKey();
  ASSERT_TRUE(key && !key->empty());

  // Found by its key: the list's own meeting.
  heard.clear();
  std::shared_ptr<QVMeetBinder> found;
  QVMeetList::of(*second)->fetchBinderWithMeetSessionKey(key, [&](const QVErrorOpt& error, const std::shared_ptr<QVMeetBinder>& m) {
    heard.push_back(qvtest::Heard(error));
    found = m;
  });
  ASSERT_TRUE(Wait([&] { return !heard.empty(); }));
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  EXPECT_EQ(found, meet);

  // Listed in its range, not outside it.
  const auto inRange = QVMeetList::of(*first)->meetsFromTimeStamp(start - 60000, end + 60000);
  ASSERT_TRUE(inRange);
  EXPECT_NE(std::find(inRange->begin(), inRange->end(), meet), inRange->end());
  const auto before = QVMeetList::of(*first)->meetsFromTimeStamp(start - 7200000, start - 3600000);
  ASSERT_TRUE(before);
  EXPECT_EQ(std::find(before->begin(), before->end(), meet), before->end());

  // Changed: the same meeting told, its cached values gone.
  meet->localCache()["row"] = "drawn";
  EXPECT_EQ(scenario_.Completions([&](auto done) {
    QVMeetList::of(*first)->updateMeet(meet, std::string("Plan B"), 0, 0, std::string("Agenda"), std::nullopt,
                         QVMeetBinder::kRecordingUnspecified,
                         [done](const QVErrorOpt& error, const QVISDKResponsePtr&) { done(error); });
  }),
            std::vector<std::string>{"ok"});
  HearBoth("updated", meet->uuid());
  EXPECT_EQ(firstDelegate->last.at(0), meet);
  EXPECT_EQ(meet->localCache().count("row"), 0u);
  EXPECT_EQ(meet->name(), "Plan B");

  // Deleted by its owner.
  EXPECT_EQ(scenario_.Completions([&](auto done) { meet->deleteMeetWithCompletionHandler(done); }),
            std::vector<std::string>{"ok"});
  HearBoth("deleted", meet->uuid());
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_DELETE").size(), 1u);
}

}  // namespace
