// test-label: e2e
// test-timeout: 300
// The live session models over the whole core against the protocol test
// server. One core runs per process, so the other participant, Bob, is
// played by the server ("POST /live/act" serves his requests).
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "model/binder/QVBinderModelImp.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVNotificationCenter.h"
#include "model/meet/QVLiveSessionModel.h"
#include "model/meet/QVMeetRoomModel.h"
#include "model/meet/QVMeetStatusModel.h"
#include "platform/MainLoop.h"
#include "testing/fakes/LiveSessionRecorder.h"
#include "testing/fakes/ModelScenarioServer.h"
#include "testing/fakes/TestClock.h"

namespace {

using Strings = std::vector<std::string>;

constexpr char kAda[] = "U0000000000000000000001";
constexpr char kBob[] = "U00000000000000000000B0";

struct StatusCalls : QVMeetStatusModelDelegate {
  void meetStatusModelDidUserEnterMeet(QVMeetStatusModel&) override { calls.push_back("entered"); }
  void meetStatusModelUserNotJoin(QVMeetStatusModel&) override { calls.push_back("not joined"); }
  void meetStatusModelDidSessionEnd(QVMeetStatusModel&) override { calls.push_back("ended"); }
  Strings calls;
};

class LiveSessionScenario : public testing::Test {
 protected:
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    ASSERT_TRUE(scenario_.Start());
    ASSERT_TRUE(scenario_.SignIn("ada@example.test", "lovelace-1815"));
    for (const char* name : {QVLiveSessionModel::kMeetDidStartNotification,
                             QVLiveSessionModel::kMeetDidEndOrLeaveNotification}) {
      observers_.push_back(QVNotificationCenter::defaultCenter().addObserver(name, [this, name](const std::any& object) {
        posted_.push_back(std::string(name) + " " + std::any_cast<std::string>(object));
      }));
    }
  }
  void TearDown() override {
    for (auto id : observers_) QVNotificationCenter::defaultCenter().removeObserver(id);
    session_.reset();
    QVBinderModelImp::releaseAllInstance();
  }
  QVLiveSessionModel::Completion Record() {
    return [this](const QVErrorOpt& error) { heard_.push_back(qvtest::Heard(error)); };
  }
  // Waits for the completions to reach count, then a little longer for one
  // that must not come.
  bool Heard(size_t count) {
    const bool came = scenario_.loop.RunUntil([&] { return heard_.size() >= count; });
    scenario_.loop.RunFor(std::chrono::milliseconds(200));
    return came && heard_.size() == count;
  }
  bool Told(const std::string& call) {
    return scenario_.loop.RunUntil([&] {
      return std::find(recorder_->calls.begin(), recorder_->calls.end(), call) != recorder_->calls.end();
    });
  }
  // Ada starts a meeting of her own and waits for it.
  void StartMeeting() {
    session_ = QVLiveSessionModel::create(nullptr, recorder_);
    session_->startLiveShareWithTopic("Standup", std::nullopt, false, false, false, "", false, Record());
    ASSERT_TRUE(Heard(1));
    ASSERT_EQ(heard_, (Strings{"ok"}));
    heard_.clear();
    key_ = session_->sessionKey();
    ASSERT_FALSE(key_.empty());
  }
  // The other participant's request, served by the server; its answer in text format.
  std::string Act(const std::string& userId, const std::string& type, const std::string& session,
                  const std::string& object = {}) {
    const std::string text = "type: " + type + " sequence: 'act-" + std::to_string(++acts_) +
                             "' object { session { session_key: '" + key_ + "' " + session + " } " + object + " }";
    Json::Value body;
    body["user_id"] = userId;
    body["request"] = text;
    std::string reply;
    EXPECT_EQ(scenario_.Control("POST", "/live/act", Json::writeString(Json::StreamWriterBuilder(), body), &reply), 200);
    return qvtest::JsonOf(reply)["response"].asString();
  }
  // A request of the core's interface, to its final answer.
  Json::Value Ask(const std::string& type, const std::string& data) {
    const std::string id = "ask-" + std::to_string(++acts_);
    Json::Value answer;
    const auto take = [&answer](const std::optional<std::string>& text) {
      const Json::Value parsed = qvtest::JsonOf(text.value_or(""));
      if (parsed["code"].asString() != "RESPONSE_PENDING") answer = parsed;
    };
    std::string now;
    scenario_.wrapper->sendRequest(R"({"type":")" + type + R"(","request_id":")" + id + R"(","data":)" + data + "}", id,
                                   &now, take);
    if (!now.empty()) take(now);
    EXPECT_TRUE(scenario_.loop.RunUntil([&] { return !answer.isNull(); })) << type;
    scenario_.wrapper->cancelUpdatesWithRequestId(id);
    return answer;
  }
  static bool Succeeded(const std::string& response) { return response.find("RESPONSE_SUCCESS") != std::string::npos; }
  // Ada's meeting runs on with Bob alone in it; a new model of Ada's joins it
  // by its key while the server holds the meeting binder's subscription back
  // (3 s). Returns once that subscription has reached the server; what the
  // session's delegate had heard when the join completed goes to toldAtJoin.
  void JoinWhileTheBinderIsHeldBack() {
    StartMeeting();
    ASSERT_TRUE(Succeeded(Act(kBob, "SESSION_REQUEST_JOIN", "")));
    session_->leaveLiveShareWithCompletionHandler(Record());
    ASSERT_TRUE(Heard(1));
    ASSERT_EQ(heard_, (Strings{"ok"}));
    heard_.clear();
    session_.reset();
    QVBinderModelImp::releaseAllInstance();
    recorder_->calls.clear();
    const size_t subscribed = scenario_.Arrived("BOARD_REQUEST_SUBSCRIBE").size();
    ASSERT_EQ(scenario_.Control("POST", "/rules", R"({"type":"BOARD_REQUEST_SUBSCRIBE","delay_ms":3000,"times":1})"),
              200);
    session_ = QVLiveSessionModel::create(nullptr, recorder_);
    session_->joinLiveShareWithMeetKey(key_, false, std::nullopt, [this](const QVErrorOpt& error) {
      heard_.push_back(qvtest::Heard(error));
      toldAtJoin_ = recorder_->calls;
    });
    ASSERT_TRUE(scenario_.loop.RunUntil(
        [&] { return scenario_.Arrived("BOARD_REQUEST_SUBSCRIBE").size() > subscribed; }));
    EXPECT_TRUE(heard_.empty());
  }

  qvtest::ModelScenarioServer scenario_;
  std::shared_ptr<qvtest::LiveSessionRecorder> recorder_ = std::make_shared<qvtest::LiveSessionRecorder>();
  std::shared_ptr<QVLiveSessionModel> session_;
  std::vector<QVNotificationCenter::ObserverId> observers_;
  std::string key_;
  int acts_ = 0;
  Strings heard_;
  Strings posted_;
  Strings toldAtJoin_;
};

// Ada hosts; Bob joins by the key, presents, points and leaves; Ada ends.
TEST_F(LiveSessionScenario, HostRunsAMeetingThatBobJoinsAndLeaves) {
  StartMeeting();
  const std::string board = session_->objectId();
  EXPECT_EQ(posted_, (Strings{"QVMeetDidStartNotification " + board}));
  EXPECT_TRUE(session_->meetInProgress());
  EXPECT_TRUE(session_->meetStarted());
  // Every read is served by one subscription: Bob's entry is told once.
  ASSERT_EQ(session_->allSessionRosters()->size(), 1u);
  session_->joinedSessionRosters();
  session_->allSessionRosters();

  ASSERT_TRUE(Succeeded(Act(kBob, "SESSION_REQUEST_JOIN", "")));
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return session_->allSessionRosters()->size() == 2; }));
  std::shared_ptr<QVSessionRoster> bob;
  const QVEntityList<QVSessionRoster> listed = session_->allSessionRosters().value_or(QVEntityList<QVSessionRoster>());
  for (const auto& roster : listed) {
    if (roster->userId() == kBob) bob = roster;
  }
  ASSERT_NE(bob, nullptr);
  ASSERT_TRUE(Told("enter " + bob->uuid()));
  scenario_.loop.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(std::count(recorder_->calls.begin(), recorder_->calls.end(), "enter " + bob->uuid()), 1);

  session_->changePresenterToRoster(bob, false, Record());
  ASSERT_TRUE(Heard(1));
  EXPECT_EQ(heard_, (Strings{"ok"}));
  EXPECT_TRUE(Told("presenter " + bob->uuid()));

  const std::string shared =
      Act(kBob, "SESSION_REQUEST_START_DESKTOPSHARE", "", "board { pages { client_uuid: 'bob-share' } }");
  std::smatch page;
  ASSERT_TRUE(std::regex_search(shared, page, std::regex(R"(pages \{[^}]*?sequence: (\d+))"))) << shared;
  ASSERT_TRUE(Succeeded(Act(kBob, "SESSION_REQUEST_SWITCH_PAGE", "page_switch { page_sequence: " + page.str(1) + " }")));
  EXPECT_TRUE(Told("sharing start"));
  ASSERT_TRUE(Succeeded(
      Act(kBob, "BOARD_PUBLISH_ACTION", "laser_pointer { page_sequence: " + page.str(1) + " px: 40 py: 50 }")));
  EXPECT_TRUE(Told("laser 40 50"));

  session_->updateAudioConfWithMutedStatusV2(true, {bob}, Record());
  ASSERT_TRUE(Heard(2));
  EXPECT_EQ(heard_.back(), "ok");
  EXPECT_EQ(scenario_.Arrived("SESSION_REQUEST_MUTE").size(), 1u);

  ASSERT_TRUE(Succeeded(Act(kBob, "SESSION_REQUEST_LEAVE", "")));
  EXPECT_TRUE(Told("left " + bob->uuid()));

  session_->endLiveShareWithCompletionHandler(Record());
  ASSERT_TRUE(Heard(3));
  EXPECT_EQ(heard_.back(), "ok");
  EXPECT_EQ(posted_.back(), "QVMeetDidEndOrLeaveNotification " + board);
  EXPECT_FALSE(session_->meetInProgress());
  EXPECT_FALSE(session_->meetStarted());
}

// The ring window's model of an invited meeting: not joined, Ada entering
// from elsewhere, then the end.
TEST_F(LiveSessionScenario, InviteeHearsNotJoinedAnEntryAndTheEnd) {
  StartMeeting();
  const std::string board = session_->objectId();
  // Ada's own session goes; the meeting runs on with Bob in it.
  ASSERT_TRUE(Succeeded(Act(kBob, "SESSION_REQUEST_JOIN", "")));
  session_->leaveLiveShareWithCompletionHandler(Record());
  ASSERT_TRUE(Heard(1));
  ASSERT_EQ(heard_, (Strings{"ok"}));

  const auto calls = std::make_shared<StatusCalls>();
  const auto status = QVMeetStatusModel::create(calls, key_, board);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !calls->calls.empty(); }));
  EXPECT_EQ(calls->calls, (Strings{"not joined"}));
  ASSERT_TRUE(Succeeded(Act(kAda, "SESSION_REQUEST_JOIN", "")));
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return calls->calls.size() == 2; }));
  ASSERT_EQ(scenario_.Control("POST", "/live/end", R"({"session_key":")" + key_ + R"(","push":true})"), 200);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return calls->calls.size() == 3; }));
  EXPECT_EQ(calls->calls, (Strings{"not joined", "entered", "ended"}));
}

// A refused end is sent again once and answered once; a refused leave still
// lets the user end the meeting.
TEST_F(LiveSessionScenario, RefusedEndsAndLeaves) {
  StartMeeting();
  ASSERT_EQ(scenario_.Control("POST", "/rules", R"({"type":"SESSION_REQUEST_END","code":500,"times":1})"), 200);
  session_->endLiveShareWithCompletionHandler(Record());
  ASSERT_TRUE(Heard(1));
  EXPECT_EQ(heard_, (Strings{"ok"}));
  EXPECT_EQ(scenario_.Arrived("SESSION_REQUEST_END").size(), 2u);
  EXPECT_EQ(session_->tryToSendEndMeetRequestCount(), 0);

  heard_.clear();
  StartMeeting();
  ASSERT_EQ(scenario_.Control("POST", "/rules", R"({"type":"SESSION_REQUEST_LEAVE","code":500,"times":1})"), 200);
  session_->leaveLiveShareWithCompletionHandler(Record());
  ASSERT_TRUE(Heard(1));
  EXPECT_EQ(heard_, (Strings{"error 500"}));
  session_->endLiveShareWithCompletionHandler(Record());
  ASSERT_TRUE(Heard(2));
  EXPECT_EQ(heard_, (Strings{"error 500", "ok"}));
}

// A personal room: guests wait and both lists show them; an approval is sent
// once; a guest left waiting is denied once at the limit.
TEST_F(LiveSessionScenario, PersonalRoomAdmitsOneGuestAndDeniesTheOtherAtTheLimit) {
  const Json::Value made = Ask("CREATE_PERSONAL_ROOM", R"({"topic":"Ada's room"})");
  ASSERT_EQ(made["code"].asString(), "RESPONSE_SUCCESS") << made;
  key_ = made["data"]["meet_session_key"].asString();
  ASSERT_FALSE(key_.empty());
  auto clock = std::make_shared<qvtest::TestClock>(MainLoop::Current());
  clock->Install();
  const auto room = QVMeetRoomModel::create(key_, nullptr);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return room->state() == 2; }));
  const auto waits = [&](const std::string& name) {
    return Succeeded(Act("", "BOARD_REQUEST_CREATE_WAITING_USER", "",
                         "board { waiting_users { user { name: '" + name + "' } } }"));
  };
  ASSERT_TRUE(waits("Guest"));
  ASSERT_TRUE(scenario_.loop.RunUntil(
      [&] { return room->allWaitingRosters().size() == 1 && room->pendingRosters().size() == 1; }));
  const auto guest = room->pendingRosters()[0];
  EXPECT_EQ(guest->name(), "Guest");

  room->updateWaitingRoster(guest, QVWaitingRoster::kStatusApproved, Record());
  ASSERT_TRUE(Heard(1));
  EXPECT_EQ(heard_, (Strings{"ok"}));
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_UPDATE_WAITING_USER").size(), 1u);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return room->pendingRosters().empty(); }));

  ASSERT_TRUE(waits("Late"));
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return room->pendingRosters().size() == 1; }));
  clock->Advance(std::chrono::seconds(59));
  scenario_.loop.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_UPDATE_WAITING_USER").size(), 1u);
  clock->Advance(std::chrono::seconds(1));
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.Arrived("BOARD_REQUEST_UPDATE_WAITING_USER").size() == 2; }));
  clock->Advance(std::chrono::seconds(120));
  scenario_.loop.RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_UPDATE_WAITING_USER").size(), 2u);
  clock->Uninstall();
}

// The meeting ends while Ada's join still waits for its binder: the model
// holds the end, the join completes, and then, once, the session's delegate
// hears of the end.
TEST_F(LiveSessionScenario, AnEndBeforeAJoinCompletesIsToldOnceAfterIt) {
  JoinWhileTheBinderIsHeldBack();
  ASSERT_EQ(scenario_.Control("POST", "/live/end", R"({"session_key":")" + key_ + R"(","push":true})"), 200);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return session_->hasHoldMeetEndCallback(); }));
  EXPECT_TRUE(heard_.empty());
  ASSERT_TRUE(Heard(1));
  EXPECT_EQ(heard_, (Strings{"ok"}));
  EXPECT_EQ(std::count(toldAtJoin_.begin(), toldAtJoin_.end(), "end ok"), 0);
  ASSERT_TRUE(Told("end ok"));
  scenario_.loop.RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(std::count(recorder_->calls.begin(), recorder_->calls.end(), "end ok"), 1);
}

// An audio conference starts while Ada's join still waits for its binder:
// the model holds the core's two starts (audio and video), and the session's
// delegate hears of each once, as the session becomes live (before the join's
// completion runs), not before.
TEST_F(LiveSessionScenario, AConferenceStartIsHeldUntilTheSessionIsLive) {
  JoinWhileTheBinderIsHeldBack();
  ASSERT_EQ(scenario_.Control("POST", "/live/push",
                              R"({"session":"session_key: ')" + key_ +
                                  R"(' audio_conf { conf_id: 'A7' server_addr: '127.0.0.1' port: 7000 token: 't7' }"})"),
            200);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return session_->savedCallbacksBeforeJoinStartMeetSuccess().size() == 2; }));
  EXPECT_TRUE(heard_.empty());
  EXPECT_FALSE(session_->meetStarted());
  const Strings starts = {"audio start A7 127.0.0.1 7000 t7", "video start A7 127.0.0.1 7000 t7"};
  const auto count = [](const Strings& calls, const std::string& call) {
    return std::count(calls.begin(), calls.end(), call);
  };
  for (const std::string& start : starts) EXPECT_EQ(count(recorder_->calls, start), 0) << start;
  ASSERT_TRUE(Heard(1));
  EXPECT_EQ(heard_, (Strings{"ok"}));
  scenario_.loop.RunFor(std::chrono::milliseconds(300));
  for (const std::string& start : starts) {
    EXPECT_EQ(count(toldAtJoin_, start), 1) << start;
    EXPECT_EQ(count(recorder_->calls, start), 1) << start;
  }
}

}  // namespace
