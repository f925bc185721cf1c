// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the default
// fixture's token: an instant meeting started, watched, refused a leave, told
// of a lost connection and left; a start given up while its live board is
// held; a meeting scheduled, changed, invited to and deleted; the personal
// room created, watched, started, watched again after a reconnect and let go;
// binders created, uploaded to, given a cover, commented and left without
// being open; a binder read through a view token and a file copied out of it;
// the app's configuration, its resource files and a crash report.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/meet/CQVMeet.h"
#include "core/request/QVHandlerResult.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

// Must be a token the server's default fixture knows, as the core signs in with it in every test
// here.
constexpr char kToken[] = "fixture-token-ada-0001";
// The user that kToken signs in. Pushed changes to her data and requests made on the user object
// are addressed with this id.
constexpr char kAda[] = "U0000000000000000000001";

// Shared by the tests below, which drive the core with JSON requests and then check two sides: the
// answers the caller gets, and the requests the server recorded. Server and core are started anew
// for each test, so counts of arrived requests begin with that test.
class MeetScenario : public qvtest::ScenarioCore {
 protected:
  // The server has to be up before the core starts, because the core signs in to it.
  void SetUp() override {
    StartServer("", "meet-scenario");
    StartCore(kToken);
  }
  Json::Value Final(const std::string& id) {
    const Json::Value answer = WaitFinal(id);
    // Records a failure without stopping, and the null answer then reads as empty values. A test
    // that cannot go on without the answer has to assert on its code.
    EXPECT_FALSE(answer.isNull()) << id << " not answered";
    return answer;
  }
  // The request as the server recorded it: the only one of its type.
  Json::Value OnlyArrived(const std::string& type) {
    const Json::Value arrived = Arrived(type);
    EXPECT_EQ(arrived.size(), 1u) << type;
    // Nothing arrived gives a null value in place of an index past the end; members read from it
    // are empty, so the caller's comparisons fail instead of crashing.
    return arrived.empty() ? Json::Value() : arrived[0]["json"];
  }
  // Starts an instant meeting and watches its board under "sub" until the
  // meeting is up to date; the board's id, empty when it did not start.
  std::string StartWatchedMeeting() {
    // Uses up the request ids "s1" and "sub", so a test that calls this must choose others.
    Ask(R"({"type":"START_MEET","request_id":"s1","data":{}})");
    const Json::Value started = Final("s1");
    EXPECT_EQ(started["code"].asString(), "RESPONSE_SUCCESS");
    const std::string board = started["data"]["board_id"].asString();
    if (board.empty()) return board;
    On(board, "sub", "SUBSCRIBE_BOARD", "{}");
    // An EXPECT, since GoogleTest allows its fatal assertions only in functions that return void.
    // Callers check the returned id instead.
    EXPECT_TRUE(loop_.RunUntil([&] { return Seen("sub", "MEET_STATE_UPTODATE"); }));
    return board;
  }
  // The last request of its type that reached the server; null when none did.
  Json::Value LastArrived(const std::string& type) {
    const Json::Value arrived = Arrived(type);
    return arrived.empty() ? Json::Value() : arrived[arrived.size() - 1]["json"];
  }
  // The final answers to the request id from the index-th answer of the sink on.
  size_t FinalsSince(size_t first, const std::string& request_id) const {
    size_t count = 0;
    for (const Json::Value& answer : Since(first, request_id)) {
      // Adds 1 for an answer that is neither pending nor an event. Events come under the id of the
      // subscription that asked for them and may be many, so they are not counted as answers.
      count += answer["code"].asString() != "RESPONSE_PENDING" && !answer["data"].isMember("event");
    }
    return count;
  }
};

TEST_F(MeetScenario, InstantMeetingStartedWatchedAndLeft) {
  Ask(R"({"type":"START_MEET","request_id":"s1","data":{}})");
  const Json::Value started = Final("s1");
  ASSERT_EQ(started["code"].asString(), "RESPONSE_SUCCESS");
  const std::string key = started["data"]["meet_key"].asString();
  const std::string board = started["data"]["board_id"].asString();
  ASSERT_FALSE(key.empty());
  // An instant meeting takes two steps: a live board is created first, under the name "Default
  // Topic" as the request gave none, and then a session is started that names this board.
  const Json::Value created = OnlyArrived("BOARD_REQUEST_CREATE")["object"]["board"];
  EXPECT_EQ(created["name"].asString(), "Default Topic");
  EXPECT_TRUE(created["islive"].asBool());
  EXPECT_EQ(OnlyArrived("SESSION_REQUEST_START")["object"]["session"]["board_id"].asString(), board);

  On(board, "sub", "SUBSCRIBE_BOARD", "{}");
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub", "MEET_STATE_UPTODATE"); }));

  // A refused leave leaves the meeting in: a lost connection reaches it.
  Control("POST", "/rules", R"({"type":"SESSION_REQUEST_LEAVE","code":403,"times":1})");
  // The rule above holds for one request, so this leave is answered with 403 and the later one,
  // l2, is handled normally.
  Ask(R"({"type":"LEAVE_MEET","request_id":"l1","data":{"meet_key":")" + key + R"("}})");
  EXPECT_EQ(Final("l1")["code"].asString(), "RESPONSE_FAILED");
  ASSERT_TRUE(Manager().GetMeet(key));
  // The mark set when the leave was sent must be gone again. A meeting that counts as leaving
  // would be passed over by ResumeCurrentMeet after the drop below.
  EXPECT_FALSE(Manager().GetMeet(key)->IsLeaving());
  Control("POST", "/drop", R"({"transport":"all"})");
  EXPECT_TRUE(loop_.RunUntil([&] { return Seen("sub", "MEET_DISCONNECTED"); }));
  // Waits for the core to be signed in again, as a request made while disconnected fails at once.
  ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_ONLINE"; }));

  Ask(R"({"type":"LEAVE_MEET","request_id":"l2","data":{"meet_key":")" + key + R"("}})");
  const Json::Value left = Final("l2");
  EXPECT_EQ(left["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Finals("l2").size(), 1u);
  EXPECT_FALSE(Manager().GetMeet(key));
  // The refused leave reached the server too, hence two.
  EXPECT_EQ(Arrived("SESSION_REQUEST_LEAVE").size(), 2u);
}

// A log-out ends the live meeting for its subscribers, and a request still
// waiting for the server when it happens is answered once, with 3000.
TEST_F(MeetScenario, LogOutDuringALiveMeetingEndsItAndAnswersWhatWaits) {
  ASSERT_FALSE(StartWatchedMeeting().empty());

  // Holds the answer back for three seconds, so the request is sure to be waiting when the log-out
  // comes.
  Control("POST", "/rules", R"({"type":"USER_REQUEST_READ_PASSWORD_RULE","delay_ms":3000,"times":1})");
  EXPECT_EQ(Ask(R"({"type":"GET_PASSWORD_RULE","request_id":"rule","data":{}})")["code"].asString(),
            "RESPONSE_PENDING");
  // The log-out must come after the request reached the server; otherwise there would be no late
  // answer to test.
  ASSERT_TRUE(loop_.RunUntil([&] { return !Arrived("USER_REQUEST_READ_PASSWORD_RULE").empty(); }));
  Ask(R"({"type":"LOGOUT","request_id":"out"})");
  EXPECT_EQ(Final("out")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(loop_.RunUntil([&] { return Seen("sub", "MEET_ENDED"); }));
  const Json::Value waited = Final("rule");
  EXPECT_EQ(waited["error"]["detail_code"].asInt(), 3000);
  // Longer than the 3000 ms delay, so the server's own answer has come in before the count is
  // checked.
  loop_.RunFor(std::chrono::milliseconds(3500));
  EXPECT_EQ(Finals("rule").size(), 1u) << "the server's late answer reached nobody";
}

// Every request still waiting for the server at a log-out, in the manager,
// the user, a binder and one of its pages (queued behind the binder's held
// rename), a binder read through an access token, the meeting or the user's
// organisation, is answered
// once, with 3000 (not the 500 of a request dropped with its
// object), and the server's late answers reach nobody.
TEST_F(MeetScenario, LogOutAnswersWhatWaitsInEveryKindOfObjectOnce) {
  const std::string board = StartWatchedMeeting();
  ASSERT_FALSE(board.empty());
  // Opens the binder: the rename, the page query and the comment below are all made on it.
  SubscribeBoard("B0000000000000000000001");
  // Sets up a binder of another user with a view token, through which it is read below. The 200
  // says that the server took the change.
  ASSERT_EQ(Push("board { id: 'BVIEW000000000000000001' name: 'Shared plans' "
                 "users { sequence: 1 user { id: 'U0000000000000000000009' } type: BOARD_OWNER } "
                 "view_tokens { sequence: 3 token: 'vt-shared' actor { sequence: 1 } } }"),
            200);
  Ask(R"({"type":"READ_BOARD_BY_ACCESS_TOKEN","request_id":"a1","data":{"access_token":"vt-shared"}})");
  // The binder read through the token gets an id of its own. One of the waiting searches is made
  // on it.
  const std::string access = Final("a1")["data"]["access_board_id"].asString();
  ASSERT_FALSE(access.empty());
  // Ada joins an organisation: its group is loaded.
  ASSERT_EQ(Control("POST", "/groups",
                    R"({"group": "id: 'G_ORG' type: GROUP_TYPE_ORG name: 'Analytical' revision: 4 members { user { )"
                    R"(id: 'U0000000000000000000001' } status: GROUP_MEMBER type: GROUP_OWNER_ACCESS sequence: 1 }"})"),
            200);
  // Pushed after the group was put on the server, because this membership is what makes the core
  // load the group.
  ASSERT_EQ(Push(std::string("user { id: '") + kAda +
                 "' groups { group { id: 'G_ORG' type: GROUP_TYPE_ORG } status: GROUP_MEMBER group_sequence: 1 "
                 "sequence: 10 revision: 4 } }"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return Manager().GetGroupById("G_ORG") != nullptr; }));

  // Each held by the server until well after the log-out.
  for (const char* type : {"USER_REQUEST_READ_PASSWORD_RULE", "GROUP_REQUEST_CREATE_TEAM", "BOARD_REQUEST_UPDATE",
                           "BOARD_REQUEST_SEARCH_BOARD", "GROUP_REQUEST_READ_MEMBERS"}) {
    // A rule has to hold more than one request: two of the rows below are searches that send
    // BOARD_REQUEST_SEARCH_BOARD.
    Control("POST", "/rules", std::string(R"({"type":")") + type + R"(","delay_ms":3000,"times":0})");
  }
  struct Waiting {
    const char* id;
    // Whose request it is: empty for the manager, otherwise the id of the user, a binder, the
    // access binder, the meeting's board or the organisation.
    std::string object;
    const char* type;
    const char* data;
  } const waiting[] = {
      {"rule", "", "GET_PASSWORD_RULE", "{}"},
      {"team", kAda, "CREATE_TEAM", R"({"name":"Crew"})"},
      {"rename", "B0000000000000000000001", "UPDATE_BOARD", R"({"name":"Renamed"})"},
      {"find-access", access, "SEARCH_BOARD_CONTENT", R"({"keyword":"plans"})"},
      {"find-meet", board, "SEARCH_BOARD_CONTENT", R"({"keyword":"notes"})"},
      {"org-search", "G_ORG", "SEARCH_ORG_MEMBER", R"({"keyword":"bob","start":0,"limit":5})"},
  };
  // Taken before the rows are sent, so that the wait below can tell when six more requests have
  // arrived.
  const size_t before = Arrived().size();
  // Each waits: a server call's reply defers without an answer now, a
  // queued change answers "RESPONSE_PENDING".
  for (const Waiting& w : waiting) {
    long result = 0;
    const Json::Value immediate = On(w.object, w.id, w.type, w.data, "", &result);
    EXPECT_EQ(result, QV_RESULT_PENDING) << w.id << ": " << immediate;
  }
  // Each row's request must be at the server before the log-out, so that its late answer really
  // comes. "At least" allows for requests the core sends by itself.
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived().size() >= before + std::size(waiting); }));
  const std::string page =
      On("B0000000000000000000001", "page", "QUERY_OBJECT_BY_SEQUENCE", R"({"type":"page","sequence":10})")["data"]
        ["item_id"]
            .asString();
  // The comment below is made on this page; with no page id it would test nothing.
  ASSERT_FALSE(page.empty());
  // This comment waits behind the rename the server is holding, inside the core. It is therefore
  // not one of the rows counted as arrived above.
  long queued = 0;
  On("B0000000000000000000001", "note", "CREATE_PAGE_COMMENT", R"({"text":"on the mill","index_x":5,"index_y":6})",
     R"("item_id":")" + page + "\"", &queued);
  EXPECT_EQ(queued, QV_RESULT_PENDING);
  std::vector<std::string> ids{"note"};
  for (const Waiting& w : waiting) ids.push_back(w.id);
  Ask(R"({"type":"LOGOUT","request_id":"out"})");
  EXPECT_EQ(Final("out")["code"].asString(), "RESPONSE_SUCCESS");
  // The same code for each kind of object: 3000 says the log-out answered it, where 500 would mean
  // it was dropped with its object.
  for (const std::string& id : ids) EXPECT_EQ(Final(id)["error"]["detail_code"].asInt(), 3000) << id;
  // Outlasts the 3000 ms the server holds the answers, so a second answer would have shown up by
  // now.
  loop_.RunFor(std::chrono::milliseconds(3500));
  for (const std::string& id : ids) {
    EXPECT_EQ(Finals(id).size(), 1u) << id << ": the server's late answer reached nobody";
  }
}

TEST_F(MeetScenario, StartGivenUpWhileItsLiveBoardIsHeld) {
  // Holds the first step of the start, the creation of the live board, so that the cancel below
  // arrives before any session is started.
  Control("POST", "/rules", R"({"type":"BOARD_REQUEST_CREATE","delay_ms":1500,"times":1})");
  Ask(R"({"type":"START_MEET","request_id":"s1","data":{}})");
  // The cancel names the start by its request id and is answered in the call. The start gets its
  // own final answer separately, checked next.
  const Json::Value cancelled =
      Ask(R"({"type":"delete_current_meet","request_id":"d1","data":{"start_meet_requestid":"s1"}})");
  EXPECT_EQ(cancelled["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value start = Final("s1");
  EXPECT_EQ(start["error"]["detail_code"].asInt(), 406);
  EXPECT_EQ(start["error"]["description"].asString(), "time out should ignore the meet");
  // Giving up after the first step must prevent the second: the board was asked for, but no
  // session is started on it.
  EXPECT_TRUE(Arrived("SESSION_REQUEST_START").empty());
  EXPECT_FALSE(Manager().FindSdkRequestById("s1"));
}

TEST_F(MeetScenario, ScheduledMeetingChangedInvitedToAndDeleted) {
  // Times are in milliseconds. The end lies 1800000 ms, 30 minutes, after the start.
  Ask(R"({"type":"SCHEDULE_MEET","request_id":"m1","data":{"topic":"Plan","scheduled_start_time":1800000000000,
        "scheduled_end_time":1800001800000,"auto_recording":true}})");
  const Json::Value scheduled = Final("m1");
  ASSERT_EQ(scheduled["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_FALSE(scheduled["data"]["meet_key"].asString().empty());
  // The answer names the user's entry of the new meeting, which names its board.
  auto entry = std::dynamic_pointer_cast<CQVUserBoard>(
      Manager().GetCurrentUser()->GetItemObject(scheduled["data"]["id"].asString()));
  ASSERT_TRUE(entry);
  const std::string meeting = entry->GetBoardId();
  ASSERT_FALSE(meeting.empty());
  const Json::Value sent = OnlyArrived("SESSION_REQUEST_SCHEDULE")["object"]["board"];
  // The request does not mention this time, so the core adds it: 1800000 ms, or 30 minutes. It is
  // read as a string because protobuf's JSON form writes 64-bit numbers that way.
  EXPECT_EQ(sent["sessions"][0]["session"]["milliseconds_allowed_to_join_before_start"].asString(), "1800000");
  const Json::Value& tags = sent["tags"];
  ASSERT_FALSE(tags.empty());
  // The tag that stands for auto_recording is expected last; the test leaves open which tags come
  // before it.
  EXPECT_EQ(tags[tags.size() - 1]["name"].asString(), "START_WITH_RECORDING");

  // A rule given to a meeting that has ended schedules a new one from it.
  Push(std::string("user { id: '") + kAda + "' boards { sequence: 4001 status: BOARD_MEMBER type: BOARD_OWNER "
       "board { id: 'MENDED00000000000000001' islive: true sessions { sequence: 1 session { session_key: '700' "
       "scheduled_start_time: 1700000000000 scheduled_end_time: 1700001800000 session_status: SESSION_ENDED } } } } }");
  // The update below needs the user's entry for this board, so wait until the push has reached the
  // core.
  ASSERT_TRUE(loop_.RunUntil([&] {
    return Manager().GetCurrentUser()->GetUserBoardByBoardId("MENDED00000000000000001") != nullptr;
  }));
  On("MENDED00000000000000001", "u1", "UPDATE_MEET", R"({"agenda":"again","rrule":"FREQ=WEEKLY"})");
  EXPECT_EQ(Final("u1")["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value again = Arrived("SESSION_REQUEST_SCHEDULE");
  // The first is the SCHEDULE_MEET from the start of the test, the second comes from the update.
  // OnlyArrived cannot be used from here on.
  ASSERT_EQ(again.size(), 2u);
  // Without a board id the server creates a new meeting; with one, the ended meeting would be
  // changed.
  EXPECT_FALSE(again[1]["json"]["object"]["board"].isMember("id"));
  EXPECT_EQ(again[1]["json"]["object"]["board"]["sessions"][0]["session"]["rrule"].asString(), "FREQ=WEEKLY");

  On("B0000000000000000000002", "i1", "MEET_INVITE", R"({"emails":["grace@example.test"],"access_type":200})");
  EXPECT_EQ(Final("i1")["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value invited = OnlyArrived("BOARD_REQUEST_INVITE")["object"]["board"]["users"];
  ASSERT_EQ(invited.size(), 1u);
  // The access type 200 in the request goes out as BOARD_READ.
  EXPECT_EQ(invited[0]["type"].asString(), "BOARD_READ");

  // Not the owner: the meeting is left, not deleted.
  Ask(R"({"type":"DELETE_MEET","request_id":"x1","data":{"object_id":"B0000000000000000000002"}})");
  EXPECT_EQ(Final("x1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Arrived("BOARD_REQUEST_LEAVE").size(), 1u);
  EXPECT_TRUE(Arrived("BOARD_REQUEST_DELETE").empty());

  // The owner deletes it.
  Ask(R"({"type":"DELETE_MEET","request_id":"x2","data":{"object_id":")" + meeting + R"("}})");
  EXPECT_EQ(Final("x2")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(OnlyArrived("BOARD_REQUEST_DELETE")["object"]["board"]["id"].asString(), meeting);
  // Still the one leave from the meeting above: an owner's delete does not send a leave as well.
  EXPECT_EQ(Arrived("BOARD_REQUEST_LEAVE").size(), 1u);
}

// Follows the room through its whole life, with r1 and r2 as its two watchers. The room has one
// subscription at the server however many watchers there are: the first opens it, a reconnect
// renews it, and the last to go ends it.
TEST_F(MeetScenario, PersonalRoomCreatedWatchedStartedAndLetGo) {
  Ask(R"({"type":"CREATE_PERSONAL_ROOM","request_id":"c1","data":{"topic":"Ada's room"}})");
  const Json::Value created = Final("c1");
  ASSERT_EQ(created["code"].asString(), "RESPONSE_SUCCESS");
  const std::string key = created["data"]["meet_session_key"].asString();
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(OnlyArrived("SESSION_REQUEST_CREATE_PERSONAL_ROOM")["object"]["board"]["name"].asString(), "Ada's room");
  // The answer can come before the user's data shows the new room. The requests below go by its
  // key, so wait for that.
  ASSERT_TRUE(loop_.RunUntil([&] { return Manager().GetCurrentUser()->GetPersonalRoomSessionKey() == key; }));
  auto room = [&](const std::string& type, const std::string& id) {
    return R"({"type":")" + type + R"(","request_id":")" + id + R"(","data":{"meet_key":")" + key + R"("}})";
  };

  // The first watcher loads the room from the server, the second is answered at once.
  const size_t subscriptions = Arrived("BOARD_REQUEST_SUBSCRIBE").size();
  Ask(room("SUBSCRIBE_PERSONAL_MEET_ROOM", "r1"));
  const Json::Value watched = Final("r1");
  ASSERT_EQ(watched["code"].asString(), "RESPONSE_SUCCESS");
  const std::string board = watched["data"]["board_id"].asString();
  // The first subscription names the room by its session key, since the board is not known yet.
  // After the reconnect it is named by the board.
  EXPECT_EQ(LastArrived("BOARD_REQUEST_SUBSCRIBE")["object"]["session"]["session_key"].asString(), key);
  EXPECT_TRUE(std::dynamic_pointer_cast<CQVMeet>(Manager().GetObjectById(board)));
  // Marks the place in the posted answers. The check after the reconnect counts from here.
  size_t mark = sink_.answers.size();
  long result = 0;
  const Json::Value second = Ask(room("SUBSCRIBE_PERSONAL_MEET_ROOM", "r2"), &result);
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
  EXPECT_EQ(second["data"]["board_id"].asString(), board);
  // One more than before r1, and none for r2, which was answered from the loaded room.
  EXPECT_EQ(Arrived("BOARD_REQUEST_SUBSCRIBE").size(), subscriptions + 1);

  // Starting the room: its board updated, then its session started.
  Ask(R"({"type":"START_MEET","request_id":"s1","data":{"meet_key":")" + key + R"("}})");
  const Json::Value started = Final("s1");
  EXPECT_EQ(started["code"].asString(), "RESPONSE_SUCCESS");
  // A start with the room's key reuses its board. An instant meeting, which gives no key, gets a
  // new one.
  EXPECT_EQ(started["data"]["board_id"].asString(), board);
  EXPECT_EQ(LastArrived("BOARD_REQUEST_UPDATE")["object"]["board"]["id"].asString(), board);
  EXPECT_EQ(LastArrived("SESSION_REQUEST_START")["object"]["session"]["session_key"].asString(), key);

  // A reconnect watches the room again, by its board.
  const size_t before_drop = Arrived("BOARD_REQUEST_SUBSCRIBE").size();
  Control("POST", "/drop", R"({"transport":"all"})");
  EXPECT_TRUE(loop_.RunUntil([&] {
    const Json::Value arrived = Arrived("BOARD_REQUEST_SUBSCRIBE");
    // Starts after the subscriptions made before the drop, so only one made by the reconnect can
    // satisfy the wait.
    for (Json::ArrayIndex i = before_drop; i < arrived.size(); ++i) {
      if (arrived[i]["json"]["object"]["board"]["id"].asString() == board) return true;
    }
    return false;
  }));
  // Renewing the subscription must not answer the two watchers again. The mark lies before r2's
  // request, but r2 was answered in the call and not posted, so zero is right for it as well.
  EXPECT_EQ(FinalsSince(mark, "r1") + FinalsSince(mark, "r2"), 0u);

  // Each watcher lets go once; the last one tells the server.
  const Json::Value first_off = Ask(room("UNSUBSCRIBE_PERSONAL_MEET_ROOM", "r1"), &result);
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
  EXPECT_EQ(first_off["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(Arrived("BOARD_REQUEST_UNSUBSCRIBE").empty());
  // A new mark, because r2 is used as a request id again and its earlier messages must not be
  // counted.
  mark = sink_.answers.size();
  Ask(room("UNSUBSCRIBE_PERSONAL_MEET_ROOM", "r2"), &result);
  // No watcher is left after this one, so the request has to go to the server and is answered
  // later.
  EXPECT_EQ(result, QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return FinalsSince(mark, "r2") > 0; }));
  EXPECT_EQ(FinalsSince(mark, "r2"), 1u);
  EXPECT_EQ(FinalsSince(mark, "r1"), 0u);
  EXPECT_EQ(OnlyArrived("BOARD_REQUEST_UNSUBSCRIBE")["object"]["session"]["session_key"].asString(), key);
}

TEST_F(MeetScenario, BindersThatAreNotOpen) {
  Ask(R"({"type":"CREATE_BOARD","request_id":"b1","data":{"name":"Fresh","is_restricted":false}})");
  const Json::Value created = Final("b1");
  EXPECT_EQ(created["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_FALSE(created["data"]["id"].asString().empty());
  // Two ids come back, as for a scheduled meeting: the entry among the user's items and the board
  // it names.
  EXPECT_FALSE(created["data"]["board_id"].asString().empty());
  EXPECT_FALSE(OnlyArrived("BOARD_REQUEST_CREATE")["object"]["board"]["is_restricted"].asBool());

  const std::string file = cache_ + "/big.bin";
  // Writes 3145728 bytes. The stream is a temporary that closes at the end of the statement, so
  // the file is complete before the upload starts.
  std::ofstream(file) << std::string(3 * 1024 * 1024, 'q');
  Ask(R"({"type":"COMMON_UPLOAD_FILE_TO_BOARD","request_id":"u1","data":{"board_id":"B0000000000000000000001",
        "file_name":"big.bin","file_path":")" + file + R"("}})");
  EXPECT_EQ(Final("u1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Finals("u1").size(), 1u);
  bool progressed = false;
  // Goes through every answer under this id, not just the final one, and needs at least one whose
  // total is the file's size of 3145728 bytes.
  for (const Json::Value& answer : sink_.To("u1")) {
    progressed |= answer["data"]["total_bytes"].asUInt64() == 3u * 1024 * 1024;
  }
  EXPECT_TRUE(progressed);

  const std::string cover = cache_ + "/cover.png";
  // The escape ends after 89 because P is no hex digit. Text starting with 0 to 9 or A to F would
  // be read as part of it.
  std::ofstream(cover) << "\x89PNG cover";
  On("B0000000000000000000002", "v1", "UPLOAD_BOARD_COVER", R"({"cover_path":")" + cover + R"("})");
  EXPECT_EQ(Final("v1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Finals("v1").size(), 1u);

  Ask(R"({"type":"CREATE_COMMENT_TO_BOARD","request_id":"k1","data":{"to_board_id":"B0000000000000000000001",
        "text":"hello"},"options":{"silent":true}})");
  EXPECT_EQ(Final("k1")["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value comment = OnlyArrived("BOARD_REQUEST_CREATE_COMMENT");
  // The option "silent" turns into one param on the request, the one that switches the push
  // notification off.
  ASSERT_EQ(comment["params"].size(), 1u);
  EXPECT_EQ(comment["params"][0]["name"].asString(), "BOARD_REQUEST_PUSH_NOTIFICATION_OFF");

  Ask(R"({"type":"DELETE_BOARD","request_id":"x1","data":{"object_id":"B0000000000000000000002"}})");
  EXPECT_EQ(Final("x1")["code"].asString(), "RESPONSE_SUCCESS");
  // The user does not own this binder, so deleting it sends a leave, as with the meeting she was
  // only invited to.
  EXPECT_EQ(Arrived("BOARD_REQUEST_LEAVE").size(), 1u);
}

TEST_F(MeetScenario, BinderReadThroughAViewTokenAndAFileCopiedOut) {
  // The file to copy sits two folders deep: folder 10 holds folder 11, which holds file 12. The
  // checks on the copy request follow the same chain.
  ASSERT_EQ(Push("board { id: 'BVIEW000000000000000001' name: 'Shared plans' "
                 "users { sequence: 1 user { id: 'U0000000000000000000009' } type: BOARD_OWNER } "
                 "view_tokens { sequence: 3 token: 'vt-shared' actor { sequence: 1 } "
                 "actor_file_as { id: 'U0000000000000000000077' email: 'viewer@example.test' name: 'Viewer' } } "
                 "folders { sequence: 10 client_uuid: 'd-10' name: 'Drafts' folders { sequence: 11 "
                 "client_uuid: 'd-11' name: 'Old' files { sequence: 12 client_uuid: 'f-12' name: 'plan.pdf' } } } }"),
            200);
  Ask(R"({"type":"READ_BOARD_BY_ACCESS_TOKEN","request_id":"a1","data":{"access_token":"vt-shared"}})");
  const Json::Value read = Final("a1");
  ASSERT_EQ(read["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(read["data"]["original_board_id"].asString(), "BVIEW000000000000000001");
  const std::string access = read["data"]["access_board_id"].asString();
  // The binder is kept under its own id with "access_" in front, so it cannot be confused with the
  // same binder opened as a member.
  EXPECT_EQ(access, "access_BVIEW000000000000000001");
  const Json::Value sent = OnlyArrived("BOARD_REQUEST_READ");
  ASSERT_EQ(sent["params"].size(), 1u);
  EXPECT_EQ(sent["params"][0]["string_value"].asString(), "vt-shared");

  const Json::Value self = Ask(R"({"type":"QUERY_ANONYMOUS_SELF_USER","request_id":"q1","data":{"access_board_id":")" +
                               access + R"("}})");
  // The viewer has no account. The id is "Anonymous_user_" followed by the email address given
  // with the view token.
  EXPECT_EQ(self["data"]["self_user_id"].asString(), "Anonymous_user_viewer@example.test");
  long code = QV_RESULT_ANSWERED;
  // That made-up id works like a real user's: the name from the view token can be read through the
  // ordinary property call.
  EXPECT_EQ(Manager().GetProperty("", "Anonymous_user_viewer@example.test", "", "name", code).StringValue(), "Viewer");
  const Json::Value actor = Ask(R"({"type":"QUERY_ANONYMOUS_ACTOR","request_id":"q2","data":{"access_board_id":")" +
                                access + R"("}})");
  EXPECT_EQ(actor["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_FALSE(actor["data"]["actor_id"].asString().empty());

  // Kept in a variable because it is asked twice, now and after the binder has been unloaded.
  const std::string file_query = R"({"type":"QUERY_ANONYMOUS_FILE","request_id":"q3","data":{"board_id":")" + access +
                                 R"(","file_sequence":12}})";
  const Json::Value file = Ask(file_query);
  EXPECT_EQ(file["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_FALSE(file["data"]["file_id"].asString().empty());

  Ask(R"({"type":"COPY_FILE_FROM_BOARD","request_id":"k1","data":{"access_board_id":")" + access +
      R"(","new_board_id":"B0000000000000000000001","access_token":"vt-shared","sequence":12,"client_uuid":"f-12"}})");
  const Json::Value copied = Final("k1");
  ASSERT_EQ(copied["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_NE(copied["data"]["file_sequence"].asUInt64(), 0u);
  EXPECT_FALSE(copied["data"]["file_clientUuid"].asString().empty());
  // The file named at the end of its folder chain.
  const Json::Value copy = OnlyArrived("BOARD_REQUEST_COPY_PAGE_GROUP")["object"];
  // The request's board is where the file goes. Its source is described separately, under the
  // user's boards.
  EXPECT_EQ(copy["board"]["id"].asString(), "B0000000000000000000001");
  // The source carries the binder's original id, not the one with "access_" in front, which the
  // server does not know.
  const Json::Value& source = copy["user"]["boards"][0]["board"];
  EXPECT_EQ(source["id"].asString(), "BVIEW000000000000000001");
  EXPECT_EQ(source["folders"][0]["sequence"].asString(), "10");
  EXPECT_EQ(source["folders"][0]["folders"][0]["sequence"].asString(), "11");
  EXPECT_EQ(source["folders"][0]["folders"][0]["files"][0]["sequence"].asString(), "12");
  // The file is named inside its folder alone and not at the top level of the binder as well.
  EXPECT_FALSE(source.isMember("page_groups"));

  EXPECT_EQ(Ask(R"({"type":"UNLOAD_ACCESS_TOKEN_BOARD","request_id":"x1","data":{"access_board_id":")" + access +
                R"("}})")["code"].asString(),
            "RESPONSE_SUCCESS");
  // The same query found the file a moment ago; once the binder is unloaded, there is nothing left
  // to look in.
  EXPECT_EQ(Ask(file_query)["error"]["description"].asString(), "no board existed");
}

TEST_F(MeetScenario, AppConfigurationResourcesAndCrashReport) {
  Ask(R"({"type":"READ_APP_CONFIG","request_id":"c1","data":{"client_id":"test-client"}})");
  const Json::Value config = Final("c1");
  EXPECT_EQ(config["code"].asString(), "RESPONSE_SUCCESS");
  Json::Value tags;
  tags["theme"] = "dark";
  tags["locale"] = "en";
  // Compares the whole object, so a missing or an additional tag fails.
  EXPECT_EQ(config["data"]["tags"], tags);
  const Json::Value read = OnlyArrived("WEBAPP_REQUEST_READ");
  // The sequence stands beside the recorded request rather than in it, and equals the id the
  // caller gave, c1.
  EXPECT_EQ(Arrived("WEBAPP_REQUEST_READ")[0]["sequence"].asString(), "c1");
  EXPECT_EQ(read["object"]["webapp"]["client_id"].asString(), "test-client");
  Ask(std::string(R"({"type":"READ_APP_CONFIG","request_id":"c2","data":{"access_token":")") + kToken + "\"}}");
  const Json::Value by_token = Final("c2");
  EXPECT_EQ(by_token["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(by_token["data"]["tags"], tags);

  // Two reads of one file while it downloads: one answer each, the smaller id
  // first; a file the server lacks fails with the transport's error type.
  const size_t first = sink_.answers.size();
  // Uses Call, which gives the result code together with the answer. Whether a read was answered
  // at once or left waiting shows in that code.
  const auto read_resource = [&](const char* id, const std::string& url) {
    return Call(R"({"type":"READ_APP_RESOURCE","request_id":")" + std::string(id) +
                R"(","data":{"url":")" + url + "\"}}");
  };
  const std::string file = "/board/B0000000000000000000001/20/21";
  // Asked with the larger id first, so that the order checked below, r1 before r2, cannot simply
  // be the order of asking.
  EXPECT_EQ(read_resource("r2", file).first, QV_RESULT_PENDING);
  EXPECT_EQ(read_resource("r1", file).first, QV_RESULT_PENDING);
  const std::string path = Final("r2")["data"]["properties"]["file_path"].asString();
  EXPECT_EQ(Final("r1")["data"]["properties"]["file_path"].asString(), path);
  std::ifstream downloaded(path, std::ios::binary);
  // The downloaded file must hold just the eight bytes of the PNG signature. Binary mode and the
  // stream buffer iterators keep the line ends in it unchanged.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(downloaded), std::istreambuf_iterator<char>()),
            "\x89PNG\r\n\x1a\n");
  read_resource("r3", "/board/B0000000000000000000001/99");
  const Json::Value missing = Final("r3");
  EXPECT_EQ(missing["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(missing["tp_error_type"].asInt(), 10);
  loop_.RunFor(std::chrono::milliseconds(300));
  std::vector<std::string> answered;
  for (size_t i = first; i < sink_.answers.size(); ++i) {
    // The ids of the three reads begin with r, which leaves out anything else posted meanwhile. An
    // answer given twice would show up here as a repeated id.
    if (sink_.answers[i].first.rfind("r", 0) == 0) answered.push_back(sink_.answers[i].first);
  }
  EXPECT_EQ(answered, (std::vector<std::string>{"r1", "r2", "r3"}));
  // Downloaded once, read from the cache after: answered in the call, once.
  const size_t cached_from = sink_.answers.size();
  const auto [cached_result, cached] = read_resource("r4", file);
  EXPECT_EQ(cached_result, QV_RESULT_ANSWERED);
  EXPECT_EQ(cached["data"]["properties"]["file_path"].asString(), path);
  loop_.RunFor(std::chrono::milliseconds(300));
  // The answer came back from the call, so none may be posted.
  EXPECT_EQ(FinalsSince(cached_from, "r4"), 0u);

  // The space in the name is there on purpose: the path of the upload must have it as %20.
  const std::string crash_file = cache_ + "/a b.txt";
  std::ofstream(crash_file) << "crashed";
  Control("DELETE", "/uploads");  // the configuration read by token was one
  const Json::Value crash = Ask(R"({"type":"UPLOAD_CRASH_REPORT_FILE","request_id":"x1","data":{"crash_file":")" +
                                crash_file + R"("}})");
  EXPECT_EQ(crash["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(Final("x1")["code"].asString(), "RESPONSE_SUCCESS");
  std::string uploads;
  // Asks the server again until the upload is listed, rather than relying on it being there as
  // soon as the caller has the answer.
  EXPECT_TRUE(loop_.RunUntil([&] {
    Control("GET", "/uploads", {}, &uploads);
    return uploads.find("/crashreport/") != std::string::npos;
  }));
  const Json::Value kept = qvtest::JsonOf(uploads)["uploads"];
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["path"].asString(), "/crashreport/a%20b.txt");
  // The length of "crashed", the text written to the file.
  EXPECT_EQ(kept[0]["length"].asInt(), 7);
}

// What the core answers from memory or its cache is answered once: in the
// call's own answer, never posted again.
TEST_F(MeetScenario, RequestsAnsweredFromMemoryAreAnsweredOnce) {
  const std::string board = "B0000000000000000000001";
  const std::string file = "/board/" + board + "/20/21";
  // Downloads the file first, so that the same read in the table below is answered from the cache.
  Ask(R"({"type":"READ_APP_RESOURCE","request_id":"warm","data":{"url":")" + file + "\"}}");
  ASSERT_EQ(Final("warm")["code"].asString(), "RESPONSE_SUCCESS");
  // The rows about this binder read its loaded data, so it has to be open before they are asked.
  SubscribeBoard(board);
  const std::string cases[][3] = {
      // type, object id, data
      {"READ_APP_RESOURCE", "", R"({"url":")" + file + "\"}"},
      {"IS_BOARD_SUBSCRIBED", board, "{}"},
      {"IS_OBJECT_EXISTED", board, "{}"},
      {"APP_IS_SUSPEND", "", "{}"},
      {"RESET_IS_SUSPEND", "", "{}"},
      {"CREATE_TEMP_BOARD", "", "{}"},
      {"SAVE_CACHE", "", "{}"},
      {"RETRIEVE_PROPERTY", board, R"({"properties":["name","revision"]})"},
      {"RETRIEVE_LIST", board, R"({"property":"todos"})"},
      {"GET_UPLOAD_FEED_ID", board, "{}"},
      {"GET_FEEDS_BY_PAGINATION", board, "{}"},
      {"GET_FILE_COUNT_WITH_NAME", board, R"({"name":"x"})"},
      {"RETRIEVE_PROPERTY", kAda, R"({"properties":["name","email"]})"},
      {"RETRIEVE_LIST", kAda, R"({"property":"boards"})"},
  };
  // Taken after the two preparations, so that their answers are not counted.
  const size_t first = sink_.answers.size();
  std::vector<std::pair<std::string, bool>> asked;  // id, answered finally in the call
  int n = 0;
  for (const auto& [type, object, data] : cases) {
    // Gives each row an id of its own, m0 to m13, so that a repeated answer can be traced to its
    // request.
    const std::string id = "m" + std::to_string(n++);
    const Json::Value answer = On(object, id, type, data);
    const std::string code = answer["code"].asString();
    // Remembers whether the call gave the final answer. A row that did not give one is still fine
    // if its answer is posted later.
    asked.emplace_back(id, code == "RESPONSE_SUCCESS" || code == "RESPONSE_FAILED");
  }
  // Those answered later are waited for, then a second answer gets its chance.
  EXPECT_TRUE(loop_.RunUntil([&] {
    // Only rows without a final answer from the call are waited for; for the others a posted
    // answer would be one too many.
    return std::all_of(asked.begin(), asked.end(), [&](const auto& entry) {
      return entry.second || FinalsSince(first, entry.first) > 0;
    });
  }));
  loop_.RunFor(std::chrono::milliseconds(300));
  n = 0;
  for (const auto& [id, at_once] : asked) {
    // An answer in the call counts 1 and each posted one adds 1, so the sum is 1 for either way of
    // answering and 2 if a request was answered both ways. The ids were collected in table order,
    // so n finds the row to name in the message.
    EXPECT_EQ(FinalsSince(first, id) + (at_once ? 1 : 0), 1u) << cases[n][0] << " " << cases[n][1];
    ++n;
  }
}

}  // namespace
