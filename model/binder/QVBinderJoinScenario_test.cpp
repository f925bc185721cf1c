// test-label: e2e
// test-timeout: 300
// A handle that joins a binder still loading, over the whole core against the
// protocol test server: with the server's subscribe answer held back, the
// cached binder is loaded (not yet confirmed) for the handle that opened it; a
// second handle hears at once that it loaded, and its reply, posted then as
// the popup's quick reply does, reaches the server. The binder keeps one
// subscription.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/records/QVISDKResponseData.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

constexpr char kJoined[] = "BCHANGES000000000000001";

// Posts a reply once its binder has loaded, as the popup's quick reply does.
struct ReplyPoster : QVBinderModelDelegate {
  void binderModelDidLoad(QVBinderModel& handle) override {
    heard.push_back("load");
    if (posted) return;
    posted = true;
    handle.binderModelImp()->createInstantComment(
        "on my way", [this](const QVErrorOpt& error) { heard.push_back("posted " + qvtest::Heard(error)); });
  }
  void binderModelUpdateToDate(QVBinderModel&) override { heard.push_back("up to date"); }
  std::vector<std::string> heard;
  bool posted = false;
};

class BinderJoinScenario : public testing::Test {
 protected:
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    ASSERT_TRUE(scenario_.Start("boardchanges.textproto"));
    ASSERT_TRUE(scenario_.SignIn("ada@example.test", "lovelace-1815"));
  }
  void TearDown() override {
    second_.reset();
    first_.reset();
    QVBinderModelImp::releaseAllInstance();
  }
  // The subscriptions of the binder that reached the server.
  size_t Subscriptions() const {
    size_t count = 0;
    for (const Json::Value& request : scenario_.Arrived("BOARD_REQUEST_SUBSCRIBE")) {
      count += request["json"]["object"]["board"]["id"].asString() == kJoined;
    }
    return count;
  }

  qvtest::ModelScenarioServer scenario_;
  std::shared_ptr<QVBinderModel> first_;
  std::shared_ptr<QVBinderModel> second_;
};

TEST_F(BinderJoinScenario, AHandleJoiningALoadedBinderHearsItLoadedAndItsReplyIsPosted) {
  // Opened once, the binder is in the core's cache: opened again, it loads
  // from there before the server confirms it.
  first_ = QVBinderModel::initWithBinderID(kJoined, nullptr);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return first_->isUptoDate(); }));
  first_.reset();
  const size_t subscribed = Subscriptions();
  ASSERT_EQ(scenario_.Control("POST", "/rules", R"({"type":"BOARD_REQUEST_SUBSCRIBE","delay_ms":3000,"times":1})"),
            200);
  first_ = QVBinderModel::initWithBinderID(kJoined, nullptr);
  ASSERT_TRUE(scenario_.loop.RunUntil(
      [&] { return first_->binderModelImp()->state() == QVISDKResponseData::kBinderStateReady; }));

  const auto poster = std::make_shared<ReplyPoster>();
  second_ = QVBinderModel::initWithBinderID(kJoined, poster);
  ASSERT_FALSE(poster->heard.empty());
  EXPECT_EQ(poster->heard[0], "load");
  ASSERT_TRUE(scenario_.loop.RunUntil([&] {
    return first_->binderModelImp()->isUptoDate() && poster->heard.size() == 3;
  }));
  scenario_.loop.RunFor(std::chrono::milliseconds(200));
  // Loaded once, the reply answered once, then the server's confirmation.
  std::vector<std::string> heard = poster->heard;
  std::sort(heard.begin() + 1, heard.end());
  EXPECT_EQ(heard, (std::vector<std::string>{"load", "posted ok", "up to date"}));
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_CREATE_COMMENT").size(), 1u);
  EXPECT_EQ(Subscriptions(), subscribed + 1);
}

}  // namespace
