// test-label: e2e
// test-timeout: 300
// Call logs over the whole core against the protocol test server: the user's
// list, a call log created, its key presses sent one after the other and its
// status changed, then deleted; each completion once, each change pushed back
// to the model's delegate.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "model/meet/QVUserCallLogModel.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

using namespace std::chrono_literals;

// Keeps every call in order of arrival, so that Hear can compare the whole record and not just its
// last line.
struct CallLogDelegate : QVUserCallLogDelegate {
  void Add(const char* what, const QVEntityList<QVUserCallLog>& logs) {
    calls.push_back(std::string(what) + " " + qvtest::IdsOf(logs));
  }
  void qvUserCallLogModelDidCreateCallLogs(QVUserCallLogModel&, const QVEntityList<QVUserCallLog>& l) override { Add("created", l); }
  void qvUserCallLogModelDidUpdateCallLogs(QVUserCallLogModel&, const QVEntityList<QVUserCallLog>& l) override { Add("updated", l); }
  void qvUserCallLogModelDidDeleteCallLogs(QVUserCallLogModel&, const QVEntityList<QVUserCallLog>& l) override { Add("deleted", l); }
  std::vector<std::string> calls;
};

class UserCallLogScenario : public testing::Test {
 protected:
  void SetUp() override {
    // The server has to run before anyone can sign in, and a failed ASSERT here keeps the test
    // body from running.
    ASSERT_TRUE(scenario_.Start("userboards.textproto"));
    ASSERT_TRUE(scenario_.SignIn("grace@example.test", "hopper-1906"));
  }
  // Turns the event loop until the condition holds. The result must be checked, since it tells
  // whether that happened.
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }
  // Waits until the delegate heard call, then a little longer for another
  // that must not come.
  void Hear(const std::string& call) {
    // A failed ASSERT leaves only this method, not the test that called it, so the message names
    // the call that was awaited.
    ASSERT_TRUE(Wait([&] { return !delegate_->calls.empty(); })) << call;
    // Without this pause a duplicate push would slip into the next step and be blamed on it.
    scenario_.loop.RunFor(300ms);
    EXPECT_EQ(delegate_->calls, std::vector<std::string>{call});
    // Each Hear must start from an empty record, because the wait above ends at the first call of
    // whatever kind.
    delegate_->calls.clear();
  }

  qvtest::ModelScenarioServer scenario_;
  std::shared_ptr<CallLogDelegate> delegate_ = std::make_shared<CallLogDelegate>();
};

// The steps build on each other: the entry created here is the one that is updated and that
// remains at the end, while the one listed at the start is deleted.
TEST_F(UserCallLogScenario, ACallLogsLife) {
  const auto model = QVUserCallLogModel::initWithDelegate(delegate_);
  // The list must be read before anything is created. Without a subscription the model ignores
  // changes, and the delegate would hear none of them.
  const auto listed = model->userCallLogs();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // Held by the test, so it can still be named in a second deletion after it has left the list.
  const std::shared_ptr<QVUserCallLog> earlier = listed->at(0);
  EXPECT_EQ(earlier->callID(), "call-71");
  EXPECT_EQ(earlier->status(), QVUserCallLog::kCallStatusEnded);
  EXPECT_EQ(earlier->callType(), QVUserCallLog::kCallTypeOutbound);

  std::vector<std::string> heard;
  std::shared_ptr<QVUserCallLog> made;
  model->createUserCallLogWithCallType(QVUserCallLog::kCallTypeOutbound, QVUserCallLog::kCallStatusInitialized,
                                       QVUserCallLog::kClientTypeDesktop, "B0000000000000000000091", "900", "",
                                       QVUserCallLog::kClientTypePhone, "sip:900@example.test",
                                       [&](const std::shared_ptr<QVUserCallLog>& log, const QVErrorOpt& error) {
                                         heard.push_back(qvtest::Heard(error));
                                         made = log;
                                       });
  // The completion writes to heard and made by reference, so the test waits for it before it reads
  // either.
  ASSERT_TRUE(Wait([&] { return !heard.empty(); }));
  ASSERT_EQ(heard, std::vector<std::string>{"ok"});
  ASSERT_TRUE(made);
  Hear("created " + made->uuid());
  EXPECT_EQ(model->userCallLogs()->size(), 2u);
  // These reads come after the push was heard, when the core has the new entry's properties.
  EXPECT_EQ(made->peerSipAddress(), "sip:900@example.test");
  EXPECT_EQ(made->meetID(), "900");
  EXPECT_EQ(made->binderID(), "B0000000000000000000091");
  EXPECT_EQ(made->peerClientType(), QVUserCallLog::kClientTypePhone);

  // Key presses go one after the other; the server holds every press so far.
  for (const char* press : {"1", "2"}) {
    // Each round passes a single key and waits for its completion and its push, so the requests
    // reach the server in the order pressed.
    EXPECT_EQ(scenario_.Completions([&](auto done) { made->updateWithDtmf(press, done); }),
              std::vector<std::string>{"ok"});
    Hear("updated " + made->uuid());
  }
  const Json::Value updates = scenario_.Arrived("USER_REQUEST_UPDATE_CALL_LOG");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0]["json"]["object"]["user"]["call_logs"][0]["dtmf_digits"].asString(), "1");
  // The second request carries both keys, "1" and then "2" as "12", because the entry puts the
  // earlier presses in front.
  EXPECT_EQ(updates[1]["json"]["object"]["user"]["call_logs"][0]["dtmf_digits"].asString(), "12");
  EXPECT_EQ(made->dtmf(), "12");

  EXPECT_EQ(scenario_.Completions([&](auto done) { made->updateWithStatus(QVUserCallLog::kCallStatusEnded, done); }),
            std::vector<std::string>{"ok"});
  Hear("updated " + made->uuid());
  EXPECT_EQ(made->status(), QVUserCallLog::kCallStatusEnded);

  // The completion reports the server's answer. It is the push awaited next that takes the entry
  // out of the list.
  EXPECT_EQ(scenario_.Completions([&](auto done) { model->deleteUserCallLog(earlier, done); }),
            std::vector<std::string>{"ok"});
  Hear("deleted " + earlier->uuid());
  EXPECT_EQ(qvtest::IdsOf(*model->userCallLogs()), made->uuid());
  // One the server no longer holds is refused once.
  const std::vector<std::string> refused =
      scenario_.Completions([&](auto done) { model->deleteUserCallLog(earlier, done); });
  // The model does not check its list before it sends, so the refusal comes back as an answer.
  // Only its count is fixed here, not its text.
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_NE(refused[0], "ok");
}

}  // namespace
