// The meeting binder against a FakeCoreApi: its reads and memos, and the
// meeting commands of the entity and of an open binder, each completing once.
#include "model/binder/QVMeetBinder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/file/QVResource.h"
#include "model/member/QVTeam.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::JsonOf;

// A final failure; its detail_code is what the tests hear, as "error 409".
constexpr char kMeetRefused[] =
    R"({"code":"RESPONSE_FAILED","error":{"detail_code":409,"description":"busy"}})";
// Used as a later answer, where a pending code is neither success nor failure.
constexpr char kMeetOdd[] = R"({"code":"RESPONSE_PENDING"})";

// Uses the system clock, as isValidMeet does, but in the milliseconds of the core's time
// properties; a negative offset gives a past moment.
uint64_t NowMs(std::chrono::seconds offset) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             (std::chrono::system_clock::now() + offset).time_since_epoch())
      .count();
}

// The core serves the binder's tags through a list read of its inner board.
void ServeMeetTags(FakeCoreApi& core, const std::string& inner, const std::string& key,
                   const std::string& value) {
  // The list read yields only the item id T1; the tag's key and value are then read as properties
  // of T1 on the inner board. Calling this again replaces the single tag.
  core.Script("RETRIEVE_LIST",
              {10000, R"({"code":"RESPONSE_SUCCESS","data":{"tags":[{"id":"T1"}]}})", {}, {}});
  core.SetProperty(inner, "T1", "key", key);
  core.SetProperty(inner, "T1", "value", value);
}

// A handle of B1, whose entry M1 is a meeting, left loading.
std::shared_ptr<QVBinderModel> OpenMeeting(FakeCoreApi& core) {
  // The open stays unanswered, so the commands are tried on a binder that is still loading.
  qvtest::ScriptPendingBinder(core);
  // B1 names M1 as its entry and M1 names B1 as its board, so the model can get from the board to
  // the meeting and back.
  core.SetProperty("B1", "", "user_board", "M1");
  core.SetProperty("", "M1", "is_meet", true);
  core.SetProperty("", "M1", "board_id", "B1");
  return QVBinderModel::initWithBinderID("B1", nullptr);
}

// Covers both conditions of isValidMeet. In the third case the end is an hour ahead, yet the ended
// flag of a recurring meeting decides first; the last case sets the same flag on a single meeting
// and it is ignored.
TEST(QVMeetBinderEntity, ValidityOfAMeeting) {
  struct Case {
    const char* name;
    bool recurring, ended;
    std::chrono::seconds endFromNow;
    bool valid;
  } const cases[] = {
      {"ends later", false, false, std::chrono::seconds(3600), true},
      {"ended before now", false, false, std::chrono::seconds(-3600), false},
      {"a recurring meeting that ended, scheduled later", true, true, std::chrono::seconds(3600), false},
      {"a recurring meeting still on", true, false, std::chrono::seconds(3600), true},
      {"ended flag of a single meeting does not count", false, true, std::chrono::seconds(3600), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new core and a new binder for each case keep a memoised recurring flag from leaking into
    // the next one.
    FakeModelCore model;
    // SetProperty takes the object id before the item id, the reverse of the binder's constructor.
    model.core().SetProperty("U0", "M1", "is_recurring_meet", c.recurring);
    model.core().SetProperty("U0", "M1", "is_meet_ended", c.ended);
    // An hour either way leaves ample room for the time the test itself takes.
    model.core().SetProperty("U0", "M1", "scheduled_end_time", Json::UInt64(NowMs(c.endFromNow)));
    EXPECT_EQ(std::make_shared<QVMeetBinder>("M1", "U0")->isValidMeet(), c.valid);
  }
}

// Runs in three stages: read everything once, change the core and see which values hold, then
// clean the cache and read again.
TEST(QVMeetBinderEntity, ReadsAndWhatTheirMemosKeep) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  core.SetProperty("U0", "M1", "meet_session_key", "SK1");
  core.SetProperty("U0", "M1", "is_recurring_meet", true);
  core.SetProperty("U0", "M1", "scheduled_start_time", Json::UInt64(1700000000123));
  core.SetProperty("U0", "M1", "meet_agenda", "Plans");
  core.SetProperty("U0", "M1", "original_recurrent_meet_userboard", "M0");
  core.SetProperty("U0", "M1", "inner_board_id", "I1");
  // The recording is a property of the inner board itself, hence the empty item id.
  core.SetProperty("I1", "", "meet_record_resource", "R1");
  // The session key SK1 is read here, so it must be set before the binder is made.
  const auto meet = std::make_shared<QVMeetBinder>("M1", "U0");
  EXPECT_EQ(meet->meetScheduleStartTime(), 1700000000123u);
  EXPECT_EQ(meet->meetAgenda(), "Plans");
  const auto original = meet->originalMeet();
  EXPECT_EQ(original->uuid(), "M0");
  EXPECT_EQ(original->objectId(), "U0");
  // Compares pointers: a second call makes another object for the same M0.
  EXPECT_NE(meet->originalMeet(), original);
  const auto recording = meet->meetRecordResource();
  ASSERT_TRUE(recording);
  EXPECT_EQ(recording->uuid(), "R1");
  EXPECT_EQ(recording->objectId(), "I1");
  // The id is still R1, so the same object comes back.
  EXPECT_EQ(meet->meetRecordResource(), recording);
  ServeMeetTags(core, "I1", "API_QVCallFlag", "0");
  EXPECT_TRUE(meet->isRecurrentMeet());
  EXPECT_TRUE(meet->isCall());  // present, whatever it says

  // From here the core contradicts each value already read.
  core.SetProperty("U0", "M1", "meet_session_key", "SK2");
  core.SetProperty("U0", "M1", "is_recurring_meet", false);
  core.SetProperty("I1", "", "meet_record_resource", "");
  ServeMeetTags(core, "I1", "other", "1");
  EXPECT_TRUE(meet->isRecurrentMeet());
  // Served from the local cache: the core's only tag is now "other".
  EXPECT_TRUE(meet->isCall());
  EXPECT_EQ(meet->meetRecordResource(), recording);  // the last one while none is named
  meet->cleanLocalCache();
  // The key alone survives the cleaning, though the core has said SK2 since.
  EXPECT_EQ(meet->meetSessionKey(), "SK1");
  EXPECT_FALSE(meet->isRecurrentMeet());
  EXPECT_FALSE(meet->isCall());
  // With the kept object dropped and an empty id in the core, there is nothing to build a
  // recording from.
  EXPECT_EQ(meet->meetRecordResource(), nullptr);
}

TEST(QVMeetBinderEntity, RequestsOfInviteUpdateAndDelete) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  // Only G1 has an id in the core. G9 is set up without one, so it is missing from the "team_ids"
  // expected below.
  core.SetProperty("U0", "G1", "id", "G1");
  const auto meet = std::make_shared<QVMeetBinder>("M1", "U0");
  // Sets the id the requests carry: the commands address binder B1, not the entry M1.
  meet->setBinderId("B1");
  std::vector<std::string> heard;
  const auto note = [&](const QVErrorOpt& error) { heard.push_back(qvtest::Heard(error)); };
  const std::vector<std::shared_ptr<QVEntryBase>> teams = {std::make_shared<QVTeam>("G1", "U0"),
                                                           std::make_shared<QVTeam>("G9", "U0")};
  meet->inviteToMeetWithEmails(std::vector<std::string>{"a@x"}, std::nullopt, teams, note);
  // Switched off between the two invitations, so only the second one carries the silent option.
  model.wrapper->setSendNotificationOff(true, "B1");
  meet->inviteToMeetWithEmails(std::nullopt, std::vector<std::string>{"U2"}, {}, note);
  struct Case {
    int recordingState;
    // Json null stands for an absent key, which differs from an explicit false: state 1 writes
    // false, state 2 writes nothing.
    Json::Value autoRecording;  // null: not written
  } const states[] = {{0, true}, {1, false}, {2, Json::Value()}};
  for (const Case& c : states) {
    // The missing name and the zero end time must leave no "topic" and no "scheduled_end_time" in
    // the data, while the start time 5 is sent.
    meet->updateMeetWithName(std::nullopt, 5, 0, std::string("A"), std::string("FREQ=DAILY"),
                             c.recordingState,
                             [&](const QVErrorOpt& error, const QVISDKResponsePtr&) { note(error); });
  }
  meet->deleteMeetWithCompletionHandler(note);

  const std::vector<Json::Value> invites = core.RequestsOf("MEET_INVITE");
  ASSERT_EQ(invites.size(), 2u);
  EXPECT_EQ(invites[0]["object_id"], "B1");
  // Whole objects are compared, so an unexpected key fails the test as surely as a missing one.
  EXPECT_EQ(invites[0]["data"], JsonOf(R"({"emails":["a@x"],"team_ids":["G1"]})"));
  EXPECT_FALSE(invites[0].isMember("options"));
  // An empty list of teams is still written, unlike the e-mails, which were not given.
  EXPECT_EQ(invites[1]["data"], JsonOf(R"({"user_ids":["U2"],"team_ids":[]})"));
  EXPECT_EQ(invites[1]["options"]["silent"], true);
  const std::vector<Json::Value> updates = core.RequestsOf("UPDATE_MEET");
  ASSERT_EQ(updates.size(), 3u);
  for (size_t i = 0; i < updates.size(); ++i) {
    SCOPED_TRACE(i);
    Json::Value data = JsonOf(R"({"scheduled_start_time":5,"agenda":"A","rrule":"FREQ=DAILY"})");
    if (!states[i].autoRecording.isNull()) data["auto_recording"] = states[i].autoRecording;
    EXPECT_EQ(updates[i]["data"], data);
    EXPECT_EQ(updates[i]["object_id"], "B1");
  }
  const std::vector<Json::Value> deletes = core.RequestsOf("DELETE_MEET");
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_FALSE(deletes[0].isMember("object_id"));
  EXPECT_EQ(deletes[0]["data"], JsonOf(R"({"object_id":"B1"})"));
  // Two invitations, three updates and one deletion make six completions.
  EXPECT_EQ(heard, std::vector<std::string>(6, "ok"));
}

// The answers of the meeting commands of an open binder, pending first.
TEST(QVMeetBinderModel, UpdateAndDeleteCompleteOnceWhateverTheLaterAnswer) {
  // Each command is first answered as pending, and the answers in "later" follow when PlayLater
  // runs.
  struct Case {
    const char* name;
    std::vector<std::string> later;
    const char* heard;
  } const cases[] = {
      {"success", {qvtest::kSuccess}, "ok"},
      {"refused", {kMeetRefused}, "error 409"},
      {"a later answer of no final code", {kMeetOdd, R"({"code":"RESPONSE_UNKNOWN"})"}, "error 500"},
      {"answered twice", {qvtest::kSuccess, kMeetRefused}, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelCore model;
    FakeCoreApi& core = model.core();
    const auto handle = OpenMeeting(core);
    for (const char* type : {"UPDATE_MEET", "DELETE_MEET"})
      core.Script(type, {10001, qvtest::kPending, {}, c.later});
    std::vector<std::string> heard;
    const auto note = [&](const QVErrorOpt& error) { heard.push_back(qvtest::Heard(error)); };
    (*handle)->updateWithName(std::string("Sync"), 0, 0, std::nullopt, std::nullopt, 0, note);
    (*handle)->deleteMeetWithCompletionHandler(note);
    // The pending answer must not complete either command.
    EXPECT_TRUE(heard.empty());
    core.PlayLater();
    // One entry for the update and one for the deletion, even in the cases that play two later
    // answers; in "answered twice" the refusal after the success goes unheard.
    EXPECT_EQ(heard, std::vector<std::string>(2, c.heard));
    ASSERT_EQ(core.RequestsOf("DELETE_MEET").size(), 1u);
  }
}

TEST(QVMeetBinderModel, TheUpdateOfAnOpenBinder) {
  FakeModelCore model;
  FakeCoreApi& core = model.core();
  // The rule and the origin are set on the entry M1, because the model compares a given rule with
  // the stored one and adds the origin to the data.
  core.SetProperty("", "M1", "rrule", "FREQ=WEEKLY");
  core.SetProperty("", "M1", "meet_original_board_id", "B0");
  const auto handle = OpenMeeting(core);
  std::vector<std::string> heard;
  const auto note = [&](const QVErrorOpt& error) { heard.push_back(qvtest::Heard(error)); };
  (*handle)->updateWithName(std::nullopt, 1, 2, std::nullopt, std::nullopt, 0, note);
  // A call with times but no name sends nothing; its completion hears the "error 400" that opens
  // the list checked at the end.
  EXPECT_TRUE(core.RequestsOf("UPDATE_MEET").empty());
  struct Case {
    const char* name;
    // FREQ=WEEKLY equals the stored rule and is dropped, FREQ=DAILY differs and is sent, and
    // nullopt sends no rule.
    std::optional<std::string> rule;
    int recordingState;
    const char* data;
  } const cases[] = {
      {"the same rule is left out", std::string("FREQ=WEEKLY"), 0,
       R"({"topic":"T","auto_recording":true,"original_board_id":"B0"})"},
      {"a new rule goes", std::string("FREQ=DAILY"), 1,
       R"({"topic":"T","rrule":"FREQ=DAILY","auto_recording":false,"original_board_id":"B0"})"},
      {"recording not specified leaves the setting", std::nullopt, 2,
       R"({"topic":"T","original_board_id":"B0"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the requests of the case before, so that exactly one update is expected each time.
    core.ClearRequests();
    (*handle)->updateWithName(std::string("T"), 0, 0, std::nullopt, c.rule, c.recordingState, note);
    const std::vector<Json::Value> sent = core.RequestsOf("UPDATE_MEET");
    ASSERT_EQ(sent.size(), 1u);
    // The request names the board B1, though the rule and the origin came from M1.
    EXPECT_EQ(sent[0]["object_id"], "B1");
    EXPECT_EQ(sent[0]["data"], JsonOf(c.data));
  }
  EXPECT_EQ(heard, (std::vector<std::string>{"error 400", "ok", "ok", "ok"}));
}

}  // namespace
