// The in-meeting commands of a live session against a FakeCoreApi: the
// requests of the family, each completion called once with the final answer
// (immediate or later), the desktop share's page, mute lists, invitations,
// commands sent without waiting, lock and kick, the log and the commenter.
#include "model/meet/QVLiveSessionModel.h"

#include <gtest/gtest.h>

#include <json/writer.h>

#include <functional>
#include <string>
#include <vector>

#include "model/feed/QVComment.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/LiveSessionRecorder.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::Heard;
using qvtest::kPending;
using Strings = std::vector<std::string>;

// Serves both as the id of the opened session and as the object id of the pages, rosters and
// comments built here, so requests are expected to carry it as object_id.
constexpr char kMeet[] = "M1";
// The code 409 differs from the 400 and 500 that the model produces itself, so a recorded "error
// 409" must have come from the core's answer.
constexpr char kRefused[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":409,"description":"no"}})";

// Each test scripts the fake core's answers by request type, calls the session, plays the delayed
// answers, then compares the requests sent with what the completions recorded.
class LiveSessionCommandsTest : public ::testing::Test {
 protected:
  // Signing in comes before opening the session. The requests made while opening are cleared last,
  // so that each test sees only the ones it causes.
  void SetUp() override {
    model_.signIn("U0");
    session_ = qvtest::OpenRunningSession(core(), kMeet, recorder_);
    core().ClearRequests();
  }
  FakeCoreApi& core() { return model_.core(); }
  // Every call adds an entry, so a completion called twice shows up as two strings and one never
  // called as none. The callback refers to the fixture and must not outlive it.
  QVLiveSessionModel::Completion Record() {
    return [this](const QVErrorOpt& error) { heard_.push_back(Heard(error)); };
  }
  // The property is placed in the fake core under the meeting and roster id, which is how a test
  // chooses who counts as the user. Without the second argument the roster is somebody else.
  std::shared_ptr<QVSessionRoster> Roster(const std::string& id, bool myself = false) {
    core().SetProperty(kMeet, id, "is_myself", myself);
    return std::make_shared<QVSessionRoster>(id, kMeet);
  }

  // Declared first and so destroyed last: the fake core is still there while the session is torn
  // down.
  FakeModelCore model_;
  std::shared_ptr<qvtest::LiveSessionRecorder> recorder_ = std::make_shared<qvtest::LiveSessionRecorder>();
  std::shared_ptr<QVLiveSessionModel> session_;
  Strings heard_;
};

// Runs 16 commands against 5 ways of answering, 80 combinations in all. A new command that goes
// through the same helper needs only another row.
TEST_F(LiveSessionCommandsTest, FamilyRequests) {
  const auto page = std::make_shared<QVPage>("P1", kMeet);
  const auto roster = Roster("R2");
  struct Row {
    const char* type;
    // Wrapping each call lets commands with different parameters and completion positions share
    // one loop.
    std::function<void(QVLiveSessionModel::Completion)> send;
    const char* data;  // compact JSON
  };
  auto& s = *session_;
  // Expected data lists its keys in sorted order, capitals first, as the JSON writer emits them:
  // GRAB_ON_IDLE stands before roster_id. "null" means that the command added no data at all, as
  // when a roster with an empty id is kicked.
  const std::vector<Row> rows = {
      {"START_PAGE_SHARING", [&](auto c) { s.startPageSharing(page, c); }, R"({"page_id":"P1"})"},
      {"STOP_PAGE_SHARING", [&](auto c) { s.stopPageSharingWithCompletionHandler(c); }, "null"},
      {"SET_PRESENTER", [&](auto c) { s.changePresenterToRoster(roster, true, c); },
       R"({"GRAB_ON_IDLE":true,"roster_id":"R2"})"},
      {"SET_HOST", [&](auto c) { s.changeHostToRoster(roster, c); }, R"({"roster_id":"R2"})"},
      {"SWITCH_PAGE", [&](auto c) { s.switchToPage(page, c); }, R"({"page_id":"P1"})"},
      {"LEAVE_AUDIO", [&](auto c) { s.updateAudioConfLeftStatusWithCompletionHandler(c); }, "null"},
      {"MUTE_ALL_V2", [&](auto c) { s.muteAllWithCompletionHandlerV2(c); }, "null"},
      {"JOIN_VIDEO", [&](auto c) { s.updateVideoConfJoinedStatusWithCompletionHandler(c, false); },
       R"({"broadcast":false})"},
      {"LEAVE_VIDEO", [&](auto c) { s.updateVideoConfLeftStatusWithCompletionHandler(c); }, "null"},
      {"SET_DESKTOP_SHARING_STATE", [&](auto c) { s.setDesktopShareStatus(page, 2, c); },
       R"({"page_id":"P1","state":2})"},
      {"SET_RECORDING_STATE", [&](auto c) { s.setRecordingStatus(1, c); }, R"({"state":1})"},
      {"UPDATE_BOARD", [&](auto c) { s.switchMeetToNormalMeetWithCompletionHandler(c); },
       R"({"iscall":false})"},
      {"MEET_LOCK", [&](auto c) { s.setLockFlag(true, c); }, "null"},
      {"MEET_UNLOCK", [&](auto c) { s.setLockFlag(false, c); }, "null"},
      {"REMOVE_ROSTER", [&](auto c) { s.kickRoster(roster, c); }, R"({"roster_id":"R2"})"},
      {"REMOVE_ROSTER", [&](auto c) { s.kickRoster(std::make_shared<QVSessionRoster>("", kMeet), c); }, "null"},
  };
  // Each final answer once: later, later failed, refused at once, and the
  // immediate answers of a command the core answered at once.
  const std::vector<std::pair<FakeCoreApi::Reply, const char*>> replies = {
      {{10001, kPending, {}, {qvtest::kSuccess}}, "ok"},
      {{10001, kPending, {}, {kRefused}}, "error 409"},
      {{10002, kRefused, {}, {}}, "error 409"},
      {{10000, kRefused, {}, {}}, "error 409"},
      {{10000, qvtest::kSuccess, {}, {}}, "ok"},
  };
  Json::FastWriter writer;
  for (const Row& row : rows) {
    for (const auto& [reply, expected] : replies) {
      SCOPED_TRACE(std::string(row.type) + " " + expected);
      // Requests and recorded answers are reset for each combination; otherwise at(0) would find
      // the request of an earlier round.
      core().ClearRequests();
      heard_.clear();
      core().Script(row.type, reply);
      row.send(Record());
      // Played twice on purpose: the second round would expose an answer that is delivered again.
      core().PlayLater();
      core().PlayLater();
      // Comparing the whole list checks the outcome and the number of calls together.
      EXPECT_EQ(heard_, (Strings{expected}));
      const Json::Value sent = core().RequestsOf(row.type).at(0);
      std::string data = writer.write(sent["data"]);
      // FastWriter ends its output with a newline, which the expected strings leave out.
      data.pop_back();
      EXPECT_EQ(data, row.data);
      EXPECT_EQ(sent["object_id"], kMeet);
    }
  }
}

TEST_F(LiveSessionCommandsTest, DesktopShareNamesItsPage) {
  struct Row {
    const char* name;
    uint64_t width, height;
    FakeCoreApi::Reply reply;
    const char* heard;
  };
  // The rows vary the size and the answer together. 800 by 600 is the only complete size; 0 by 600
  // and 800 by 0 each have one zero side and must send neither dimension.
  const std::vector<Row> rows = {
      {"page named", 800, 600, {10001, kPending, {}, {R"({"code":"RESPONSE_SUCCESS","data":{"page_id":"D1"}})"}},
       "ok D1"},
      // A share without its page cannot be shown: the caller hears so.
      {"no page named", 0, 600, {10001, kPending, {}, {qvtest::kSuccess}}, "error 500 (none)"},
      {"refused", 800, 0, {10002, kRefused, {}, {}}, "error 409 (none)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    core().ClearRequests();
    core().Script("CREATE_AND_START_DESKTOP_SHARING", row.reply);
    Strings heard;
    // Error and page are joined into one string, so a row also checks that no page accompanies an
    // error: "error 409 (none)".
    session_->createAndStartDesktopShareWithPageWidth(row.width, row.height,
                                                      [&](const QVErrorOpt& error, const std::shared_ptr<QVPage>& page) {
                                                        heard.push_back(Heard(error) + " " +
                                                                        qvtest::LiveSessionRecorder::IdOf(page));
                                                      });
    core().PlayLater();
    EXPECT_EQ(heard, (Strings{row.heard}));
    const Json::Value data = core().RequestsOf("CREATE_AND_START_DESKTOP_SHARING")[0]["data"];
    // Also holds when no data was added, since isMember on a null JSON value is false.
    EXPECT_EQ(data.isMember("DS_PAGE_WIDTH"), row.width && row.height);
    EXPECT_EQ(data.isMember("DS_PAGE_HEIGHT"), row.width && row.height);
  }
}

// Five calls, of which two are refused before sending and three reach the core. R1 plays the user
// throughout.
TEST_F(LiveSessionCommandsTest, MuteListsLeaveTheUserOut) {
  core().Script("MUTE_V2", {10001, kPending, {}, {qvtest::kSuccess}});
  core().Script("UNMUTE_V2", {10001, kPending, {}, {qvtest::kSuccess}});
  EXPECT_FALSE(session_->updateAudioConfWithMutedStatusV2(true, {}, Record()));
  EXPECT_FALSE(session_->updateAudioConfWithMutedStatusV2(true, {Roster("R1", true)}, Record()));
  // Checked before the accepted calls, to show that neither refusal sent a request.
  EXPECT_TRUE(core().RequestsOf("MUTE_V2").empty());
  EXPECT_TRUE(session_->updateAudioConfWithMutedStatusV2(true, {Roster("R1", true), Roster("R2")}, Record()));
  // R3 alone is unmuted, without the user, so this call must not lead to a delegate notice.
  EXPECT_TRUE(session_->updateAudioConfWithMutedStatusV2(false, {Roster("R3")}, Record()));
  EXPECT_TRUE(session_->updateAudioConfWithMutedStatusV2(false, {Roster("R1", true), Roster("R3")}, Record()));
  core().PlayLater();
  // The two refusals are heard during the calls themselves; the three successes follow only when
  // the delayed answers are played.
  EXPECT_EQ(heard_, (Strings{"error 400", "error 400", "ok", "ok", "ok"}));
  // Three commands succeed but only two notices arrive, from the lists that included R1.
  EXPECT_EQ(recorder_->calls, (Strings{"muted by host", "unmuted by host"}));
  const Json::Value ids = core().RequestsOf("MUTE_V2")[0]["data"]["roster_ids"];
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(ids[0], "R2");
}

// Both invitation calls must end in the same command. The first covers emails, users and teams,
// the second unique ids and other organisations.
TEST_F(LiveSessionCommandsTest, InvitationsNameEveryOrganisation) {
  session_->inviteToSessionWithEmails(Strings{"a@x"}, Strings{"U2"}, Strings{"G1"}, "hello", true, true, Record());
  session_->inviteToSessionWithUniqueIds(Strings{"Q1"}, {{"O1", {"Q2", "Q3"}}, {"O2", {"Q4"}}}, "hello", Record());
  const auto sent = core().RequestsOf("MEET_INVITE_IN_MEET");
  ASSERT_EQ(sent.size(), 2u);
  Json::FastWriter writer;
  // No unique ids were given here, so that key is absent, while cross_org_unique_ids is present
  // and empty.
  EXPECT_EQ(writer.write(sent[0]["data"]),
            R"({"cross_org_unique_ids":[],"emails":["a@x"],"is_meet":true,"team_ids":["G1"],"user_ids":["U2"]})" "\n");
  EXPECT_EQ(sent[0]["options"]["email_off"], true);
  EXPECT_EQ(sent[0]["options"]["silent"], true);
  EXPECT_EQ(sent[0]["object_id"], kMeet);
  EXPECT_EQ(writer.write(sent[1]["data"]),
            R"({"cross_org_unique_ids":[{"org_id":"O1","unique_ids":["Q2","Q3"]},{"org_id":"O2","unique_ids":["Q4"]}],)"
            R"("is_meet":true,"unique_ids":["Q1"]})" "\n");
  // An email_off of false is still written, but silent is left out altogether.
  EXPECT_EQ(sent[1]["options"]["email_off"], false);
  EXPECT_FALSE(sent[1]["options"].isMember("silent"));
  // Nothing was scripted or played, so this relies on the fake core answering with success at
  // once.
  EXPECT_EQ(heard_, (Strings{"ok", "ok"}));
}

// Unscripted commands are accepted by the fake core and return true; the scripted refusal must
// come back as false, since there is no completion to report it.
TEST_F(LiveSessionCommandsTest, CommandsSentWithoutWaiting) {
  const auto page = std::make_shared<QVPage>("P1", kMeet);
  EXPECT_TRUE(session_->moveLaserPointer(page, 3, 4));
  EXPECT_TRUE(session_->setVideoStatus(page, 1, 99));
  core().Script("CLEAR_LASER_POINTER", {10002, kRefused, {}, {}});
  EXPECT_FALSE(session_->clearLaserPointer(page));
  const Json::Value moved = core().RequestsOf("MOVE_LASER_POINTER")[0];
  EXPECT_EQ(moved["data"]["px"], 3);
  EXPECT_EQ(moved["data"]["py"], 4);
  EXPECT_EQ(core().RequestsOf("VIDEO_UPDATE_STATUS")[0]["data"]["timestamp"], 99);
}

TEST_F(LiveSessionCommandsTest, MeetingLogAndCommenter) {
  // A log line without a platform must send nothing.
  session_->postMeetLog("line", std::nullopt);
  EXPECT_TRUE(core().RequestsOf("POST_LOG").empty());
  session_->postMeetLog("line", "linux");
  EXPECT_EQ(core().RequestsOf("POST_LOG")[0]["data"]["log"][0]["platform"], "linux");

  const auto comment = std::make_shared<QVComment>("C1", kMeet);
  // The answer is scripted as immediate because commenterForComment reads it before returning and
  // PlayLater would come too late.
  core().Script("GET_COMMENT_ROSTER", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"roster_id":"R8"}})", {}, {}});
  const auto commenter = session_->commenterForComment(comment);
  ASSERT_NE(commenter, nullptr);
  EXPECT_EQ(commenter->uuid(), "R8");
  EXPECT_EQ(core().RequestsOf("GET_COMMENT_ROSTER")[0]["data"]["comment_id"], "C1");
  // A successful answer that names no roster must give null, not a roster with an empty id.
  core().Script("GET_COMMENT_ROSTER", {10000, qvtest::kSuccess, {}, {}});
  EXPECT_EQ(session_->commenterForComment(comment), nullptr);
}

}  // namespace
