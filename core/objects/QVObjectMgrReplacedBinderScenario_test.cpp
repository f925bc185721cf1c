// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server: a binder that is open
// when something else takes its place. A meeting started on it, one joined
// on it and the personal room's watch each take over the binder's comment in
// flight and the rename queued behind it: each reaches the server once and
// each caller hears the server's answer once. The binder's list
// subscriptions go on hearing pushes through the meeting and after it ends.
// One push carrying a binder and a session applies each part once. A closed
// binder kept for its queued rename goes once that is answered, so opening
// it again shows the server's name; a meeting started on it meanwhile takes
// its place and stays. A meeting ended on a closed binder goes as the binder
// would, and the binder opens as a binder again, also while the ended
// meeting still waits for the rename it took over.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/meet/CQVMeet.h"
#include "core/meet/QVMeetLogMgr.h"
#include "core/object/Singleton.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/util/CCacheUtil.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBoard[] = "BCHANGES000000000000001";
constexpr char kAda[] = "U0000000000000000000001";
constexpr char kBob[] = "U0000000000000000000002";
// How long the server holds a rename whose answer a case checks is still to
// come: far longer than the steps before that check take on a loaded machine,
// and short enough for the answer's wait.
constexpr int kHeldRenameMs = 10000;

class ReplacedBinderScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("boardchanges.textproto", "replaced-binder");
    StartCore(kToken);
  }

  Json::Value Final(const std::string& id) {
    const Json::Value answer = WaitFinal(id);
    EXPECT_FALSE(answer.isNull()) << id << " not answered";
    return answer;
  }
  std::string Name(const std::string& board) { return Properties(board, {"name"})["name"].asString(); }
  // The requests of that type for the board that reached the server, as the
  // server recorded each arrival.
  size_t ArrivedFor(const std::string& type, const std::string& board) {
    size_t count = 0;
    for (const Json::Value& arrived : Arrived(type)) {
      count += arrived["json"]["object"]["board"]["id"].asString() == board;
    }
    return count;
  }
  // Served as sent from Ada's other device: pushed to this one.
  ClientResponse Elsewhere(const std::string& request) { return ServedAs(kAda, request); }
  // How often an event of that name reached the request id.
  size_t EventCount(const std::string& request_id, const std::string& name) const {
    size_t count = 0;
    for (const Json::Value& answer : sink_.To(request_id)) {
      for (const Json::Value& event : answer["data"]["event"]) count += event["name"].asString() == name;
    }
    return count;
  }
  // The additions the list subscription under request_id heard.
  size_t AddsHeard(const std::string& request_id, const std::string& list) const {
    size_t count = 0;
    for (const Json::Value& answer : sink_.To(request_id)) {
      for (const Json::Value& step : answer["data"][list]) count += step["operation"].asString() == "ADD";
    }
    return count;
  }

  // A meeting started on the closed binder and ended; the meeting's key in
  // *key. With a rename held: the open binder is renamed, the server holding
  // the rename, and closed before the meeting starts, which takes the rename
  // over; the meeting ends while the server still holds it, and stays for it.
  // The binder is opened while the meeting of the key, no longer live, still
  // waits for the server's answer to the rename "name" queued in it: it opens
  // as a binder, the rename is answered once, and a change made on the open
  // binder goes after it, once, and never reaches the meeting's log.
  void ExpectTheBinderOpensAsABinderWhileTheMeetingWaits(const std::string& key);
  void EndAMeetingOnTheClosedBinder(const std::string& n, bool rename_held, std::string* key) {
    if (rename_held) {
      SubscribeBoard(kBoard);
      ASSERT_EQ(Control("POST", "/rules",
                        R"({"type":"BOARD_REQUEST_UPDATE","times":1,"delay_ms":)" + std::to_string(kHeldRenameMs) +
                            "}"),
                200);
      EXPECT_EQ(On(kBoard, "name", "UPDATE_BOARD", R"({"name":"Mine"})")["code"].asString(), "RESPONSE_PENDING");
      ASSERT_TRUE(loop_.RunUntil([&] { return ArrivedFor("BOARD_REQUEST_UPDATE", kBoard) == 1; }));
      EXPECT_EQ(On(kBoard, "close", "UNSUBSCRIBE_BOARD")["code"].asString(), "RESPONSE_SUCCESS");
    }
    *key = StartMeeting("start" + n, kBoard).second;
    ASSERT_FALSE(key->empty());
    ASSERT_TRUE(std::dynamic_pointer_cast<CQVMeet>(Manager().GetObjectById(kBoard)));
    Ask(R"({"type":"END_MEET","request_id":"end)" + n + R"(","data":{"meet_key":")" + *key + "\"}}");
    EXPECT_EQ(Final("end" + n)["code"].asString(), "RESPONSE_SUCCESS");
    if (!rename_held) return;
    ASSERT_TRUE(Finals("name").empty()) << "the rename was answered before the meeting ended";
    EXPECT_TRUE(std::dynamic_pointer_cast<CQVMeet>(Manager().GetObjectById(kBoard)))
        << "the ended meeting went with the binder's rename";
  }
  // The bodies of the meeting logs the server took, once the lines logged so
  // far have been written and sent.
  std::vector<std::string> MeetLogsSent() {
    QVMeetLogMgr& manager = *quorvel::Singleton<QVMeetLogMgr>::Instance();
    manager.FlushCachedLogs();
    EXPECT_TRUE(loop_.RunUntil([&] { return manager.PendingFiles().empty() && manager.UploadInFlight().empty(); }))
        << "the meeting logs were not sent";
    std::string body;
    EXPECT_EQ(Control("GET", "/live/logs", {}, &body), 200);
    const Json::Value logs = qvtest::JsonOf(body)["logs"];
    std::vector<std::string> sent;
    for (const Json::Value& log : logs) sent.push_back(log["body"].asString());
    return sent;
  }

  // The open binder comments (its answer held by the server) and renames
  // behind the comment; then `take` puts something else in its place while
  // the comment is in flight. Each change reaches the server once, each
  // caller hears the server's answer once, and a change queued afterwards
  // goes after them (so any second send would have come before it).
  void ExpectChangesCarriedOver(const std::string& board, const std::function<void()>& take) {
    SubscribeBoard(board);
    ASSERT_EQ(Control("DELETE", "/requests"), 200);
    ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_CREATE_COMMENT","delay_ms":8000,"times":1})"), 200);
    EXPECT_EQ(On(board, "comment", "CREATE_COMMENT", R"({"text":"said before the meeting"})")["code"].asString(),
              "RESPONSE_PENDING");
    ASSERT_TRUE(loop_.RunUntil([&] { return ArrivedFor("BOARD_REQUEST_CREATE_COMMENT", board) == 1; }));
    EXPECT_EQ(On(board, "name", "UPDATE_BOARD", R"({"name":"Renamed behind the comment"})")["code"].asString(),
              "RESPONSE_PENDING");
    take();
    ASSERT_TRUE(Finals("comment").empty()) << "the comment was answered before the binder was replaced";

    EXPECT_EQ(Final("comment")["code"].asString(), "RESPONSE_SUCCESS");
    EXPECT_EQ(Final("name")["code"].asString(), "RESPONSE_SUCCESS");
    EXPECT_EQ(On(board, "last", "UPDATE_BOARD", R"({"name":"Renamed last"})")["code"].asString(), "RESPONSE_PENDING");
    EXPECT_EQ(Final("last")["code"].asString(), "RESPONSE_SUCCESS");
    EXPECT_EQ(ArrivedFor("BOARD_REQUEST_CREATE_COMMENT", board), 1u);
    EXPECT_EQ(ArrivedFor("BOARD_REQUEST_UPDATE", board), 2u);
    EXPECT_EQ(Finals("comment").size(), 1u);
    EXPECT_EQ(Finals("name").size(), 1u);
    EXPECT_EQ(Name(board), "Renamed last");
    ExpectSettled();
  }
};

TEST_F(ReplacedBinderScenario, AMeetingStartedOnTheOpenBinderSendsItsChangesOnce) {
  ExpectChangesCarriedOver(kBoard, [&] {
    ASSERT_FALSE(StartMeeting("start", kBoard).second.empty());
    ASSERT_TRUE(std::dynamic_pointer_cast<CQVMeet>(Manager().GetObjectById(kBoard)));
  });
}

TEST_F(ReplacedBinderScenario, AMeetingJoinedOnTheOpenBinderSendsItsChangesOnce) {
  ExpectChangesCarriedOver(kBoard, [&] {
    ASSERT_FALSE(JoinMeetingOf(kBob, kBoard, "join").empty());
    ASSERT_TRUE(std::dynamic_pointer_cast<CQVMeet>(Manager().GetObjectById(kBoard)));
  });
}

TEST_F(ReplacedBinderScenario, ThePersonalRoomWatchedOverItsOpenBinderSendsItsChangesOnce) {
  Ask(R"({"type":"CREATE_PERSONAL_ROOM","request_id":"room","data":{"topic":"Ada's room"}})");
  const Json::Value created = Final("room");
  ASSERT_EQ(created["code"].asString(), "RESPONSE_SUCCESS") << created;
  const std::string key = created["data"]["meet_session_key"].asString();
  ASSERT_TRUE(loop_.RunUntil([&] { return Manager().GetCurrentUser()->GetPersonalRoomSessionKey() == key; }));
  const std::string room = Manager().GetCurrentUser()->GetPersonalRoom()->GetBoardId();
  ASSERT_FALSE(room.empty());
  // The room's watch goes out first and is answered once the room's binder
  // is open with its changes.
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_SUBSCRIBE","delay_ms":5000,"times":1})"), 200);
  Ask(R"({"type":"SUBSCRIBE_PERSONAL_MEET_ROOM","request_id":"watch","data":{"meet_key":")" + key + "\"}}");
  ASSERT_TRUE(loop_.RunUntil([&] { return !Arrived("BOARD_REQUEST_SUBSCRIBE").empty(); }));
  ExpectChangesCarriedOver(room, [&] {
    const auto opened = Manager().GetObjectById(room);
    ASSERT_EQ(Final("watch")["code"].asString(), "RESPONSE_SUCCESS");
    ASSERT_NE(Manager().GetObjectById(room), opened) << "the room's watch did not take the binder's place";
  });
}

// The binder's comments subscription hears a comment written on another device
// before the meeting, while it runs and after it has ended, once each; the
// binder's name read afterwards is the last one pushed.
TEST_F(ReplacedBinderScenario, TheOpenBindersListsKeepHearingThroughTheMeetingAndAfterIt) {
  SubscribeBoard(kBoard);
  ASSERT_EQ(List(kBoard, "comments", "comments", true)["code"].asString(), "RESPONSE_SUCCESS");
  const auto comment_elsewhere = [&](const std::string& text) {
    const ClientResponse answer = Elsewhere(std::string("type: BOARD_REQUEST_CREATE_COMMENT object { board { id: '") +
                                        kBoard + "' comments { text: '" + text + "' } } }");
    EXPECT_EQ(answer.code(), RESPONSE_SUCCESS) << answer.DebugString();
  };
  const auto heard = [&](size_t adds) {
    return loop_.RunUntil([&] { return AddsHeard("comments", "comments") >= adds; });
  };
  // The binder's subscriber hears the rename and a read gives the new name.
  const std::string subscription = std::string("sub-") + kBoard;
  const auto renamed_elsewhere = [&](const std::string& name) {
    const size_t before = EventCount(subscription, "BOARD_NAME_UPDATED");
    Elsewhere(std::string("type: BOARD_REQUEST_UPDATE object { board { id: '") + kBoard + "' name: '" + name + "' } }");
    return loop_.RunUntil([&] { return EventCount(subscription, "BOARD_NAME_UPDATED") > before; }) &&
           Name(kBoard) == name;
  };

  comment_elsewhere("before the meeting");
  EXPECT_TRUE(heard(1));
  const std::string key = StartMeeting("start", kBoard).second;
  ASSERT_FALSE(key.empty());
  comment_elsewhere("during the meeting");
  EXPECT_TRUE(heard(2)) << "the comments subscription stopped hearing once the meeting started";
  EXPECT_TRUE(renamed_elsewhere("Named during the meeting")) << "the binder's name stopped updating in the meeting";

  Ask(R"({"type":"END_MEET","request_id":"end","data":{"meet_key":")" + key + "\"}}");
  EXPECT_EQ(Final("end")["code"].asString(), "RESPONSE_SUCCESS");
  comment_elsewhere("after the meeting");
  EXPECT_TRUE(heard(3)) << "the comments subscription stopped hearing once the meeting ended";
  // Pushed after the comments: once it is heard, every comment has been heard.
  EXPECT_TRUE(renamed_elsewhere("Named after the meeting")) << "the binder's name stopped updating after the meeting";
  EXPECT_EQ(AddsHeard("comments", "comments"), 3u);
  On(kBoard, "comments-off", "RETRIEVE_LIST", R"({"property":"comments"})", R"("options":{"is_subscribe":false})");
  ExpectSettled();
}

// A to-do's subscriber of the open binder hears a change made on another
// device before the meeting and while it runs.
TEST_F(ReplacedBinderScenario, TheOpenBindersItemSubscriptionsKeepHearingThroughTheMeeting) {
  SubscribeBoard(kBoard);
  const std::string todo = List(kBoard, "todos", "todos")["data"][0].asString();
  ASSERT_FALSE(todo.empty());
  ASSERT_EQ(
      On(kBoard, "todo-sub", "SUBSCRIBE_BOARD_TODO", "{}", R"("item_id":")" + todo + "\"")["code"].asString(),
      "RESPONSE_SUCCESS");
  const uint64_t sequence = Manager().GetBoardById(kBoard)->GetItemObject(todo)->GetSequence();
  const auto rename_elsewhere = [&](const std::string& name) {
    const ClientResponse answer =
        Elsewhere(std::string("type: BOARD_REQUEST_UPDATE_TODO object { board { id: '") + kBoard +
                  "' todos { sequence: " + std::to_string(sequence) + " name: '" + name + "' } } }");
    EXPECT_EQ(answer.code(), RESPONSE_SUCCESS) << answer.DebugString();
  };
  const auto heard = [&](size_t updates) {
    return loop_.RunUntil([&] { return EventCount("todo-sub", "TODO_UPDATED") >= updates; });
  };

  rename_elsewhere("renamed before the meeting");
  ASSERT_TRUE(heard(1));
  ASSERT_FALSE(StartMeeting("start", kBoard).second.empty());
  rename_elsewhere("renamed during the meeting");
  EXPECT_TRUE(heard(2)) << "the to-do's subscription stopped hearing once the meeting started";
  On(kBoard, "todo-off", "UNSUBSCRIBE_BOARD_TODO", "{}", R"("item_id":")" + todo + "\"");
  ExpectSettled();
}

// The personal room is watched, its rosters and waiting users listed with
// subscriptions; then the room is started, a meeting in place of the one
// watched. A participant who joins then is heard by the rosters' subscriber.
TEST_F(ReplacedBinderScenario, AMeetingInPlaceOfAnotherKeepsItsRosterSubscribers) {
  Ask(R"({"type":"CREATE_PERSONAL_ROOM","request_id":"room","data":{"topic":"Ada's room"}})");
  ASSERT_EQ(Final("room")["code"].asString(), "RESPONSE_SUCCESS");
  const std::string key = Final("room")["data"]["meet_session_key"].asString();
  ASSERT_TRUE(loop_.RunUntil([&] { return Manager().GetCurrentUser()->GetPersonalRoomSessionKey() == key; }));
  Ask(R"({"type":"SUBSCRIBE_PERSONAL_MEET_ROOM","request_id":"watch","data":{"meet_key":")" + key + "\"}}");
  ASSERT_EQ(Final("watch")["code"].asString(), "RESPONSE_SUCCESS");
  const std::string room = Final("watch")["data"]["board_id"].asString();
  const auto watched = std::dynamic_pointer_cast<CQVMeet>(Manager().GetObjectById(room));
  ASSERT_TRUE(watched) << room;
  List(room, "rosters", "rosters", true);
  List(room, "waiting", "waiting_users", true);

  Ask(R"({"type":"START_MEET","request_id":"start","data":{"meet_key":")" + key + "\"}}");
  ASSERT_EQ(Final("start")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_NE(Manager().GetObjectById(room), watched)
      << "the started room did not take the watched one's place";
  On(room, "sub", "SUBSCRIBE_BOARD");
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub", "MEET_STATE_UPTODATE"); }));
  const ClientResponse joined =
      ServedAs(kBob, "type: SESSION_REQUEST_JOIN object { session { session_key: '" + key + "' } }");
  ASSERT_EQ(joined.code(), RESPONSE_SUCCESS) << joined.DebugString();
  uint64_t bob = 0;
  for (const ActionUserRoster& roster : joined.object().session().user_roster()) {
    if (roster.id() == std::string("R-") + kBob) bob = roster.sequence();
  }
  ASSERT_NE(bob, 0u) << joined.DebugString();
  const std::string bobs = CCacheUtil::MakeSequenceObjectId(bob, 0);
  EXPECT_TRUE(loop_.RunUntil([&] { return Told("rosters", "rosters", "ADD", bobs); }))
      << "the rosters' subscriber did not hear the participant join";
  for (const char* list : {"rosters", "waiting_users"}) {
    On(room, std::string(list) + "-off", "RETRIEVE_LIST", std::string(R"({"property":")") + list + "\"}",
       R"("options":{"is_subscribe":false})");
  }
  ExpectSettled();
}

// The personal room's watch goes out, its binder is opened while the watch
// waits for the server, and the watch ends once it is answered: the end is
// answered once, with the server's success, the room is unsubscribed at the
// server, and the binder stays open.
TEST_F(ReplacedBinderScenario, TheRoomsWatchEndsWhileItsBinderIsOpen) {
  Ask(R"({"type":"CREATE_PERSONAL_ROOM","request_id":"room","data":{"topic":"Ada's room"}})");
  ASSERT_EQ(Final("room")["code"].asString(), "RESPONSE_SUCCESS");
  const std::string key = Final("room")["data"]["meet_session_key"].asString();
  ASSERT_TRUE(loop_.RunUntil([&] { return Manager().GetCurrentUser()->GetPersonalRoomSessionKey() == key; }));
  const std::string room = Manager().GetCurrentUser()->GetPersonalRoom()->GetBoardId();
  const std::string watch = R"({"request_id":"watch","data":{"meet_key":")" + key + "\"},\"type\":";
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_SUBSCRIBE","delay_ms":3000,"times":1})"),
            200);
  // Not loaded yet: the watch waits for the server.
  const Json::Value watched = Ask(watch + "\"SUBSCRIBE_PERSONAL_MEET_ROOM\"}");
  ASSERT_EQ(watched["code"].asString(), "RESPONSE_PENDING") << watched;
  ASSERT_TRUE(loop_.RunUntil([&] { return !Arrived("BOARD_REQUEST_SUBSCRIBE").empty(); }));
  SubscribeBoard(room);
  EXPECT_EQ(Final("watch")["code"].asString(), "RESPONSE_SUCCESS");
  // The only watch ends: the room is unsubscribed at the server, whose
  // answer answers the end.
  const size_t mark = sink_.answers.size();
  const Json::Value ended = Ask(watch + "\"UNSUBSCRIBE_PERSONAL_MEET_ROOM\"}");
  ASSERT_EQ(ended["code"].asString(), "RESPONSE_PENDING") << ended;
  EXPECT_TRUE(loop_.RunUntil([&] { return !Since(mark, "watch").empty(); }))
      << "the end of the watch was not answered";
  const std::vector<Json::Value> answers = Since(mark, "watch");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["code"].asString(), "RESPONSE_SUCCESS") << answers[0];
  EXPECT_EQ(Arrived("BOARD_REQUEST_UNSUBSCRIBE").size(), 1u) << "the end did not unsubscribe the room";
  EXPECT_TRUE(Manager().GetObjectById(room));
  ExpectSettled();
}

// The personal room's watch ends while the server has not answered it yet:
// the watch and its end, under one request id, are answered once each, the
// end with the server's success, and the watch's late answer sets nothing
// up: the room is not loaded for a watch that ended.
TEST_F(ReplacedBinderScenario, AWatchEndedBeforeItsAnswerIsAnsweredAndSoIsItsEnd) {
  Ask(R"({"type":"CREATE_PERSONAL_ROOM","request_id":"room","data":{"topic":"Ada's room"}})");
  ASSERT_EQ(Final("room")["code"].asString(), "RESPONSE_SUCCESS");
  const std::string key = Final("room")["data"]["meet_session_key"].asString();
  ASSERT_TRUE(loop_.RunUntil([&] { return Manager().GetCurrentUser()->GetPersonalRoomSessionKey() == key; }));
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_SUBSCRIBE","delay_ms":2000,"times":1})"),
            200);
  // The core tells of each answer to a watch in its log as it takes it.
  const auto watchAnswers = [] { return qvtest::CountInAppLog("OnSubscribePersonalMeetRoomCallback: "); };
  const size_t before = watchAnswers();
  const std::string watch = R"({"request_id":"watch","data":{"meet_key":")" + key + "\"},\"type\":";
  ASSERT_EQ(Ask(watch + "\"SUBSCRIBE_PERSONAL_MEET_ROOM\"}")["code"].asString(), "RESPONSE_PENDING");
  ASSERT_TRUE(loop_.RunUntil([&] { return !Arrived("BOARD_REQUEST_SUBSCRIBE").empty(); }));
  const Json::Value ended = Ask(watch + "\"UNSUBSCRIBE_PERSONAL_MEET_ROOM\"}");
  ASSERT_EQ(ended["code"].asString(), "RESPONSE_PENDING") << ended;
  const auto finals = [&] { return Finals("watch"); };
  EXPECT_TRUE(loop_.RunUntil([&] { return finals().size() == 2; }))
      << "the watch or its end was not answered";
  EXPECT_EQ(Arrived("BOARD_REQUEST_UNSUBSCRIBE").size(), 1u) << "the end did not unsubscribe the room";
  // The watch's own answer comes after its end's: nobody hears it, and it
  // sets up nothing.
  ASSERT_TRUE(loop_.RunUntil([&] { return watchAnswers() > before; }))
      << "the watch's own answer did not come";
  const std::string room = Manager().GetCurrentUser()->GetPersonalRoom()->GetBoardId();
  EXPECT_FALSE(Manager().GetObjectById(room)) << "the ended watch was set up by its late answer";
  EXPECT_EQ(finals().size(), 2u);
  ASSERT_FALSE(finals().empty());
  EXPECT_EQ(finals().back()["code"].asString(), "RESPONSE_SUCCESS") << finals().back();
}

// A push that carries the meeting's binder and its session changes the
// meeting once: each event once, the video state kept once.
TEST_F(ReplacedBinderScenario, OnePushWithABinderAndASessionAppliesEachPartOnce) {
  const auto [board, key] = StartMeeting("start");
  ASSERT_FALSE(board.empty());
  On(board, "sub", "SUBSCRIBE_BOARD");
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub", "MEET_STATE_UPTODATE"); }));
  const std::shared_ptr<CQVMeet> meet = Manager().GetMeet(key);
  ASSERT_TRUE(meet);
  const int videos = meet->GetMeetContent().session_video_state_size();

  Json::Value body;
  body["response"] = "code: RESPONSE_SUBSCRIPTION_DATA object { board { id: '" + board +
                     "' } session { board_id: '" + board + "' session_key: '" + key +
                     "' telephony_conf { } session_video_state { status: SESSION_VIDEO_STARTED } } }";
  ASSERT_EQ(Control("POST", "/push", Json::writeString(Json::StreamWriterBuilder(), body)), 200);
  ASSERT_TRUE(loop_.RunUntil([&] { return EventCount("sub", "MEET_SESSION_VIDEO_STATUS_UPDATED") > 0; }));
  // A later push of its own: whatever the first one did has been done.
  body["response"] = "code: RESPONSE_SUBSCRIPTION_DATA object { session { board_id: '" + board +
                     "' session_key: '" + key + "' is_locked: true } }";
  ASSERT_EQ(Control("POST", "/push", Json::writeString(Json::StreamWriterBuilder(), body)), 200);
  ASSERT_TRUE(loop_.RunUntil([&] { return EventCount("sub", "MEET_LOCK_STATUS_CHANGED") > 0; }));
  EXPECT_EQ(EventCount("sub", "MEET_SESSION_VIDEO_STATUS_UPDATED"), 1u);
  EXPECT_EQ(EventCount("sub", "MEET_TELEPHONY_CONF_READY"), 1u);
  EXPECT_EQ(meet->GetMeetContent().session_video_state_size(), videos + 1);
}

// The binder is closed while its rename waits for the server's answer: it
// stays for the rename, which is answered, and then goes. Another device
// renames it after that; opened again, it shows the server's name.
TEST_F(ReplacedBinderScenario, AClosedBinderGoesOnceItsQueueIsAnsweredAndOpensWithTheServersName) {
  SubscribeBoard(kBoard);
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_UPDATE","delay_ms":2000,"times":1})"), 200);
  EXPECT_EQ(On(kBoard, "name", "UPDATE_BOARD", R"({"name":"Mine"})")["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(On(kBoard, "close", "UNSUBSCRIBE_BOARD")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_TRUE(Manager().GetObjectById(kBoard)) << "the closed binder was dropped with its rename";
  EXPECT_EQ(Final("name")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(loop_.RunUntil([&] { return !Manager().GetObjectById(kBoard); }))
      << "the closed binder stays loaded with nothing queued";

  const ClientResponse renamed =
      Elsewhere(std::string("type: BOARD_REQUEST_UPDATE object { board { id: '") + kBoard + "' name: 'Renamed elsewhere' } }");
  EXPECT_EQ(renamed.code(), RESPONSE_SUCCESS) << renamed.DebugString();
  On(kBoard, "reopen", "SUBSCRIBE_BOARD");
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("reopen", "BOARD_STATE_UPTODATE"); }));
  EXPECT_EQ(Name(kBoard), "Renamed elsewhere");
  EXPECT_EQ(Finals("name").size(), 1u);
  ExpectSettled();
}

// The binder is closed while its rename waits for the server's answer and a
// meeting is started on it, which takes its place and its queue. Once the
// rename is answered the meeting is still the binder's loaded object: a
// pushed session reaches it, and opening the binder opens the meeting.
TEST_F(ReplacedBinderScenario, AMeetingStartedOnABinderKeptForItsQueueStaysOnceTheQueueIsAnswered) {
  SubscribeBoard(kBoard);
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_UPDATE","delay_ms":3000,"times":1})"), 200);
  EXPECT_EQ(On(kBoard, "name", "UPDATE_BOARD", R"({"name":"Mine"})")["code"].asString(), "RESPONSE_PENDING");
  ASSERT_TRUE(loop_.RunUntil([&] { return ArrivedFor("BOARD_REQUEST_UPDATE", kBoard) == 1; }));
  EXPECT_EQ(On(kBoard, "close", "UNSUBSCRIBE_BOARD")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_TRUE(Manager().GetObjectById(kBoard)) << "the closed binder was dropped with its rename";
  const std::string key = StartMeeting("start", kBoard).second;
  ASSERT_FALSE(key.empty());
  const std::shared_ptr<CQVMeet> meet = Manager().GetMeet(key);
  ASSERT_TRUE(meet);
  ASSERT_EQ(Manager().GetObjectById(kBoard), meet) << "the meeting did not take the binder's place";
  ASSERT_TRUE(Finals("name").empty()) << "the rename was answered before the meeting started";

  EXPECT_EQ(Final("name")["code"].asString(), "RESPONSE_SUCCESS");
  // Pushed after the answer: whatever the answer set off has run when it arrives.
  Json::Value body;
  body["response"] = "code: RESPONSE_SUBSCRIPTION_DATA object { session { board_id: '" + std::string(kBoard) +
                     "' session_key: '" + key + "' is_locked: true } }";
  ASSERT_EQ(Control("POST", "/push", Json::writeString(Json::StreamWriterBuilder(), body)), 200);
  EXPECT_TRUE(loop_.RunUntil([&] { return meet->GetMeetContent().is_locked(); }))
      << "the pushed session did not reach the meeting";
  EXPECT_EQ(Manager().GetObjectById(kBoard), meet) << "the meeting went with the binder kept for its queue";
  On(kBoard, "reopen", "SUBSCRIBE_BOARD");
  EXPECT_TRUE(loop_.RunUntil([&] { return Seen("reopen", "MEET_STATE_UPTODATE"); }))
      << "opening the binder did not open its meeting";
  EXPECT_EQ(Finals("name").size(), 1u);
  ExpectSettled();
}

// A meeting started on a binder nobody has open and ended goes as a closed
// binder goes: at once with nothing queued, once its queue is answered when
// the binder's rename still waits. Opened afterwards, the binder opens as a
// binder, not as the ended meeting.
TEST_F(ReplacedBinderScenario, AMeetingEndedOnAClosedBinderGoesAndTheBinderOpensAsABinder) {
  for (const bool queued : {false, true}) {
    SCOPED_TRACE(queued ? "a rename queued" : "nothing queued");
    const std::string n = queued ? "-queued" : "";
    std::string key;
    ASSERT_NO_FATAL_FAILURE(EndAMeetingOnTheClosedBinder(n, queued, &key));
    if (queued) {
      EXPECT_EQ(Final("name")["code"].asString(), "RESPONSE_SUCCESS");
    }
    EXPECT_TRUE(loop_.RunUntil([&] { return !Manager().GetObjectById(kBoard); }))
        << "the ended meeting stays loaded as its closed binder";
    On(kBoard, "open" + n, "SUBSCRIBE_BOARD");
    ASSERT_TRUE(loop_.RunUntil(
        [&] { return Seen("open" + n, "BOARD_STATE_UPTODATE") || Seen("open" + n, "MEET_STATE_UPTODATE"); }));
    EXPECT_FALSE(Seen("open" + n, "MEET_STATE_UPTODATE")) << "the binder opened as the ended meeting";
    EXPECT_FALSE(std::dynamic_pointer_cast<CQVMeet>(Manager().GetObjectById(kBoard)));
    EXPECT_EQ(On(kBoard, "shut" + n, "UNSUBSCRIBE_BOARD")["code"].asString(), "RESPONSE_SUCCESS");
  }
  ExpectSettled();
}

// The binder is opened while the meeting ended on it still waits for the
// server's answer to the rename it took over: it opens as a binder. The
// rename is answered once; a change made on the open binder goes after it,
// once, and never reaches the ended meeting's log.
TEST_F(ReplacedBinderScenario, ABinderOpenedWhileItsEndedMeetingWaitsForARenameOpensAsABinder) {
  std::string key;
  ASSERT_NO_FATAL_FAILURE(EndAMeetingOnTheClosedBinder("", true, &key));
  ExpectTheBinderOpensAsABinderWhileTheMeetingWaits(key);
}

// The same with a meeting joined from the invitation on a binder never opened
// here, renamed in the meeting while the server holds the rename and left
// before its answer: the binder opened then opens as a binder too.
TEST_F(ReplacedBinderScenario, ABinderNeverOpenedHereOpensAsABinderWhileTheMeetingLeftOnItWaitsForARename) {
  const std::string key = JoinMeetingOf(kBob, kBoard, "join");
  ASSERT_FALSE(key.empty());
  ASSERT_TRUE(std::dynamic_pointer_cast<CQVMeet>(Manager().GetObjectById(kBoard)));
  ASSERT_EQ(Control("POST", "/rules",
                    R"({"type":"BOARD_REQUEST_UPDATE","times":1,"delay_ms":)" + std::to_string(kHeldRenameMs) + "}"),
            200);
  EXPECT_EQ(On(kBoard, "name", "UPDATE_BOARD", R"({"name":"Mine"})")["code"].asString(), "RESPONSE_PENDING");
  ASSERT_TRUE(loop_.RunUntil([&] { return ArrivedFor("BOARD_REQUEST_UPDATE", kBoard) == 1; }));
  Ask(R"({"type":"LEAVE_MEET","request_id":"leave","data":{"meet_key":")" + key + "\"}}");
  EXPECT_EQ(Final("leave")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_TRUE(Finals("name").empty()) << "the rename was answered before the meeting was left";
  ExpectTheBinderOpensAsABinderWhileTheMeetingWaits(key);
  const ClientResponse ended = ServedAs(kBob, "type: SESSION_REQUEST_END object { session { session_key: '" + key + "' } }");
  EXPECT_EQ(ended.code(), RESPONSE_SUCCESS) << ended.DebugString();
}

void ReplacedBinderScenario::ExpectTheBinderOpensAsABinderWhileTheMeetingWaits(const std::string& key) {
  On(kBoard, "open", "SUBSCRIBE_BOARD");
  ASSERT_TRUE(
      loop_.RunUntil([&] { return Seen("open", "BOARD_STATE_UPTODATE") || Seen("open", "MEET_STATE_UPTODATE"); }));
  ASSERT_TRUE(Finals("name").empty()) << "the rename was answered before the binder opened";
  EXPECT_FALSE(Seen("open", "MEET_STATE_UPTODATE")) << "the binder opened as the ended meeting";
  EXPECT_FALSE(std::dynamic_pointer_cast<CQVMeet>(Manager().GetObjectById(kBoard)));
  EXPECT_EQ(On(kBoard, "after", "UPDATE_BOARD", R"({"name":"Renamed on the open binder"})")["code"].asString(),
            "RESPONSE_PENDING");
  ASSERT_TRUE(Finals("name").empty()) << "the rename was answered before the change on the open binder";

  EXPECT_EQ(Final("name")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Final("after")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(ArrivedFor("BOARD_REQUEST_UPDATE", kBoard), 2u);
  EXPECT_EQ(Finals("name").size(), 1u);
  EXPECT_EQ(Finals("after").size(), 1u);
  // Sent after the held rename's answer: a second send of that rename, or
  // the change sent beside it, would leave another name.
  EXPECT_EQ(Name(kBoard), "Renamed on the open binder");
  const std::vector<std::string> logs = MeetLogsSent();
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(),
                          [&](const std::string& log) { return log.find(key) != std::string::npos; }))
      << "the ended meeting's log was not sent";
  for (const std::string& log : logs) {
    EXPECT_EQ(log.find("request id = [after]"), std::string::npos)
        << "the change on the open binder reached the ended meeting's log:\n" << log;
  }
  EXPECT_EQ(On(kBoard, "shut", "UNSUBSCRIBE_BOARD")["code"].asString(), "RESPONSE_SUCCESS");
  ExpectSettled();
}

}  // namespace
