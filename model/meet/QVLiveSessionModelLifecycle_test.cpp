// Start, join, leave and end of a live session against a FakeCoreApi: the
// requests they send, each completion called once with the final answer, the
// meeting binder loaded before success, the held end of a join, the guards
// and the one retry of a failed end, and the wait for the user to be online
// on the test clock.
#include "model/meet/QVLiveSessionModel.h"

#include <gtest/gtest.h>

#include <json/writer.h>

#include <any>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVMeetBinder.h"
#include "model/common/QVNotificationCenter.h"
#include "platform/MainLoop.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/LiveSessionRecorder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/TestClock.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::Heard;
using qvtest::kPending;
using Strings = std::vector<std::string>;

// Heard shows this refusal as "error 409", from its detail_code.
constexpr char kRefused[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":409,"description":"no"}})";
// The board_id decides what follows: the model loads M1 and posts its notifications with that id.
constexpr char kStarted[] = R"({"code":"RESPONSE_SUCCESS","data":{"board_id":"M1"}})";
constexpr char kUpToDate[] = R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})";

// The request itself gets kPending, and the given answer is kept until PlayLater, so a test can
// act in between.
FakeCoreApi::Reply Later(const std::string& answer) { return {10001, kPending, {}, {answer}}; }

class LiveSessionLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Signed in and connected, waitForOnline settles without a timer, so a failed end is retried
    // within the same call.
    model_.signIn("U0");
    Connected();
    // Starts and joins report success after this load, so it is scripted for the tests that do not
    // care about it.
    core().Script("SUBSCRIBE_BOARD", Later(kUpToDate));
    session_ = QVLiveSessionModel::create(nullptr, recorder_);
    for (const char* name : {QVLiveSessionModel::kMeetDidStartNotification,
                             QVLiveSessionModel::kMeetDidEndOrLeaveNotification}) {
      // The id is posted as a std::string; any_cast would throw on another type. An entry reads as
      // the name, a space and the id, such as "QVMeetDidStartNotification M1".
      observers_.push_back(QVNotificationCenter::defaultCenter().addObserver(name, [this, name](const std::any& object) {
        posted_.push_back(std::string(name) + " " + std::any_cast<std::string>(object));
      }));
    }
  }
  void TearDown() override {
    // The center outlives the test and the observers capture this, so one left behind would write
    // into a destroyed fixture.
    for (auto id : observers_) QVNotificationCenter::defaultCenter().removeObserver(id);
  }
  FakeCoreApi& core() { return model_.core(); }
  void Connected() {
    core().Play(model_.wrapper->networkRequestId(),
                R"({"code":"RESPONSE_SUCCESS","data":{"state":"NETWORK_STATE_CONNECTED"}})");
  }
  QVLiveSessionModel::Completion Record() {
    // Appends and never overwrites, so a completion called twice shows as two entries.
    return [this](const QVErrorOpt& error) { heard_.push_back(Heard(error)); };
  }
  // Plays the answers kept, and those the answers led to.
  void Settle() {
    // One answer leads to the next request, so a single round may not reach the end. The longest
    // chain here is the scheduled start with three: a load, START_MEET and a second load.
    for (int round = 0; round < 4; ++round) core().PlayLater();
  }
  void Start(QVLiveSessionModel::Completion completion) {
    session_->startLiveShareWithTopic("Topic", std::nullopt, false, false, false, "", false, std::move(completion));
  }
  // A meeting started in binder M1; what that was told is forgotten.
  void Started() {
    core().Script("START_MEET", Later(kStarted));
    Start(nullptr);
    Settle();
    // A failed ASSERT returns from this helper alone; the test that called it goes on.
    ASSERT_TRUE(session_->meetStarted());
    posted_.clear();
    core().ClearRequests();
  }
  // The model keeps the two flags apart, and an end is held or told by meetInProgress alone, so
  // both are compared.
  Strings Flags() const {
    return {session_->meetInProgress() ? "in progress" : "not in progress",
            session_->meetStarted() ? "started" : "not started"};
  }

  FakeModelCore model_;
  std::shared_ptr<qvtest::LiveSessionRecorder> recorder_ = std::make_shared<qvtest::LiveSessionRecorder>();
  std::shared_ptr<QVLiveSessionModel> session_;
  std::vector<QVNotificationCenter::ObserverId> observers_;
  Strings heard_;
  Strings posted_;
};

TEST_F(LiveSessionLifecycleTest, StartRequestCarriesWhatIsAskedFor) {
  struct Row {
    const char* name;
    bool tag, flag;
    const char* key;
    const char* expected;  // the data and options, written compactly
  } const rows[] = {
      {"plain", false, false, "", R"({"auto_recording":true,"is_flexible":true,"topic":"T"} null)"},
      {"call tag", true, false, "K1",
       R"({"auto_recording":true,"is_flexible":true,"meet_key":"K1","tags":[{"key":"API_QVCallFlag","value":true}],"topic":"T"} true)"},
      {"server flag", false, true, "", R"({"auto_recording":true,"is_flexible":true,"iscall":true,"topic":"T"} true)"},
  };
  // FastWriter puts an object on one line with its keys sorted, so the whole text can be compared
  // and an unexpected key fails the row. It ends with a newline, which pop_back takes off.
  Json::FastWriter writer;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    core().ClearRequests();
    session_->startLiveShareWithTopic("T", std::nullopt, true, row.tag, row.flag, row.key, true, nullptr);
    const Json::Value sent = core().RequestsOf("START_MEET").at(0);
    std::string written = writer.write(sent["data"]);
    written.pop_back();
    // An absent option reads as null and is written so: "null" for the plain start, "true" as soon
    // as the tag or the flag is asked for.
    written += " " + writer.write(sent["options"]["silent"]);
    written.pop_back();
    EXPECT_EQ(written, row.expected);
    // No meeting binder is known yet, so the request is addressed to the signed-in user's id. A
    // leave from a running meeting goes to M1 instead.
    EXPECT_EQ(sent["object_id"], "U0");
    EXPECT_FALSE(sent.isMember("item_id"));
  }
}

TEST_F(LiveSessionLifecycleTest, StartAnswersEachOnce) {
  // A row scripts the answers to START_MEET and SUBSCRIBE_BOARD and lists what the caller, the
  // flags and the observers then show. One entry in heard also proves that the completion ran
  // once.
  struct Row {
    const char* name;
    FakeCoreApi::Reply start;
    FakeCoreApi::Reply load;
    Strings heard;
    Strings flags;
    Strings posted;
  };
  const std::vector<Row> rows = {
      {"started and loaded", Later(kStarted), Later(kUpToDate), {"ok"}, {"in progress", "started"},
       {"QVMeetDidStartNotification M1"}},
      {"loaded as a meeting", Later(kStarted),
       Later(R"({"code":"RESPONSE_SUCCESS","data":{"state":"MEET_STATE_UPTODATE"}})"), {"ok"},
       {"in progress", "started"}, {"QVMeetDidStartNotification M1"}},
      {"refused at once", {10002, kRefused, {}, {}}, Later(kUpToDate), {"error 409"},
       {"not in progress", "not started"}, {}},
      {"refused later", Later(kRefused), Later(kUpToDate), {"error 409"}, {"not in progress", "not started"}, {}},
      // A meeting without its binder cannot be opened: the caller hears so.
      {"no binder named", Later(qvtest::kSuccess), Later(kUpToDate), {"error 500"},
       {"not in progress", "not started"}, {}},
      {"binder load failed", Later(kStarted), Later(kRefused), {"error 409"}, {"not in progress", "not started"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    heard_.clear();
    posted_.clear();
    core().Script("START_MEET", row.start);
    core().Script("SUBSCRIBE_BOARD", row.load);
    // A new model for each row, as the flags and the id would otherwise carry over from the row
    // before.
    session_ = QVLiveSessionModel::create(nullptr, recorder_);
    Start(Record());
    Settle();
    EXPECT_EQ(heard_, row.heard);
    EXPECT_EQ(Flags(), row.flags);
    EXPECT_EQ(posted_, row.posted);
  }
  // The last row fails in the load, after the start has named M1: failStart clears the flags and
  // leaves the id in place.
  EXPECT_EQ(session_->objectId(), "M1");
}

TEST_F(LiveSessionLifecycleTest, StartWithoutACompletionStillOpensTheMeeting) {
  core().Script("START_MEET", Later(kStarted));
  // HeldCompletion skips a null completion, and the steps after it, such as the notification, must
  // still run.
  Start(nullptr);
  Settle();
  EXPECT_EQ(Flags(), (Strings{"in progress", "started"}));
  ASSERT_EQ(core().RequestsOf("SUBSCRIBE_BOARD").size(), 1u);
  EXPECT_EQ(core().RequestsOf("SUBSCRIBE_BOARD")[0]["object_id"], "M1");
  EXPECT_EQ(posted_, (Strings{"QVMeetDidStartNotification M1"}));
}

TEST_F(LiveSessionLifecycleTest, ScheduledStartLoadsTheMeetingThenStartsIt) {
  const auto meet = std::make_shared<QVMeetBinder>("S1", "U0");
  core().SetProperty("U0", "S1", "board_id", "S1");
  core().SetProperty("U0", "S1", "meet_session_key", "KEY7");
  core().SetProperty("S1", "", "auto_recording", true);
  // Used up by the start: sent as original_board_id and read back empty below.
  meet->setMeetFeedGenerateBinderID("B0");
  core().Script("START_MEET", Later(kStarted));
  // The scheduled meeting's binder comes up to date as a meeting.
  core().Script("SUBSCRIBE_BOARD", Later(R"({"code":"RESPONSE_SUCCESS","data":{"state":"MEET_STATE_UPTODATE"}})"));
  session_->startScheduledLiveShare(meet, Record());
  Settle();
  // The meeting is loaded before and after the start, yet START_MEET itself goes out once.
  ASSERT_EQ(core().RequestsOf("START_MEET").size(), 1u);
  const Json::Value data = core().RequestsOf("START_MEET")[0]["data"];
  EXPECT_EQ(data["original_board_id"], "B0");
  EXPECT_EQ(data["meet_key"], "KEY7");
  EXPECT_EQ(data["auto_recording"], true);
  EXPECT_EQ(meet->meetFeedGenerateBinderID(), "");
  EXPECT_EQ(heard_, (Strings{"ok"}));
  EXPECT_EQ(Flags(), (Strings{"in progress", "started"}));

  heard_.clear();
  // A null meet is refused inside the call, so no Settle is needed.
  session_->startScheduledLiveShare(nullptr, Record());
  EXPECT_EQ(heard_, (Strings{"error 400"}));
}

TEST_F(LiveSessionLifecycleTest, JoinReportsAnEndThatCameBeforeItOnce) {
  session_->joinLiveShareWithMeetKey(std::nullopt, false, std::nullopt, Record());
  EXPECT_EQ(heard_, (Strings{"error 400"}));
  EXPECT_TRUE(core().RequestsOf("JOIN_MEET").empty());

  // No meeting is in progress, so ended holds the end: the flag goes up and the recorder hears
  // nothing.
  session_->handleEventUpdate(qvtest::EventsOf(R"([{"name":"MEET_ENDED"}])"));
  EXPECT_TRUE(session_->hasHoldMeetEndCallback());
  EXPECT_TRUE(recorder_->calls.empty());
  core().Script("JOIN_MEET", Later(kStarted));
  // An empty key is sent as it is, while std::nullopt above was refused without a request.
  session_->joinLiveShareWithMeetKey("", true, "Guest", Record());
  Settle();
  EXPECT_EQ(heard_, (Strings{"error 400", "ok"}));
  // The held end reaches the recorder once the join has loaded its binder.
  EXPECT_EQ(recorder_->calls, (Strings{"end ok"}));
  const Json::Value data = core().RequestsOf("JOIN_MEET")[0]["data"];
  EXPECT_EQ(data["meet_key"], "");
  EXPECT_EQ(data["my_roster_name"], "Guest");
  // Reported once: the next join of the model hears no end.
  session_->joinLiveShareWithMeetKey("123", false, std::nullopt, Record());
  Settle();
  EXPECT_EQ(heard_, (Strings{"error 400", "ok", "ok"}));
  EXPECT_EQ(recorder_->calls, (Strings{"end ok"}));
}

TEST_F(LiveSessionLifecycleTest, AFailedLeaveLetsTheUserEnd) {
  Started();
  // The refusal must clear the flag the leave has set, or the end below would be answered with
  // "error 400" and never sent.
  core().Script("LEAVE_MEET", Later(kRefused));
  session_->leaveLiveShareWithCompletionHandler(Record());
  Settle();
  EXPECT_EQ(heard_, (Strings{"error 409"}));
  core().Script("END_MEET", Later(qvtest::kSuccess));
  session_->endLiveShareWithCompletionHandler(Record());
  Settle();
  EXPECT_EQ(heard_, (Strings{"error 409", "ok"}));
  // The failed leave posts nothing; the one entry comes from the end.
  EXPECT_EQ(posted_, (Strings{"QVMeetDidEndOrLeaveNotification M1"}));
  // After an end the model refuses to leave.
  session_->leaveLiveShareWithCompletionHandler(Record());
  EXPECT_EQ(heard_, (Strings{"error 409", "ok", "error 400"}));
  // Still the request from the first leave: the second was refused before it could send one.
  EXPECT_EQ(core().RequestsOf("LEAVE_MEET").size(), 1u);
}

TEST_F(LiveSessionLifecycleTest, TheSessionFlagsAHolderSetsGuardAsTheirOwn) {
  Started();
  // The rows run in order on one session and nothing resets it in between, so a flag set by one
  // row is still set in the next. Each check therefore looks at its own request or flag.
  const struct Row {
    const char* name;
    std::function<void()> set;
    std::function<bool()> holds;
  } rows[] = {
      {"a leave sent refuses the end",
       [&] { session_->setHasSendLeaveMeetRequest(true); },
       [&] {
         session_->endLiveShareWithCompletionHandler(Record());
         return heard_.back() == "error 400" && core().RequestsOf("END_MEET").empty();
       }},
      {"an end sent refuses the leave",
       [&] { session_->setHasSendEndMeetRequest(true); },
       [&] {
         session_->leaveLiveShareWithCompletionHandler(Record());
         return heard_.back() == "error 400" && core().RequestsOf("LEAVE_MEET").empty();
       }},
      {"sharing set as not started is reported again",
       [&] {
         // The first switch marks sharing as started and setSharingStarted takes that back, so the
         // second switch must report a start again. Neither event names a page, so "sharing start"
         // is the one call expected.
         session_->handleEventUpdate(qvtest::EventsOf(R"([{"name":"MEET_PAGE_SHARING_SWITCHED"}])"));
         session_->setSharingStarted(false);
       },
       [&] {
         recorder_->calls.clear();
         session_->handleEventUpdate(qvtest::EventsOf(R"([{"name":"MEET_PAGE_SHARING_SWITCHED"}])"));
         return session_->sharingStarted() && recorder_->calls == Strings{"sharing start"};
       }},
      {"an end held", [&] { session_->setHasHoldMeetEndCallback(true); },
       [&] { return session_->hasHoldMeetEndCallback(); }},
      {"the end's retries", [&] { session_->setTryToSendEndMeetRequestCount(1); },
       [&] { return session_->tryToSendEndMeetRequestCount() == 1; }},
      {"the local start", [&] { session_->setSessionStartTimeLocal(std::chrono::system_clock::time_point{}); },
       [&] { return session_->sessionStartTimeLocal() == std::chrono::system_clock::time_point{}; }},
  };
  for (const Row& row : rows) {
    row.set();
    EXPECT_TRUE(row.holds()) << row.name;
  }
}

TEST_F(LiveSessionLifecycleTest, AModelThatNeverStartedHasNothingToLeave) {
  // binderId() is empty, so the leave is refused before it sets its flag or sends a request, which
  // the checks below confirm.
  session_->leaveLiveShareWithCompletionHandler(Record());
  EXPECT_EQ(heard_, (Strings{"error 400"}));
  EXPECT_TRUE(core().RequestsOf("LEAVE_MEET").empty());
  EXPECT_TRUE(posted_.empty());
  EXPECT_FALSE(session_->hasSendLeaveMeetRequest());
}

TEST_F(LiveSessionLifecycleTest, LeaveSucceedsAndEndIsThenRefused) {
  Started();
  // Stored on M1, the binder the session is now in; the leave request must carry it as meet_key.
  core().SetProperty("M1", "", "meet_key", "555");
  // Nothing is scripted for LEAVE_MEET, and the fake answers at once with success, so the checks
  // follow without Settle.
  session_->leaveLiveShareWithCompletionHandler(Record());
  EXPECT_EQ(core().RequestsOf("LEAVE_MEET")[0]["data"]["meet_key"], "555");
  EXPECT_EQ(core().RequestsOf("LEAVE_MEET")[0]["object_id"], "M1");
  EXPECT_EQ(posted_, (Strings{"QVMeetDidEndOrLeaveNotification M1"}));
  // A successful leave keeps its flag set, so the end is refused and END_MEET is not sent.
  session_->endLiveShareWithCompletionHandler(Record());
  EXPECT_EQ(heard_, (Strings{"ok", "error 400"}));
  EXPECT_TRUE(core().RequestsOf("END_MEET").empty());
}

TEST_F(LiveSessionLifecycleTest, AFailedEndIsSentOnceMoreWhileOnline) {
  // Answered at once, and the same for the retry. The first refusal raises the count from 0 to 1
  // and sends again; the second finds 1, resets it to 0 and reports, so two requests give one
  // "error 409".
  core().Script("END_MEET", {10002, kRefused, {}, {}});
  session_->endLiveShareWithCompletionHandler(Record());
  EXPECT_EQ(core().RequestsOf("END_MEET").size(), 2u);
  EXPECT_EQ(heard_, (Strings{"error 409"}));
  EXPECT_EQ(session_->tryToSendEndMeetRequestCount(), 0);
}

TEST_F(LiveSessionLifecycleTest, EveryEndAfterASuccessfulRetryMayRetryAgain) {
  // The first END_MEET takes this kept refusal. Success is scripted before Settle plays it, so the
  // retry succeeds and the caller hears "ok" alone.
  core().Script("END_MEET", Later(kRefused));
  session_->endLiveShareWithCompletionHandler(Record());
  core().Script("END_MEET", Later(qvtest::kSuccess));
  Settle();
  EXPECT_EQ(heard_, (Strings{"ok"}));
  EXPECT_EQ(session_->tryToSendEndMeetRequestCount(), 0);
  core().ClearRequests();
  core().Script("END_MEET", {10002, kRefused, {}, {}});
  // An earlier end does not block this one, as the guard looks at the leave flag. Two requests
  // again show that the count had returned to 0; left at 1, the first failure would have been
  // final.
  session_->endLiveShareWithCompletionHandler(Record());
  EXPECT_EQ(core().RequestsOf("END_MEET").size(), 2u);
  EXPECT_EQ(heard_, (Strings{"ok", "error 409"}));
}

TEST_F(LiveSessionLifecycleTest, WaitForOnlineChecksOnceASecond) {
  // The waiting rows need a main loop to post to, as waitForOnline answers at once without one,
  // and time must move only by Advance.
  auto clock = std::make_shared<qvtest::TestClock>();
  clock->Install();
  // seconds is 0 where the state is settled at the first check. The other rows run into the limit:
  // one check a second, with the answer after 160. The reconnecting row then still says "online",
  // since at the limit the user state alone decides.
  struct Row {
    const char* name;
    const char* network;
    const char* user;
    int64_t seconds;  // until the answer
    const char* answer;
  } const rows[] = {
      {"connected and online", "NETWORK_STATE_CONNECTED", "USER_STATE_ONLINE", 0, "online"},
      {"connected, no user state", "NETWORK_STATE_CONNECTED", "USER_STATE_NONE", 0, "offline"},
      {"not connected", "NETWORK_STATE_RECONNECTING", "USER_STATE_ONLINE", 160, "online"},
      {"connected, user offline", "NETWORK_STATE_CONNECTED", "USER_STATE_OFFLINE", 160, "offline"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both states are played for each row, as the wrapper would otherwise still hold those of the
    // row before.
    core().Play(model_.wrapper->networkRequestId(),
                std::string(R"({"code":"RESPONSE_SUCCESS","data":{"state":")") + row.network + "\"}}");
    core().Play(model_.wrapper->userStateRequestId(),
                std::string(R"({"code":"RESPONSE_SUCCESS","data":{"user_id":"U0","state":")") + row.user + "\"}}");
    Strings answers;
    session_->waitForOnline(0, [&](bool online) { answers.push_back(online ? "online" : "offline"); });
    if (row.seconds > 0) {
      // One second short of the limit nothing may have been answered: 159 seconds pass in silence,
      // and the next one brings the answer.
      clock->Advance(std::chrono::seconds(row.seconds - 1));
      EXPECT_TRUE(answers.empty());
      clock->Advance(std::chrono::seconds(1));
    }
    // Compared as a list, so a second answer would fail as well.
    EXPECT_EQ(answers, (Strings{row.answer}));
    // No timer may be left behind: once answered, the wait posts no further check.
    EXPECT_EQ(clock->Waiting(), 0u);
  }
  clock->Uninstall();
}

}  // namespace
