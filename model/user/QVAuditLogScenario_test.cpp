// test-label: e2e
// test-timeout: 300
// The user's audit log over the whole core against the protocol test server:
// a comment posted in an open binder reaches the profile model's audit-log
// subscription as one entry of that binder, its activity and its action.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVAuditLog.h"
#include "model/user/QVUserProfileModel.h"
#include "model/user/QVUserProfileModelDelegate.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

constexpr char kChanges[] = "BCHANGES000000000000001";
// A comment of the binder itself, not a reply or a comment on anything else.
constexpr int64_t kBinderCommentAction = 101;

struct AuditLogRecorder : QVUserProfileModelDelegate {
  void userProfileModelDidAuditLogCreated(QVUserProfileModel&, const QVAuditLog& entry) override {
    entries.push_back(entry.binderID() + " " + std::to_string(entry.actionType()) +
                      (entry.feedSequence() ? " with its activity" : " without an activity"));
  }
  std::vector<std::string> entries;
};

TEST(AuditLogScenario, ACommentPostedIsOneEntryOfTheAuditLog) {
  QVBinderModelImp::releaseAllInstance();
  qvtest::ModelScenarioServer scenario;
  ASSERT_TRUE(scenario.Start("boardchanges.textproto"));
  ASSERT_TRUE(scenario.SignIn("ada@example.test", "lovelace-1815"));
  const auto recorder = std::make_shared<AuditLogRecorder>();
  const auto profile = QVUserProfileModel::initWithDelegate(recorder);
  EXPECT_EQ(scenario.Completions([&](auto done) { profile->subscribeAuditLogWithCompletionHandler(done); }),
            std::vector<std::string>{"ok"});
  auto handle = QVBinderModel::initWithBinderID(kChanges, nullptr);
  ASSERT_TRUE(scenario.loop.RunUntil([&] { return handle->isUptoDate(); }));

  EXPECT_EQ(scenario.Completions([&](auto done) { handle->binderModelImp()->createInstantComment("noted", done); }),
            std::vector<std::string>{"ok"});
  ASSERT_TRUE(scenario.loop.RunUntil([&] { return !recorder->entries.empty(); }));
  scenario.loop.RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(recorder->entries,
            std::vector<std::string>{std::string(kChanges) + " " + std::to_string(kBinderCommentAction) +
                                     " with its activity"});
  handle.reset();
  QVBinderModelImp::releaseAllInstance();
}

}  // namespace
