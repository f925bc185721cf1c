// The signed-in user's meets: which meeting boards are listed, the timer that
// drops those that are over, and the meets of a period.
#include <gtest/gtest.h>

#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/util/CCacheUtil.h"
#include "platform/PlainMainLoop.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

using qvusertest::ParseText;
using qvusertest::UserFixture;

// Times an hour around now, so that a test run never straddles them.
std::string Past() { return std::to_string(CCacheUtil::GetCurrentTimeMillis() - 3600000); }
std::string Future() { return std::to_string(CCacheUtil::GetCurrentTimeMillis() + 3600000); }

// A live board entry of the signed-in user "U1" with one session.
std::string Meet(int sequence, const std::string& status, const std::string& session,
                 const std::string& member = "") {
  // The result is protobuf text for a User with one boards entry, so a test can push it whole or
  // parse it and take boards(0). The sequence also names the board: 9 gives the id "M9". The
  // member text lands inside the board block, beside the sessions, so a "users { ... }" fragment
  // becomes a member of the board.
  return "boards { sequence: " + std::to_string(sequence) + " status: " + status + " board { id: \"M" +
         std::to_string(sequence) + "\" islive: true sessions { session { " + session + " } } " + member + " } }";
}

// ShouldListMeetUserBoard gives two answers: its return value says whether the board is listed,
// and its second argument whether the meet is handed to the timer. Rows three and four differ by
// the recurrence rule alone: with an end still ahead, the single meeting is not registered but the
// recurring one is.
TEST(CQVUserMeets, AdmissionOfNewMeetingBoards) {
  struct Case {
    std::string status;
    std::string session;
    std::string member;
    // Expected return value of ShouldListMeetUserBoard.
    bool listed;
    // Expected value of the registered argument after the call.
    bool registered;
  } const cases[] = {
      // Invited with an end that passed, or none: listed, left to the timer.
      {"BOARD_INVITED", "session_status: SESSION_SCHEDULED scheduled_end_time: " + Past(), "", true, true},
      {"BOARD_INVITED", "session_status: SESSION_SCHEDULED", "", true, true},
      {"BOARD_INVITED", "session_status: SESSION_SCHEDULED scheduled_end_time: " + Future(), "", true, false},
      {"BOARD_INVITED", "session_status: SESSION_SCHEDULED rrule: \"FREQ=DAILY\" dtstart: 5 scheduled_end_time: " +
                            Future(),
       "", true, true},
      {"BOARD_MEMBER", "session_status: SESSION_ENDED", "", false, false},
      {"BOARD_MEMBER", "session_status: SESSION_STARTED scheduled_end_time: " + Past(), "", true, false},
      // A scheduled meeting the user owns is not listed before it starts.
      {"BOARD_MEMBER", "session_status: SESSION_SCHEDULED scheduled_end_time: " + Future(),
       "users { user { id: \"U1\" } type: BOARD_OWNER }", false, false},
  };
  for (const Case& c : cases) {
    // A fresh user for each row, so that no board or registration carries over from the row
    // before.
    UserFixture f;
    f.Make(R"(id: "U1")");
    const auto record = ParseText<User>(Meet(9, c.status, c.session, c.member)).boards(0);
    // Starts as false, so a row that expects false also holds when the call leaves the argument
    // untouched.
    bool registered = false;
    EXPECT_EQ(f.user->ShouldListMeetUserBoard(record, registered), c.listed) << c.status << " " << c.session;
    EXPECT_EQ(registered, c.registered) << c.status << " " << c.session;
  }
}

// Each row puts a registered meet into one state and runs a single tick. An invitation survives
// without an end, but not once its end has passed; a started meeting survives even then. A
// scheduled meeting the user has joined goes, recurring or not. A recurring invitation goes once
// its UNTIL date is over or its session has ended.
TEST(CQVUserMeets, TimerDropsMeetsThatAreOver) {
  struct Case {
    std::string status;
    std::string session;
    // Whether the meet is still registered after the tick.
    bool kept;
  } const cases[] = {
      {"BOARD_INVITED", "session_status: SESSION_SCHEDULED", true},
      {"BOARD_INVITED", "session_status: SESSION_SCHEDULED scheduled_end_time: " + Past(), false},
      {"BOARD_INVITED", "session_status: SESSION_STARTED scheduled_end_time: " + Past(), true},
      {"BOARD_MEMBER", "session_status: SESSION_SCHEDULED scheduled_end_time: " + Future(), false},
      {"BOARD_INVITED", "session_status: SESSION_SCHEDULED rrule: \"FREQ=DAILY\" dtstart: 5", true},
      {"BOARD_INVITED", "session_status: SESSION_SCHEDULED rrule: \"FREQ=DAILY;UNTIL=20140131T000000Z\" dtstart: 5",
       false},
      {"BOARD_MEMBER", "session_status: SESSION_SCHEDULED rrule: \"FREQ=DAILY\" dtstart: 5", false},
      {"BOARD_INVITED", "session_status: SESSION_ENDED rrule: \"FREQ=DAILY\" dtstart: 5", false},
  };
  for (const Case& c : cases) {
    UserFixture f;
    f.Make(R"(id: "U1")");
    // The subscription gives the tick somewhere to report: a dropped meet shows up as one more
    // answer to the request "sub".
    f.Call(R"({"request_id":"sub","type":"RETRIEVE_LIST","data":{"property":"boards"},"options":{"is_subscribe":true}})");
    // Admitted by the push whatever the case, so that the timer decides.
    f.Push(Meet(9, c.status, "session_status: SESSION_STARTED"));
    // Meet() was called with sequence 9, so the entry is found under that number.
    CQVUserBoardPtr meet = f.user->GetUserBoardBySequence(9);
    ASSERT_NE(meet, nullptr) << c.session;
    // Registered by hand, so that the tick looks at the meet whatever the push did with it.
    f.user->RegisterActiveMeet(meet);
    // The row's session goes into a copy of the cached object, which is then set back, and the
    // entry receives the same record. Both must agree before the tick, or the user and the entry
    // would describe different meetings.
    CacheObject object = f.holder->GetObject();
    *object.mutable_user()->mutable_boards(0) = ParseText<User>(Meet(9, c.status, c.session)).boards(0);
    f.holder->SetObject(object, true);
    meet->SetUserBoard(object.user().boards(0));
    // Counted after the push, which may itself have answered the subscription, so that the
    // difference is the work of the tick alone.
    const size_t before = f.fake.AnswersOf("sub").size();
    f.user->OnTimer(nullptr);
    EXPECT_EQ(f.user->IsActiveMeetRegistered(meet->GetId()), c.kept) << c.status << " " << c.session;
    // Dropping a meet ends its registration and its listing; the user still holds the very same
    // entry under its sequence.
    EXPECT_EQ(f.user->GetUserBoardBySequence(9) == meet, true);
    if (!c.kept) {
      ASSERT_EQ(f.fake.AnswersOf("sub").size(), before + 1);
      const Json::Value& entry = (*f.fake.AnswersOf("sub").back())["data"]["boards"][0];
      EXPECT_EQ(entry["operation"].asString(), "DELETE");
      EXPECT_EQ(entry["id"].asString(), meet->GetId());
    } else {
      // A meet that is kept must not cause an answer.
      EXPECT_EQ(f.fake.AnswersOf("sub").size(), before);
    }
  }
}

// For the period 100 to 200, A is in by its scheduled start of 100, and B by its real start of 150
// although it was scheduled for 900. C starts at 300 and is out, D recurs and goes to the second
// list, and E is left out because its board is a note.
TEST(CQVUserMeets, MeetsOfAPeriod) {
  UserFixture f;
  f.Make(R"(id: "U1"
    boards { sequence: 1 board { id: "A" islive: true
             sessions { session { session_status: SESSION_SCHEDULED scheduled_start_time: 100 } } } }
    boards { sequence: 2 board { id: "B" islive: true
             sessions { session { session_status: SESSION_ENDED start_time: 150 scheduled_start_time: 900 } } } }
    boards { sequence: 3 board { id: "C" islive: true
             sessions { session { session_status: SESSION_SCHEDULED scheduled_start_time: 300 } } } }
    boards { sequence: 4 board { id: "D" islive: true
             sessions { session { session_status: SESSION_SCHEDULED rrule: "FREQ=DAILY" dtstart: 5 } } } }
    boards { sequence: 5 board { id: "E" islive: true isnote: true
             sessions { session { session_status: SESSION_SCHEDULED scheduled_start_time: 100 } } } })");
  std::vector<CQVUserBoardPtr> timed;
  std::vector<CQVUserBoardPtr> recurring;
  f.user->CollectMeetsOfPeriod(100, 200, timed, recurring);
  ASSERT_EQ(timed.size(), 2u);
  EXPECT_EQ(timed[0]->GetSequence(), 1u);
  EXPECT_EQ(timed[1]->GetSequence(), 2u);
  ASSERT_EQ(recurring.size(), 1u);
  EXPECT_EQ(recurring[0]->GetSequence(), 4u);
  std::vector<CQVUserBoardPtr> again;
  // Both ends belong to the period: from 100 to 100 still finds the meet that starts at 100.
  f.user->CollectMeetsOfPeriod(100, 100, again, recurring);
  ASSERT_EQ(again.size(), 1u);
  // The same entry object comes back, not a new one for each query.
  EXPECT_EQ(again[0], timed[0]);
  // An ended meet made at time 0 sets no mark (it would wrap to the largest time).
  EXPECT_EQ(f.user->GetOldMeetsBefore(), 0u);
}

}  // namespace

TEST(CQVUserMeets, TheTimerTicksOnlyWhileAMeetIsActive) {
  // The user's timer needs a main loop to run on, so one is installed before the fixture is made.
  MainLoop::Install(std::make_shared<PlainMainLoop>());
  {
    // The inner block ends the fixture before the main loop is taken away again below.
    UserFixture f;
    f.Make(R"(id: "U1")");
    EXPECT_FALSE(f.user->IsMeetTimerTicking());
    f.Push(Meet(9, "BOARD_INVITED", "session_status: SESSION_STARTED"));
    CQVUserBoardPtr meet = f.user->GetUserBoardBySequence(9);
    ASSERT_NE(meet, nullptr);
    f.user->RegisterActiveMeet(meet);
    EXPECT_TRUE(f.user->IsMeetTimerTicking());
    // The meet ends: the tick drops it and the timer sleeps.
    CacheObject object = f.holder->GetObject();
    *object.mutable_user()->mutable_boards(0) =
        ParseText<User>(Meet(9, "BOARD_MEMBER", "session_status: SESSION_ENDED")).boards(0);
    f.holder->SetObject(object, true);
    meet->SetUserBoard(object.user().boards(0));
    // The tick is called directly, so the test does not wait for the clock.
    f.user->OnTimer(nullptr);
    EXPECT_FALSE(f.user->IsActiveMeetRegistered(meet->GetId()));
    EXPECT_FALSE(f.user->IsMeetTimerTicking());
    // Registration starts the timer again after it has gone to sleep, here even for a meet that
    // has ended, since the session is judged on the tick.
    f.user->RegisterActiveMeet(meet);
    EXPECT_TRUE(f.user->IsMeetTimerTicking());
  }
  MainLoop::Install(nullptr);
}
