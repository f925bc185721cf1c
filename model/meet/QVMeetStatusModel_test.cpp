// The meet status model against a FakeCoreApi: one join-status subscription,
// the three calls its updates make, and its end, sent once.
#include "model/meet/QVMeetStatusModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using Strings = std::vector<std::string>;

// Records the three calls in the order they come, so a row can check order as well as number.
struct StatusRecorder : QVMeetStatusModelDelegate {
  void meetStatusModelDidUserEnterMeet(QVMeetStatusModel&) override { calls.push_back("entered"); }
  void meetStatusModelUserNotJoin(QVMeetStatusModel&) override { calls.push_back("not joined"); }
  void meetStatusModelDidSessionEnd(QVMeetStatusModel&) override { calls.push_back("ended"); }
  Strings calls;
};

class MeetStatusModelTest : public ::testing::Test {
 protected:
  void SetUp() override { model_.signIn("U0"); }
  FakeCoreApi& core() { return model_.core(); }
  std::shared_ptr<QVMeetStatusModel> Watch() { return QVMeetStatusModel::create(recorder_, "KEY1", "M1"); }
  // The id of the latest subscription sent; a test must have sent one first, since back() on an
  // empty list is undefined.
  std::string Subscription() { return core().RequestsOf("SUBSCRIBE_MEET_JOIN_STATUS").back()["request_id"].asString(); }

  FakeModelCore model_;
  // The model keeps just a weak reference to its delegate, so the fixture has to own the recorder
  // for the calls to arrive.
  std::shared_ptr<StatusRecorder> recorder_ = std::make_shared<StatusRecorder>();
};

TEST_F(MeetStatusModelTest, SubscribesOnceAndLoadsNoBinder) {
  const auto status = Watch();
  // create has already subscribed, so this call must stop at the held id and leave one request in
  // the list.
  status->subscribe();
  const auto sent = core().RequestsOf("SUBSCRIBE_MEET_JOIN_STATUS");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["data"]["meet_key"], "KEY1");
  // The meeting is named by meet_key in the data alone.
  EXPECT_FALSE(sent[0].isMember("object_id"));
  EXPECT_TRUE(core().RequestsOf("SUBSCRIBE_BOARD").empty());
  EXPECT_TRUE(core().RequestsOf("IS_BOARD_SUBSCRIBED").empty());
  EXPECT_FALSE(status->meetStarted());
}

TEST_F(MeetStatusModelTest, ARefusedSubscriptionIsNotHeld) {
  // Scripted before Watch(), because create sends the subscription straight away.
  core().Script("SUBSCRIBE_MEET_JOIN_STATUS", {10002, R"({"code":"RESPONSE_FAILED"})", {}, {}});
  const auto status = Watch();
  EXPECT_TRUE(status->subscribeRequestId().empty());
  EXPECT_TRUE(recorder_->calls.empty());
  core().Script("SUBSCRIBE_MEET_JOIN_STATUS", {10000, qvtest::kSuccess, {}, {}});
  // The refusal left the id empty, so this sends the second request, and the new answer lets its
  // id be kept.
  status->subscribe();
  EXPECT_EQ(core().RequestsOf("SUBSCRIBE_MEET_JOIN_STATUS").size(), 2u);
  EXPECT_FALSE(status->subscribeRequestId().empty());
}

TEST_F(MeetStatusModelTest, UpdatesMakeTheirCalls) {
  const auto status = Watch();
  struct Row {
    const char* update;
    Strings calls;
  };
  // Two added rosters make two calls, while UPDATE and DELETE make none. The third row lists the
  // event first and still expects the entering first. An event name the model doesn't know, such
  // as MEET_STATUS_USER_DID_JOINED, is passed over.
  const std::vector<Row> rows = {
      {R"({"rosters":[{"id":"R1","operation":"ADD"},{"id":"R2","operation":"ADD"}]})", {"entered", "entered"}},
      {R"({"rosters":[{"id":"R1","operation":"UPDATE"},{"id":"R2","operation":"DELETE"}]})", {}},
      {R"({"event":[{"name":"MEET_ENDED"}],"rosters":[{"id":"R3","operation":"ADD"}]})", {"entered", "ended"}},
      {R"({"event":[{"name":"MEET_STATUS_USER_NOT_JOINED"},{"name":"MEET_STATUS_USER_DID_JOINED"}]})",
       {"not joined"}},
      {R"({"other":[]})", {}},
  };
  for (const Row& row : rows) {
    // One model and one recorder serve all rows, so the calls of the row before must go.
    recorder_->calls.clear();
    core().Play(Subscription(), std::string(R"({"code":"RESPONSE_SUCCESS","data":)") + row.update + "}");
    EXPECT_EQ(recorder_->calls, row.calls) << row.update;
  }
}

TEST_F(MeetStatusModelTest, UnsubscribeEndsTheSubscriptionOnce) {
  auto status = Watch();
  const std::string subscription = Subscription();
  status->unsubscribe();
  // Finds the id already empty and sends nothing, hence the single request below.
  status->unsubscribe();
  const auto ends = core().RequestsOf("UNSUBSCRIBE_MEET_JOIN_STATUS");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0]["request_id"], subscription);
  EXPECT_EQ(ends[0]["data"]["meet_key"], "KEY1");
  // Its updates no longer arrive.
  core().Play(subscription, R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"MEET_ENDED"}]}})");
  EXPECT_TRUE(recorder_->calls.empty());
  // A new subscription may follow, and ends with the model.
  status->subscribe();
  EXPECT_EQ(core().RequestsOf("SUBSCRIBE_MEET_JOIN_STATUS").size(), 2u);
  // Drops the test's reference, so the destructor runs and sends the second end; the first came
  // from the explicit unsubscribe.
  status.reset();
  EXPECT_EQ(core().RequestsOf("UNSUBSCRIBE_MEET_JOIN_STATUS").size(), 2u);
}

}  // namespace
