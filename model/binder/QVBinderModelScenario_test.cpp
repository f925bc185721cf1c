// test-label: e2e
// test-timeout: 300
// An open binder over the whole core against the protocol test server: the
// handles of one binder on one subscription, a handle that joins a loaded
// binder, and the subscription ended with the last handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "binder/QVBinderModel.h"
#include "binder/QVBinderModelImp.h"
#include "fakes/ModelScenarioServer.h"
#include "login/QVRegisterLoginModel.h"

namespace {

using namespace std::chrono_literals;

constexpr char kTravel[] = "B0000000000000000000002";

// Each call as "<what> <tag>", with the handle it came with checked.
struct OpenBinderRecorder : QVBinderModelDelegate {
  OpenBinderRecorder(std::vector<std::string>* calls, std::string tag) : calls(calls), tag(std::move(tag)) {}
  void Add(const char* what, QVBinderModel& handle) {
    calls->push_back(std::string(what) + " " + tag + (handle.delegate().get() == this ? "" : " (another handle)"));
  }
  void binderModelDidLoad(QVBinderModel& h) override { Add("load", h); }
  void binderModelLoadFailed(QVBinderModel& h, const QVError&) override { Add("failed", h); }
  void binderModelUpdateToDate(QVBinderModel& h) override { Add("uptodate", h); }
  void binderModelDidUpdate(QVBinderModel& h) override { Add("update", h); }
  std::vector<std::string>* calls;
  std::string tag;
};

class BinderModelScenario : public testing::Test {
 protected:
  void SignIn() {
    ASSERT_TRUE(scenario_.Start(""));
    login_ = std::make_shared<QVRegisterLoginModel>();
    login_->loginWithEmail("ada@example.test", "lovelace-1815", nullptr);
    ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.wrapper->currentUserState() == 2; }));
  }
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }
  std::shared_ptr<OpenBinderRecorder> Recorder(const std::string& tag) {
    return recorders_.emplace_back(std::make_shared<OpenBinderRecorder>(&calls_, tag));
  }
  size_t Count(const std::string& call) const { return std::count(calls_.begin(), calls_.end(), call); }

  qvtest::ModelScenarioServer scenario_;
  std::shared_ptr<QVRegisterLoginModel> login_;
  std::vector<std::string> calls_;
  std::vector<std::shared_ptr<OpenBinderRecorder>> recorders_;
};

TEST_F(BinderModelScenario, HandlesOfABinderShareItsSubscription) {
  SignIn();
  auto first = QVBinderModel::initWithBinderID(kTravel, Recorder("first"));
  auto second = QVBinderModel::initWithBinderID(kTravel, Recorder("second"));
  ASSERT_EQ(first->binderModelImp(), second->binderModelImp());
  const std::string subscription = first->binderModelImp()->subscribeBoardRequestId();
  ASSERT_FALSE(subscription.empty());
  ASSERT_TRUE(Wait([&] { return Count("uptodate second") == 1; }));
  scenario_.loop.RunFor(200ms);
  // One subscription told both, the load before the news that it is current.
  EXPECT_EQ(first->binderModelImp()->subscribeBoardRequestId(), subscription);
  EXPECT_EQ(calls_, (std::vector<std::string>{"load first", "load second", "uptodate first", "uptodate second"}));
  EXPECT_TRUE(first->isUptoDate());

  // A handle made now hears both from itself before it is returned.
  calls_.clear();
  auto third = QVBinderModel::initWithBinderID(kTravel, Recorder("third"));
  EXPECT_EQ(calls_, (std::vector<std::string>{"load third", "uptodate third"}));
  EXPECT_EQ(third->binderModelImp()->subscribeBoardRequestId(), subscription);

  // A rename pushed by the server reaches every handle.
  calls_.clear();
  ASSERT_EQ(scenario_.Control("POST", "/push",
                              std::string(R"({"object": "board { id: ')") + kTravel + R"(' name: 'Journeys' }"})"),
            200);
  ASSERT_TRUE(Wait([&] { return Count("update third") >= 1; }));
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(calls_, (std::vector<std::string>{"update first", "update second", "update third"}));

  // Two handles released: the third keeps the subscription; the last one ends it.
  const std::weak_ptr<QVBinderModelImp> imp = third->binderModelImp();
  first.reset();
  second.reset();
  EXPECT_EQ(third->binderModelImp()->subscribeBoardRequestId(), subscription);
  EXPECT_TRUE(third->isBinderSubscribed(kTravel));
  third.reset();
  EXPECT_TRUE(imp.expired());
  EXPECT_FALSE(scenario_.wrapper->hasUpdatesHandler(subscription));
  const auto probe = QVBinderModelImp::create("", kTravel);
  ASSERT_TRUE(Wait([&] { return !probe->isBinderSubscribed(kTravel); }));
}

}  // namespace
