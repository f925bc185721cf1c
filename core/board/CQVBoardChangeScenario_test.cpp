// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the
// fixture's token, changing a binder: comments and to-dos shown at once and
// answered once after the server's push; changes made offline sent in order
// once the network is back; refusals that bring the old state back, a flow
// comment's media refused by the server among them; an upload refused at
// its start answered once before the next change runs, a stalled one sent
// again before it; the questions to the server and the changes that go
// straight out, which end at once while offline. Over long polling: changes
// made offline, or stored before a restart, reach the server once whatever
// the connection goes through meanwhile (a poll that times out, a token
// checked anew, a request lost on the way, the server stopped and started
// again, the binder opened while they go); a change whose own exchange times
// out stays stored and goes again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "boarddef.pb.h"
#include "core/cache/PBObjectMgr.h"
#include "core/net/HttpLongPollingConnection.h"
#include "core/net/TransportWrapper.h"
#include "core/object/Singleton.h"
#include "core/request/QVDetailCodes.h"
#include "core/resource/CResourcesMgr.h"
#include "core/util/CCacheUtil.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kUser[] = "U0000000000000000000001";
constexpr char kBoard[] = "BCHANGES000000000000001";

class BoardChangeScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("boardchanges.textproto", "board-changes");
    StartCore(kToken);
    FollowBoard();
  }

  // Subscribes the board and its to-dos and feeds.
  void FollowBoard() {
    ToBoard("SUBSCRIBE_BOARD", "sub");
    ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub", "BOARD_STATE_UPTODATE"); }));
    ToBoard("RETRIEVE_LIST", "todos", R"({"property":"todos"})", R"({"is_subscribe":true})");
    ToBoard("RETRIEVE_LIST", "feeds", R"({"property":"feeds"})", R"({"is_subscribe":true})");
  }

  Json::Value ToBoard(const std::string& type, const std::string& id, const std::string& data = "{}",
                      const std::string& options = "{}") {
    return On(kBoard, id, type, data, R"("options":)" + options);
  }
  // The final answer; waits for it.
  Json::Value Final(const std::string& id) {
    const Json::Value answer = WaitFinal(id);
    EXPECT_FALSE(answer.isNull()) << id << " not answered";
    return answer;
  }
  // The operations the subscriber of the list heard about the id.
  std::vector<std::string> Heard(const std::string& list, const std::string& id) {
    std::vector<std::string> heard;
    for (const Json::Value& answer : sink_.To(list)) {
      for (const Json::Value& entry : answer["data"][list]) {
        if (entry["id"].asString() == id) heard.push_back(entry["operation"].asString());
      }
    }
    return heard;
  }
  std::vector<std::string> Todos() {
    std::vector<std::string> ids;
    const Json::Value list = List(kBoard, "list", "todos");
    for (const Json::Value& entry : list["data"]) {
      ids.push_back(entry.asString());
    }
    return ids;
  }
  std::string Name() { return Properties(kBoard, {"name"})["name"].asString(); }
  // The final answer of a request to the board: the immediate one when it
  // ended at once, else the one that follows.
  Json::Value Answered(const std::string& type, const std::string& id, const std::string& data) {
    const Json::Value now = ToBoard(type, id, data);
    if (now.isMember("code") && now["code"].asString() != "RESPONSE_PENDING") return now;
    return Final(id);
  }
  // The item id of the board's member with that user id.
  std::string Member(const std::string& user_id) {
    const Json::Value members = List(kBoard, "members", "users");
    for (const Json::Value& entry : members["data"]["users"]) {
      const std::string id = entry["id"].asString();
      if (Properties(kBoard, id, {"user_id"})["user_id"].asString() == user_id) return id;
    }
    ADD_FAILURE() << "no member " << user_id;
    return std::string();
  }
  // A file on another agent of the user, browsed with its access code: the
  // agent's item id and the file entry's.
  std::pair<std::string, std::string> RemoteAgentFile() {
    EXPECT_EQ(Push(std::string("user { id: '") + kUser +
                   "' agents { sequence: 50 agent { id: 'R1' name: 'office' unique_id: 'pc-2' "
                   "os_type: OS_TYPE_WINDOWS passcode_protected: true } } }"),
              200);
    EXPECT_EQ(Control("POST", "/agents/remote",
                      R"({"agent_id": "R1", "access_code": "s3cret", "listings": {)"
                      R"("": "contents { name: 'C:' type: ENTRY_DRIVE }", )"
                      R"("C:": "contents { name: 'plan.pdf' type: ENTRY_FILE }"}})"),
              200);
    std::string agent;
    loop_.RunUntil([&] {
      agent = List(kUser, "agents", "agents")["data"]["agents"][0]["id"].asString();
      return !agent.empty();
    });
    const auto first_entry = [&](const std::string& folder) {
      const std::string id = "list-" + folder;
      On(kUser, id, "AGENT_REQUEST_LIST_FOLDER", "{}", R"("item_id":")" + folder + "\"");
      EXPECT_EQ(Final(id)["code"].asString(), "RESPONSE_SUCCESS") << folder;
      return On(kUser, "entries", "RETRIEVE_LIST", R"({"property":"entries"})",
                R"("item_id":")" + folder + "\"")["data"]["entries"][0]["id"]
          .asString();
    };
    On(kUser, "code", "AGENT_REQUEST_SET_PASSCODE", R"({"passcode":"s3cret"})",
       R"("item_id":")" + agent + "\"");
    return {agent, first_entry(first_entry(agent))};
  }
};

TEST_F(BoardChangeScenario, NewCommentsAndTodosShowAtOnceAndAreAnsweredOnce) {
  const std::vector<std::string> initial = Todos();
  const size_t before = initial.size();
  const Json::Value pending = ToBoard("CREATE_TODO", "ct", R"({"name":"Fresh"})");
  ASSERT_EQ(pending["code"].asString(), "RESPONSE_PENDING");
  const std::string todo = pending["data"]["todo_id"].asString();
  const std::string feed = pending["data"]["feed_id"].asString();
  EXPECT_EQ(Heard("todos", todo), std::vector<std::string>{"ADD"});
  EXPECT_EQ(Heard("feeds", feed), std::vector<std::string>{"ADD"});
  const Json::Value done = Final("ct");
  EXPECT_EQ(done["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(done["data"]["todo_id"].asString(), todo);
  EXPECT_EQ(Todos().size(), before + 1);

  const Json::Value comment = ToBoard("CREATE_COMMENT", "cc", R"({"text":"hello there"})");
  ASSERT_EQ(comment["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(Final("cc")["data"]["comment_id"].asString(), comment["data"]["comment_id"].asString());
  const Json::Value arrived = Arrived("BOARD_REQUEST_CREATE_COMMENT");
  ASSERT_EQ(arrived.size(), 1u);
  EXPECT_EQ(arrived[0]["json"]["object"]["board"]["comments"][0]["text"].asString(), "hello there");

  // A voice comment: its media travels with the request in one upload.
  const std::string upload_id = ToBoard("GET_UPLOAD_FEED_ID", "uid")["data"]["upload_feed_id"].asString();
  const std::string media = std::string(std::getenv("QV_TEST_HOME")) + "/board-change-voice.m4a";
  std::ofstream(media, std::ios::binary) << std::string(3000, 'v');
  const Json::Value voice =
      ToBoard("UPLOAD_COMMENT", "vc",
              R"({"text":"listen","duration":3,"path":")" + media + R"(","upload_id":")" + upload_id + "\"}");
  ASSERT_EQ(voice["code"].asString(), "RESPONSE_PENDING") << voice;
  EXPECT_EQ(voice["data"]["feed_id"].asString(), upload_id);
  EXPECT_EQ(Heard("feeds", upload_id), std::vector<std::string>{"ADD"});
  const Json::Value voiced = Final("vc");
  EXPECT_EQ(voiced["code"].asString(), "RESPONSE_SUCCESS") << voiced;
  EXPECT_EQ(voiced["data"]["comment_id"].asString(), voice["data"]["comment_id"].asString());
  const Json::Value uploaded = Arrived("BOARD_REQUEST_UPLOAD_COMMENT");
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ(uploaded[0]["json"]["object"]["board"]["comments"][0]["text"].asString(), "listen");

  const std::string first = initial.front();
  On(kBoard, "todo-sub", "SUBSCRIBE_BOARD_TODO", "{}", R"("item_id":")" + first + R"(")");
  ASSERT_EQ(ToBoard("DELETE_TODO", "dt", R"({"todo_id":")" + first + R"("})")["code"].asString(),
            "RESPONSE_PENDING");
  EXPECT_TRUE(loop_.RunUntil([&] { return Seen("todo-sub", "TODO_DELETED"); }));
  EXPECT_EQ(Final("dt")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Heard("todos", first), std::vector<std::string>{"DELETE"});
  loop_.RunFor(std::chrono::milliseconds(300));
  for (const char* id : {"ct", "cc", "vc", "dt"}) EXPECT_EQ(Finals(id).size(), 1u) << id;
}

TEST_F(BoardChangeScenario, ChangesMadeOfflineGoInOrderOnceTheNetworkIsBack) {
  std::vector<std::string> order = Todos();
  ASSERT_EQ(order.size(), 50u);
  std::reverse(order.begin(), order.end());
  Offline();
  EXPECT_EQ(ToBoard("UPDATE_BOARD", "name", R"({"name":"Renamed offline"})")["code"].asString(),
            "RESPONSE_PENDING");
  EXPECT_EQ(ToBoard("CREATE_TODO", "todo", R"({"name":"Offline to-do"})")["code"].asString(),
            "RESPONSE_PENDING");
  std::string list = "[";
  for (const std::string& id : order) list += (list.size() > 1 ? ",\"" : "\"") + id + "\"";
  list += "]";
  EXPECT_EQ(ToBoard("BOARD_REORDER_TODOS", "order", R"({"todos":)" + list + "}")["code"].asString(),
            "RESPONSE_PENDING");
  EXPECT_EQ(Name(), "Renamed offline");
  EXPECT_EQ(Finals("name").size() + Finals("todo").size() + Finals("order").size(), 0u);

  Online();
  for (const char* id : {"name", "todo", "order"})
    EXPECT_EQ(Final(id)["code"].asString(), "RESPONSE_SUCCESS") << id;
  loop_.RunFor(std::chrono::milliseconds(300));
  for (const char* id : {"name", "todo", "order"}) EXPECT_EQ(Finals(id).size(), 1u) << id;
  EXPECT_EQ(Arrived("BOARD_REQUEST_UPDATE").size(), 1u);
  EXPECT_EQ(Arrived("BOARD_REQUEST_CREATE_TODO").size(), 1u);
  EXPECT_EQ(Arrived("BOARD_REQUEST_UPDATE_TODO").size(), 1u);
  EXPECT_EQ(Name(), "Renamed offline");
  std::vector<std::string> shown = Todos();
  shown.erase(std::remove_if(shown.begin(), shown.end(),
                             [&](const std::string& id) {
                               return std::find(order.begin(), order.end(), id) == order.end();
                             }),
              shown.end());
  EXPECT_EQ(shown, order);
}

TEST_F(BoardChangeScenario, RefusalsBringTheOldStateBack) {
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_UPDATE","code":403,"message":"no"})"), 200);
  ToBoard("UPDATE_BOARD", "name", R"({"name":"Not allowed"})");
  EXPECT_EQ(Final("name")["error"]["detail_code"].asInt(), 403);
  EXPECT_EQ(Name(), "Changes");

  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_CREATE_TODO","code":403})"), 200);
  const std::string todo =
      ToBoard("CREATE_TODO", "ct", R"({"name":"Refused"})")["data"]["todo_id"].asString();
  EXPECT_EQ(Final("ct")["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(Heard("todos", todo), (std::vector<std::string>{"ADD", "DELETE"}));
  const std::vector<std::string> todos = Todos();
  EXPECT_EQ(std::find(todos.begin(), todos.end(), todo), todos.end());

  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_DELETE_TODO","code":404})"), 200);
  const std::string kept = todos.front();
  ToBoard("DELETE_TODO", "dt", R"({"todo_id":")" + kept + R"("})");
  EXPECT_EQ(Final("dt")["error"]["detail_code"].asInt(), 404);
  EXPECT_EQ(Heard("todos", kept), (std::vector<std::string>{"DELETE", "ADD"}));
  EXPECT_EQ(Todos().size(), todos.size());
}

TEST_F(BoardChangeScenario, ARefusedFlowCommentUploadAnswersItsDetailAndDropsItsActivity) {
  ToBoard("RETRIEVE_LIST", "transactions", R"({"property":"transactions"})", R"({"is_subscribe":true})");
  ASSERT_EQ(Push(std::string(R"(board { id: ")") + kBoard +
                 R"(" transactions { sequence: 700 title: "Approval" revision: 20 local_revision: 20 } })"),
            200);
  const std::string transaction = CCacheUtil::MakeSequenceObjectId(700, 0);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Heard("transactions", transaction).empty(); }));
  const std::string media = WriteTestFile("board-change-reply.m4a", std::string(2000, 'r'));
  // Only a file type or virus refusal is its own detail; any other detail
  // answers the refusal's code.
  const struct {
    const char* id;
    const char* refusal;
    int detail_code;
  } cases[] = {
      {"file-type", R"({"code":403,"detail_code":2050})", 2050},
      {"other", R"({"code":403,"detail_code":2030})", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ASSERT_EQ(Control("POST", "/board-uploads/refuse", c.refusal), 200);
    const std::string upload_id =
        ToBoard("GET_UPLOAD_FEED_ID", std::string("uid-") + c.id)["data"]["upload_feed_id"].asString();
    const Json::Value pending =
        ToBoard("UPLOAD_COMMENT", c.id,
                R"({"duration":2,"path":")" + media + R"(","upload_id":")" + upload_id +
                    R"(","original_transaction":")" + transaction + "\"}");
    ASSERT_EQ(pending["code"].asString(), "RESPONSE_PENDING") << pending;
    const Json::Value refused = Final(c.id);
    EXPECT_EQ(refused["code"].asString(), "RESPONSE_FAILED");
    EXPECT_EQ(refused["error"]["detail_code"].asInt(), c.detail_code);
    // Added at once and dropped on the refusal; upload progress may update it between.
    const std::vector<std::string> heard = Heard("feeds", upload_id);
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard.front(), "ADD");
    EXPECT_EQ(heard.back(), "DELETE");
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "ADD"), 1);
  }
  std::string uploads;
  Control("GET", "/uploads", {}, &uploads);
  EXPECT_NE(uploads.find("/board/" + std::string(kBoard) + "/reply/transaction/700/board-change-reply.m4a"),
            std::string::npos)
      << uploads;
  loop_.RunFor(std::chrono::milliseconds(300));
  for (const auto& c : cases) EXPECT_EQ(Finals(c.id).size(), 1u) << c.id;
}

// An upload the transport refuses to start would be refused again at every
// resend: it is answered once as failed and the change queued behind it
// runs. A stalled one failed on this client, not at the server: it stays
// queued and goes again on its own after a pause, so it holds the queue only
// until then; it lands, answered once, and the change behind it runs after.
TEST_F(BoardChangeScenario, AnUploadRefusedAtTheStartEndsAndAStalledOneGoesAgainBeforeTheNextChange) {
  quorvel::Singleton<quorvel::internal_sdk_core::CResourcesMgr>::Instance()->SetTransferIdleTimeout(1);
  const std::string media = WriteTestFile("board-change-upload.m4a", std::string(2500, 'u'));
  const auto plain_http = [](bool allowed) {
    QV_TPCERTCONFIG cert{};
    cert.bIgnoreBadCert = allowed ? 1 : 0;
    quorvel::internal_sdk_core::TransportWrapper::GetInstance()->SetCertConfig(&cert);
  };
  const struct {
    const char* id;
    std::function<void()> fail;
    const char* code;
    int detail_code;  // of a failure
  } cases[] = {
      {"refused", [&] { plain_http(false); }, "RESPONSE_FAILED", 500},
      {"stalled", [&] { ASSERT_EQ(Control("POST", "/transfers", R"({"mode": "stall", "times": 1})"), 200); },
       "RESPONSE_SUCCESS", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    c.fail();
    const std::string upload_id =
        ToBoard("GET_UPLOAD_FEED_ID", std::string("uid-") + c.id)["data"]["upload_feed_id"].asString();
    const std::string voice = std::string("voice-") + c.id;
    const std::string todo = std::string("todo-") + c.id;
    ASSERT_EQ(ToBoard("UPLOAD_COMMENT", voice,
                      R"({"text":"voice","duration":2,"path":")" + media + R"(","upload_id":")" + upload_id +
                          "\"}")["code"]
                  .asString(),
              "RESPONSE_PENDING");
    ASSERT_EQ(ToBoard("CREATE_TODO", todo, R"({"name":"After the upload"})")["code"].asString(),
              "RESPONSE_PENDING");
    const Json::Value ended = Final(voice);
    plain_http(true);
    EXPECT_EQ(ended["code"].asString(), c.code) << ended;
    if (c.detail_code != 0) {
      EXPECT_EQ(ended["error"]["detail_code"].asInt(), c.detail_code) << ended;
    }
    EXPECT_EQ(Final(todo)["code"].asString(), "RESPONSE_SUCCESS");
    loop_.RunFor(std::chrono::milliseconds(300));
    EXPECT_EQ(Finals(voice).size(), 1u);
    EXPECT_EQ(Finals(todo).size(), 1u);
  }
  EXPECT_EQ(Arrived("BOARD_REQUEST_UPLOAD_COMMENT").size(), 1u);
  EXPECT_EQ(Arrived("BOARD_REQUEST_CREATE_TODO").size(), 2u);
}

TEST_F(BoardChangeScenario, QuestionsToTheServerAreAnsweredAndEndAtOnceOffline) {
  ToBoard("GET_PUBLIC_URL", "url");
  EXPECT_NE(Final("url")["data"]["url"].asString().find("/v/vt-"), std::string::npos);
  ToBoard("SEARCH_BOARD_CONTENT", "find", R"({"keyword":"TO-DO 7"})");
  EXPECT_EQ(Final("find")["data"]["todos"].size(), 1u);
  ToBoard("BOARD_SEND_TYPING_INDICATION", "typing");
  EXPECT_EQ(Final("typing")["code"].asString(), "RESPONSE_SUCCESS");
  ToBoard("BOARD_CREATE_WEBHOOK_URL", "hook");
  EXPECT_NE(Final("hook")["data"]["url"].asString().find("/webhooks/vt-"), std::string::npos);
  // Changes that go straight out: each answered once after the server's answer.
  const std::string bob = Member("U0000000000000000000002");
  // The activity awaiting approval, by its id as the core hands it out.
  const std::string pending_feed =
      ToBoard("QUERY_OBJECT_BY_SEQUENCE", "feed-400", R"({"type":"feed","sequence":400})")["data"]["item_id"]
          .asString();
  ASSERT_FALSE(pending_feed.empty());
  const std::string file = List(kBoard, "files", "files")["data"][0].asString();
  const auto [agent, entry] = RemoteAgentFile();
  const std::string asks[][3] = {
      {"mail", "EMAIL_PUBLIC_URL", R"({"emails":["bob@example.test"]})"},
      {"tag", "BOARD_CREATE_TAG", R"({"tags":[{"key":"colour","value":"green"}]})"},
      {"status", "BOARD_SET_FEED_STATUS", R"({"feed_id":")" + pending_feed + R"(","status":20})"},
      {"copy", "BOARD_COPY_TODO",
       R"({"todo_id":")" + Todos().front() + R"(","to_board_id":"BCHANGES000000000000002"})"},
      {"delegate", "BOARD_SET_OWNER_DELEGATE", R"({"user_id":")" + bob + R"(","is_owner_delegate":true})"},
      {"owner", "BOARD_SET_OWNER", R"({"boarduser_id":")" + bob + R"("})"},
      {"expel", "BOARD_EXPEL_USER", R"({"user_id":")" + bob + R"(","access_type":100})"},
      {"sign", "CREATE_BOARD_SIGNATURE", R"({"original_file":")" + file + R"("})"},
      {"import", "BOARD_IMPORT_AGENT_RESOURCE",
       R"({"entry_id":")" + entry + R"(","agent_id":")" + agent + R"("})"},
  };
  for (const auto& [id, type, data] : asks) {
    const Json::Value answer = Answered(type, id, data);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS") << type << answer;
  }
  const std::string signature = Finals("sign").at(0)["data"]["signature_id"].asString();
  EXPECT_FALSE(signature.empty());
  EXPECT_FALSE(Finals("import").at(0)["file_id"].asString().empty()) << Finals("import")[0];
  for (const char* type :
       {"BOARD_REQUEST_EMAIL_VIEW_TOKEN", "BOARD_REQUEST_UPDATE", "BOARD_REQUEST_SET_FEED_STATUS",
        "BOARD_REQUEST_COPY_TODOS", "BOARD_REQUEST_SET_OWNER_DELEGATE", "BOARD_REQUEST_SET_OWNER",
        "BOARD_REQUEST_EXPEL", "BOARD_REQUEST_CREATE_SIGNATURE", "AGENT_REQUEST_UPLOAD_RESOURCE"}) {
    EXPECT_EQ(Arrived(type).size(), 1u) << type;
  }
  loop_.RunFor(std::chrono::milliseconds(300));
  for (const auto& ask : asks) EXPECT_EQ(Finals(ask[0]).size(), 1u) << ask[0];

  Offline();
  const char* types[] = {"GET_PUBLIC_URL",
                         "SEARCH_BOARD_CONTENT",
                         "BOARD_SEND_TYPING_INDICATION",
                         "BOARD_CREATE_WEBHOOK_URL",
                         "BOARD_CREATE_TAG",
                         "EMAIL_PUBLIC_URL",
                         "BOARD_SET_FEED_STATUS",
                         "BOARD_COPY_TODO",
                         "BOARD_SET_OWNER_DELEGATE",
                         "BOARD_SET_OWNER",
                         "BOARD_EXPEL_USER",
                         "CREATE_BOARD_SIGNATURE",
                         "DELETE_BOARD_SIGNATURE",
                         "BOARD_IMPORT_AGENT_RESOURCE"};
  // One set of fields that each of them reads its own from.
  const std::string data =
      R"({"keyword":"x","emails":["a@b.c"],"tags":[{"key":"k","value":"v"}],"feed_id":")" + pending_feed +
      R"(","status":20,"todo_id":")" + Todos().front() +
      R"(","to_board_id":"BCHANGES000000000000002","user_id":")" + bob + R"(","boarduser_id":")" + bob +
      R"(","access_type":100,"original_file":")" + file + R"(","signature_id":")" + signature +
      R"(","entry_id":")" + entry + R"(","agent_id":")" + agent + R"("})";
  int n = 0;
  for (const char* type : types) {
    const Json::Value answer = ToBoard(type, "off" + std::to_string(n++), data);
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), 3000) << type << answer;
  }
}

TEST_F(BoardChangeScenario, BoardsReadByTokenOrMadeHereAnswerEachChangeOnce) {
  ToBoard("GET_PUBLIC_URL", "url");
  const std::string url = Final("url")["data"]["url"].asString();
  const size_t at = url.find("/v/");
  ASSERT_NE(at, std::string::npos) << url;
  const std::string token = url.substr(at + 3, url.find_first_of("/?", at + 3) - at - 3);
  Ask(R"({"request_id":"read","type":"READ_BOARD_BY_ACCESS_TOKEN","data":{"access_token":")" + token +
      R"("}})");
  const Json::Value read = Final("read");
  ASSERT_EQ(read["code"].asString(), "RESPONSE_SUCCESS") << read;
  const std::string access = read["data"]["access_board_id"].asString();
  EXPECT_EQ(List(access, "acc-todos", "todos")["data"].size(), 50u);
  On(access, "acc-name", "UPDATE_BOARD", R"({"description":"seen through a token"})");
  EXPECT_EQ(Final("acc-name")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(List(access, "acc-todos-again", "todos")["data"].size(), 50u);
  EXPECT_EQ(Properties(access, {"name"})["name"].asString(), "Changes");

  ASSERT_EQ(Control("DELETE", "/requests"), 200);
  const std::string temp =
      Ask(R"({"request_id":"temp","type":"CREATE_TEMP_BOARD"})")["data"]["id"].asString();
  ASSERT_FALSE(temp.empty());
  // Nothing to send: each change is final at once, and nothing follows.
  const std::string changes[][3] = {{"t-todo", "CREATE_TODO", R"({"name":"Draft"})"},
                                    {"t-comment", "CREATE_COMMENT", R"({"text":"note"})"},
                                    {"t-name", "UPDATE_BOARD", R"({"name":"Draft board"})"}};
  for (const auto& [id, type, data] : changes) {
    const Json::Value answer = On(temp, id, type, data);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS") << type << answer;
  }
  EXPECT_EQ(Properties(temp, {"name"})["name"].asString(), "Draft board");
  loop_.RunFor(std::chrono::milliseconds(300));
  for (const auto& change : changes) EXPECT_TRUE(Finals(change[0]).empty()) << change[0];
  for (const char* type :
       {"BOARD_REQUEST_CREATE_TODO", "BOARD_REQUEST_CREATE_COMMENT", "BOARD_REQUEST_UPDATE"}) {
    EXPECT_EQ(Arrived(type).size(), 0u) << type;
  }
}

// Over long polling, with the server holding a poll without news for a
// second and the core giving up on an exchange after three silent seconds:
// a poll the server holds longer times out.
class LongPollingChangeScenario : public BoardChangeScenario {
 protected:
  void SetUp() override {
    StartServer("boardchanges.textproto", "board-changes-polling", {"--hold", "1"});
    StartPolling(kToken);
    FollowBoard();
  }

  // A core over long polling on the cache: signed in with the token, or
  // restored from the cache and signed in with the stored token once the
  // network state is asked for, as the model layer does.
  void StartPolling(const std::string& token) {
    StartCore(token, qvtest::ScenarioCoreConfig(server_, cache_, "http"));
    if (token.empty()) {
      Ask(R"({"type":"SUBSCIBE_NETWORK_STATE","request_id":"net"})");
      return;
    }
    auto* connection =
        dynamic_cast<quorvel::internal_sdk_core::HttpLongPollingConnection*>(core_->GetConnection());
    ASSERT_NE(connection, nullptr);
    connection->SetExchangeTimeout(3);
  }
  size_t TimesOnline() const {
    size_t times = 0;
    for (const Json::Value& state : sink_.To("state")) times += state["data"]["state"] == "USER_STATE_ONLINE";
    return times;
  }
  // The requests stored for the board, as the disk holds them.
  int Stored() {
    PBObjectMgr* store = Manager().GetPBObjectMgr();
    store->SaveAllChangedObjectsToDisk();
    CacheObject offline;
    return store->LoadObjectFromDisk(kBoard, offline, true) ? offline.local_requests_size() : 0;
  }
  // Renames the board and comments on it while the network is gone.
  void ChangeOffline(const std::string& name_id, const std::string& name, const std::string& comment_id) {
    Offline();
    EXPECT_EQ(ToBoard("UPDATE_BOARD", name_id, R"({"name":")" + name + "\"}")["code"].asString(),
              "RESPONSE_PENDING");
    EXPECT_EQ(ToBoard("CREATE_COMMENT", comment_id, R"({"text":"written offline"})")["code"].asString(),
              "RESPONSE_PENDING");
    EXPECT_EQ(Stored(), 2);
  }
  // A rename and a comment stored offline, then a restart from the cache whose
  // placeholder sends them: the server holds the rename for 2 s.
  void SendStoredChangesAfterARestart(const std::string& name) {
    ASSERT_EQ(Control("DELETE", "/requests"), 200);
    ChangeOffline("name", name, "comment");
    StopCore();
    ExpectSettled();
    sink_.answers.clear();
    asked_.clear();
    ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_UPDATE","delay_ms":2000,"times":1})"), 200);
    StartPolling("");
    ASSERT_TRUE(
        loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_UPDATE").size() == 1; }, std::chrono::seconds(20)));
  }
};

TEST_F(LongPollingChangeScenario, OfflineChangesReachTheServerOnceThoughThePollsAfterwardsTimeOut) {
  const struct {
    const char* name;
    const char* refusal;  // a rule for the rename, or null
    const char* new_name;
    const char* name_after;
    const char* rename_answer;
  } cases[] = {
      {"accepted", nullptr, "Renamed offline", "Renamed offline", "RESPONSE_SUCCESS"},
      {"rename refused", R"({"type":"BOARD_REQUEST_UPDATE","code":403})", "Renamed again", "Renamed offline",
       "RESPONSE_FAILED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (&c != &cases[0]) {
      // A core of its own, whose connection has not backed off yet.
      StopCore();
      // What the stopped core was asked is answered before its answers go.
      ExpectSettled();
      sink_.answers.clear();
      asked_.clear();
      StartPolling(kToken);
      FollowBoard();
    }
    ASSERT_EQ(Control("DELETE", "/rules"), 200);
    ASSERT_EQ(Control("DELETE", "/requests"), 200);
    const std::string name_id = std::string("name-") + c.name;
    const std::string comment_id = std::string("comment-") + c.name;
    ChangeOffline(name_id, c.new_name, comment_id);
    if (c.refusal) {
      ASSERT_EQ(Control("POST", "/rules", c.refusal), 200);
    }
    // Every poll is held past the core's patience until the first has timed out.
    ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_SUBSCRIBE_MULTIPLE","delay_ms":10000})"),
              200);
    const size_t online = TimesOnline();
    Online();
    EXPECT_EQ(Final(name_id)["code"].asString(), c.rename_answer);
    EXPECT_EQ(Final(comment_id)["code"].asString(), "RESPONSE_SUCCESS");
    // Sent as the network came back, before the held poll gave out.
    EXPECT_EQ(TimesOnline(), online + 1);
    // The poll timed out: offline, and online again through the next exchange.
    ASSERT_TRUE(loop_.RunUntil([&] { return TimesOnline() >= online + 2; }, std::chrono::seconds(20)));
    ASSERT_EQ(Control("DELETE", "/rules"), 200);
    loop_.RunFor(std::chrono::milliseconds(500));
    EXPECT_EQ(Arrived("BOARD_REQUEST_UPDATE").size(), 1u);
    EXPECT_EQ(Arrived("BOARD_REQUEST_CREATE_COMMENT").size(), 1u);
    EXPECT_EQ(Finals(name_id).size(), 1u);
    EXPECT_EQ(Finals(comment_id).size(), 1u);
    // The server's data shows once its push has come.
    EXPECT_TRUE(loop_.RunUntil([&] { return Name() == c.name_after; })) << Name();
    EXPECT_EQ(Stored(), 0);
  }
}

// After a restart the stored changes go out as they were stored, each once
// it has landed: a poll answered 401 makes the connection check its token,
// which runs the sign-in again while the rename is still on its way; a
// rename lost on the way failed on this client, not at the server, so it
// stays stored and goes out again once the connection is back.
// The types of the requests that arrived, in order, for a failure's message.
std::string ArrivedTypes(const Json::Value& arrived) {
  std::string types;
  for (const Json::Value& request : arrived) types += request["type"].asString() + " ";
  return types;
}

// Whether the token was checked after the first poll went out. The check at
// the start may come before or after that poll on a busy machine, and one
// check then serves both: only the one after the refused poll is required.
bool TokenCheckedAfterFirstPoll(const Json::Value& arrived) {
  bool polled = false;
  for (const Json::Value& request : arrived) {
    const std::string type = request["type"].asString();
    if (type == "BOARD_REQUEST_SUBSCRIBE_MULTIPLE") polled = true;
    if (polled && type == "USER_REQUEST_VERIFY_TOKEN") return true;
  }
  return false;
}

TEST_F(LongPollingChangeScenario, StoredChangesLandOnceWhateverTheConnectionGoesThrough) {
  const struct {
    const char* name;
    std::vector<const char*> rules;
    size_t renames_arrived;  // the lost one included
    bool first_poll_refused;
  } cases[] = {
      {"token checked anew",
       {R"({"type":"BOARD_REQUEST_UPDATE","delay_ms":2000,"times":1})",
        R"({"type":"BOARD_REQUEST_SUBSCRIBE_MULTIPLE","code":401,"times":1})"},
       1,
       true},
      // Twice, as the transport tries once more when a kept-alive connection
      // closes under a request: the two lost and the one that lands.
      {"rename lost on the way", {R"({"type":"BOARD_REQUEST_UPDATE","drop":true,"times":2})"}, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Control("DELETE", "/rules"), 200);
    for (const char* rule : c.rules) ASSERT_EQ(Control("POST", "/rules", rule), 200);
    ASSERT_EQ(Control("DELETE", "/requests"), 200);
    const std::string name = std::string("Renamed before a restart, ") + c.name;
    ChangeOffline("name", name, "comment");
    StopCore();
    ExpectSettled();
    sink_.answers.clear();
    asked_.clear();
    StartPolling("");
    ASSERT_TRUE(
        loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_CREATE_COMMENT").size() == 1 && Stored() == 0; },
                       std::chrono::seconds(20)));
    // The refused poll's token check may come after the changes landed when
    // the machine is busy: it is waited for, not assumed within a fixed time.
    if (c.first_poll_refused) {
      EXPECT_TRUE(
          loop_.RunUntil([&] { return TokenCheckedAfterFirstPoll(Arrived()); }, std::chrono::seconds(20)))
          << "arrived: " << ArrivedTypes(Arrived());
    }
    loop_.RunFor(std::chrono::milliseconds(500));
    EXPECT_EQ(Arrived("BOARD_REQUEST_UPDATE").size(), c.renames_arrived);
    EXPECT_EQ(Arrived("BOARD_REQUEST_CREATE_COMMENT").size(), 1u);
    FollowBoard();
    EXPECT_EQ(Name(), name);
  }
}

// The server stops and comes back: the changes made meanwhile wait, and the
// first exchange that gets through brings the user online and sends them,
// without a further change to push them.
TEST_F(LongPollingChangeScenario, TheServerBackBringsTheUserOnlineAndSendsWhatWaited) {
  const size_t online = TimesOnline();
  server_.Stop();
  ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_OFFLINE"; }, std::chrono::seconds(10)));
  EXPECT_EQ(ToBoard("UPDATE_BOARD", "name", R"({"name":"Renamed in the outage"})")["code"].asString(),
            "RESPONSE_PENDING");
  EXPECT_EQ(ToBoard("CREATE_COMMENT", "comment", R"({"text":"written in the outage"})")["code"].asString(),
            "RESPONSE_PENDING");
  ASSERT_TRUE(server_.Resume());
  ASSERT_TRUE(loop_.RunUntil([&] { return TimesOnline() > online; }, std::chrono::seconds(40)));
  EXPECT_EQ(Final("name")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Final("comment")["code"].asString(), "RESPONSE_SUCCESS");
  loop_.RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(Arrived("BOARD_REQUEST_UPDATE").size(), 1u);
  EXPECT_EQ(Arrived("BOARD_REQUEST_CREATE_COMMENT").size(), 1u);
  EXPECT_EQ(Name(), "Renamed in the outage");
  EXPECT_EQ(Stored(), 0);
}

// A change whose own exchange times out failed on this client: the server
// may never have decided on it. It stays stored and shown, its caller keeps
// waiting, and it goes again once the connection is back; the caller hears
// one final answer, that of the request that landed.
TEST_F(LongPollingChangeScenario, AChangeWhoseExchangeTimesOutStaysStoredAndGoesAgain) {
  ASSERT_EQ(Control("POST", "/rules", R"({"type":"BOARD_REQUEST_UPDATE","delay_ms":6000,"times":1})"), 200);
  ASSERT_EQ(Control("DELETE", "/requests"), 200);
  const std::string name = "Renamed through a time-out";
  EXPECT_EQ(ToBoard("UPDATE_BOARD", "name", R"({"name":")" + name + "\"}")["code"].asString(), "RESPONSE_PENDING");
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_UPDATE").size() == 2; }, std::chrono::seconds(30)))
      << "arrived: " << ArrivedTypes(Arrived());
  EXPECT_EQ(Final("name")["code"].asString(), "RESPONSE_SUCCESS");
  loop_.RunFor(std::chrono::milliseconds(500));
  EXPECT_EQ(Finals("name").size(), 1u);
  EXPECT_TRUE(loop_.RunUntil([&] { return Name() == name; })) << Name();
  EXPECT_EQ(Stored(), 0);
}

// A binder opened while its placeholder sends the changes stored before a
// restart takes them over, the rename the server still holds included: the
// binder's own queue waits for that rename's answer instead of sending it
// again, and the placeholder writes nothing over what the binder stores.
TEST_F(LongPollingChangeScenario, ABinderOpenedWhileItsStoredChangesGoSendsEachOnce) {
  const std::string name = "Renamed while the binder opens";
  SendStoredChangesAfterARestart(name);
  if (HasFatalFailure()) return;
  FollowBoard();
  ASSERT_TRUE(
      loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_CREATE_COMMENT").size() == 1 && Stored() == 0; },
                     std::chrono::seconds(20)))
      << "arrived: " << ArrivedTypes(Arrived());
  loop_.RunFor(std::chrono::milliseconds(2500));
  EXPECT_EQ(Arrived("BOARD_REQUEST_UPDATE").size(), 1u) << "arrived: " << ArrivedTypes(Arrived());
  EXPECT_EQ(Arrived("BOARD_REQUEST_CREATE_COMMENT").size(), 1u);
  EXPECT_EQ(Stored(), 0);
  EXPECT_TRUE(loop_.RunUntil([&] { return Name() == name; })) << Name();
}

// A log-out while the placeholder of a binder that is not open sends the
// changes stored before a restart: nothing waits in the core afterwards, and
// the placeholder goes with the signed-in user's cache, so the server's late
// answer to its rename sends nothing more (the comment queued behind the
// rename never goes). The callers of the stored changes were answered when
// the earlier run ended: nobody waits on the placeholder.
TEST_F(LongPollingChangeScenario, LogOutWhileStoredChangesGoSendsNothingMore) {
  SendStoredChangesAfterARestart("Renamed before the log-out");
  if (HasFatalFailure()) return;
  Ask(R"({"type":"LOGOUT","request_id":"out"})");
  EXPECT_EQ(WaitFinal("out")["code"].asString(), "RESPONSE_SUCCESS");
  ExpectSettled();
  loop_.RunFor(std::chrono::milliseconds(3000));
  ExpectSettled();
  EXPECT_EQ(Arrived("BOARD_REQUEST_UPDATE").size(), 1u);
  EXPECT_TRUE(Arrived("BOARD_REQUEST_CREATE_COMMENT").empty()) << "arrived: " << ArrivedTypes(Arrived());
}

}  // namespace
