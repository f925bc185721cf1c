// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server: a binder's stored changes
// through every life of what holds them reach the server once, are never
// dropped and never left waiting. The binder's placeholder sends them after
// an invalid token and a new sign-in, and the binder opened afterwards sends
// nothing again; a meeting's join-status watcher leaves the meeting's
// stored comment on disk for the next start; a binder closed with a change
// kept while the connection was down sends it once the connection is back;
// a send the connection refuses keeps the change. Each ends with nothing
// waiting in the core.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/cache/PBObjectMgr.h"
#include "core/net/IWebSocket.h"
#include "core/object/QVContainerObject.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBoard[] = "BCHANGES000000000000001";
constexpr char kAda[] = "U0000000000000000000001";
constexpr char kBob[] = "U0000000000000000000002";

class StoredChangesScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("boardchanges.textproto", "stored-changes");
    StartCore(kToken);
  }

  Json::Value ToBoard(const std::string& type, const std::string& id, const std::string& data) {
    return On(kBoard, id, type, data);
  }
  // The first final answer; waits for it.
  Json::Value Final(const std::string& id) {
    const Json::Value answer = WaitFinal(id);
    EXPECT_FALSE(answer.isNull()) << id << " not answered";
    return answer;
  }
  std::string Name() { return Properties(kBoard, {"name"})["name"].asString(); }
  // The requests stored for the key, as the disk holds them once the cache
  // has been written.
  int Stored(const std::string& key) {
    PBObjectMgr* store = Manager().GetPBObjectMgr();
    store->SaveAllChangedObjectsToDisk();
    CacheObject offline;
    return store->LoadObjectFromDisk(key, offline, true) ? offline.local_requests_size() : 0;
  }
  size_t ArrivedCount(const std::string& type) { return Arrived(type).size(); }
  // The comments of that text that reached the server.
  size_t CommentsArrived(const std::string& text) {
    size_t count = 0;
    for (const Json::Value& arrived : Arrived("BOARD_REQUEST_CREATE_COMMENT")) {
      count += arrived["json"]["object"]["board"]["comments"][0]["text"].asString() == text;
    }
    return count;
  }
  // The binders the binder list shows, by board id.
  std::set<std::string> Binders() {
    std::set<std::string> binders;
    const Json::Value listed = Ask(std::string(R"({"request_id":"binders","type":"RETRIEVE_TIMELINE_V1","object_id":")") +
                                   kAda + R"(","data":{"properties":["name"]}})");
    EXPECT_EQ(listed["code"].asString(), "RESPONSE_SUCCESS") << listed;
    for (const Json::Value& binder : listed["data"]["boards"]) binders.insert(binder["real_board_id"].asString());
    return binders;
  }
  void EndBobsMeeting(const std::string& key) {
    const ClientResponse ended = ServedAs(kBob, "type: SESSION_REQUEST_END object { session { session_key: '" + key + "' } }");
    EXPECT_EQ(ended.code(), RESPONSE_SUCCESS) << ended.DebugString();
  }
  // The core quits after a cache save and starts again on the same cache,
  // signed in once the network is back.
  void Restart() {
    Ask(R"({"type":"SAVE_CACHE","request_id":"save"})");
    StopCore();
    ExpectSettled();
    sink_.answers.clear();
    asked_.clear();
    StartCore("");
  }
  void SignInAgain() {
    core_->ReConnect(kToken);
    ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_ONLINE"; }));
  }
  // Renames the binder and comments on it while the network is gone: both
  // shown, waiting and stored.
  void ChangeOffline(const std::string& name) {
    Offline();
    EXPECT_EQ(ToBoard("UPDATE_BOARD", "name", R"({"name":")" + name + "\"}")["code"].asString(),
              "RESPONSE_PENDING");
    EXPECT_EQ(ToBoard("CREATE_COMMENT", "comment", R"({"text":"written offline"})")["code"].asString(),
              "RESPONSE_PENDING");
    EXPECT_EQ(Stored(kBoard), 2);
  }
};

// The server refuses the token at the next connection: the user is signed
// out, the binder goes with the other loaded objects (its changes answered
// 3000) and its cache holder stays in memory with the stored list. Signed in
// again, the binder's placeholder sends that list, and trims the holder as it
// trims the file: the binder opened afterwards has nothing left to replay.
TEST_F(StoredChangesScenario, AfterAnInvalidTokenTheStoredChangesGoOnceAndTheOpenedBinderSendsNothingAgain) {
  SubscribeBoard(kBoard);
  const std::string name = "Renamed before the token went bad";
  ChangeOffline(name);
  ASSERT_EQ(Control("DELETE", "/requests"), 200);
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"CLIENT_REQUEST_CONNECT","code":401,"times":1})"), 200);
  core_->SetReachabilityNetworkStatus(1, nullptr);
  ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_NONE"; }));
  EXPECT_EQ(Final("name")["error"]["detail_code"].asInt(), 3000);
  EXPECT_EQ(Final("comment")["error"]["detail_code"].asInt(), 3000);

  core_->ReConnect(kToken);
  ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_ONLINE"; }));
  ASSERT_TRUE(loop_.RunUntil([&] {
    return ArrivedCount("BOARD_REQUEST_UPDATE") == 1 && ArrivedCount("BOARD_REQUEST_CREATE_COMMENT") == 1 &&
           Stored(kBoard) == 0;
  }));
  // Nothing is left to send, in the file or in memory.
  ExpectSettled();
  On(kBoard, "reopen", "SUBSCRIBE_BOARD");
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("reopen", "BOARD_STATE_UPTODATE"); }));
  loop_.RunFor(std::chrono::milliseconds(1000));
  EXPECT_EQ(ArrivedCount("BOARD_REQUEST_UPDATE"), 1u);
  EXPECT_EQ(ArrivedCount("BOARD_REQUEST_CREATE_COMMENT"), 1u);
  EXPECT_EQ(Finals("name").size(), 1u);
  EXPECT_EQ(Finals("comment").size(), 1u);
  EXPECT_EQ(Stored(kBoard), 0);
  EXPECT_TRUE(loop_.RunUntil([&] { return Name() == name; })) << Name();
  ExpectSettled();
}

// A comment in a meeting's binder waits for its answer when somebody starts
// watching the meeting's join status. The watcher shares the meeting board's
// holder but owns none of its stored requests: the comment stays stored
// through a quit before the answer, and the next start sends it once.
TEST_F(StoredChangesScenario, AJoinStatusWatcherLeavesAMeetingsStoredCommentForTheNextStart) {
  Ask(R"({"type":"START_MEET","request_id":"start","data":{}})");
  const Json::Value started = Final("start");
  ASSERT_EQ(started["code"].asString(), "RESPONSE_SUCCESS") << started;
  const std::string board = started["data"]["board_id"].asString();
  const std::string key = started["data"]["meet_key"].asString();
  On(board, "sub", "SUBSCRIBE_BOARD");
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub", "MEET_STATE_UPTODATE"); }));
  ASSERT_EQ(Control("DELETE", "/requests"), 200);
  // Answered after the quit: the core never hears it.
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_CREATE_COMMENT","delay_ms":5000,"times":1})"), 200);
  EXPECT_EQ(On(board, "comment", "CREATE_COMMENT", R"({"text":"said in the meeting"})")["code"].asString(),
            "RESPONSE_PENDING");
  ASSERT_TRUE(loop_.RunUntil([&] { return ArrivedCount("BOARD_REQUEST_CREATE_COMMENT") == 1; }));
  Ask(R"({"type":"SUBSCRIBE_MEET_JOIN_STATUS","request_id":"watch","data":{"meet_key":")" + key + "\"}}");
  EXPECT_EQ(Final("watch")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Stored(board), 1);

  Ask(R"({"type":"SAVE_CACHE","request_id":"save"})");
  StopCore();
  ExpectSettled();
  sink_.answers.clear();
  asked_.clear();
  ASSERT_EQ(Control("DELETE", "/requests"), 200);
  StartCore("");
  EXPECT_EQ(Stored(board), 1) << "the comment is not on disk";
  core_->ReConnect(kToken);
  ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_ONLINE"; }));
  EXPECT_TRUE(loop_.RunUntil(
      [&] { return ArrivedCount("BOARD_REQUEST_CREATE_COMMENT") == 1 && Stored(board) == 0; }));
  loop_.RunFor(std::chrono::milliseconds(1000));
  const Json::Value arrived = Arrived("BOARD_REQUEST_CREATE_COMMENT");
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0]["json"]["object"]["board"]["comments"][0]["text"].asString(), "said in the meeting");
  ExpectSettled();
}

// A rename kept when the connection dropped, in a binder closed meanwhile:
// the binder stays loaded for it, and sends it as soon as the connection is
// back, well within the first resend pause; its caller hears one answer.
TEST_F(StoredChangesScenario, ABinderClosedWithAKeptChangeSendsItOnceTheConnectionIsBack) {
  SubscribeBoard(kBoard);
  ASSERT_EQ(Control("DELETE", "/requests"), 200);
  Offline();
  const std::string name = "Renamed, then closed";
  EXPECT_EQ(ToBoard("UPDATE_BOARD", "name", R"({"name":")" + name + "\"}")["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(On(kBoard, "close", "UNSUBSCRIBE_BOARD")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_NE(Manager().GetObjectById(kBoard), nullptr) << "the closed binder was dropped with its change";
  Online();
  EXPECT_TRUE(loop_.RunUntil([&] { return ArrivedCount("BOARD_REQUEST_UPDATE") == 1; },
                             QVContainerObject::kFirstResendPause))
      << "the kept rename did not go out";
  EXPECT_EQ(Final("name")["code"].asString(), "RESPONSE_SUCCESS");
  loop_.RunFor(std::chrono::milliseconds(1000));
  EXPECT_EQ(ArrivedCount("BOARD_REQUEST_UPDATE"), 1u);
  EXPECT_EQ(Finals("name").size(), 1u);
  EXPECT_EQ(Stored(kBoard), 0);
  ExpectSettled();
}

// The connection refuses a request under a sequence that still waits for
// its answer there: here the binder's kept rename, which the connection
// already carries (a copy sent under its sequence, answered late), when the
// re-subscription's answer lets the binder send it. The server never saw that
// send: the change stays shown, stored and waiting, and goes again after the
// resend pause; its caller hears the answer of the send that landed, once.
TEST_F(StoredChangesScenario, ASendTheConnectionRefusesKeepsTheChange) {
  SubscribeBoard(kBoard);
  Offline();
  const std::string name = "Renamed through a refusal";
  EXPECT_EQ(ToBoard("UPDATE_BOARD", "name", R"({"name":")" + name + "\"}")["code"].asString(), "RESPONSE_PENDING");
  const std::shared_ptr<CQVBoard> binder = Manager().GetBoardById(kBoard);
  ASSERT_TRUE(binder && binder->GetRequestQueue().Head());
  auto copy = std::make_shared<ClientRequest>(*binder->GetRequestQueue().Head()->request);
  ASSERT_EQ(Control("DELETE", "/requests"), 200);
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_SUBSCRIBE","delay_ms":1000,"times":1})"), 200);
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_UPDATE","delay_ms":2000,"times":1})"), 200);
  Online();
  std::weak_ptr<IClientResponseDelegate> nobody;
  auto tag = std::make_shared<CQVResponseTag>();
  ASSERT_GT(core_->GetConnection()->SendClientRequest(copy, nobody, tag), 0);

  const Json::Value answered = Final("name");
  EXPECT_EQ(answered["code"].asString(), "RESPONSE_SUCCESS") << answered;
  loop_.RunFor(std::chrono::milliseconds(1000));
  EXPECT_EQ(Finals("name").size(), 1u);
  // The copy and the binder's own send once the copy's answer came.
  EXPECT_EQ(ArrivedCount("BOARD_REQUEST_UPDATE"), 2u);
  EXPECT_EQ(Stored(kBoard), 0);
  EXPECT_EQ(Name(), name);
  ExpectSettled();
}

// A comment made while the network is gone, then a quit and a new start on
// the same cache: the comment reaches the server once, whatever held it: the
// open binder, a meeting joined on a binder opened here before, or one joined
// from the invitation on a binder never opened here, whose meeting stores its
// changes as every binder does. The binder list shows what it showed.
TEST_F(StoredChangesScenario, ACommentMadeOfflineReachesTheServerOnceAfterARestartWhateverHeldIt) {
  struct Row {
    const char* held_by;
    bool opened;  // the binder opened here before the comment
    bool meeting;
  } const rows[] = {
      {"no meeting: the open binder", true, false},
      {"a meeting joined on a binder opened before", true, true},
      {"a meeting joined on a binder never opened here", false, true},
  };
  for (size_t n = 0; n < std::size(rows); ++n) {
    const Row& row = rows[n];
    SCOPED_TRACE(row.held_by);
    const std::string id = std::to_string(n);
    if (n > 0) {
      // A cache of its own, in which the binder was never opened.
      StopCore();
      cache_ = qvtest::FreshTestFolder("stored-changes-" + id);
      StartCore(kToken);
    }
    const std::set<std::string> listed = Binders();
    ASSERT_EQ(listed.count(kBoard), 1u);
    ASSERT_EQ(Control("DELETE", "/requests"), 200);
    std::string key;
    if (row.opened) SubscribeBoard(kBoard);
    if (row.meeting) {
      if (row.opened) {
        EXPECT_EQ(On(kBoard, "close" + id, "UNSUBSCRIBE_BOARD")["code"].asString(), "RESPONSE_SUCCESS");
      }
      key = JoinMeetingOf(kBob, kBoard, "join" + id);
      ASSERT_FALSE(key.empty());
    }
    Offline();
    const std::string text = "written offline, " + std::string(row.held_by);
    EXPECT_EQ(On(kBoard, "comment" + id, "CREATE_COMMENT", R"({"text":")" + text + "\"}")["code"].asString(),
              "RESPONSE_PENDING");

    Restart();
    EXPECT_EQ(Stored(kBoard), 1) << "the comment is not on disk";
    SignInAgain();
    EXPECT_TRUE(loop_.RunUntil([&] { return CommentsArrived(text) == 1 && Stored(kBoard) == 0; }))
        << "the comment did not reach the server";
    loop_.RunFor(std::chrono::milliseconds(1000));
    EXPECT_EQ(CommentsArrived(text), 1u);
    EXPECT_EQ(Binders(), listed);
    ExpectSettled();
    if (row.meeting) EndBobsMeeting(key);
  }
}

// The network goes while a meeting runs, a joined one or one started here, as
// it goes without one, also in a core started after one that quit while the
// network was gone: the user turns offline at once, and online again when
// the network is back.
TEST_F(StoredChangesScenario, TheNetworksLossTurnsTheUserOfflineDuringAMeetingAsWithoutOne) {
  struct Row {
    const char* meeting;
    const char* exit;  // how Ada leaves it
  } const rows[] = {{"none", ""}, {"joined", "LEAVE_MEET"}, {"started", "END_MEET"}};
  for (const Row& row : rows) {
    const std::string meeting = row.meeting;
    SCOPED_TRACE(meeting);
    std::string key;
    if (meeting == "joined") key = JoinMeetingOf(kBob, kBoard, "join-" + meeting);
    if (meeting == "started") key = StartMeeting("start-" + meeting, kBoard).second;
    ASSERT_EQ(key.empty(), meeting == "none");
    Offline();
    Online();
    if (!key.empty()) {
      Ask(std::string(R"({"type":")") + row.exit + R"(","request_id":"exit-)" + meeting +
          R"(","data":{"meet_key":")" + key + "\"}}");
      EXPECT_EQ(Final("exit-" + meeting)["code"].asString(), "RESPONSE_SUCCESS");
    }
    if (meeting == "joined") EndBobsMeeting(key);
    // The next row's core starts after this one quit while the network was gone.
    Offline();
    Restart();
    SignInAgain();
  }
}

}  // namespace
