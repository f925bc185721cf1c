/*
 * Drives the object manager with JSON requests over a fake connection and checks what it answers
 * at once, what it puts on the connection and what it posts later. Call returns the result with
 * the immediate answer, Sent lists the outgoing requests with their tags in order, and Answer
 * feeds a server response, in protobuf text form, to the request at an index. TakePosted hands
 * over the posted answers and empties the list, so a test that drains it first sees just what the
 * next step causes. Tests are largely tables, and a table's cases each start on a fresh manager,
 * so indexes count from 0 again. A recurring last check is that FindSdkRequestById no longer finds
 * a request once it is answered or refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/board/CQVBoard.h"
#include "core/board/CQVInnerBoard.h"
#include "core/meet/CQVMeet.h"
#include "core/member/CQVBoardUser.h"
#include "core/request/QVHandlerResult.h"
#include "core/resource/CResourcesMgr.h"
#include "testing/OutsideTool.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

using qvtest::ManagerOnFakeConnection;
using Posted = std::vector<std::pair<std::string, Json::Value>>;

// Signed in, with a personal room (session key PR1, board PRB, session
// sequence 7) and a user board B2 named "Plans"; owner of the meeting M_OWN,
// invited to M_INV.
constexpr const char* kUser = R"(user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok'
  personal_rooms { board { id: 'PRB' islive: true
      sessions { sequence: 7 session { session_key: 'PR1' board_id: 'PRB' } } } sequence: 1 }
  boards { board { id: 'B2' name: 'Plans' } sequence: 2 }
  boards { board { id: 'M_OWN' islive: true users { user { id: 'U1' } type: BOARD_OWNER sequence: 1 }
      sessions { sequence: 3 session { session_key: 'K_OWN' board_id: 'M_OWN' session_status: SESSION_SCHEDULED } } }
      sequence: 3 }
  boards { board { id: 'M_INV' islive: true users { user { id: 'U9' } type: BOARD_OWNER sequence: 1 }
      sessions { sequence: 4 session { session_key: 'K_INV' board_id: 'M_INV' } } } sequence: 4 } })";

// Joins the pieces without escaping: type and id must not contain quotes, and data has to be a
// complete JSON value, such as "{}" for a request without fields.
std::string Request(const std::string& type, const std::string& id, const std::string& data) {
  return R"({"type":")" + type + R"(","request_id":")" + id + R"(","data":)" + data + "}";
}

// The one answer posted for the request id; fails when not exactly one.
Json::Value OnlyAnswer(const Posted& posted, const std::string& request_id) {
  Json::Value found;
  int count = 0;
  for (const auto& [id, answer] : posted) {
    if (id == request_id) {
      found = answer;
      ++count;
    }
  }
  // Catches an answer that was posted twice as well as one that was not posted. Being an EXPECT,
  // it lets the function return the last match, or a null value, and the caller's own checks still
  // run.
  EXPECT_EQ(count, 1) << request_id;
  return found;
}

// The manager on a fake connection that each test, or each case of a table,
// starts afresh (the previous one goes first: they share the core's singletons).
class MeetManager : public testing::Test {
 protected:
  // The reference returned by an earlier call dangles after this one, so a case has to use the
  // reference it gets here. An empty user text starts the manager with nobody signed in.
  ManagerOnFakeConnection& Fresh(const std::string& user = kUser) {
    manager_.reset();
    return manager_.emplace(user);
  }
  // The one answer posted for the request id since the last look.
  Json::Value Only(const std::string& request_id) { return OnlyAnswer(manager_->TakePosted(), request_id); }

 private:
  // Empty until Fresh is called; Only reads through it and therefore needs a Fresh before it in
  // the same test.
  std::optional<ManagerOnFakeConnection> manager_;
};
using AccessBoard = MeetManager;
using AppConfig = MeetManager;
using DeleteCurrentMeet = MeetManager;
using DeleteMeet = MeetManager;
using Invite = MeetManager;
using JoinMeet = MeetManager;
using JoinStatus = MeetManager;
using LeaveMeet = MeetManager;
using MeetMap = MeetManager;
using MeetRequests = MeetManager;
using MeetWire = MeetManager;
using PersonalRoom = MeetManager;
using ScheduleMeet = MeetManager;
using StartMeet = MeetManager;
using TokenQueries = MeetManager;
using UpdateMeet = MeetManager;
using UploadReports = MeetManager;

// A started meeting: session S1 on the live board LB, answered to START_MEET.
void StartMeeting(ManagerOnFakeConnection& m, const std::string& key, const std::string& board) {
  // Starts by key, which takes a single request. The request id is "start-" plus the key, so it
  // does not collide with the ids the tests use themselves.
  m.Call(Request("START_MEET", "start-" + key, R"({"meet_key":")" + key + R"("})"));
  // The last index is the start just sent, whatever the test has sent before. This session in the
  // answer is what puts the meeting into the meet map and among the loaded objects.
  m.Answer(m.Sent().size() - 1, "code: RESPONSE_SUCCESS object { session { session_key: '" + key + "' board_id: '" +
                                    board + "' } }");
  // Drops the start's own answer, so that a test's later look at the posted list does not count
  // it.
  m.TakePosted();
}

// The type and tag sent show which way HandleStartMeetRequest took. The topic shows where the name
// came from: the request, the default, or the user's entry for B2, which is "Plans". B404 is known
// nowhere, so its start goes out without a topic.
TEST_F(StartMeet, EachFormSendsItsRequest) {
  struct Case {
    const char* name;
    const char* user;  // "" for nobody signed in
    const char* data;
    ClientRequestType type;
    const char* tag_type;
    const char* topic;  // the board name (2000, 2020) or the session topic (2100)
    // Tells a field that was set to an empty text from one that was not set. The personal room
    // without a topic sends a present, empty name (true); the scheduled meeting sends no topic
    // field (false). Comparing the text alone would treat both alike.
    bool has_topic;
  } cases[] = {
      {"instant, default topic", kUser, "{}", BOARD_REQUEST_CREATE, "CREATE_LIVEBOARD", "Default Topic", true},
      {"instant, own topic", kUser, R"({"topic":"Weekly"})", BOARD_REQUEST_CREATE, "CREATE_LIVEBOARD", "Weekly",
       true},
      {"scheduled meeting", kUser, R"({"meet_key":"K5"})", SESSION_REQUEST_START, "START_MEET", "", false},
      {"user board", kUser, R"({"board_id":"B2"})", SESSION_REQUEST_START, "START_MEET", "Plans", true},
      {"unknown board", kUser, R"({"board_id":"B404"})", SESSION_REQUEST_START, "START_MEET", "", false},
      {"personal room", kUser, R"({"meet_key":"PR1","topic":"Mine"})", BOARD_REQUEST_UPDATE, "START_PERSONAL_ROOM",
       "Mine", true},
      {"personal room, no topic", kUser, R"({"meet_key":"PR1"})", BOARD_REQUEST_UPDATE, "START_PERSONAL_ROOM", "",
       true},
      {"room key, nobody signed in", "", R"({"meet_key":"PR1"})", SESSION_REQUEST_START, "START_MEET", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PR1 is a room key just for the signed-in user. In the last case nobody is signed in, so the
    // same key goes out as an ordinary session start instead of a board update.
    ManagerOnFakeConnection& m = Fresh(c.user);
    auto [result, answer] = m.Call(Request("START_MEET", "s1", c.data));
    EXPECT_EQ(result, QV_RESULT_PENDING);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_PENDING");
    ASSERT_EQ(m.Sent().size(), 1u);
    const ClientRequest& sent = *m.Sent()[0].request;
    EXPECT_EQ(sent.type(), c.type);
    EXPECT_EQ(m.Sent()[0].tag->request_type, c.tag_type);
    EXPECT_EQ(m.Sent()[0].tag->request_id, "s1");
    // The request stays registered while it waits; without that the later answer would find nobody
    // to be posted to.
    EXPECT_TRUE(m.Manager().FindSdkRequestById("s1"));
    if (c.type == SESSION_REQUEST_START) {
      const ActionObject& session = sent.object().session();
      // Holds for starts by key too, where the id is present but empty, because StartMeet sets
      // board_id without a check.
      EXPECT_TRUE(session.has_board_id());
      EXPECT_EQ(session.has_topic(), c.has_topic);
      EXPECT_EQ(session.topic(), c.topic);
      ASSERT_EQ(session.user_roster_size(), 1);
      EXPECT_EQ(session.user_roster(0).user().os_type(), OS_TYPE_IOS);
    } else {
      EXPECT_EQ(sent.object().board().has_name(), c.has_topic);
      EXPECT_EQ(sent.object().board().name(), c.topic);
      // A new board is created live. The room's board exists already, and its update leaves the
      // flag out.
      EXPECT_EQ(sent.object().board().islive(), c.type == BOARD_REQUEST_CREATE);
    }
  }
}

// Covers the first place a board's name is looked up: the loaded objects. B3 is not among the
// user's boards, so "Loaded name" can have come from the loaded board alone.
TEST_F(StartMeet, LoadedBoardNamesTheMeeting) {
  ManagerOnFakeConnection& m = Fresh(kUser);
  CacheObject object;
  object.mutable_board()->set_id("B3");
  object.mutable_board()->set_name("Loaded name");
  // Loads the board by hand under its own id, the key by which the start looks it up. No server
  // answer is involved, so the start below is the one request sent.
  m.Manager().AddObject("B3", m.Manager().CreateBoardObject("B3", object));
  m.Call(Request("START_MEET", "s1", R"({"board_id":"B3","original_board_id":"OB"})"));
  ASSERT_EQ(m.Sent().size(), 1u);
  const ActionObject& session = m.Sent()[0].request->object().session();
  EXPECT_EQ(session.topic(), "Loaded name");
  EXPECT_EQ(session.board_id(), "B3");
  EXPECT_EQ(session.original_board_id(), "OB");
}

// Compares what a new live board and the personal room send for the same settings. The difference
// is recording that is turned off: the instant meeting then sends no session, the room sends one
// that says false.
TEST_F(StartMeet, BoardSettingsOfInstantMeetingAndPersonalRoom) {
  struct Case {
    const char* name;
    const char* data;
    // Sessions expected in the board sent. An instant meeting has one just when recording is on;
    // the room has one in both of its cases, as both state auto_recording.
    int sessions;
    bool auto_recording;
    // The room names its existing session, sequence 7 in kUser. A new board's session has no
    // sequence yet, so 0 is read.
    uint64_t session_sequence;
  } cases[] = {
      {"instant, recording", R"({"auto_recording":true,"is_flexible":true,"iscall":true,
         "tags":[{"key":"a","value":"1"},{"key":"","value":"x"},{"key":"b","value":"2"}]})", 1, true, 0},
      {"instant, no recording", R"({"auto_recording":false,"is_flexible":false,"iscall":true,
         "tags":[{"key":"a","value":"1"},{"key":"b","value":"2"}]})", 0, false, 0},
      {"room, recording", R"({"meet_key":"PR1","auto_recording":true,"is_flexible":true,"iscall":true,
         "tags":[{"key":"a","value":"1"},{"key":"b","value":"2"}]})", 1, true, 7},
      {"room, no recording", R"({"meet_key":"PR1","auto_recording":false,"iscall":true,
         "tags":[{"key":"a","value":"1"},{"key":"b","value":"2"}]})", 1, false, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection& m = Fresh(kUser);
    m.Call(Request("START_MEET", "s1", c.data));
    ASSERT_EQ(m.Sent().size(), 1u);
    const Board& board = m.Sent()[0].request->object().board();
    // The first case passes three tags and one of them has an empty key. Two arrive, so GetTags
    // leaves that one out; AddBoardTags copies whatever it is given.
    ASSERT_EQ(board.tags_size(), 2);
    // One joined text checks names, values and order together: "a" "1" "b" "2" must read "a1b2".
    EXPECT_EQ(board.tags(0).name() + board.tags(0).string_value() + board.tags(1).name() +
                  board.tags(1).string_value(),
              "a1b2");
    EXPECT_TRUE(board.iscall());
    // The expected value is read off the case's own JSON, so a flag that is false and a flag that
    // is absent both expect false.
    EXPECT_EQ(board.is_flexible(), std::string(c.data).find("\"is_flexible\":true") != std::string::npos);
    ASSERT_EQ(board.sessions_size(), c.sessions);
    // Without a session there is nothing to index; sessions(0) on an empty list would be out of
    // range.
    if (c.sessions) {
      EXPECT_EQ(board.sessions(0).session().auto_recording(), c.auto_recording);
      EXPECT_EQ(board.sessions(0).sequence(), c.session_sequence);
    }
  }
}

// Follows an instant start over both of its answers: the board's answer triggers the session
// start, and the session's answer completes the request. The SDK sees one answer, under the id it
// asked with.
TEST_F(StartMeet, InstantMeetingEndsWithTheMeetInTheMap) {
  ManagerOnFakeConnection& m = Fresh(kUser);
  m.Call(Request("START_MEET", "s1", R"({"original_board_id":"OB"})"));
  // Answers the board creation. The manager reacts inside this call, which is why a second request
  // can be checked right after it.
  m.Answer(0, "code: RESPONSE_SUCCESS object { board { id: 'LB' name: 'Default Topic' } }");
  ASSERT_EQ(m.Sent().size(), 2u);
  const ActionObject& start = m.Sent()[1].request->object().session();
  EXPECT_EQ(m.Sent()[1].request->type(), SESSION_REQUEST_START);
  EXPECT_EQ(start.board_id(), "LB");
  // The topic is the name in the server's board, not the text of the request; both read "Default
  // Topic" here.
  EXPECT_EQ(start.topic(), "Default Topic");
  // The board's answer does not carry this id. The callback reads it from the SDK request, so that
  // request must still be registered at this point.
  EXPECT_EQ(start.original_board_id(), "OB");
  // The new board has no session key yet, so the start names the board alone.
  EXPECT_FALSE(start.has_session_key());
  // Between the two answers the SDK hears nothing; an answer here would be a second one for s1
  // later.
  EXPECT_TRUE(m.TakePosted().empty());

  m.Answer(1, "code: RESPONSE_SUCCESS object { session { session_key: 'S1' board_id: 'LB' } }");
  const Json::Value answer = Only("s1");
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(answer["data"]["meet_key"].asString(), "S1");
  EXPECT_EQ(answer["data"]["board_id"].asString(), "LB");
  ASSERT_TRUE(m.Manager().GetMeet("S1"));
  // Both maps must hold the very same object. With two objects, events and subscriptions by board
  // id would miss the meeting found by key.
  EXPECT_EQ(m.Manager().GetObjectById("LB"), m.Manager().GetMeet("S1"));
  EXPECT_FALSE(m.Manager().FindSdkRequestById("s1"));
}

// Both answers carry RESPONSE_SUCCESS and still have to fail, because the callbacks look for the
// board or session and not at the code. Without a board the server's own detail code is passed on,
// 100 here; without a session the manager answers 406 itself.
TEST_F(StartMeet, AnswersWithoutTheirObjectFail) {
  struct Case {
    const char* name;
    // Doubles as the index of the request answered: 0 is the board creation, 1 the session start
    // that exists once the board has been answered.
    size_t answered;  // 0 the live board, 1 the session start
    const char* answer;
    int detail_code;
  } cases[] = {
      {"live board without board", 0, "code: RESPONSE_SUCCESS detail_code: EXCEED_USER_BOARDS_MAX", 100},
      {"start without session", 1, "code: RESPONSE_SUCCESS", 406},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection& m = Fresh(kUser);
    m.Call(Request("START_MEET", "s1", "{}"));
    // The session start is not sent before this answer, so without it there would be no request at
    // index 1.
    if (c.answered == 1) m.Answer(0, "code: RESPONSE_SUCCESS object { board { id: 'LB' } }");
    m.Answer(c.answered, c.answer);
    const Json::Value answer = Only("s1");
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
    EXPECT_FALSE(m.Manager().FindSdkRequestById("s1"));
  }
}

// A cancel has three outcomes, by what was recorded for the start. An id without a record is
// refused, a start without a board to delete is marked and answered at once, and a start whose
// live board exists has that board deleted. The marked starts are then followed to their own late
// answer, which must fail.
TEST_F(DeleteCurrentMeet, CancelsOrDeletesTheStart) {
  struct Case {
    const char* name;
    const char* start_data;      // "" for no start
    const char* delete_data;
    // Decides between marking and deleting for an instant start: before the board's answer the
    // record is empty, after it the record holds "LB".
    bool board_created;          // the live board answered before the cancel
    long result;
    const char* code;
    int detail_code;
    // The code tells at which step the cancelled start was stopped: 406 when the live board's
    // answer came in, 408 when the session's answer did.
    int later_detail_code;       // of the start's answer after the cancel, 0 none
  } cases[] = {
      {"no start id", "", "{}", false, QV_RESULT_FAILED, "RESPONSE_FAILED", 400, 0},
      {"unknown start", "", R"({"start_meet_requestid":"zz"})", false, QV_RESULT_FAILED, "RESPONSE_FAILED", 406, 0},
      {"before the live board", "{}", R"({"start_meet_requestid":"s1"})", false, QV_RESULT_ANSWERED,
       "RESPONSE_SUCCESS", 0, 406},
      {"start by board", R"({"board_id":"B2"})", R"({"start_meet_requestid":"s1"})", false, QV_RESULT_ANSWERED,
       "RESPONSE_SUCCESS", 0, 408},
      {"after the live board", "{}", R"({"start_meet_requestid":"s1"})", true, QV_RESULT_PENDING,
       "RESPONSE_PENDING", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection& m = Fresh(kUser);
    // Both refusals run without a start; an empty text skips it, so no record exists for the
    // cancel to find.
    if (*c.start_data) m.Call(Request("START_MEET", "s1", c.start_data));
    if (c.board_created) m.Answer(0, "code: RESPONSE_SUCCESS object { board { id: 'LB' } }");
    // Taken before the cancel, because an instant start whose board was answered has already sent
    // two requests and the others one or none.
    const size_t sent_before = m.Sent().size();
    auto [result, answer] = m.Call(Request("delete_current_meet", "d1", c.delete_data));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(answer["code"].asString(), c.code);
    if (c.detail_code) {
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
    }
    if (c.result == QV_RESULT_PENDING) {
      ASSERT_EQ(m.Sent().size(), sent_before + 1);
      EXPECT_EQ(m.Sent().back().request->type(), BOARD_REQUEST_DELETE);
      // Deletes the board the server created, by the id that replaced the empty record when the
      // board was answered.
      EXPECT_EQ(m.Sent().back().request->object().board().id(), "LB");
      m.Answer(m.Sent().size() - 1, "code: RESPONSE_SUCCESS");
      EXPECT_EQ(Only("d1")["code"].asString(), "RESPONSE_SUCCESS");
    } else {
      // A refused cancel and a cancel that just marks the start have nothing to tell the server.
      EXPECT_EQ(m.Sent().size(), sent_before);
    }
    EXPECT_FALSE(m.Manager().FindSdkRequestById("d1"));
    // Goes on with the two marked starts; the other cases have no later answer to check.
    if (!c.later_detail_code) continue;
    // The start's own answer arrives after the cancel.
    m.Answer(0, c.later_detail_code == 406 ? "code: RESPONSE_SUCCESS object { board { id: 'LB' } }"
                                           : "code: RESPONSE_SUCCESS object { session { session_key: 'S9' board_id: 'B2' } }");
    const Json::Value later = Only("s1");
    EXPECT_EQ(later["error"]["detail_code"].asInt(), c.later_detail_code);
    // The board's late answer would normally send the session start as a second request; the mark
    // has to stop that.
    EXPECT_EQ(m.Sent().size(), 1u) << "no session start after the cancel";
    // S9 is the key in the late session answer. The cancelled start must not put it into the meet
    // map.
    EXPECT_FALSE(m.Manager().GetMeet("S9"));
    EXPECT_FALSE(m.Manager().FindSdkRequestById("s1"));
  }
}

// Every request whose send is refused gets its failure at once and waits for
// nothing.
TEST_F(MeetRequests, RefusedSendsAreAnsweredAndForgotten) {
  struct Case {
    const char* name;
    const char* type;
    const char* data;
    bool meeting;  // a meeting K1 is held first
  } cases[] = {
      {"instant start", "START_MEET", "{}", false},
      {"start by key", "START_MEET", R"({"meet_key":"K5"})", false},
      {"personal room", "START_MEET", R"({"meet_key":"PR1"})", false},
      {"join", "JOIN_MEET", R"({"meet_key":"K5"})", false},
      {"leave", "LEAVE_MEET", R"({"meet_key":"K1"})", true},
      {"end", "END_MEET", R"({"meet_key":"K1"})", true},
      {"join status", "SUBSCRIBE_MEET_JOIN_STATUS", R"({"meet_key":"K5"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection& m = Fresh(kUser);
    // Has to come before the connection starts to refuse, since it sends a start of its own and
    // needs it to go out.
    if (c.meeting) StartMeeting(m, "K1", "B1");
    // From here on sends are refused, so the call below gets its failure directly and not by a
    // posted answer.
    m.Connection().send_result = 0;
    auto [result, answer] = m.Call(Request(c.type, "r1", c.data));
    EXPECT_EQ(result, QV_RESULT_FAILED);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
    EXPECT_FALSE(m.Manager().FindSdkRequestById("r1"));
    if (c.meeting) {
      // A leave or end that did not go out must clear the flag again: the user is still in the
      // meeting, and a meeting marked as leaving is no longer told of a lost connection.
      EXPECT_FALSE(m.Manager().GetMeet("K1")->IsLeaving());
    }
  }
}

// Refuses the second send of an instant start and not the first. The call has already returned
// pending by then, so the failure has to arrive as a posted answer, which PostIfRefused does.
TEST_F(MeetRequests, RefusedStartAfterTheLiveBoardIsAnswered) {
  ManagerOnFakeConnection& m = Fresh(kUser);
  m.Call(Request("START_MEET", "s1", "{}"));
  // Set between the call and the answer: the board creation has gone out, and the session start
  // triggered by its answer is the send that is refused.
  m.Connection().send_result = 0;
  m.Answer(0, "code: RESPONSE_SUCCESS object { board { id: 'LB' } }");
  const Json::Value answer = Only("s1");
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
  EXPECT_FALSE(m.Manager().FindSdkRequestById("s1"));
}

// Checks which optional fields a join sends. A recording option of false is left out just like an
// absent one, and the name goes into the roster entry, not into the session itself.
TEST_F(JoinMeet, SessionCarriesNameAndRecording) {
  struct Case {
    const char* data;
    // Empty stands for no my_roster_name in the request; the name field must then be absent and
    // not merely empty.
    const char* name;
    bool has_auto_recording;
  } cases[] = {
      {R"({"meet_key":"K5","my_roster_name":"Ada","auto_recording":true})", "Ada", true},
      {R"({"meet_key":"K5","auto_recording":false})", "", false},
      {R"({"meet_key":"K5"})", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    ManagerOnFakeConnection& m = Fresh(kUser);
    auto [result, answer] = m.Call(Request("JOIN_MEET", "j1", c.data));
    EXPECT_EQ(result, QV_RESULT_PENDING);
    ASSERT_EQ(m.Sent().size(), 1u);
    EXPECT_EQ(m.Sent()[0].request->type(), SESSION_REQUEST_JOIN);
    const ActionObject& session = m.Sent()[0].request->object().session();
    EXPECT_EQ(session.session_key(), "K5");
    EXPECT_EQ(session.has_auto_recording(), c.has_auto_recording);
    // The roster entry is there without a name too; only its name field depends on the request.
    ASSERT_EQ(session.user_roster_size(), 1);
    EXPECT_EQ(session.user_roster(0).user().name(), c.name);
    EXPECT_EQ(session.user_roster(0).user().has_name(), *c.name != '\0');
    // The tag carries the key along, so the step that handles the answer can read which meeting
    // was meant.
    EXPECT_EQ(m.Sent()[0].tag->GetVariant("meet_key").StringValue(), "K5");
    // Joined: the meeting is held without having been in the map before.
    m.Answer(0, "code: RESPONSE_SUCCESS object { session { session_key: 'K5' board_id: 'B5' } }");
    EXPECT_EQ(Only("j1")["data"]["board_id"].asString(), "B5");
    // A join leaves its meeting in the map as a start does, though nothing was held under K5
    // before.
    EXPECT_TRUE(m.Manager().GetMeet("K5"));
  }
}

// Refusals that must happen before anything is registered or sent, for join, leave, end and the
// join status requests alike. The description separates a key that is absent or empty from a key
// for which no meeting is held.
TEST_F(LeaveMeet, RefusalsBeforeSending) {
  struct Case {
    const char* type;
    const char* data;
    const char* description;
  } cases[] = {
      {"JOIN_MEET", "{}", "meet key is required"},
      {"LEAVE_MEET", R"({"meet_key":""})", "meet key is required"},
      {"END_MEET", R"({"meet_key":"K404"})", "meet object not found"},
      {"LEAVE_MEET", R"({"meet_key":"MEETSTATUS_K1"})", "meet object not found"},
      {"SUBSCRIBE_MEET_JOIN_STATUS", "{}", "meet key is required"},
      {"UNSUBSCRIBE_MEET_JOIN_STATUS", "{}", "meet key is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + c.data);
    ManagerOnFakeConnection& m = Fresh(kUser);
    StartMeeting(m, "K1", "B1");
    // A watcher of K1 is no meeting one can leave.
    m.Call(Request("SUBSCRIBE_MEET_JOIN_STATUS", "w1", R"({"meet_key":"K1"})"));
    // Index 1, since the meeting's start took index 0. From here a watcher of K1 is held next to
    // the meeting K1, and MEETSTATUS_K1 still has to be refused like the unknown K404.
    m.Answer(1, "code: RESPONSE_SUCCESS object { session { session_key: 'K1' board_id: 'B1' } }");
    // Two requests have gone out by now; the refused call must leave the number as it is.
    const size_t sent = m.Sent().size();
    auto [result, answer] = m.Call(Request(c.type, "r1", c.data));
    EXPECT_EQ(result, QV_RESULT_FAILED);
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), 406);
    EXPECT_EQ(answer["error"]["description"].asString(), c.description);
    EXPECT_EQ(m.Sent().size(), sent);
    EXPECT_FALSE(m.Manager().FindSdkRequestById("r1"));
  }
}

// The leaving flag is set when the request goes out and stays set on success, while a failed
// answer clears it. The lost connection at the end shows what the flag is for: a meeting that is
// being left is not reported as disconnected.
TEST_F(LeaveMeet, AnswersAndTheLeavingFlag) {
  struct Case {
    const char* type;
    ClientRequestType wire;
    const char* answer;
    // Whether the meeting is gone from the meet map after the answer. A permission error and a
    // lost connection both keep it.
    bool removed;
    bool leaving;
  } cases[] = {
      {"LEAVE_MEET", SESSION_REQUEST_LEAVE, "code: RESPONSE_SUCCESS object { session { session_key: 'K1' } }", true,
       true},
      {"END_MEET", SESSION_REQUEST_END, "code: RESPONSE_SUCCESS object { session { session_key: 'K1' } }", true,
       true},
      {"LEAVE_MEET", SESSION_REQUEST_LEAVE, "code: RESPONSE_ERROR_PERMISSION message: 'no'", false, false},
      {"END_MEET", SESSION_REQUEST_END, "code: RESPONSE_ERROR_DISCONNECTED", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.answer);
    ManagerOnFakeConnection& m = Fresh(kUser);
    StartMeeting(m, "K1", "B1");
    // The test's own reference keeps the object alive after a successful leave takes it out of the
    // map, so its flag can still be read.
    std::shared_ptr<CQVMeet> meet = m.Manager().GetMeet("K1");
    EXPECT_EQ(meet->GetBoardId(), "B1");
    // Meeting events reach the SDK through subscriptions to the board, so without this one there
    // would be nobody to receive MEET_DISCONNECTED below.
    m.Call(R"({"type":"SUBSCRIBE_BOARD","request_id":"sub","object_id":"B1"})");
    auto [result, answer] = m.Call(Request(c.type, "l1", R"({"meet_key":"K1"})"));
    EXPECT_EQ(result, QV_RESULT_PENDING);
    EXPECT_EQ(m.Sent().back().request->type(), c.wire);
    EXPECT_EQ(m.Sent().back().request->object().session().session_key(), "K1");
    // Already true while the answer is outstanding, not just after it.
    EXPECT_TRUE(meet->IsLeaving());
    m.Answer(m.Sent().size() - 1, c.answer);
    const Json::Value posted = Only("l1");
    EXPECT_EQ(posted["code"].asString(), c.removed ? "RESPONSE_SUCCESS" : "RESPONSE_FAILED");
    EXPECT_FALSE(posted.isMember("data"));
    EXPECT_EQ(m.Manager().GetMeet("K1") == nullptr, c.removed);
    EXPECT_EQ(meet->IsLeaving(), c.leaving);
    EXPECT_FALSE(m.Manager().FindSdkRequestById("l1"));
    // A meeting still in is told of a lost connection, through its board's subscribers.
    m.Manager().OnNetworkDisconnected();
    bool told = false;
    for (const auto& [id, event] : m.TakePosted()) {
      // Looks through the whole posted list and keeps a hit, since other answers or events may
      // stand before or after the one wanted.
      told |= id == "sub" && event["data"]["event"][0]["name"].asString() == "MEET_DISCONNECTED";
    }
    // For the failed cases this also proves that the meeting works normally again after the
    // attempt to leave.
    EXPECT_EQ(told, !c.leaving);
  }
}

// Follows two subscriptions to the join status of one meeting. Each sends its own request and each
// answer makes a new watcher, but the new one takes over the earlier subscribers. Ending a
// subscription is local, and the watcher goes with its last subscriber.
TEST_F(JoinStatus, SubscriptionsShareOneWatcher) {
  ManagerOnFakeConnection& m = Fresh(kUser);
  auto [result, answer] = m.Call(Request("SUBSCRIBE_MEET_JOIN_STATUS", "w1", R"({"meet_key":"K7"})"));
  EXPECT_EQ(result, QV_RESULT_PENDING);
  ASSERT_EQ(m.Sent().size(), 1u);
  const ClientRequest& wire = *m.Sent()[0].request;
  EXPECT_EQ(wire.type(), BOARD_REQUEST_SUBSCRIBE);
  // The caller knows the session key alone, so the board subscription names the meeting by its
  // session and leaves the board out.
  EXPECT_FALSE(wire.object().has_board());
  EXPECT_EQ(wire.object().session().session_key(), "K7");
  // Checked for presence and not for a value: the revision field has to be set even though nothing
  // of the meeting is known yet.
  EXPECT_TRUE(wire.object().session().has_revision());

  // Unsubscribed before the answer: nothing to end yet.
  EXPECT_EQ(m.Call(Request("UNSUBSCRIBE_MEET_JOIN_STATUS", "x1", R"({"meet_key":"K7"})")).second["error"]
                ["detail_code"].asInt(),
            404);

  // Used for both subscriptions; each answer names the same session and board, so the second one
  // meets a watcher that already exists.
  const char* session = "code: RESPONSE_SUCCESS object { session { session_key: 'K7' board_id: 'B7' } }";
  m.Answer(0, session);
  // The watcher's events reach the subscription before its answer.
  const Posted posted = m.TakePosted();
  ASSERT_FALSE(posted.empty());
  // The answer must be the last thing posted; events of the new watcher may stand before it.
  EXPECT_EQ(posted.back().first, "w1");
  const Json::Value& first = posted.back().second;
  EXPECT_EQ(first["data"]["meet_key"].asString(), "K7");
  EXPECT_EQ(first["data"]["board_id"].asString(), "B7");
  std::shared_ptr<CQVMeet> watcher = m.Manager().GetJoinStatusWatcher("K7");
  ASSERT_TRUE(watcher);
  // The watcher is built with register_object false. If it were found under B7, board requests
  // would be routed to it instead of to a real meeting.
  EXPECT_FALSE(m.Manager().GetObjectById("B7")) << "a watcher is no loaded object";

  m.Call(Request("SUBSCRIBE_MEET_JOIN_STATUS", "w2", R"({"meet_key":"K7"})"));
  // The second subscription went to the server as well, at index 1, and was not answered from the
  // existing watcher.
  m.Answer(1, session);
  m.TakePosted();
  std::shared_ptr<CQVMeet> second = m.Manager().GetJoinStatusWatcher("K7");
  ASSERT_TRUE(second);
  // A new object replaces the first, which is why the next check matters: the subscriber w1 has to
  // move over with it.
  EXPECT_NE(second, watcher);
  EXPECT_EQ(second->JoinStatusSubscribers().count("w1"), 1u) << "the first subscription carried over";
  EXPECT_EQ(second->JoinStatusSubscribers().count("w2"), 1u);

  struct Step {
    const char* request_id;
    const char* code;
    // Traces who is left. w1 goes and w2 remains, w9 was not subscribed and changes nothing, w2
    // was the last and takes the watcher with it. The second w2 then finds no watcher and fails.
    bool watcher_left;
  } steps[] = {
      {"w1", "RESPONSE_SUCCESS", true},
      {"w9", "RESPONSE_SUCCESS", true},
      {"w2", "RESPONSE_SUCCESS", false},
      {"w2", "RESPONSE_FAILED", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.request_id);
    auto [unsub_result, unsub] =
        m.Call(Request("UNSUBSCRIBE_MEET_JOIN_STATUS", step.request_id, R"({"meet_key":"K7"})"));
    EXPECT_EQ(unsub["code"].asString(), step.code);
    EXPECT_EQ(m.Manager().GetJoinStatusWatcher("K7") != nullptr, step.watcher_left);
  }
  // The two requests are the two subscriptions; the server is not told when they end.
  EXPECT_EQ(m.Sent().size(), 2u) << "unsubscribing sends nothing";
}

// A watcher and the live meet of one board: the board's routing and its
// unsubscription see the live meet only, whichever sorts first.
// The meeting a log-out ends is the meet map's entry of the current
// session's key, also when no loaded object of its board id is that meeting.
TEST_F(MeetMap, LogOutEndsTheLiveMeetingOfTheSessionKey) {
  // Runs the log-out with the meeting in both maps and then with the meeting in the meet map
  // alone. A search among the loaded objects would find it in the first case and miss it in the
  // second.
  for (const bool loaded : {true, false}) {
    SCOPED_TRACE(loaded ? "loaded under its board id" : "in the meet map only");
    ManagerOnFakeConnection& m = Fresh(kUser);
    StartMeeting(m, "K1", "B1");
    m.Call(R"({"type":"SUBSCRIBE_BOARD","request_id":"sub","object_id":"B1"})");
    // Takes the meeting out from under its board id but leaves the meet map's entry for K1.
    if (!loaded) m.Manager().RemoveObject("B1");
    // Empties the list before the log-out, so that a MEET_ENDED found below was caused by it.
    m.TakePosted();
    EXPECT_EQ(m.Call(R"({"type":"LOGOUT","request_id":"out"})").first, QV_RESULT_ANSWERED);
    bool ended = false;
    for (const auto& [id, event] : m.TakePosted()) {
      // The event arrives under the subscription's id "sub", not under the log-out's "out".
      ended |= id == "sub" && event["data"]["event"][0]["name"].asString() == "MEET_ENDED";
    }
    EXPECT_TRUE(ended);
  }
}

// A watcher and a live meeting share board B7 and session key. Searches by board must pick the
// live one, and ending the board's subscription must remove the live one and leave the watcher.
TEST_F(MeetMap, WalksByBoardSeeLiveMeetsOnly) {
  // A1 sorts before a key that begins with MEETSTATUS_ and Z1 after it, so the walk meets the two
  // entries in either order. With one key alone, a walk that takes the first hit could pass by
  // luck.
  for (const char* key : {"A1", "Z1"}) {
    SCOPED_TRACE(key);
    ManagerOnFakeConnection& m = Fresh(kUser);
    const std::string k = key;
    m.Call(Request("SUBSCRIBE_MEET_JOIN_STATUS", "w1", R"({"meet_key":")" + k + R"("})"));
    // The topics are what tells the two apart later: this one says "watched", the started meeting
    // says "live".
    m.Answer(0, "code: RESPONSE_SUCCESS object { session { session_key: '" + k +
                    "' board_id: 'B7' topic: 'watched' } }");
    m.Call(Request("START_MEET", "s1", R"({"meet_key":")" + k + R"("})"));
    m.Answer(1, "code: RESPONSE_SUCCESS object { session { session_key: '" + k +
                    "' board_id: 'B7' topic: 'live' } }");
    m.TakePosted();
    // Without a loaded object under B7 the property query has to find the meeting by walking the
    // meet map.
    m.Manager().RemoveObject("B7");
    long result = 0;
    EXPECT_EQ(m.Manager().GetProperty("p1", "B7", "", "topic", result).StringValue(), "live");

    m.Call(R"({"type":"SUBSCRIBE_BOARD","request_id":"b1","object_id":"B7"})");
    m.Call(R"({"type":"UNSUBSCRIBE_BOARD","request_id":"b1","object_id":"B7"})");
    EXPECT_FALSE(m.Manager().GetMeet(k));
    // The watcher belongs to its own subscription w1, which is still there.
    EXPECT_TRUE(m.Manager().GetJoinStatusWatcher(k));
  }
}

// ---- The personal meeting room ----

constexpr const char* kRoomAnswer =
    "code: RESPONSE_SUCCESS object { board { id: 'PRB' is_personal_room: true "
    "sessions { sequence: 7 session { session_key: 'PR1' board_id: 'PRB' } } } session { board_id: 'PRB' } }";

// Follows the user's own room from its first watch to its last. The first watch asks the server,
// the second is answered from the loaded room, a reconnect subscribes again, and the last
// unsubscription alone goes back to the server.
TEST_F(PersonalRoom, OwnRoomIsWatchedOnceAndFollowsReconnects) {
  ManagerOnFakeConnection& m = Fresh(kUser);
  auto [result, answer] = m.Call(Request("SUBSCRIBE_PERSONAL_MEET_ROOM", "p1", R"({"meet_key":"PR1"})"));
  EXPECT_EQ(result, QV_RESULT_PENDING);
  ASSERT_EQ(m.Sent().size(), 1u);
  EXPECT_EQ(m.Sent()[0].request->type(), BOARD_REQUEST_SUBSCRIBE);
  EXPECT_EQ(m.Sent()[0].request->object().session().session_key(), "PR1");
  m.Answer(0, kRoomAnswer);
  Json::Value first = Only("p1");
  EXPECT_EQ(first["data"]["meet_key"].asString(), "PR1");
  EXPECT_EQ(first["data"]["board_id"].asString(), "PRB");
  // The room is loaded as a meeting and not as a plain board, although its answer is a board with
  // sessions.
  EXPECT_TRUE(std::dynamic_pointer_cast<CQVMeet>(m.Manager().GetObjectById("PRB")));
  EXPECT_FALSE(m.Manager().FindSdkRequestById("p1"));

  // Loaded: answered at once, once, without the server.
  std::tie(result, answer) = m.Call(Request("SUBSCRIBE_PERSONAL_MEET_ROOM", "p2", R"({"meet_key":"PR1"})"));
  // Answered means the result is in the returned value; the empty posted list below shows that it
  // is not delivered a second time.
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
  EXPECT_EQ(answer["data"]["board_id"].asString(), "PRB");
  EXPECT_TRUE(m.TakePosted().empty());
  EXPECT_EQ(m.Sent().size(), 1u);

  // A reconnect subscribes it by board id, straight on the connection.
  m.Manager().ReSubscribePersonalMeetRoom();
  ASSERT_EQ(m.Sent().size(), 2u);
  const ClientRequest& again = *m.Sent()[1].request;
  EXPECT_EQ(again.type(), BOARD_REQUEST_SUBSCRIBE);
  // The first subscription named the room by its session key. Now the board is known, so its id
  // and revision go instead and no session is sent.
  EXPECT_EQ(again.object().board().id(), "PRB");
  EXPECT_TRUE(again.object().board().has_revision());
  // Without a sequence the server's answer leads back to no SDK request, as nobody asked for this
  // subscription.
  EXPECT_FALSE(again.has_sequence());
  EXPECT_FALSE(again.object().has_session());
  // Taken before the answer, so the check after it can tell whether the room was replaced.
  std::shared_ptr<CQVMeet> loaded = std::dynamic_pointer_cast<CQVMeet>(m.Manager().GetObjectById("PRB"));
  m.Answer(1, kRoomAnswer);
  // The resubscription serves nobody in particular, so its answer must not be posted.
  EXPECT_TRUE(m.TakePosted().empty());
  EXPECT_EQ(m.Manager().GetObjectById("PRB"), loaded) << "the loaded room is left as it is";

  // The first unsubscription ends one watch; the last one goes to the server.
  std::tie(result, answer) = m.Call(Request("UNSUBSCRIBE_PERSONAL_MEET_ROOM", "p1", R"({"meet_key":"PR1"})"));
  // p2 still watches the room, so ending p1 needs no request.
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(m.Sent().size(), 2u);
  std::tie(result, answer) = m.Call(Request("UNSUBSCRIBE_PERSONAL_MEET_ROOM", "p2", R"({"meet_key":"PR1"})"));
  EXPECT_EQ(result, QV_RESULT_PENDING);
  ASSERT_EQ(m.Sent().size(), 3u);
  EXPECT_EQ(m.Sent()[2].request->type(), BOARD_REQUEST_UNSUBSCRIBE);
  // The room is unloaded when the request goes out, before the server has answered.
  EXPECT_FALSE(m.Manager().GetObjectById("PRB"));
  m.Answer(2, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Only("p2")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_FALSE(m.Manager().FindSdkRequestById("p2"));

  // Nobody watches it any more: a reconnect sends nothing.
  m.Manager().ReSubscribePersonalMeetRoom();
  // Still three: with the last watch gone the room must not be subscribed again.
  EXPECT_EQ(m.Sent().size(), 3u);
}

// A watch of the own room that failed watches nothing: no reconnect
// subscribes the room for it, and the last real watch still unsubscribes.
TEST_F(PersonalRoom, AFailedWatchOfTheOwnRoomLeavesNoWatcherBehind) {
  // Each case lets the watch p1 fail in another way: the server refuses it, the board is no
  // personal room, or the request does not go out. In none of them may p1 be counted as a watcher
  // afterwards.
  struct Case {
    const char* name;
    int send_result;     // of the connection for the watch
    const char* answer;  // the server's, when it went out
  } cases[] = {
      {"refused", 1, "code: RESPONSE_ERROR_NOT_FOUND"},
      {"no room", 1,
       "code: RESPONSE_SUCCESS object { board { id: 'PRB' sessions { session { session_key: 'PR1' } } } }"},
      {"not sent", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection& m = Fresh(kUser);
    m.Connection().send_result = c.send_result;
    m.Call(Request("SUBSCRIBE_PERSONAL_MEET_ROOM", "p1", R"({"meet_key":"PR1"})"));
    // Restored at once, since the reconnect and the second watch below need sends that go out.
    m.Connection().send_result = 1;
    if (c.answer) m.Answer(0, c.answer);
    // A failure told by the server is posted. A refused send is told in the returned answer, so
    // nothing may be posted for it.
    EXPECT_EQ(m.TakePosted().size(), c.answer ? 1u : 0u);
    // Counted instead of written as a number, because the cases differ in what was sent so far. It
    // is also the index that p2's subscription gets.
    const size_t sent = m.Sent().size();
    m.Manager().ReSubscribePersonalMeetRoom();
    EXPECT_EQ(m.Sent().size(), sent) << "subscribed again for nobody";

    m.Call(Request("SUBSCRIBE_PERSONAL_MEET_ROOM", "p2", R"({"meet_key":"PR1"})"));
    m.Answer(sent, kRoomAnswer);
    const auto [result, answer] =
        m.Call(Request("UNSUBSCRIBE_PERSONAL_MEET_ROOM", "p2", R"({"meet_key":"PR1"})"));
    // Pending shows that p2 was the last watcher. If p1 were still counted, this would be answered
    // locally and the server would go on sending the room's changes.
    EXPECT_EQ(result, QV_RESULT_PENDING);
    // Two more than before: p2's subscription and its end.
    ASSERT_EQ(m.Sent().size(), sent + 2);
    EXPECT_EQ(m.Sent().back().request->type(), BOARD_REQUEST_UNSUBSCRIBE);
  }
}

// Maps server answers to SDK answers for the room requests. For subscribe and check, a board that
// is no personal room gives 404 and a refusal by the server gives 406; a conflict on create passes
// on as 409. Each request is registered while it waits and forgotten once answered.
TEST_F(PersonalRoom, AnswersOfRoomRequests) {
  struct Case {
    const char* name;
    const char* type;
    const char* data;
    const char* answer;
    const char* code;
    int detail_code;
    // Names the one field of the success data that is compared; the keys differ by request, for
    // example meet_session_key for create and board_id for subscribe.
    const char* data_key;  // a key of the success data
    const char* data_value;
  } cases[] = {
      {"subscribe, a room", "SUBSCRIBE_PERSONAL_MEET_ROOM", R"({"meet_key":"K8"})", kRoomAnswer, "RESPONSE_SUCCESS",
       0, "board_id", "PRB"},
      {"subscribe, no room", "SUBSCRIBE_PERSONAL_MEET_ROOM", R"({"meet_key":"K8"})",
       "code: RESPONSE_SUCCESS object { board { id: 'B8' sessions { session { session_key: 'K8' } } } }",
       "RESPONSE_FAILED", 404, "", ""},
      {"subscribe, refused", "SUBSCRIBE_PERSONAL_MEET_ROOM", R"({"meet_key":"K8"})",
       "code: RESPONSE_ERROR_NOT_FOUND", "RESPONSE_FAILED", 406, "", ""},
      {"check, a room", "CHECK_PERSONAL_ROOM", R"({"meet_key":"PR1"})", kRoomAnswer, "RESPONSE_SUCCESS", 0,
       "meet_key", "PR1"},
      {"check, no room", "CHECK_PERSONAL_ROOM", R"({"meet_key":"K8"})",
       "code: RESPONSE_SUCCESS object { board { id: 'B8' sessions { session { session_key: 'K8' } } } }",
       "RESPONSE_FAILED", 404, "", ""},
      {"check, nothing", "CHECK_PERSONAL_ROOM", R"({"meet_key":"K8"})", "code: RESPONSE_ERROR_NOT_FOUND",
       "RESPONSE_FAILED", 406, "", ""},
      {"create", "CREATE_PERSONAL_ROOM", R"({"topic":""})", kRoomAnswer, "RESPONSE_SUCCESS", 0, "meet_session_key",
       "PR1"},
      {"create, no key", "CREATE_PERSONAL_ROOM", "{}",
       "code: RESPONSE_ERROR_CONFLICT message: 'taken' object { board { id: 'B' } }", "RESPONSE_FAILED", 409, "",
       ""},
      {"alias", "GET_PERSONAL_ROOM_BY_ALIAS", R"({"org_alias":"o","org_member_alias":"m"})", kRoomAnswer,
       "RESPONSE_SUCCESS", 0, "board_id", "PRB"},
      {"alias, board only", "GET_PERSONAL_ROOM_BY_ALIAS", "{}",
       "code: RESPONSE_ERROR_NOT_FOUND object { board { id: 'B' } }", "RESPONSE_FAILED", 404, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection& m = Fresh(kUser);
    auto [result, answer] = m.Call(Request(c.type, "q1", c.data));
    EXPECT_EQ(result, QV_RESULT_PENDING);
    // Nothing can be decided before the server answers, so even the requests that fail later start
    // as pending.
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_PENDING");
    m.Answer(0, c.answer);
    const Json::Value posted = Only("q1");
    EXPECT_EQ(posted["code"].asString(), c.code);
    // A detail code is expected for failures alone; 0 marks a success and skips the check.
    if (c.detail_code) {
      EXPECT_EQ(posted["error"]["detail_code"].asInt(), c.detail_code);
    }
    if (*c.data_key) {
      EXPECT_EQ(posted["data"][c.data_key].asString(), c.data_value);
    }
    EXPECT_FALSE(m.Manager().FindSdkRequestById("q1"));
  }
}

// Sends three requests without answering them, so the indexes 0 to 2 follow the order of the
// calls.
TEST_F(PersonalRoom, RequestsOnTheWire) {
  ManagerOnFakeConnection& m = Fresh(kUser);
  m.Call(Request("CREATE_PERSONAL_ROOM", "c1", R"({"topic":"Room","auto_recording":false,"is_flexible":false})"));
  m.Call(Request("GET_PERSONAL_ROOM_BY_ALIAS", "a1", R"({"org_alias":"acme","org_member_alias":"ada"})"));
  m.Call(Request("CHECK_PERSONAL_ROOM", "k1", R"({"meet_key":"K8"})"));
  ASSERT_EQ(m.Sent().size(), 3u);
  const ClientRequest& create = *m.Sent()[0].request;
  EXPECT_EQ(create.type(), SESSION_REQUEST_CREATE_PERSONAL_ROOM);
  EXPECT_EQ(create.object().board().name(), "Room");
  // Checks presence, since the request said false: creating a room sends the flag either way,
  // while an instant meeting leaves a false one out.
  EXPECT_TRUE(create.object().board().has_is_flexible());
  ASSERT_EQ(create.object().board().tags_size(), 1);
  // The one tag states recording as off. It matches AddRecordingTag's "0", so an explicit false is
  // sent and not dropped.
  EXPECT_EQ(create.object().board().tags(0).string_value(), "0");
  ASSERT_EQ(create.object().board().sessions_size(), 1);
  // The request names no times, yet both fields must be present in the session.
  EXPECT_TRUE(create.object().board().sessions(0).session().has_scheduled_start_time());
  EXPECT_TRUE(create.object().board().sessions(0).session().has_scheduled_end_time());
  const ClientRequest& alias = *m.Sent()[1].request;
  EXPECT_EQ(alias.type(), GROUP_REQUEST_READ_ALIAS);
  EXPECT_EQ(alias.object().group().alias(), "acme");
  // The organisation's alias goes on the group and the person's alias on its first member.
  EXPECT_EQ(alias.object().group().members(0).alias(), "ada");
  EXPECT_EQ(m.Sent()[2].request->type(), BOARD_REQUEST_READ);
  EXPECT_EQ(m.Sent()[2].request->object().session().session_key(), "K8");
}

// Asks to watch the current meeting as a personal room although it is an ordinary one. The manager
// knows that meeting and can refuse by itself, without a request to the server.
TEST_F(PersonalRoom, CurrentMeetingThatIsNoRoomIsRefusedOnce) {
  ManagerOnFakeConnection& m = Fresh(kUser);
  StartMeeting(m, "K1", "B1");
  m.Call(R"({"type":"SUBSCRIBE_BOARD","request_id":"b1","object_id":"B1"})");
  // Makes sure of the precondition: if K1 were not the current meeting, the request below would
  // take another way and the test would show nothing.
  ASSERT_EQ(m.Manager().GetCurrentMeetKey(), "K1");
  const size_t sent = m.Sent().size();
  auto [result, answer] = m.Call(Request("SUBSCRIBE_PERSONAL_MEET_ROOM", "p1", R"({"meet_key":"K1"})"));
  EXPECT_EQ(result, QV_RESULT_FAILED);
  EXPECT_EQ(answer["error"]["detail_code"].asInt(), 404);
  EXPECT_EQ(answer["error"]["description"].asString(), "not a personal room");
  // The refusal is in the returned answer; posting it as well would answer p1 twice.
  EXPECT_TRUE(m.TakePosted().empty());
  EXPECT_EQ(m.Sent().size(), sent);
}

// The room's start also takes two requests, a board update and then the session start, but the
// second one names the room by its key where an instant meeting names its new board.
TEST_F(PersonalRoom, StartingTheRoomStartsItsSession) {
  ManagerOnFakeConnection& m = Fresh(kUser);
  m.Call(Request("START_MEET", "s1", R"({"meet_key":"PR1","original_board_id":"OB"})"));
  m.Answer(0, "code: RESPONSE_SUCCESS object { board { id: 'PRB' } }");
  ASSERT_EQ(m.Sent().size(), 2u);
  const ActionObject& start = m.Sent()[1].request->object().session();
  EXPECT_EQ(m.Sent()[1].request->type(), SESSION_REQUEST_START);
  EXPECT_EQ(start.session_key(), "PR1");
  // The key PR1 is enough to find the room, so the board id is left empty even though the update's
  // answer brought it.
  EXPECT_EQ(start.board_id(), "");
  // Taken from the SDK request, which has to stay registered until the session start is sent.
  EXPECT_EQ(start.original_board_id(), "OB");
  m.Answer(1, "code: RESPONSE_SUCCESS object { session { session_key: 'PR1' board_id: 'PRB' } }");
  EXPECT_EQ(Only("s1")["data"]["meet_key"].asString(), "PR1");
  EXPECT_FALSE(m.Manager().FindSdkRequestById("s1"));
}

// ---- Scheduling, changes, invitations ----

TEST_F(ScheduleMeet, RefusalsAndTheScheduleSent) {
  // A meeting with times 5 and 0 starts after its end and is refused, as are two zero times and an
  // absent topic. Equal times, 5 and 5, are still accepted.
  struct Case {
    const char* name;
    const char* data;
    int detail_code;  // 0: sent
    // Whether a time for joining early is sent. It is there by default and left out when
    // is_join_before_host is false.
    bool window;
    bool has_rrule;
    // The recording tag has to come after the caller's own tags: with the tag "k" passed in, the
    // last one must still be START_WITH_RECORDING.
    const char* last_tag;  // value of the last tag, "" none
    // The session's field is sent just when recording is on. In the case with recording off the
    // tag says "0" and this field stays absent.
    bool auto_recording;
  } cases[] = {
      {"start after end", R"({"topic":"T","scheduled_start_time":5,"scheduled_end_time":0})", 406, false, false, "", false},
      {"no times", R"({"topic":"T","scheduled_start_time":0,"scheduled_end_time":0})", 406, false, false, "", false},
      {"no topic", R"({"scheduled_start_time":5,"scheduled_end_time":6})", 406, false, false, "", false},
      {"start equals end", R"({"topic":"T","scheduled_start_time":5,"scheduled_end_time":5})", 0, true, false, "",
       false},
      {"no join before host", R"({"topic":"T","scheduled_start_time":5,"scheduled_end_time":6,
         "is_join_before_host":false,"rrule":""})", 0, false, false, "", false},
      {"recording off", R"({"topic":"T","scheduled_start_time":5,"scheduled_end_time":6,"auto_recording":false,
         "tags":[{"key":"k","value":"v"}]})", 0, true, false, "0", false},
      {"recording on, rule", R"({"topic":"T","scheduled_start_time":5,"scheduled_end_time":6,"auto_recording":true,
         "rrule":"FREQ=DAILY"})", 0, true, true, "1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection& m = Fresh(kUser);
    auto [result, answer] = m.Call(Request("SCHEDULE_MEET", "m1", c.data));
    if (c.detail_code) {
      EXPECT_EQ(result, QV_RESULT_FAILED);
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
      // The refusal comes from the manager's own check, before the connection is used.
      EXPECT_TRUE(m.Sent().empty());
      continue;
    }
    ASSERT_EQ(m.Sent().size(), 1u);
    EXPECT_EQ(m.Sent()[0].request->type(), SESSION_REQUEST_SCHEDULE);
    const Board& board = m.Sent()[0].request->object().board();
    ASSERT_EQ(board.sessions_size(), 1);
    const ActionObject& session = board.sessions(0).session();
    EXPECT_EQ(session.has_milliseconds_allowed_to_join_before_start(), c.window);
    if (c.window) {
      // 1800000 milliseconds are 30 x 60 x 1000, so people may join half an hour before the start.
      EXPECT_EQ(session.milliseconds_allowed_to_join_before_start(), 1800000u);
    }
    EXPECT_EQ(session.has_rrule(), c.has_rrule);
    // The start of the recurrence goes with the rule; an empty rule, as in the fourth accepted or
    // refused kind of input, counts as no rule and sends neither.
    EXPECT_EQ(session.has_dtstart(), c.has_rrule);
    EXPECT_EQ(session.has_auto_recording(), c.auto_recording);
    if (*c.last_tag) {
      // Guards the index below, which would be -1 on an empty list.
      ASSERT_GT(board.tags_size(), 0);
      EXPECT_EQ(board.tags(board.tags_size() - 1).name(), "START_WITH_RECORDING");
      EXPECT_EQ(board.tags(board.tags_size() - 1).string_value(), c.last_tag);
    }
  }
}

// The same answer is worded in two ways. M_OWN is among the user's boards, so the answer has a
// board_id next to an id that is not the board's. NEW is not among them, so the id is the board's
// own and board_id is left out.
TEST_F(ScheduleMeet, AnswerNamesTheUsersEntryOrTheBoard) {
  struct Case {
    const char* board;
    bool entry;
  } cases[] = {{"M_OWN", true}, {"NEW", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    ManagerOnFakeConnection& m = Fresh(kUser);
    m.Call(Request("SCHEDULE_MEET", "m1", R"({"topic":"T","scheduled_start_time":5,"scheduled_end_time":6})"));
    // The key K9 stands on the session beside the board and not in the board's own sessions, and
    // the answer must take it from there.
    m.Answer(0, std::string("code: RESPONSE_SUCCESS object { board { id: '") + c.board +
                    "' } session { session_key: 'K9' } }");
    const Json::Value answer = Only("m1");
    EXPECT_EQ(answer["data"]["meet_key"].asString(), "K9");
    EXPECT_EQ(answer["data"].isMember("board_id"), c.entry);
    EXPECT_EQ(answer["data"]["id"].asString() == c.board, !c.entry);
  }
}

// An update sends just what was asked for, with some rules on top. A recurrence needs a start
// time, times go out as a pair or not at all, and a new rule for an ended meeting schedules a new
// meeting instead of changing the old one.
TEST_F(UpdateMeet, FieldsSent) {
  // M_OWN's first session: sequence 3, no times; M_END: ended, starts at 100;
  // M_NS: starts at 100, its status never sent.
  constexpr const char* kEnded = R"(user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok'
    boards { board { id: 'M_END' islive: true sessions { sequence: 5 session { session_key: 'KE'
      scheduled_start_time: 100 scheduled_end_time: 200 session_status: SESSION_ENDED } } } sequence: 1 }
    boards { board { id: 'M_NS' islive: true sessions { sequence: 6 session { session_key: 'KN'
      scheduled_start_time: 100 scheduled_end_time: 200 } } } sequence: 2 } })";
  struct Case {
    const char* name;
    const char* user;
    const char* board;
    const char* data;
    int detail_code;  // 0: sent
    // Expected request: an update, or a new schedule for the ended meeting. INVALID_REQUEST fills
    // the column where nothing is sent.
    ClientRequestType type;
    // Selects the branch of checks at the end of the loop; a text that no branch names, such as
    // "notimes", falls to the last one.
    const char* check;  // what the session sent must show
  } cases[] = {
      {"empty agenda, no early join", kUser, "M_OWN", R"({"agenda":"","is_join_before_host":false})", 0,
       BOARD_REQUEST_UPDATE, "agenda+window0"},
      {"rule cleared", kUser, "M_OWN", R"({"agenda":"a","rrule":""})", 0, BOARD_REQUEST_UPDATE, "dtstart0"},
      {"rule without start", kUser, "M_OWN", R"({"agenda":"a","rrule":"FREQ=DAILY"})", 406, INVALID_REQUEST, ""},
      {"ended meeting, new rule", kEnded, "M_END", R"({"agenda":"a","rrule":"FREQ=DAILY"})", 0,
       SESSION_REQUEST_SCHEDULE, "noid"},
      {"meeting without status, new rule", kEnded, "M_NS", R"({"agenda":"a","rrule":"FREQ=DAILY"})", 0,
       BOARD_REQUEST_UPDATE, "id"},
      {"new start keeps end", kEnded, "M_END", R"({"agenda":"a","scheduled_start_time":150})", 0,
       BOARD_REQUEST_UPDATE, "times150-200"},
      {"start after end sends no times", kEnded, "M_END", R"({"agenda":"a","scheduled_start_time":300})", 0,
       BOARD_REQUEST_UPDATE, "notimes"},
      {"nothing", kUser, "M_OWN", "{}", 400, INVALID_REQUEST, ""},
      {"not a meeting", kUser, "B2", R"({"agenda":"a"})", 404, INVALID_REQUEST, ""},
      {"unknown", kUser, "B404", R"({"agenda":"a"})", 406, INVALID_REQUEST, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection& m = Fresh(c.user);
    const std::string request = R"({"type":"UPDATE_MEET","request_id":"u1","object_id":")" + std::string(c.board) +
                                R"(","data":)" + c.data + "}";
    auto [result, answer] = m.Call(request);
    // Refusals differ by cause: 400 when there is nothing to change, 404 for a board that is no
    // meeting, 406 for an unknown board or a rule without a start.
    if (c.detail_code) {
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
      EXPECT_TRUE(m.Sent().empty());
      continue;
    }
    ASSERT_EQ(m.Sent().size(), 1u);
    EXPECT_EQ(m.Sent()[0].request->type(), c.type);
    const Board& board = m.Sent()[0].request->object().board();
    ASSERT_EQ(board.sessions_size(), 1);
    const ActionObject& session = board.sessions(0).session();
    const std::string check = c.check;
    if (check == "agenda+window0") {
      // An empty agenda is a value here: it is sent, so that an existing agenda can be cleared.
      EXPECT_TRUE(session.has_agenda());
      EXPECT_TRUE(session.has_milliseconds_allowed_to_join_before_start());
      // When scheduling, the window is left out to refuse early joining; here it must be sent as
      // 0, since the meeting may already have another value.
      EXPECT_EQ(session.milliseconds_allowed_to_join_before_start(), 0u);
      // The sequence points the update at M_OWN's existing session instead of adding one.
      EXPECT_EQ(board.sessions(0).sequence(), 3u);
    } else if (check == "dtstart0") {
      // An empty rule is sent too, with dtstart 0 beside it, and so ends the recurrence. When
      // scheduling, an empty rule is simply left out.
      EXPECT_TRUE(session.has_rrule());
      EXPECT_TRUE(session.has_dtstart());
      EXPECT_EQ(session.dtstart(), 0u);
    } else if (check == "noid") {
      // Without an id the server gets a new meeting. The start of the recurrence, 100, is taken
      // from the ended meeting because the request named none.
      EXPECT_FALSE(board.has_id());
      EXPECT_EQ(session.dtstart(), 100u);
    } else if (check == "id") {
      // M_NS has the same times as M_END but no status. An absent status must not be taken for an
      // ended meeting, so this stays an update of the old board.
      EXPECT_EQ(board.id(), "M_NS");
      EXPECT_EQ(session.rrule(), "FREQ=DAILY");
    } else if (check == "times150-200") {
      // The new start 150 goes out together with the stored end 200, which the request did not
      // mention.
      EXPECT_EQ(session.scheduled_start_time(), 150u);
      EXPECT_EQ(session.scheduled_end_time(), 200u);
    } else {
      // A start of 300 lies after the stored end of 200, so neither time is sent. The request
      // still goes out, for its agenda.
      EXPECT_FALSE(session.has_scheduled_start_time());
      EXPECT_FALSE(session.has_scheduled_end_time());
    }
  }
}

// Checks who is invited, with what access, and which parameters go along. Access 200 is kept for a
// binder but lowered to 100 for a meeting. An empty list is refused with 406, while a list holding
// just non-strings is sent with nobody in it.
TEST_F(Invite, InviteesAndParameters) {
  struct Case {
    const char* name;
    const char* type;
    const char* data;
    const char* options;
    int detail_code;                // 0: sent
    // One entry for each user sent, so the length counts the invitees as well. In the last case
    // the team and "x" remain, and the entry with an empty org_id is left out.
    std::vector<int> access;        // the type of each BoardUser
    // Unique ids add BOARD_REQUEST_INVITE_ADD_DIRECTLY for a binder and not when is_meet is set;
    // elsewhere the invite_directly option brings it.
    std::vector<ClientRequestParameter> params;
  } cases[] = {
      {"meeting, read only", "MEET_INVITE", R"({"emails":["a@x.test"],"access_type":200})", "{}", 0, {100}, {}},
      {"binder, read-write", "BOARD_INVITE", R"({"user_ids":["U2"],"access_type":200})", R"({"silent":true})", 0,
       {200}, {BOARD_REQUEST_PUSH_NOTIFICATION_OFF}},
      {"undeclared access type", "BOARD_INVITE", R"({"user_ids":["U2"],"access_type":150})", "{}", 400, {}, {}},
      {"nobody", "BOARD_INVITE", R"({"emails":[]})", "{}", 406, {}, {}},
      {"non-strings only", "MEET_INVITE", R"({"emails":[1,true]})", "{}", 0, {}, {}},
      {"unique ids", "BOARD_INVITE", R"({"unique_ids":["u1"],"access_type":100})", R"({"email_off":true})", 0, {100},
       {BOARD_REQUEST_EMAIL_OFF, BOARD_REQUEST_INVITE_ADD_DIRECTLY}},
      {"unique ids of a meeting", "MEET_INVITE", R"({"unique_ids":["u1"],"is_meet":true})", "{}", 0, {100}, {}},
      {"teams and other orgs", "BOARD_INVITE",
       R"({"team_ids":["T1"],"cross_org_unique_ids":[{"org_id":"O2","unique_ids":["x"]},{"org_id":"","unique_ids":["y"]}],
          "access_type":100})",
       R"({"invite_directly":true})", 0, {100, 100}, {BOARD_REQUEST_INVITE_ADD_DIRECTLY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ManagerOnFakeConnection& m = Fresh(kUser);
    const std::string request = R"({"type":")" + std::string(c.type) + R"(","request_id":"i1","object_id":"B2",)" +
                                R"("data":)" + c.data + R"(,"options":)" + c.options + "}";
    auto [result, answer] = m.Call(request);
    if (c.detail_code) {
      // The undeclared access type 150 is refused with 400, before the connection is used.
      EXPECT_EQ(result, QV_RESULT_FAILED);
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
      EXPECT_TRUE(m.Sent().empty());
      continue;
    }
    ASSERT_EQ(m.Sent().size(), 1u);
    const ClientRequest& sent = *m.Sent()[0].request;
    EXPECT_EQ(sent.type(), BOARD_REQUEST_INVITE);
    EXPECT_EQ(m.Sent()[0].tag->request_type, c.type);
    std::vector<int> access;
    for (const BoardUser& user : sent.object().board().users()) access.push_back(user.type());
    EXPECT_EQ(access, c.access);
    std::vector<ClientRequestParameter> params;
    for (const ClientParam& param : sent.params()) params.push_back(param.name());
    // Compares whole lists, so an extra, doubled or reordered parameter fails too.
    EXPECT_EQ(params, c.params);
  }
}

// The request as protoc reads its bytes with the schema: a reading of the
// wire that is not our own code's.
std::string ProtocDecode(const ClientRequest& request) {
  // Needs protoc on the machine and the schema under QV_SOURCE_DIR. The serialized request is the
  // tool's input, and protoc prints it as text with field names.
  const qvtest::ToolResult decoded = qvtest::RunTool(
      "protoc --decode=ClientRequest -I " + qvtest::ShellQuote(QV_SOURCE_DIR "/proto") + " boarddef.proto",
      request.SerializeAsString());
  // A status other than 0 means that protoc could not run or could not read the bytes; the text
  // checks that follow would then fail as a consequence.
  EXPECT_EQ(decoded.status, 0);
  return decoded.output;
}

// Repeats some requests of the tests above, but looks at their bytes through protoc. Fields set to
// 0 are printed because they are present on the wire, as the times of a new personal room show.
TEST_F(MeetWire, RequestsAsProtocReadsThem) {
  constexpr const char* kEnded = R"(user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok'
    boards { board { id: 'M_END' islive: true sessions { sequence: 5 session { session_key: 'KE'
      scheduled_start_time: 100 scheduled_end_time: 200 session_status: SESSION_ENDED } } } sequence: 1 } })";
  struct Case {
    const char* user;
    const char* request;
    // Pieces of text to be found anywhere in the output; neither their order nor their nesting is
    // checked.
    std::vector<std::string> shown;
    // Needed where a shown text could match too much: "type: BOARD_READ" is also the beginning of
    // "type: BOARD_READ_WRITE", so the longer name has to be ruled out here.
    std::vector<std::string> absent;
  } cases[] = {
      {kUser, R"({"type":"START_MEET","request_id":"s1","data":{}})",
       {"type: BOARD_REQUEST_CREATE", "name: \"Default Topic\"", "islive: true"}, {"sessions"}},
      {kUser,
       R"({"type":"SCHEDULE_MEET","request_id":"m1","data":{"topic":"Plan","scheduled_start_time":1800000000000,
          "scheduled_end_time":1800001800000,"auto_recording":true}})",
       {"type: SESSION_REQUEST_SCHEDULE", "milliseconds_allowed_to_join_before_start: 1800000",
        "name: \"START_WITH_RECORDING\"", "string_value: \"1\"", "scheduled_start_time: 1800000000000"},
       {}},
      {kEnded, R"({"type":"UPDATE_MEET","request_id":"u1","object_id":"M_END","data":{"agenda":"a",
          "rrule":"FREQ=DAILY"}})",
       {"type: SESSION_REQUEST_SCHEDULE", "rrule: \"FREQ=DAILY\"", "dtstart: 100", "agenda: \"a\""},
       {"id: \"M_END\""}},
      {kUser, R"({"type":"MEET_INVITE","request_id":"i1","object_id":"M_OWN","data":{"emails":["g@x.test"],
          "access_type":200}})",
       {"type: BOARD_REQUEST_INVITE", "email: \"g@x.test\"", "type: BOARD_READ"}, {"BOARD_READ_WRITE"}},
      {kUser, R"({"type":"CREATE_PERSONAL_ROOM","request_id":"c1","data":{"topic":"Room"}})",
       {"type: SESSION_REQUEST_CREATE_PERSONAL_ROOM", "name: \"Room\"", "scheduled_start_time: 0",
        "scheduled_end_time: 0"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    ManagerOnFakeConnection& m = Fresh(c.user);
    m.Call(c.request);
    ASSERT_EQ(m.Sent().size(), 1u);
    const std::string decoded = ProtocDecode(*m.Sent()[0].request);
    // Prints the text looked for and the full decoding on failure, as the position alone would not
    // say what was sent instead.
    for (const std::string& line : c.shown) EXPECT_NE(decoded.find(line), std::string::npos) << line << "\n" << decoded;
    for (const std::string& line : c.absent) EXPECT_EQ(decoded.find(line), std::string::npos) << line << "\n" << decoded;
  }
}

// One SDK request becomes two kinds of server request. The owner of the meeting deletes its board
// and anybody else leaves it. An unknown or empty id counts as not owned and is sent as a leave.
TEST_F(DeleteMeet, OwnerDeletesOthersLeave) {
  struct Case {
    const char* user;
    const char* board;
    ClientRequestType type;
  } cases[] = {
      {kUser, "M_OWN", BOARD_REQUEST_DELETE},
      {kUser, "M_INV", BOARD_REQUEST_LEAVE},
      {kUser, "NONE", BOARD_REQUEST_LEAVE},
      {kUser, "", BOARD_REQUEST_LEAVE},
      {"", "M_OWN", INVALID_REQUEST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.board);
    ManagerOnFakeConnection& m = Fresh(c.user);
    // The board's id stands inside data here, while an update names it at the top level of the
    // request.
    auto [result, answer] =
        m.Call(R"({"type":"DELETE_MEET","request_id":"d1","data":{"object_id":")" + std::string(c.board) + R"("}})");
    // Nobody is signed in, so there is no user whose ownership could be looked up: 404, and
    // nothing is sent.
    if (c.type == INVALID_REQUEST) {
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), 404);
      EXPECT_TRUE(m.Sent().empty());
      continue;
    }
    ASSERT_EQ(m.Sent().size(), 1u);
    EXPECT_EQ(m.Sent()[0].request->type(), c.type);
    EXPECT_EQ(m.Sent()[0].request->object().board().id(), c.board);
    EXPECT_EQ(m.Sent()[0].tag->request_type, "DELETE_MEET");
  }
}

// ---- Token queries, app configuration, upload reports ----

TEST_F(TokenQueries, InvitationKinds) {
  // QUERY_INVITE_ACTION_TYPE selects what the token belongs to: 1 a group, 2 a board, 3 a contact.
  // An absent type, 0 and 4 are refused with 406. A valid type without a token is refused with
  // 400.
  struct Case {
    const char* data;
    long result;
    int detail_code;  // of a refusal
    ClientRequestType type;
    ClientRequestParameter param;
    // Types 1 and 2 are tagged with other names than the SDK request has, so their answers are
    // handled as the group and board queries; type 3 keeps the name.
    const char* tag_type;
  } cases[] = {
      {R"({"token":"t1"})", QV_RESULT_FAILED, 406, INVALID_REQUEST, ClientRequestParameter(), ""},
      {R"({"token":"t1","QUERY_INVITE_ACTION_TYPE":0})", QV_RESULT_FAILED, 406, INVALID_REQUEST,
       ClientRequestParameter(), ""},
      {R"({"token":"t1","QUERY_INVITE_ACTION_TYPE":4})", QV_RESULT_FAILED, 406, INVALID_REQUEST,
       ClientRequestParameter(), ""},
      {R"({"QUERY_INVITE_ACTION_TYPE":1})", QV_RESULT_FAILED, 400, INVALID_REQUEST,
       ClientRequestParameter(), ""},
      {R"({"token":"t1","QUERY_INVITE_ACTION_TYPE":1})", QV_RESULT_PENDING, 0, GROUP_REQUEST_VIEW_INVITATION,
       GROUP_REQUEST_INVITE_TOKEN, "ANONYMOUS_QUERY_GROUP_BY_TOKEN"},
      {R"({"token":"t1","QUERY_INVITE_ACTION_TYPE":2})", QV_RESULT_PENDING, 0, BOARD_REQUEST_VIEW,
       BOARD_REQUEST_VIEW_TOKEN, "ANONYMOUS_QUERY_BOARD_BY_TOKEN"},
      {R"({"token":"t1","QUERY_INVITE_ACTION_TYPE":3})", QV_RESULT_PENDING, 0, USER_REQUEST_CONTACT_INVITE,
       USER_REQUEST_CONTACT_INVITE_TOKEN, "QUERY_INVITE_INFO_BY_TOKEN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    ManagerOnFakeConnection& m = Fresh(kUser);
    auto [result, answer] = m.Call(Request("QUERY_INVITE_INFO_BY_TOKEN", "q1", c.data));
    EXPECT_EQ(result, c.result);
    if (c.result == QV_RESULT_FAILED) {
      EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
      EXPECT_TRUE(m.Sent().empty());
      continue;
    }
    ASSERT_EQ(m.Sent().size(), 1u);
    const ClientRequest& sent = *m.Sent()[0].request;
    EXPECT_EQ(sent.type(), c.type);
    // The token is the one parameter, and its name differs by type although the value "t1" is the
    // same.
    ASSERT_EQ(sent.params_size(), 1);
    EXPECT_EQ(sent.params(0).name(), c.param);
    EXPECT_EQ(sent.params(0).string_value(), "t1");
    EXPECT_EQ(m.Sent()[0].tag->request_type, c.tag_type);
  }
}

// Picks the invited person out of the answer. A deleted member is passed over: U7 is deleted, so
// U8 is reported, and if U7 is the one member the query fails although the server reported
// success.
TEST_F(TokenQueries, InvitedUserAnswers) {
  struct Case {
    const char* kind;
    const char* answer;
    const char* code;
    const char* invited;
  } cases[] = {
      {"2", "code: RESPONSE_SUCCESS object { board { id: 'B5' users { user { id: 'U7' } status: BOARD_INVITED "
            "is_deleted: true } users { user { id: 'U8' email: 'b@x.test' } status: BOARD_INVITED } } }",
       "RESPONSE_SUCCESS", "U8"},
      {"2", "code: RESPONSE_SUCCESS object { board { id: 'B5' users { user { id: 'U7' } status: BOARD_INVITED "
            "is_deleted: true } } }",
       "RESPONSE_FAILED", ""},
      {"3", "code: RESPONSE_SUCCESS object { user { contacts { user { id: 'U9' } status: CONTACT_INVITED } } }",
       "RESPONSE_SUCCESS", "U9"},
      {"3", "code: RESPONSE_SUCCESS", "RESPONSE_FAILED", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ManagerOnFakeConnection& m = Fresh(kUser);
    m.Call(Request("QUERY_INVITE_INFO_BY_TOKEN", "q1",
                   std::string(R"({"token":"t1","QUERY_INVITE_ACTION_TYPE":)") + c.kind + "}"));
    m.Answer(0, c.answer);
    const Json::Value answer = Only("q1");
    EXPECT_EQ(answer["code"].asString(), c.code);
    // On a failure there is no such field and the text reads as empty, which is what the failing
    // cases expect.
    EXPECT_EQ(answer["data"]["invited_user_id"].asString(), c.invited);
    EXPECT_FALSE(m.Manager().FindSdkRequestById("q1"));
  }
}

// The board B5 read through the view token "vt" with the given token fields
// (nullptr: the board holds no view token) and members U2 (sequence 2) and
// U3 (sequence 3, only a visitor).
void ReadAccessBoard(ManagerOnFakeConnection& m, const char* token_fields) {
  // The board is kept under "access_" plus its id, so the tests ask for access_B5 although the
  // server names it B5.
  m.Call(Request("READ_BOARD_BY_ACCESS_TOKEN", "read", R"({"access_token":"vt"})"));
  // The size gives the index of the read just sent, as one test reads the board twice. A null
  // token_fields leaves the view_tokens entry out, while an empty text sends one that holds the
  // token alone.
  m.Answer(m.Sent().size() - 1,
           "code: RESPONSE_SUCCESS object { board { id: 'B5' "
           "users { user { id: 'U2' } sequence: 2 } users { user { id: 'U3' } status: BOARD_VISITED sequence: 3 } " +
               (token_fields ? "view_tokens { token: 'vt' " + std::string(token_fields) + " }" : std::string()) +
               " } }");
  // Drops the read's own answer, so a later look sees just what the queries post.
  m.TakePosted();
}

// An actor is searched for by its sequence among the board's members. The creator is used when the
// token names no actor at all: with sequence 0 an actor is named, so the creator U7 is not taken.
// No actor is still a success, with an empty id.
TEST_F(AccessBoard, ActorOfTheViewToken) {
  struct Case {
    const char* token;      // fields of the view token; nullptr for a board without one
    // For a made-up creator the id is known in full: "Anonymous_creator_" and the user id, or the
    // e-mail when there is no id.
    const char* actor_id;   // the exact item id; nullptr where only the person is checked
    const char* person;     // the actor's user id, else e-mail; "" for no actor
  } cases[] = {
      {"actor { sequence: 2 }", nullptr, "U2"},
      // A visitor is no indexed member: made from the content's record.
      {"actor { sequence: 3 }", nullptr, "U3"},
      {"actor { sequence: 9 }", "", ""},
      {"actor { sequence: 0 } creator { user { id: 'U7' } }", "", ""},
      {"creator { user { id: 'U7' email: 'c@x.test' } }", "Anonymous_creator_U7", "U7"},
      {"creator { user { email: 'c@x.test' } }", "Anonymous_creator_c@x.test", "c@x.test"},
      {"creator { group { id: 'G1' } }", "", ""},
      {"", "", ""},
      {nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token ? c.token : "no view token");
    ManagerOnFakeConnection& m = Fresh(kUser);
    ReadAccessBoard(m, c.token);
    auto [result, answer] = m.Call(Request("QUERY_ANONYMOUS_ACTOR", "q1", R"({"access_board_id":"access_B5"})"));
    EXPECT_EQ(result, QV_RESULT_ANSWERED);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
    const std::string actor_id = answer["data"]["actor_id"].asString();
    // Skipped for real members, whose item ids the test does not spell out; they are checked by
    // the person below.
    if (c.actor_id) {
      EXPECT_EQ(actor_id, c.actor_id);
    }
    if (*c.person == '\0') continue;
    // The id in the answer must lead to an object of this board, since the SDK will use it to read
    // the actor's properties.
    auto actor = std::dynamic_pointer_cast<CQVBoardUser>(m.Manager().GetInnerBoard("access_B5")->GetItemObject(actor_id));
    ASSERT_TRUE(actor);
    // A creator known by e-mail alone has no user id, so the e-mail stands in for the person.
    const std::string person = actor->GetUserId().empty() ? actor->GetEmail() : actor->GetUserId();
    EXPECT_EQ(person, c.person);
  }
}

// The viewer's id is "Anonymous_user_" followed by the e-mail, by the user id when there is no
// e-mail, or by nothing when both are absent. A token without actor_file_as has no viewer and the
// query is refused.
TEST_F(AccessBoard, ViewerIsTheCoresOneAnonymousUser) {
  struct Case {
    const char* token;
    long result;
    // One column for two uses; the result of the case says whether it is compared with the id or
    // with the error's description.
    const char* self_user_id;  // of a success; the description of a refusal
    const char* name;          // the viewer's, read through the anonymous user
  } cases[] = {
      {"actor_file_as { id: 'U5' email: 'v@x.test' name: 'Vi' }", QV_RESULT_ANSWERED, "Anonymous_user_v@x.test", "Vi"},
      {"actor_file_as { id: 'U5' name: 'Vi' }", QV_RESULT_ANSWERED, "Anonymous_user_U5", "Vi"},
      {"actor_file_as { name: 'Viewer' }", QV_RESULT_ANSWERED, "Anonymous_user_", "Viewer"},
      {"actor { sequence: 2 }", QV_RESULT_FAILED, "cannot get anonymous user", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    ManagerOnFakeConnection& m = Fresh(kUser);
    ReadAccessBoard(m, c.token);
    auto [result, answer] =
        m.Call(Request("QUERY_ANONYMOUS_SELF_USER", "q1", R"({"access_board_id":"access_B5"})"));
    EXPECT_EQ(result, c.result);
    if (result != QV_RESULT_ANSWERED) {
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), 406);
      EXPECT_EQ(answer["error"]["description"].asString(), c.self_user_id);
      // A refused query must not leave a viewer behind for others to read.
      EXPECT_FALSE(m.Manager().GetAnonymousUser());
      continue;
    }
    EXPECT_EQ(answer["data"]["self_user_id"].asString(), c.self_user_id);
    const QVObjectPtr held = m.Manager().GetAnonymousUser();
    ASSERT_TRUE(held);
    // Asked again, the same object answers; its properties are the viewer's.
    m.Call(Request("QUERY_ANONYMOUS_SELF_USER", "q2", R"({"access_board_id":"access_B5"})"));
    // The pointer is compared, not the content: references handed out for the first query have to
    // stay valid for the second.
    EXPECT_EQ(m.Manager().GetAnonymousUser(), held);
    long code = QV_RESULT_ANSWERED;
    // Reads the name by the id from the answer, which shows that the anonymous user can be found
    // like a loaded object.
    EXPECT_EQ(m.Manager().GetProperty("", c.self_user_id, "", "name", code).StringValue(), c.name);
  }
}

// The core holds one anonymous user at a time. When the same board is read through a token of
// another viewer, the query has to replace it and not return the first one.
TEST_F(AccessBoard, ANewViewerReplacesTheAnonymousUser) {
  ManagerOnFakeConnection& m = Fresh(kUser);
  ReadAccessBoard(m, "actor_file_as { email: 'v@x.test' }");
  m.Call(Request("QUERY_ANONYMOUS_SELF_USER", "q1", R"({"access_board_id":"access_B5"})"));
  // Holding the first object also keeps its address in use, so the pointer comparison below cannot
  // be fooled by a new object placed there.
  const QVObjectPtr first = m.Manager().GetAnonymousUser();
  ReadAccessBoard(m, "actor_file_as { email: 'w@x.test' }");
  const Json::Value answer =
      m.Call(Request("QUERY_ANONYMOUS_SELF_USER", "q2", R"({"access_board_id":"access_B5"})")).second;
  EXPECT_EQ(answer["data"]["self_user_id"].asString(), "Anonymous_user_w@x.test");
  EXPECT_NE(m.Manager().GetAnonymousUser(), first);
  EXPECT_EQ(std::dynamic_pointer_cast<QVContainerObject>(m.Manager().GetAnonymousUser())->GetObjectId(),
            "Anonymous_user_w@x.test");
}

// An answer to a request that was given up must be ignored entirely: not posted, and nothing
// stored. Each query runs once with the request waiting and once without, to show that the same
// answer does leave something in the first case.
TEST_F(AccessBoard, AnAnswerNobodyWaitsForKeepsNothing) {
  struct Case {
    const char* type;
    const char* data;
    const char* answer;
    // Boards are kept under "access_" and groups under "anonymous_", each followed by the server's
    // id.
    const char* key;  // of the board or group the answer leaves
    bool waiting;     // whether the request still waits when it is answered
  } cases[] = {
      {"READ_BOARD_BY_ACCESS_TOKEN", R"({"access_token":"vt"})",
       "code: RESPONSE_SUCCESS object { board { id: 'B5' view_tokens { token: 'vt' } } }", "access_B5", true},
      {"READ_BOARD_BY_ACCESS_TOKEN", R"({"access_token":"vt"})",
       "code: RESPONSE_SUCCESS object { board { id: 'B5' view_tokens { token: 'vt' } } }", "access_B5", false},
      {"ANONYMOUS_QUERY_GROUP_BY_TOKEN", R"({"token":"t1"})",
       "code: RESPONSE_SUCCESS object { group { id: 'G5' members { user { id: 'U7' } } } }", "anonymous_G5", true},
      {"ANONYMOUS_QUERY_GROUP_BY_TOKEN", R"({"token":"t1"})",
       "code: RESPONSE_SUCCESS object { group { id: 'G5' members { user { id: 'U7' } } } }", "anonymous_G5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.waiting ? " waited for" : " given up"));
    ManagerOnFakeConnection& m = Fresh(kUser);
    m.Call(Request(c.type, "q1", c.data));
    ASSERT_EQ(m.Sent().size(), 1u);
    // Given up, as a log-out or a time-out gives it up: its answer may
    // still come, and must leave nothing of it in the next session.
    if (!c.waiting) {
      // Asserted, because the case means nothing unless the request had really been waiting until
      // now.
      ASSERT_TRUE(m.Manager().RemoveSdkRequest("q1"));
    }
    m.Answer(0, c.answer);
    // Asks the inner boards, the loaded objects and the store of protobuf objects, as a trace in
    // one of the three is enough to count as kept.
    const bool kept = m.Manager().GetInnerBoard(c.key) || m.Manager().GetObjectById(c.key) ||
                      m.Manager().GetPBObjectMgr()->GetPBObjectByKey(c.key);
    EXPECT_EQ(kept, c.waiting);
    EXPECT_EQ(m.TakePosted().size(), c.waiting ? 1u : 0u);
  }
}

// The loaded access board is there in each case, so a refusal is due to the id given. An absent or
// empty id gives 400. access_B6 was not read, and B5 without its prefix does not name the access
// board: both give 406.
TEST_F(AccessBoard, QueriesRefusedWithoutTheBoard) {
  struct Case {
    const char* type;
    const char* data;
    int detail_code;
    const char* description;
  } cases[] = {
      {"QUERY_ANONYMOUS_ACTOR", R"({})", 400, "board id expected"},
      {"QUERY_ANONYMOUS_SELF_USER", R"({"access_board_id":""})", 400, "board id expected"},
      {"QUERY_ANONYMOUS_ACTOR", R"({"access_board_id":"access_B6"})", 406, "no access board matched"},
      {"QUERY_ANONYMOUS_SELF_USER", R"({"access_board_id":"B5"})", 406, "no access board matched"},
      {"ANONYMOUS_QUERY_IS_SIGNATURE", R"({"access_board_id":"access_B5"})", 400, "board id or sequence expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + c.data);
    ManagerOnFakeConnection& m = Fresh(kUser);
    // The token has both an actor and a viewer, so neither query could fail for want of a person.
    ReadAccessBoard(m, "actor { sequence: 2 } actor_file_as { id: 'U5' }");
    auto [result, answer] = m.Call(Request(c.type, "q1", c.data));
    EXPECT_EQ(result, QV_RESULT_FAILED);
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
    EXPECT_EQ(answer["error"]["description"].asString(), c.description);
  }
  // Unloaded, the board is no longer found.
  ManagerOnFakeConnection& m = Fresh(kUser);
  ReadAccessBoard(m, "actor { sequence: 2 }");
  // Answered at once, without the server, as the board is just dropped from memory. The actor
  // query that worked on this kind of token before must now find no board.
  EXPECT_EQ(m.Call(Request("UNLOAD_ACCESS_TOKEN_BOARD", "u1", R"({"access_board_id":"access_B5"})")).first,
            QV_RESULT_ANSWERED);
  const Json::Value answer = m.Call(Request("QUERY_ANONYMOUS_ACTOR", "q1", R"({"access_board_id":"access_B5"})")).second;
  EXPECT_EQ(answer["error"]["description"].asString(), "no access board matched");
}

// Deleted tags are left out, so "b" does not appear. An object without a webapp is a success
// without tags, while an answer without any object is a failure.
TEST_F(AppConfig, ReadByClientIdAnswersTheTags) {
  struct Case {
    const char* answer;
    const char* code;
    const char* tags;  // compact JSON of data.tags, "" none
    int detail_code;
  } cases[] = {
      {"code: RESPONSE_SUCCESS object { webapp { tags { name: 'a' string_value: '1' } "
       "tags { name: 'b' string_value: '2' is_deleted: true } tags { name: 'c' string_value: '3' } } }",
       "RESPONSE_SUCCESS", R"({"a":"1","c":"3"})", 0},
      {"code: RESPONSE_SUCCESS object { }", "RESPONSE_SUCCESS", "", 0},
      {"code: RESPONSE_SUCCESS", "RESPONSE_FAILED", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ManagerOnFakeConnection& m = Fresh(kUser);
    auto [result, answer] = m.Call(Request("READ_APP_CONFIG", "c1", R"({"client_id":"app-1"})"));
    EXPECT_EQ(result, QV_RESULT_PENDING);
    ASSERT_EQ(m.Sent().size(), 1u);
    EXPECT_EQ(m.Sent()[0].request->type(), WEBAPP_REQUEST_READ);
    // The request id goes out as the sequence.
    EXPECT_EQ(m.Sent()[0].request->sequence(), "c1");
    EXPECT_EQ(m.Sent()[0].request->object().webapp().client_id(), "app-1");
    m.Answer(0, c.answer);
    const Json::Value posted = Only("c1");
    EXPECT_EQ(posted["code"].asString(), c.code);
    EXPECT_EQ(posted["data"].isMember("tags"), *c.tags != '\0');
    if (*c.tags) {
      Json::Value tags;
      QVJsonUtility::ParseJson(c.tags, tags);
      // Both sides are parsed values, so the order of the tags and the spacing do not matter.
      EXPECT_EQ(posted["data"]["tags"], tags);
    }
    if (std::string(c.code) == "RESPONSE_FAILED") {
      EXPECT_EQ(posted["error"]["detail_code"].asInt(), c.detail_code);
    }
    EXPECT_FALSE(m.Manager().FindSdkRequestById("c1"));
  }
}

// Each request lacks one thing it cannot do without: the client id, the request id, or the url. It
// is refused before it is registered or sent.
TEST_F(AppConfig, RefusalsRegisterNothing) {
  struct Case {
    const char* json;
    const char* description;
  } cases[] = {
      {R"({"type":"READ_APP_CONFIG","request_id":"c1","data":{}})", "no clientid/accesstoken"},
      {R"({"type":"READ_APP_CONFIG","data":{"client_id":"x"}})", "no request id"},
      {R"({"type":"READ_APP_RESOURCE","request_id":"r1","data":{}})", "url not found in request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    ManagerOnFakeConnection& m = Fresh(kUser);
    auto [result, answer] = m.Call(c.json);
    EXPECT_EQ(result, QV_RESULT_FAILED);
    EXPECT_EQ(answer["error"]["description"].asString(), c.description);
    EXPECT_FALSE(m.Manager().FindSdkRequestById("c1"));
    EXPECT_TRUE(m.Sent().empty());
  }
}

// The key made from a url has to work as one file name. The urls are chosen to collide under
// simple replacement: with "/" turned into "_", four of them would become "a_b_c". The run of 600
// slashes tests the length limit.
TEST_F(AppConfig, ResourceKeysAreDistinctSingleComponents) {
  const std::vector<std::string> urls = {"a/b_c", "a_b/c", "../..", "a/b/c", "a_b_c", std::string(600, '/')};
  std::set<std::string> keys;
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    const std::string key = QVObjectMgr::AppResourceKey(url);
    EXPECT_EQ(key.find('/'), std::string::npos);
    EXPECT_EQ(key.find('\0'), std::string::npos);
    // rfind with position 0 tests the beginning alone, so a result of 0 means that the key starts
    // with a dot. This is what "../.." would do if it were passed through.
    EXPECT_NE(key.rfind('.', 0), 0u) << "never hidden, never . or ..";
    EXPECT_LE(key.size(), quorvel::internal_sdk_core::CResourcesMgr::kMaxDownloadKeyLength)
        << "names its download's exchange";
    // Collected in a set, which drops equal keys; the sizes compared after the loop then show
    // whether two urls shared one.
    keys.insert(key);
  }
  EXPECT_EQ(keys.size(), urls.size());
  // The same url must give the same key again, or a second read would not find the download of the
  // first.
  EXPECT_EQ(QVObjectMgr::AppResourceKey("a/b"), QVObjectMgr::AppResourceKey("a/b"));
}

// Two reads of one path share a download and both are answered when it ends, well or badly. The
// later report then finds nobody waiting.
TEST_F(AppConfig, ReadsOfOneDownloadAreAnsweredOnceEachInOrder) {
  struct Case {
    bool fails;
    const char* code;
  } cases[] = {{false, "RESPONSE_SUCCESS"}, {true, "RESPONSE_FAILED"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ManagerOnFakeConnection& m = Fresh(kUser);
    // Both reads wait for the one download of the path.
    const std::string data = R"({"url":"/app/a.json"})";
    EXPECT_EQ(m.Call(Request("READ_APP_RESOURCE", "r2", data)).first, QV_RESULT_PENDING);
    EXPECT_EQ(m.Call(Request("READ_APP_RESOURCE", "r1", data)).first, QV_RESULT_PENDING);
    const std::string key = QVObjectMgr::AppResourceKey("/app/a.json");
    // Drops what the two calls may have posted, so that the list checked below comes from the
    // download's end.
    m.TakePosted();
    if (c.fails) {
      // The two numbers end in different places: 404 becomes the error's detail code and 10 the
      // answer's tp_error_type.
      m.Manager().OnResourceDownloadError(key, 404, 10, "", "");
    } else {
      m.Manager().OnResourceDownloadReady(key, "/tmp/a.json", "");
    }
    const Posted posted = m.TakePosted();
    ASSERT_EQ(posted.size(), 2u);
    // r2 asked first and r1 is still answered first: the order follows the request ids and not the
    // order of asking.
    EXPECT_EQ(posted[0].first, "r1");
    EXPECT_EQ(posted[1].first, "r2");
    for (const auto& [id, answer] : posted) {
      EXPECT_EQ(answer["code"].asString(), c.code);
      if (c.fails) {
        EXPECT_EQ(answer["tp_error_type"].asInt(), 10);
        EXPECT_EQ(answer["error"]["detail_code"].asInt(), 404);
      } else {
        EXPECT_EQ(answer["data"]["properties"]["file_path"].asString(), "/tmp/a.json");
      }
    }
    // The download is over: a late report answers nobody again.
    m.Manager().OnResourceDownloadReady(key, "/tmp/a.json", "");
    EXPECT_TRUE(m.TakePosted().empty());
  }
}

// However the binder was opened meanwhile: a binder opened during the upload
// holds no request waiting for it.
TEST_F(UploadReports, OwnUploadsAreAnsweredOnce) {
  // The reports are fed to the manager directly, with a request, response and tag made by hand as
  // an upload would pass them. A binder opened meanwhile must not change who gets the answer.
  struct Case {
    const char* tag_type;
    const char* board;  // of the upload's request
    bool error;
    const char* code;
    // Left out in the rows where the binder is not open, which the default covers.
    bool loaded = false;  // the binder opened during the upload
  } cases[] = {
      {"COMMON_UPLOAD_FILE_TO_BOARD", "B9", false, "RESPONSE_SUCCESS"},
      {"COMMON_UPLOAD_FILE_TO_BOARD", "B9", true, "RESPONSE_FAILED"},
      {"COMMON_UPLOAD_FILE_TO_BOARD", "B9", false, "RESPONSE_SUCCESS", true},
      {"UPLOAD_BOARD_COVER", "B9", false, "RESPONSE_SUCCESS"},
      {"UPLOAD_BOARD_COVER", "B9", true, "RESPONSE_FAILED"},
      {"UPLOAD_BOARD_COVER", "B9", false, "RESPONSE_SUCCESS", true},
      {"UPLOAD_BOARD_COVER", "B9", true, "RESPONSE_FAILED", true},
      // A crash report's upload has no binder, and its progress is no answer.
      {"UPLOAD_CRASH_REPORT_FILE", "", false, "RESPONSE_SUCCESS"},
      {"UPLOAD_CRASH_REPORT_FILE", "", true, "RESPONSE_FAILED"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag_type) + (c.error ? " error" : " ready") + (c.loaded ? ", binder open" : ""));
    ManagerOnFakeConnection& m = Fresh(kUser);
    if (c.loaded) {
      CacheObject object;
      object.mutable_board()->set_id(c.board);
      m.Manager().AddObject(c.board, m.Manager().CreateBoardObject(c.board, object));
    }
    auto sdk_request = std::make_shared<Json::Value>();
    (*sdk_request)["request_id"] = "u1";
    (*sdk_request)["type"] = c.tag_type;
    // Registered by hand in place of a call; the tag below carries the same id u1, and by it the
    // reports find this request.
    m.Manager().AddSdkRequest(sdk_request);
    auto request = std::make_shared<ClientRequest>();
    request->mutable_object()->mutable_board()->set_id(c.board);
    auto tag = std::make_shared<CQVResponseTag>();
    tag->request_type = c.tag_type;
    tag->request_id = "u1";
    auto response = std::make_shared<ClientResponse>();
    response->set_code(c.error ? RESPONSE_ERROR_FAILED : RESPONSE_SUCCESS);
    // Progress beyond 32 bits reaches a common upload's request whole.
    const long big = 5000000000L;
    // Half of the total, 2500000000, no longer fits a signed 32-bit number, and the total
    // 5000000000 does not fit an unsigned one either: cut to 32 bits it would read 705032704. The
    // constant needs a 64-bit long.
    m.Manager().OnResourceUploadProgress("k", big / 2, big, request, response, tag);
    if (c.error) {
      m.Manager().OnResourceUploadError("k", 500, 20, "", request, response, tag);
    } else {
      m.Manager().OnResourceUploadReady("k", "/tmp/f", request, response, tag);
    }
    const Posted posted = m.TakePosted();
    const bool common = std::string(c.tag_type) == "COMMON_UPLOAD_FILE_TO_BOARD";
    // A common upload posts its progress and then its end. For a cover and a crash report the
    // progress is not passed on, so the end is the one answer.
    ASSERT_EQ(posted.size(), common ? 2u : 1u);
    if (common) {
      EXPECT_EQ(posted[0].second["code"].asString(), "RESPONSE_PENDING");
      EXPECT_EQ(posted[0].second["data"]["bytes"].asUInt64(), 2500000000u);
      EXPECT_EQ(posted[0].second["data"]["total_bytes"].asUInt64(), 5000000000u);
    }
    // The end is the last thing posted in both kinds, after the progress if there was one.
    EXPECT_EQ(posted.back().second["code"].asString(), c.code);
    if (c.error) {
      EXPECT_EQ(posted.back().second["error"]["detail_code"].asInt(), 500);
    }
    EXPECT_FALSE(m.Manager().FindSdkRequestById("u1"));
    // A second report finds nobody waiting.
    m.Manager().OnResourceUploadReady("k", "/tmp/f", request, response, tag);
    // The first end took the request away, so even a report of success after an error is not
    // posted.
    EXPECT_TRUE(m.TakePosted().empty());
  }
}

// A crash report waits for its upload's end (answered as an own upload
// above); one without a file fails at once.
TEST_F(UploadReports, CrashReportWaitsForItsUpload) {
  // A named file gives a pending answer although its directory does not exist: the outcome is left
  // to the upload's end. The path holds a space, as file names may. Without a path the call fails
  // at once.
  struct Case {
    const char* data;
    const char* code;
    long result;
  } cases[] = {
      {R"({"crash_file":"/tmp/no-such-dir/a b.txt"})", "RESPONSE_PENDING", QV_RESULT_PENDING},
      {"{}", "RESPONSE_FAILED", QV_RESULT_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    ManagerOnFakeConnection& m = Fresh(kUser);
    auto [result, answer] = m.Call(Request("UPLOAD_CRASH_REPORT_FILE", "x1", c.data));
    EXPECT_EQ(answer["code"].asString(), c.code);
    EXPECT_EQ(result, c.result);
    // Registered exactly when pending: a request that failed has its answer already and must not
    // wait for another.
    EXPECT_EQ(m.Manager().FindSdkRequestById("x1") != nullptr, c.result == QV_RESULT_PENDING);
  }
}

}  // namespace
