// The waiting room of a personal room against a FakeCoreApi: the room's
// subscription and the binder it names, the two lists and their renewal, the
// 60-second rule on the test clock, approvals of the same person's entries.
#include "model/meet/QVMeetRoomModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/MainLoop.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/TestClock.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using Strings = std::vector<std::string>;

// Drives the room model from outside, by scripted answers to its requests and by a clock the tests
// move by hand. The fixture signs in, sets the server time and writes waiting users' properties to
// the fake core; Open scripts the answers, creates the room and runs the posted load message. A
// test then pushes further answers by request id or advances the clock, and checks the requests
// the core received and the ordered log in RoomCalls. Properties have to be written before the
// answer that names the user, since the model reads age and status from them.
constexpr char kRoom[] = "B9";
// Milliseconds, and the base for the ages in Waiting: a user who came 61 seconds ago is created at
// 999,939,000.
constexpr uint64_t kNow = 1'000'000'000;
constexpr char kOpened[] = R"({"code":"RESPONSE_SUCCESS","data":{"board_id":"B9","meet_key":"K1"}})";

// One log for all callbacks keeps their order across both lists and shows when nothing else was
// called. Each id follows a space, so an added W2 reads "all + W2".
struct RoomCalls : QVMeetRoomModelDelegate {
  static std::string Ids(const Rosters& rosters) {
    std::string ids;
    for (const auto& roster : rosters) ids += " " + roster->uuid();
    return ids;
  }
  void qvMeetRoomModelDidLoad(QVMeetRoomModel&) override { calls.push_back("loaded"); }
  void qvMeetRoomModelDidLoadFailedWithError(QVMeetRoomModel&, const QVError& error) override {
    calls.push_back("failed " + std::to_string(error.code));
  }
  void qvMeetRoomModelMeetDidEnd(QVMeetRoomModel&) override { calls.push_back("ended"); }
  void qvMeetRoomModelDidCreateRosters(QVMeetRoomModel&, const Rosters& r) override { calls.push_back("all +" + Ids(r)); }
  void qvMeetRoomModelDidUpdateRosters(QVMeetRoomModel&, const Rosters& r) override { calls.push_back("all ~" + Ids(r)); }
  void qvMeetRoomModelDidDeleteRosters(QVMeetRoomModel&, const Rosters& r) override { calls.push_back("all -" + Ids(r)); }
  void qvMeetRoomModelDidCreatePendingRosters(QVMeetRoomModel&, const Rosters& r) override {
    calls.push_back("pending +" + Ids(r));
  }
  void qvMeetRoomModelDidUpdatePendingRosters(QVMeetRoomModel&, const Rosters& r) override {
    calls.push_back("pending ~" + Ids(r));
  }
  void qvMeetRoomModelDidDeletePendingRosters(QVMeetRoomModel&, const Rosters& r) override {
    calls.push_back("pending -" + Ids(r));
  }
  Strings calls;
};

class MeetRoomModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_.signIn("U0");
    clock_->Install();
    core().SetProperty("U0", "", "appproxy_server_time", Json::UInt64(kNow));
  }
  void TearDown() override {
    // The room's destructor still sends the end of its subscription, so it goes before the clock
    // is uninstalled and while the fake core exists.
    room_.reset();
    clock_->Uninstall();
  }
  FakeCoreApi& core() { return model_.core(); }
  // A waiting user who came seconds ago, with an e-mail and a status.
  void Waiting(const std::string& id, int secondsAgo, const std::string& email = "", int status = 10) {
    core().SetProperty(kRoom, id, "created_time", Json::UInt64(kNow - secondsAgo * 1000ULL));
    core().SetProperty(kRoom, id, "email", email);
    core().SetProperty(kRoom, id, "id", id);
    core().SetProperty(kRoom, id, "waiting_room_status", status);
  }
  // The waiting lists subscribed so far, oldest first.
  Strings ListIds() {
    // After Open, index 0 is the list of all and index 1 the pending one, in the order the room's
    // answer reads them; a renewal adds indexes 2 and 3.
    Strings ids;
    for (const Json::Value& sent : core().RequestsOf("RETRIEVE_LIST")) {
      if (sent["data"]["property"] == "waiting_users" && sent["options"]["is_subscribe"].asBool()) {
        ids.push_back(sent["request_id"].asString());
      }
    }
    return ids;
  }
  // The statuses sent, as "<roster> <status>".
  Strings Statuses() {
    Strings sent;
    for (const Json::Value& update : core().RequestsOf("UPDATE_WAITING_USER")) {
      sent.push_back(update["item_id"].asString() + " " + update["data"]["waiting_user_status"].asString());
    }
    return sent;
  }
  void Open(const std::string& waitingUsers = "") {
    // Scripted first, because create sends at once. One reply serves both lists and arrives inside
    // the send, so these users are filled in without a callback.
    core().Script("SUBSCRIBE_PERSONAL_MEET_ROOM", {10000, kOpened, {}, {}});
    core().Script("RETRIEVE_LIST", {10000,
                                    R"({"code":"RESPONSE_SUCCESS","data":{"waiting_users":[)" + waitingUsers + "]}}",
                                    {}, {}});
    room_ = QVMeetRoomModel::create("K1", calls_);
    clock_->RunPosted();
  }

  FakeModelCore model_;
  std::shared_ptr<qvtest::TestClock> clock_ = std::make_shared<qvtest::TestClock>();
  std::shared_ptr<RoomCalls> calls_ = std::make_shared<RoomCalls>();
  std::shared_ptr<QVMeetRoomModel> room_;
};

TEST_F(MeetRoomModelTest, NoKeyNoRoom) {
  // An empty key ends subscribe before a request is made; the model exists but stays at state 0.
  room_ = QVMeetRoomModel::create("", calls_);
  EXPECT_TRUE(core().RequestsOf("SUBSCRIBE_PERSONAL_MEET_ROOM").empty());
  EXPECT_EQ(room_->state(), 0);
  EXPECT_FALSE(room_->meetStarted());
}

TEST_F(MeetRoomModelTest, TheRoomNamesItsBinderAndListsItsWaitingUsers) {
  Waiting("W1", 5);
  Open(R"({"id":"W1"})");
  EXPECT_EQ(room_->binderID(), kRoom);
  EXPECT_EQ(room_->state(), 2);
  // Only the load is told, as the first content of a list raises no create callback.
  EXPECT_EQ(calls_->calls, (Strings{"loaded"}));
  EXPECT_EQ(room_->allWaitingRosters().size(), 1u);
  EXPECT_EQ(room_->pendingRosters().size(), 1u);
  ASSERT_EQ(ListIds().size(), 2u);
  EXPECT_EQ(core().RequestsOf("SUBSCRIBE_PERSONAL_MEET_ROOM")[0]["data"]["meet_key"], "K1");
}

TEST_F(MeetRoomModelTest, ARoomAnswerRenewsTheListsAfterEndingThem) {
  Open();
  const Strings first = ListIds();
  const std::string room = core().RequestsOf("SUBSCRIBE_PERSONAL_MEET_ROOM")[0]["request_id"].asString();
  // No board here, so the binder stays and no second load is told. The lists are still subscribed
  // again: two from Open and two now make four.
  core().Play(room, R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"MEET_ENDED"}]}})");
  EXPECT_EQ(calls_->calls, (Strings{"loaded", "ended"}));
  ASSERT_EQ(ListIds().size(), 4u);
  // The old lists' pushes merge into nothing.
  Waiting("W2", 1);
  core().Play(first[0], R"({"code":"RESPONSE_SUCCESS","data":{"waiting_users":[{"id":"W2","operation":"ADD"}]}})");
  EXPECT_TRUE(room_->allWaitingRosters().empty());
  // The renewed list of all. This answer comes after its send has returned, so it is merged as a
  // change and reported.
  core().Play(ListIds()[2], R"({"code":"RESPONSE_SUCCESS","data":{"waiting_users":[{"id":"W2","operation":"ADD"}]}})");
  EXPECT_EQ(room_->allWaitingRosters().size(), 1u);
  EXPECT_EQ(calls_->calls.back(), "all + W2");
}

TEST_F(MeetRoomModelTest, AWaitingUserIsCheckedAndDeniedOnce) {
  // W1's limit is 999,939,000 + 60,000 = 999,999,000, behind the clock; W2 and W3 reach
  // 1,000,001,000 and get a timer.
  Waiting("W1", 61);
  Waiting("W2", 59);
  Waiting("W3", 59);
  Open(R"({"id":"W1"},{"id":"W2"},{"id":"W3"})");
  // Past the limit: denied at once, once, though both lists took it in.
  EXPECT_EQ(Statuses(), (Strings{"W1 denied"}));
  EXPECT_EQ(room_->allWaitingRosters().size(), 2u);
  // Approved before its timer fires, which is why W3 is not among the denials.
  core().SetProperty(kRoom, "W3", "waiting_room_status", 20);
  // The timers run 60 seconds from the check made in Open, so at 59 nothing is sent and one second
  // more denies W2.
  clock_->Advance(std::chrono::seconds(59));
  EXPECT_EQ(Statuses(), (Strings{"W1 denied"}));
  clock_->Advance(std::chrono::seconds(1));
  EXPECT_EQ(Statuses(), (Strings{"W1 denied", "W2 denied"}));
  clock_->Advance(std::chrono::seconds(120));
  EXPECT_EQ(Statuses(), (Strings{"W1 denied", "W2 denied"}));
}

TEST_F(MeetRoomModelTest, ApprovalReachesTheSamePersonsOtherEntries) {
  Waiting("W1", 1, "a@x");
  Waiting("W2", 1, "a@x");
  Waiting("W3", 1, "");
  Waiting("W4", 1, "");
  Open(R"({"id":"W1"},{"id":"W2"},{"id":"W3"},{"id":"W4"})");
  std::vector<std::string> heard;
  // W2 has W1's e-mail and follows it without a completion, so one answer is heard.
  room_->updateWaitingRoster(room_->pendingRosters()[0], QVWaitingRoster::kStatusApproved,
                             [&](const QVErrorOpt& error) { heard.push_back(qvtest::Heard(error)); });
  // Index 2 is still W3, since sending a status removes nothing from the kept list. W4 does not
  // follow, as two empty e-mails are no match, and 99 is sent as none.
  room_->updateWaitingRoster(room_->pendingRosters()[2], 99, nullptr);
  EXPECT_EQ(Statuses(), (Strings{"W1 approved", "W2 approved", "W3 none"}));
  EXPECT_EQ(heard, (Strings{"ok"}));
}

TEST_F(MeetRoomModelTest, PendingListFollowsStatuses) {
  Waiting("W1", 1);
  // Status 20 keeps W2 out of the pending list when it is first filled.
  Waiting("W2", 1, "", 20);
  Open(R"({"id":"W1"},{"id":"W2"})");
  EXPECT_EQ(room_->pendingRosters().size(), 1u);
  const std::string pending = ListIds()[1];
  // Changed before the push, as the model reads the status from the roster and not from the
  // answer; the UPDATE then counts as a removal.
  core().SetProperty(kRoom, "W1", "waiting_room_status", 20);
  core().Play(pending, R"({"code":"RESPONSE_SUCCESS","data":{"waiting_users":[{"id":"W1","operation":"UPDATE"}]}})");
  EXPECT_EQ(calls_->calls.back(), "pending - W1");
  EXPECT_TRUE(room_->pendingRosters().empty());
}

TEST_F(MeetRoomModelTest, ARefusedRoomIsReported) {
  core().Script("SUBSCRIBE_PERSONAL_MEET_ROOM",
                {10002, R"({"code":"RESPONSE_FAILED","error":{"detail_code":404}})", {}, {}});
  room_ = QVMeetRoomModel::create("K1", calls_);
  // Heard without running the clock: a refusal is told directly, not posted like a load.
  EXPECT_EQ(calls_->calls, (Strings{"failed 404"}));
  EXPECT_TRUE(room_->subscribeRequestId().empty());
}

TEST_F(MeetRoomModelTest, AUserDeniedAtTheLimitIsNotListedAgain) {
  Waiting("W2", 59);
  Open(R"({"id":"W2"})");
  EXPECT_EQ(room_->allWaitingRosters().size(), 1u);
  clock_->Advance(std::chrono::seconds(60));
  ASSERT_EQ(Statuses(), (Strings{"W2 denied"}));
  // The next answer of the room lists the waiting users anew.
  const std::string room = core().RequestsOf("SUBSCRIBE_PERSONAL_MEET_ROOM")[0]["request_id"].asString();
  // W2 is named again, but the verdict its timer set to false keeps it out of both lists and,
  // being stored, sends no second denial.
  core().Play(room, kOpened);
  EXPECT_TRUE(room_->allWaitingRosters().empty());
  EXPECT_TRUE(room_->pendingRosters().empty());
  EXPECT_EQ(Statuses(), (Strings{"W2 denied"}));
}

// Every load completion is called once, with the room's first answer or its
// refusal, in whichever order it comes; so is one set afterwards.
TEST_F(MeetRoomModelTest, EveryLoadCompletionHearsTheRoomOnce) {
  struct Row {
    const char* name;
    FakeCoreApi::Reply reply;  // the room's answers
    Strings heard;
    int state;
    uint64_t loadError;  // 0 for none
  };
  const std::string refused = R"({"code":"RESPONSE_FAILED","error":{"detail_code":404}})";
  const std::vector<Row> rows = {
      {"opened later", {10001, qvtest::kPending, {}, {kOpened}}, {"first ok", "second ok", "after ok"}, 2, 0},
      {"refused later", {10001, qvtest::kPending, {}, {refused}}, {"first error 404", "second error 404",
                                                                    "after error 404"}, 0, 404},
      {"opened at once", {10000, kOpened, {}, {}}, {"first ok", "second ok", "after ok"}, 2, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    core().Script("SUBSCRIBE_PERSONAL_MEET_ROOM", row.reply);
    core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"waiting_users":[]}})", {}, {}});
    Strings heard;
    const auto record = [&heard](const std::string& who) {
      return [&heard, who](const QVErrorOpt& error) { heard.push_back(who + " " + qvtest::Heard(error)); };
    };
    room_ = QVMeetRoomModel::create("K1", calls_);
    room_->setLoadCompletion(record("first"));
    room_->setLoadCompletion(record("second"));
    // Delivers the answers held back in the two later rows, after both completions are set. In the
    // row opened at once the load was settled inside create.
    core().PlayLater();
    clock_->RunPosted();
    // Set on a room already settled. After an opening it reaches the implementation that replaced
    // the first, so that one must have been settled as well.
    room_->setLoadCompletion(record("after"));
    EXPECT_EQ(heard, row.heard);
    EXPECT_EQ(room_->binderModelImp()->state(), row.state);
    const QVErrorOpt& error = room_->binderModelImp()->binderLoadError();
    EXPECT_EQ(error ? error->code : 0, row.loadError);
  }
}

}  // namespace
