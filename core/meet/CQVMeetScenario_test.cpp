// test-label: e2e
// test-timeout: 300
// Live meetings through the whole core against the protocol test server. One
// core runs per process, so the other participant is played by the server
// ("POST /live/act" serves its requests as a second user's). The meeting's
// one-second ticks are held back and given by the test, one at a time.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/meet/CQVMeet.h"
#include "core/meet/QVMeetLogMgr.h"
#include "core/object/Singleton.h"
#include "core/user/CQVUser.h"
#include "core/util/CCacheUtil.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kAda[] = "U0000000000000000000001";
constexpr char kBob[] = "U00000000000000000000B0";
constexpr int kTicksBetweenKeepAlives = 30;

// The test's main loop, except that timers started while it is armed tick
// only when Tick() is called: the meeting's clock is the test's.
class HeldTicksLoop : public MainLoop {
 public:
  explicit HeldTicksLoop(PlainMainLoop& loop) : loop_(loop) {}
  void Post(Task task) override { loop_.Post(std::move(task)); }
  void PostDelayed(std::chrono::milliseconds delay, Task task) override {
    loop_.PostDelayed(delay, std::move(task));
  }
  TimerId StartTimer(std::chrono::milliseconds interval, Task tick) override {
    std::lock_guard hold(lock_);
    if (!armed_) return loop_.StartTimer(interval, std::move(tick));
    const TimerId id = kHeld + ++last_;
    held_[id] = std::make_shared<Task>(std::move(tick));
    return id;
  }
  void CancelTimer(TimerId id) override {
    std::lock_guard hold(lock_);
    if (id < kHeld) {
      loop_.CancelTimer(id);
    } else {
      held_.erase(id);
    }
  }
  void Arm(bool armed) {
    std::lock_guard hold(lock_);
    armed_ = armed;
  }
  // Ticks every held timer once, on the calling (main) thread.
  void Tick() {
    std::vector<std::shared_ptr<Task>> ticks;
    {
      std::lock_guard hold(lock_);
      for (const auto& [id, tick] : held_) ticks.push_back(tick);
    }
    for (const std::shared_ptr<Task>& tick : ticks) (*tick)();
  }
  size_t Held() {
    std::lock_guard hold(lock_);
    return held_.size();
  }

 private:
  static constexpr TimerId kHeld = TimerId(1) << 62;
  PlainMainLoop& loop_;
  std::mutex lock_;
  bool armed_ = false;
  TimerId last_ = 0;
  std::map<TimerId, std::shared_ptr<Task>> held_;
};

std::string RosterItemId(uint64_t sequence) { return CCacheUtil::MakeSequenceObjectId(sequence, 0); }

class MeetLiveScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    ticks_ = std::make_shared<HeldTicksLoop>(loop_.Loop());
    MainLoop::Install(ticks_);
    StartServer("", "meet-live-scenario");
    StartCore(kToken);
  }
  void TearDown() override {
    StopCore();
    MainLoop::Install(nullptr);
  }

  Json::Value Final(const std::string& id) {
    const Json::Value answer = WaitFinal(id);
    EXPECT_FALSE(answer.isNull()) << id << " not answered";
    return answer;
  }
  bool Succeeds(const std::string& id) { return Final(id)["code"].asString() == "RESPONSE_SUCCESS"; }

  // Starts (or with a key joins) a meeting with its ticks held, subscribes its
  // board and lists its rosters under "rosters"; the board id.
  std::string Enter(const std::string& type, const std::string& key = {}) {
    ticks_->Arm(true);
    const std::string id = "enter-" + std::to_string(++entered_);
    Ask(R"({"type":")" + type + R"(","request_id":")" + id + R"(","data":{)" +
        (key.empty() ? "" : R"("meet_key":")" + key + "\"") + "}}");
    const Json::Value entered = Final(id);
    ticks_->Arm(false);
    EXPECT_EQ(entered["code"].asString(), "RESPONSE_SUCCESS") << entered;
    key_ = entered["data"]["meet_key"].asString();
    board_ = entered["data"]["board_id"].asString();
    sub_ = "sub-" + std::to_string(entered_);
    On(board_, sub_, "SUBSCRIBE_BOARD", "{}");
    EXPECT_TRUE(loop_.RunUntil([&] { return Seen(sub_, "MEET_STATE_UPTODATE"); }));
    rosters_ = "rosters-" + std::to_string(entered_);
    listed_ = List(board_, rosters_, "rosters", true)["data"]["rosters"];
    return board_;
  }
  CQVMeetPtr Meet() { return Manager().GetMeet(key_); }

  // The other participant's request of type with the session part given
  // (text format inside "session { ... }") and more of the object.
  ClientResponse Act(const std::string& user_id, const std::string& type, const std::string& session,
                     const std::string& object = {}) {
    return ServedAs(user_id, "type: " + type + " sequence: 'act-" + std::to_string(++acts_) +
                                 "' object { session { session_key: '" + key_ + "' " + session + " } " + object + " }");
  }
  // The roster sequence of the participant with that roster id in a session.
  static uint64_t SequenceOf(const ActionObject& session, const std::string& roster_id) {
    for (const ActionUserRoster& roster : session.user_roster()) {
      if (roster.id() == roster_id) return roster.sequence();
    }
    return 0;
  }

  // How often the event reached the request id.
  size_t Count(const std::string& request_id, const std::string& name) const {
    size_t count = 0;
    for (const Json::Value& answer : sink_.To(request_id)) {
      for (const Json::Value& event : answer["data"]["event"]) count += event["name"].asString() == name;
    }
    return count;
  }
  bool WaitEvent(const std::string& name) {
    return loop_.RunUntil([&] { return Seen(sub_, name); });
  }
  bool WaitTold(const std::string& request_id, const std::string& list, const std::string& operation,
                const std::string& item) {
    return loop_.RunUntil([&] { return Told(request_id, list, operation, item); });
  }
  Json::Value RosterProperty(const std::string& item, const std::string& name) {
    return Properties(board_, item, {name})[name];
  }
  // Gives n ticks, running the loop after each so that what they send goes out.
  void Tick(int n) {
    for (int i = 0; i < n; ++i) {
      ticks_->Tick();
      loop_.RunFor(std::chrono::milliseconds(1));
    }
  }
  size_t KeepAlives() { return Arrived("SESSION_REQUEST_KEEP_ALIVE").size(); }
  // The meeting-log uploads the server saw, oldest first.
  Json::Value Logs() {
    std::string body;
    Control("GET", "/live/logs", {}, &body);
    return qvtest::JsonOf(body)["logs"];
  }
  // The index of the first upload that holds the text; -1 when none does.
  int LogOf(const std::string& text) {
    const Json::Value logs = Logs();
    for (Json::ArrayIndex i = 0; i < logs.size(); ++i) {
      if (logs[i]["body"].asString().find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  // Nothing waits to be sent, nothing is under way.
  static bool LogsIdle() { return LogMgr().PendingFiles().empty() && LogMgr().UploadInFlight().empty(); }
  // Starts a meeting, writes its log and leaves it: its log is flushed.
  std::string MeetAndLeave() {
    Enter("START_MEET");
    const std::string key = key_;
    const std::string id = "leave-" + std::to_string(entered_);
    Ask(R"({"type":"LEAVE_MEET","request_id":")" + id + R"(","data":{"meet_key":")" + key + R"("}})");
    EXPECT_TRUE(Succeeds(id));
    return key;
  }
  static QVMeetLogMgr& LogMgr() { return *quorvel::Singleton<QVMeetLogMgr>::Instance(); }
  // The web socket drops and the core logs in again on the next one; true
  // once that log-in is done.
  bool LogInAgain() {
    const auto online = [&] {
      size_t count = 0;
      for (const Json::Value& state : sink_.To("state"))
        count += state["data"]["state"] == "USER_STATE_ONLINE";
      return count;
    };
    const size_t before = online();
    Control("POST", "/drop", R"({"transport":"ws"})");
    return loop_.RunUntil([&] { return online() > before; });
  }

  std::shared_ptr<HeldTicksLoop> ticks_;
  int entered_ = 0;
  int acts_ = 0;
  std::string key_;
  std::string board_;
  std::string sub_;
  std::string rosters_;
  Json::Value listed_;  // the rosters listed on entering
};

// The core is the host: the other participant joins, presents, shares its
// desktop, points and talks; the host mutes and removes it.
TEST_F(MeetLiveScenario, HostSeesAParticipantPresentAndMutesAndRemovesIt) {
  Enter("START_MEET");
  ASSERT_EQ(listed_.size(), 1u);
  const std::string mine = listed_[0]["id"].asString();
  EXPECT_TRUE(RosterProperty(mine, "is_myself").asBool());

  const ClientResponse joined = Act(kBob, "SESSION_REQUEST_JOIN", "");
  ASSERT_EQ(joined.code(), RESPONSE_SUCCESS);
  // Both sides list both participants.
  EXPECT_EQ(joined.object().session().user_roster_size(), 2);
  const std::string bob = RosterItemId(SequenceOf(joined.object().session(), std::string("R-") + kBob));
  ASSERT_TRUE(WaitTold(rosters_, "rosters", "ADD", bob));
  EXPECT_EQ(List(board_, "again", "rosters")["data"]["rosters"].size(), 2u);

  On(board_, "presenter", "SET_PRESENTER", R"({"roster_id":")" + bob + R"("})");
  EXPECT_TRUE(Succeeds("presenter"));
  EXPECT_TRUE(WaitEvent("MEET_PRESENTER_CHANGED"));
  EXPECT_FALSE(Meet()->IsPresenter());

  const ClientResponse shared =
      Act(kBob, "SESSION_REQUEST_START_DESKTOPSHARE", "", "board { pages { client_uuid: 'bob-share' } }");
  ASSERT_EQ(shared.code(), RESPONSE_SUCCESS);
  ASSERT_EQ(shared.object().board().pages_size(), 1);
  const uint64_t page = shared.object().board().pages(0).sequence();
  EXPECT_TRUE(WaitEvent("MEET_DS_CONF_STARTED"));
  EXPECT_TRUE(WaitEvent("MEET_DS_STATUS_UPDATED"));
  const std::string page_text = std::to_string(page);
  EXPECT_EQ(Act(kBob, "SESSION_REQUEST_SWITCH_PAGE", "page_switch { page_sequence: " + page_text + " }").code(),
            RESPONSE_SUCCESS);
  EXPECT_TRUE(WaitEvent("MEET_PAGE_SHARING_SWITCHED"));
  EXPECT_EQ(Act(kBob, "BOARD_PUBLISH_ACTION", "laser_pointer { page_sequence: " + page_text + " px: 40 py: 50 }")
                .code(),
            RESPONSE_SUCCESS);
  EXPECT_TRUE(WaitEvent("MEET_LASER_POINT_MOVED"));

  EXPECT_EQ(Act(kBob, "BOARD_PUBLISH_ACTION", "user_roster { audio_status { is_in_session: true ssrc: 77 } }").code(),
            RESPONSE_SUCCESS);
  ASSERT_TRUE(WaitTold(rosters_, "rosters", "UPDATE", bob));
  ASSERT_TRUE(loop_.RunUntil([&] { return RosterProperty(bob, "is_in_voip_session").asBool(); }));
  On(board_, "mute", "MUTE", R"({"roster_id":")" + bob + R"("})");
  EXPECT_TRUE(Succeeds("mute"));
  EXPECT_TRUE(loop_.RunUntil([&] { return RosterProperty(bob, "is_voip_muted").asBool(); }));
  // The host's own mute of another is no mute by the host for the host.
  EXPECT_EQ(Count(sub_, "MEET_AUDIO_MUTED_BY_HOST"), 0u);

  On(board_, "remove", "REMOVE_ROSTER", R"({"roster_id":")" + bob + R"("})");
  EXPECT_TRUE(Succeeds("remove"));
  EXPECT_TRUE(WaitTold(rosters_, "rosters", "DELETE", bob));
  // The removed participant's next keep-alive finds it gone.
  EXPECT_EQ(Act(kBob, "SESSION_REQUEST_KEEP_ALIVE", "").code(), RESPONSE_ERROR_NOT_FOUND);
  EXPECT_EQ(Count(sub_, "MEET_TIMEOUT"), 0u);
  EXPECT_TRUE(Meet()->IsTimerRunning());
}

// The core is the participant: the host (played by the server) makes it
// presenter, mutes it and removes it.
TEST_F(MeetLiveScenario, ParticipantPresentsIsMutedByTheHostAndRemoved) {
  ASSERT_EQ(Push(std::string("board { id: 'BLIVE0000000000000000001' name: 'Standup' islive: true "
                             "users { sequence: 1 revision: 9 user { id: '") +
                 kBob + "' } type: BOARD_OWNER status: BOARD_MEMBER } users { sequence: 2 revision: 9 user { id: '" +
                 kAda + "' } type: BOARD_READ_WRITE status: BOARD_MEMBER } }"),
            200);
  const ClientResponse started = Act(kBob, "SESSION_REQUEST_START", "board_id: 'BLIVE0000000000000000001'");
  ASSERT_EQ(started.code(), RESPONSE_SUCCESS);
  key_ = started.object().session().session_key();
  Enter("JOIN_MEET", key_);
  ASSERT_TRUE(Meet());
  EXPECT_EQ(listed_.size(), 2u);
  EXPECT_FALSE(Meet()->IsHost());

  const std::string me = Manager().GetSessionId();
  EXPECT_EQ(Act(kBob, "SESSION_REQUEST_SET_PRESENTER", "user_roster { id: '" + me + "' }").code(), RESPONSE_SUCCESS);
  EXPECT_TRUE(WaitEvent("MEET_PRESENTER_CHANGED"));
  EXPECT_TRUE(Meet()->IsPresenter());

  On(board_, "share", "CREATE_AND_START_DESKTOP_SHARING", "{}");
  const Json::Value shared = Final("share");
  ASSERT_EQ(shared["code"].asString(), "RESPONSE_SUCCESS") << shared;
  const std::string page = shared["data"]["page_id"].asString();
  ASSERT_FALSE(page.empty());
  On(board_, "switch", "SWITCH_PAGE", R"({"page_id":")" + page + R"("})");
  EXPECT_TRUE(Succeeds("switch"));
  On(board_, "laser", "MOVE_LASER_POINTER", R"({"page_id":")" + page + R"(","px":12,"py":34})");
  EXPECT_TRUE(Succeeds("laser"));
  const Json::Value laser = Arrived("BOARD_PUBLISH_ACTION");
  ASSERT_EQ(laser.size(), 1u);
  EXPECT_EQ(laser[0]["json"]["object"]["session"]["laser_pointer"]["px"].asString(), "12");

  On(board_, "audio", "JOIN_AUDIO", R"({"ssrc":7})");
  EXPECT_TRUE(Succeeds("audio"));
  EXPECT_EQ(Act(kBob, "SESSION_REQUEST_MUTE", "user_roster { id: '" + me + "' }").code(), RESPONSE_SUCCESS);
  EXPECT_TRUE(WaitEvent("MEET_AUDIO_MUTED_BY_HOST"));
  EXPECT_EQ(Count(sub_, "MEET_AUDIO_MUTED_BY_HOST"), 1u);

  EXPECT_EQ(Act(kBob, "SESSION_REQUEST_REMOVE_ROSTER", "user_roster { id: '" + me + "' }").code(),
            RESPONSE_SUCCESS);
  EXPECT_TRUE(WaitEvent("MEET_TIMEOUT"));
  EXPECT_FALSE(Meet()->IsTimerRunning());
  EXPECT_EQ(Count(sub_, "MEET_ENDED"), 0u);
}

// Keep-alives on the test's clock, a lost and returned connection, and the
// two ends a keep-alive learns of.
TEST_F(MeetLiveScenario, KeepAliveConnectionLossAndReturnAndTheEndsItLearnsOf) {
  Enter("START_MEET");
  ASSERT_EQ(ticks_->Held(), 1u);
  Tick(kTicksBetweenKeepAlives);
  EXPECT_EQ(KeepAlives(), 0u);
  Tick(1);
  EXPECT_TRUE(loop_.RunUntil([&] { return KeepAlives() == 1; }));

  Control("POST", "/drop", R"({"transport":"all"})");
  ASSERT_TRUE(WaitEvent("MEET_DISCONNECTED"));
  ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_ONLINE"; }));
  // Back online, the next tick asks at once.
  Tick(1);
  ASSERT_TRUE(WaitEvent("MEET_RECONNECTED"));
  Tick(kTicksBetweenKeepAlives + 1);
  loop_.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(Count(sub_, "MEET_DISCONNECTED"), 1u);
  EXPECT_EQ(Count(sub_, "MEET_RECONNECTED"), 1u);

  // An ended session: the keep-alive's 404 ends the meeting.
  Control("POST", "/live/end", R"({"session_key":")" + key_ + R"(","push":false})");
  Tick(kTicksBetweenKeepAlives + 1);
  ASSERT_TRUE(WaitEvent("MEET_ENDED"));
  EXPECT_EQ(Count(sub_, "MEET_TIMEOUT"), 0u);
  EXPECT_FALSE(Meet()->IsTimerRunning());

  // A roster the server dropped: the keep-alive's 404 times the meeting out.
  Enter("START_MEET");
  Control("POST", "/live/kick", R"({"session_key":")" + key_ + R"(","user_id":")" + kAda + R"(","push":false})");
  Tick(kTicksBetweenKeepAlives + 1);
  ASSERT_TRUE(WaitEvent("MEET_TIMEOUT"));
  EXPECT_EQ(Count(sub_, "MEET_ENDED"), 0u);
  EXPECT_FALSE(Meet()->IsTimerRunning());
}

// The personal room: a guest waits, the host sees it, lets it in and removes it.
TEST_F(MeetLiveScenario, PersonalRoomGuestWaitsIsApprovedAndDeleted) {
  Ask(R"({"type":"CREATE_PERSONAL_ROOM","request_id":"room","data":{"topic":"Ada's room"}})");
  ASSERT_TRUE(Succeeds("room"));
  key_ = Final("room")["data"]["meet_session_key"].asString();
  ASSERT_TRUE(loop_.RunUntil([&] { return Manager().GetCurrentUser()->GetPersonalRoomSessionKey() == key_; }));
  Ask(R"({"type":"SUBSCRIBE_PERSONAL_MEET_ROOM","request_id":"watch","data":{"meet_key":")" + key_ + R"("}})");
  const Json::Value watched = Final("watch");
  ASSERT_EQ(watched["code"].asString(), "RESPONSE_SUCCESS");
  board_ = watched["data"]["board_id"].asString();
  EXPECT_TRUE(List(board_, "waiting", "waiting_users", true)["data"]["waiting_users"].empty());

  const ClientResponse waits = Act("", "BOARD_REQUEST_CREATE_WAITING_USER", "",
                                   "board { waiting_users { user { name: 'Guest' } } }");
  ASSERT_EQ(waits.code(), RESPONSE_SUCCESS);
  const std::string guest = RosterItemId(waits.object().board().waiting_users(0).sequence());
  ASSERT_TRUE(WaitTold("waiting", "waiting_users", "ADD", guest));
  EXPECT_EQ(RosterProperty(guest, "name").asString(), "Guest");

  On(board_, "approve", "UPDATE_WAITING_USER", R"({"waiting_user_status":"approved"})",
     R"("item_id":")" + guest + "\"");
  EXPECT_TRUE(Succeeds("approve"));
  EXPECT_TRUE(WaitTold("waiting", "waiting_users", "UPDATE", guest));

  On(board_, "delete", "DELETE_WAITING_USER", R"({"waiting_users":")" + guest + R"("})");
  EXPECT_TRUE(Succeeds("delete"));
  EXPECT_TRUE(WaitTold("waiting", "waiting_users", "DELETE", guest));
  EXPECT_EQ(Finals("approve").size() + Finals("delete").size(), 2u);

  // Ending the subscription ends it for the waiting room as well.
  On(board_, "waiting", "RETRIEVE_LIST", R"({"property":"waiting_users"})", R"("options":{"is_subscribe":false})");
  const ClientResponse late = Act("", "BOARD_REQUEST_CREATE_WAITING_USER", "",
                                  "board { waiting_users { user { name: 'Late' } } }");
  ASSERT_EQ(late.code(), RESPONSE_SUCCESS);
  const std::string second = RosterItemId(late.object().board().waiting_users(0).sequence());
  ASSERT_TRUE(loop_.RunUntil([&] { return RosterProperty(second, "name").asString() == "Late"; }));
  EXPECT_FALSE(Told("waiting", "waiting_users", "ADD", second));
}

// An invited member reads "invited" (0), "no answer" (1) once 30 seconds of
// the server's clock have passed, and "invited" again after an invitation.
TEST_F(MeetLiveScenario, InviteeAnswerFollowsTheServersClockAndInvitations) {
  Enter("START_MEET");
  ASSERT_EQ(Push("board { id: '" + board_ + "' users { sequence: 2 revision: 9 status: BOARD_MEMBER "
                 "type: BOARD_READ_WRITE user { id: 'U00000000000000000000C0' email: 'cy@example.test' } } }"),
            200);
  const std::string mine = listed_[0]["id"].asString();
  // The member outside the meeting becomes an invitee on a tick.
  std::string invitee;
  for (int i = 0; i < 100 && invitee.empty(); ++i) {
    Tick(1);
    // Held here: a range over a member of the temporary would outlive it.
    const Json::Value listed = List(board_, "all", "rosters");
    for (const Json::Value& roster : listed["data"]["rosters"]) {
      if (roster["id"].asString() != mine) invitee = roster["id"].asString();
    }
    loop_.RunFor(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(invitee.empty());
  EXPECT_EQ(RosterProperty(invitee, "invite_response").asInt(), 0);

  // The server's clock 30 seconds on, learnt from the next update.
  Control("POST", "/clock", R"({"offset_ms":30000})");
  Control("POST", "/live/push", R"({"session":"session_key: ')" + key_ + R"(' topic: 'later'"})");
  ASSERT_TRUE(WaitEvent("MEET_UPDATED"));
  Tick(1);
  EXPECT_TRUE(loop_.RunUntil([&] { return RosterProperty(invitee, "invite_response").asInt() == 1; }));

  On(board_, "invite", "MEET_INVITE_IN_MEET", R"({"emails":["cy@example.test"]})");
  EXPECT_TRUE(Succeeds("invite"));
  EXPECT_EQ(RosterProperty(invitee, "invite_response").asInt(), 0);
  Tick(1);
  EXPECT_EQ(RosterProperty(invitee, "invite_response").asInt(), 0);
  Control("POST", "/clock", R"({"offset_ms":0})");
}

// The meeting's log reaches "/user/log" without credentials; a refusal
// deletes the file, a lost connection sends it again first after a pause, and
// files left at exit go oldest first with the next core.
TEST_F(MeetLiveScenario, MeetLogsAreUploadedRefusedRetriedAndSentAfterARestart) {
  Enter("START_MEET");
  const ClientResponse shared =
      Act(kBob, "SESSION_REQUEST_START_DESKTOPSHARE", "", "board { pages { client_uuid: 'bob-share' } }");
  EXPECT_EQ(shared.code(), RESPONSE_SUCCESS);
  ASSERT_TRUE(WaitEvent("MEET_DS_CONF_STARTED"));
  const std::string first = key_;
  Ask(R"({"type":"LEAVE_MEET","request_id":"leave","data":{"meet_key":")" + first + R"("}})");
  EXPECT_TRUE(Succeeds("leave"));
  ASSERT_TRUE(loop_.RunUntil([&] { return LogOf(first) >= 0 && LogsIdle(); }));
  for (const Json::Value& log : Logs()) {
    EXPECT_EQ(log["body"].asString().find("ds-token-"), std::string::npos);
    EXPECT_EQ(log["body"].asString().find(kToken), std::string::npos);
  }

  // Refused: the file is gone and never sent again.
  Control("DELETE", "/live/logs");
  Control("POST", "/live/logs", R"({"mode":"refuse","times":1})");
  MeetAndLeave();
  ASSERT_TRUE(loop_.RunUntil([&] { return Logs().size() > 0 && LogsIdle(); }));
  loop_.RunFor(std::chrono::milliseconds(500));
  Json::Value logs = Logs();
  ASSERT_EQ(logs[0]["served"].asString(), "refuse");
  for (Json::ArrayIndex i = 1; i < logs.size(); ++i) EXPECT_NE(logs[i]["body"], logs[0]["body"]);

  // Dropped in transport: the same file again, first, after a pause. The
  // transport itself sends a request once more at once on a fresh connection
  // when one closes before any answer, so the drop must hit both.
  Control("DELETE", "/live/logs");
  Control("POST", "/live/logs", R"({"mode":"drop","times":2})");
  MeetAndLeave();
  ASSERT_TRUE(loop_.RunUntil([&] { return Logs().size() > 2 && LogsIdle(); }));
  logs = Logs();
  ASSERT_EQ(logs[0]["served"].asString(), "drop");
  ASSERT_EQ(logs[1]["served"].asString(), "drop");
  EXPECT_EQ(logs[2]["served"].asString(), "kept");
  EXPECT_EQ(logs[1]["body"], logs[0]["body"]);
  EXPECT_EQ(logs[2]["body"], logs[0]["body"]);
  EXPECT_GE(logs[2]["ms"].asInt64() - logs[1]["ms"].asInt64(), 4000);

  // Files left when the core stops go with the next one, oldest first.
  Control("POST", "/live/logs", R"({"mode":"drop_at_once"})");
  const std::string older = MeetAndLeave();
  const std::string newer = MeetAndLeave();
  ASSERT_TRUE(loop_.RunUntil(
      [] { return LogMgr().PendingFiles().size() + (LogMgr().UploadInFlight().empty() ? 0 : 1) >= 2; }));
  StopCore();
  Control("DELETE", "/live/logs");
  StartCore(kToken);
  ASSERT_TRUE(loop_.RunUntil([&] { return LogOf(older) >= 0 && LogOf(newer) >= 0; }));
  EXPECT_LT(LogOf(older), LogOf(newer));
}

// The core logs in again while a meeting log goes up: that upload goes on,
// its file reaches the server once, and the file written meanwhile goes up
// after its answer. An upload the connection cut goes again after the next
// log-in, once.
TEST_F(MeetLiveScenario, ALogInLeavesAnUploadThatGoesOnAndSendsACutOneAgain) {
  // The uploads the server saw of the body of the first one.
  const auto sends_of_first = [&](const Json::Value& logs) {
    size_t count = 0;
    for (const Json::Value& log : logs) count += !logs.empty() && log["body"] == logs[0]["body"];
    return count;
  };
  Control("POST", "/live/logs", R"({"mode":"hold","times":1})");
  const std::string held = MeetAndLeave();
  ASSERT_TRUE(loop_.RunUntil([&] { return LogOf(held) >= 0; }));
  ASSERT_TRUE(LogInAgain());
  const std::string next = MeetAndLeave();
  EXPECT_FALSE(LogMgr().PendingFiles().empty()) << "the next file did not wait for the upload that goes on";
  EXPECT_EQ(Logs().size(), 1u) << "an upload went up beside the one that goes on: " << Logs();
  Control("POST", "/live/logs/release");
  ASSERT_TRUE(loop_.RunUntil([&] { return LogOf(next) >= 0 && LogsIdle(); }))
      << "in flight: " << LogMgr().UploadInFlight() << ", " << LogMgr().PendingFiles().size()
      << " pending, seen " << Logs();
  Json::Value logs = Logs();
  EXPECT_EQ(logs[0]["served"].asString(), "hold");
  EXPECT_EQ(LogOf(held), 0);
  EXPECT_EQ(sends_of_first(logs), 1u) << "the file of the upload that went on was sent again: " << logs;

  // Cut: the transport sends a request once more at once on a fresh
  // connection when one closes before any answer, so the drop hits both.
  Control("DELETE", "/live/logs");
  Control("POST", "/live/logs", R"({"mode":"drop","times":2})");
  MeetAndLeave();
  ASSERT_TRUE(loop_.RunUntil([&] { return Logs().size() >= 2 && LogMgr().UploadInFlight().empty(); }));
  ASSERT_TRUE(LogInAgain());
  ASSERT_TRUE(loop_.RunUntil([&] { return sends_of_first(Logs()) >= 3 && LogsIdle(); }))
      << "the cut upload was not sent again: " << Logs();
  logs = Logs();
  EXPECT_EQ(sends_of_first(logs), 3u) << logs;
  EXPECT_EQ(logs[0]["served"].asString(), "drop");
  EXPECT_EQ(logs[1]["served"].asString(), "drop");
  EXPECT_EQ(logs[2]["served"].asString(), "kept");
}

// The core ends while a message the meeting log posted to itself is still
// queued (the application's last "SAVE_CACHE" comes just before the core's
// end): the message is dropped, and the manager goes with it, not before.
TEST_F(MeetLiveScenario, TheCoreEndsWhileAMeetingLogMessageIsQueued) {
  Ask(R"({"type":"POST_LOG","request_id":"log","data":{"meet_key":"K-end","log":[{"message":"last line",
         "platform":"desktop"}]}})");
  StopCore();
  bool drained = false;
  MainLoop::Current()->Post([&] { drained = true; });
  EXPECT_TRUE(loop_.RunUntil([&] { return drained; }));
}

}  // namespace
