// test-label: e2e
// The server web-socket connection against the protocol test server, over the
// real transport library, with a plain main loop on the test's thread.
#include "core/net/WebSocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/json/QVJsonUtility.h"
#include "core/net/IWebSocketSink.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/fakes/ScenarioCoreConfig.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace {

using namespace quorvel::internal_sdk_core;

using namespace std::chrono_literals;

// Everything a connection reports, and whether each report came on the main
// (the test's) thread.
class RecordingSink : public IWebSocketSink {
 public:
  void OnWebSocketConnected() override { Note(&connected); }
  void OnWebSocketDisConnected(int, int) override { Note(&disconnected); }
  void OnWebSocketReconnecting() override { Note(&reconnecting); }
  void OnWebSocketReceiveDataUtf8(const std::string&) override { Note(&unexpected); }
  void OnWebSocketReceiveDataBinary(const std::string&) override { Note(&unexpected); }
  // Gets one entry per delivered response, pushed just before that response's own report, because
  // DeliverResponse syncs the clock before it looks at the code or type.
  void OnSyncClockFromServer(uint64_t server_time) override { clock.push_back(server_time); }
  void OnCommandResponse(ClientResponsePtr& response) override { Keep(&commands, response); }
  void OnSubscriptionData(ClientResponsePtr& response) override { Keep(&pushes, response); }
  void OnConnectAuthenticateResponse(ClientResponsePtr& response) override { Keep(&connects, response); }
  void OnVerifyTokenResponse(ClientResponsePtr&) override { Note(&unexpected); }

  int connected = 0, disconnected = 0, reconnecting = 0, unexpected = 0;
  std::vector<uint64_t> clock;
  std::vector<ClientResponsePtr> commands, pushes, connects;
  bool off_main_thread = false;

 private:
  void Note(int* count) {
    Check();
    ++*count;
  }
  // Stores the shared pointer itself, not a copy of the message, so a test can check that the sink
  // and a delegate were handed the same object.
  void Keep(std::vector<ClientResponsePtr>* list, const ClientResponsePtr& response) {
    Check();
    list->push_back(response);
  }
  // The flag latches: one report from another thread keeps it true, however many correct ones
  // follow, so a single check at the end of a test covers them all.
  void Check() { off_main_thread |= std::this_thread::get_id() != main_; }
  // Taken when the sink is constructed, as a member of the fixture, and so on the thread that
  // later runs the test body and its loop.
  const std::thread::id main_ = std::this_thread::get_id();
};

class RecordingDelegate : public IClientResponseDelegate {
 public:
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override {
    off_main_thread |= std::this_thread::get_id() != main_;
    answers.push_back(response);
    requests.push_back(request);
    tags.push_back(tag);
  }
  std::vector<ClientResponsePtr> answers;
  std::vector<ClientRequestPtr> requests;
  std::vector<CQVResponseTagPtr> tags;
  bool off_main_thread = false;

 private:
  const std::thread::id main_ = std::this_thread::get_id();
};

// Owns one connection to a test server of its own. Nothing is reported to the sink or a delegate
// until loop_ runs, as reports are posted to the main thread; Disconnect is the exception and
// answers waiting requests before it returns.
class WebSocketTest : public ::testing::Test {
 protected:
  // The server has to be listening before its URL can be asked for. The connection is configured
  // here but not joined, so a test can still look at the state before Connect.
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    // The test server's web socket is plain, on the loopback address: the
    // transport connects to it only with the switch to ignore bad certificates.
    qvtest::AllowPlainHttpTransfers();
    ws_ = new WebSocket(&sink_);
    ASSERT_TRUE(ws_->HasTransport());
    QV_TPCONFERENCECONFIG config{};
    QvSetRecordText(config.wszUrl, server_.Url("ws", "/board") + "?access_token=fixture-token-ada-0001");
    QvSetRecordText(config.wszUserAgent, "Quorvel/1");
    // Configure copies the record, so the local config may go out of scope; Reconnect later joins
    // with that same copy.
    ws_->Configure(&config, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, and ws_ is still null if the server did not start.
    // CleanUp must come before Release, since the transport and the worker may post to the object
    // until it returns. The destructor is protected, so the object cannot simply be deleted.
    if (!ws_) return;
    ws_->CleanUp();
    ws_->Stop();
    ws_->Release();
  }

  // Waits for the join and also for the server's connect answer, which arrives as a separate
  // frame, so that it cannot turn up later in a test's counts. Both counts must be exactly 1: a
  // test that connects again has to reset them first or wait by itself.
  void ConnectAndWait() {
    ASSERT_TRUE(ws_->Connect());
    ASSERT_TRUE(loop_.RunUntil([&] { return sink_.connected == 1 && sink_.connects.size() == 1; }));
  }
  // A request of a type the server answers with a plain 200.
  static ClientRequestPtr Request(const std::string& sequence) {
    auto request = std::make_shared<ClientRequest>();
    request->set_type(BOARD_REQUEST_UPDATE);
    request->set_sequence(sequence);
    return request;
  }
  // Returns what SendClientRequest returns: above 0 when sent, -1 when refused. The local pointer
  // refers to the caller's request, so a sequence generated during the send shows up there. Only a
  // weak reference to the delegate is passed on, and the test has to keep it alive to get an
  // answer.
  int Send(const ClientRequestPtr& request, const std::shared_ptr<RecordingDelegate>& delegate,
           const std::string& request_id = {}) {
    ClientRequestPtr sent = request;
    std::weak_ptr<IClientResponseDelegate> weak = delegate;
    CQVResponseTagPtr tag = std::make_shared<CQVResponseTag>();
    tag->request_id = request_id;
    return ws_->SendClientRequest(sent, weak, tag);
  }
  // A delay of a minute leaves the requests waiting in the connection's queue while the test acts.
  // The rule stays until /rules is deleted.
  void HoldAnswers() {
    ASSERT_EQ(server_.Control("POST", "/rules", R"({"type": "BOARD_REQUEST_UPDATE", "delay_ms": 60000})"), 200);
  }
  // How many requests of the type the server received.
  int Requests(const std::string& type) {
    std::string body;
    Json::Value answer;
    // A failed query gives -1, which equals no expected count, so a caller polling in RunUntil
    // just goes on waiting.
    if (server_.Control("GET", "/requests?type=" + type, {}, &body) != 200) return -1;
    if (!QVJsonUtility::ParseJson(body, answer)) return -1;
    return static_cast<int>(answer["requests"].size());
  }

  qvtest::QvTestLoop loop_;
  qvtest::QvTestServer server_;
  RecordingSink sink_;
  WebSocket* ws_ = nullptr;
};

TEST_F(WebSocketTest, ConnectsWithDeflateAndHearsTheConnectAnswer) {
  EXPECT_EQ(ws_->GetState(), IWebSocket::kStateNone);
  ConnectAndWait();
  EXPECT_EQ(ws_->GetState(), IWebSocket::kStateConnected);
  const ClientResponse& answer = *sink_.connects.front();
  EXPECT_EQ(answer.type(), CLIENT_REQUEST_CONNECT);
  EXPECT_EQ(answer.code(), RESPONSE_CONNECTION_TOKEN_VERIFIED);
  // The connect answer has its own sink method, and DeliverResponse returns after it, so it counts
  // neither as a command nor as an answer to a queued request.
  EXPECT_TRUE(sink_.commands.empty());
  ASSERT_EQ(sink_.clock.size(), 1u);
  EXPECT_EQ(sink_.clock.front(), answer.timestamp());
  std::string body;
  ASSERT_EQ(server_.Control("GET", "/connections", {}, &body), 200);
  EXPECT_NE(body.find("\"deflate\": true"), std::string::npos) << body;
  EXPECT_FALSE(sink_.off_main_thread);
}

TEST_F(WebSocketTest, AnAnswerReachesItsDelegateOnceOnTheMainThread) {
  ConnectAndWait();
  auto delegate = std::make_shared<RecordingDelegate>();
  ClientRequestPtr request = Request("");
  EXPECT_GT(Send(request, delegate, "sdk-7"), 0);
  // A fresh UUID in its text form.
  EXPECT_EQ(request->sequence().size(), 36u);
  ASSERT_TRUE(loop_.RunUntil([&] { return !delegate->answers.empty(); }));
  // One answer is there already; the extra time lets a wrongly repeated one arrive before the
  // count is checked.
  loop_.RunFor(300ms);
  ASSERT_EQ(delegate->answers.size(), 1u);
  EXPECT_EQ(delegate->answers[0]->sequence(), request->sequence());
  EXPECT_EQ(delegate->answers[0]->code(), RESPONSE_SUCCESS);
  EXPECT_EQ(delegate->requests[0], request);
  EXPECT_EQ(delegate->tags[0]->request_id, "sdk-7");
  ASSERT_EQ(sink_.commands.size(), 1u);
  // The sink is told first and the queued request's delegate second, both with the same response
  // object.
  EXPECT_EQ(sink_.commands[0], delegate->answers[0]);
  EXPECT_FALSE(delegate->off_main_thread);
  EXPECT_FALSE(sink_.off_main_thread);
}

TEST_F(WebSocketTest, ASecondRequestUnderAWaitingSequenceIsRefusedAtOnceAndNotSent) {
  ConnectAndWait();
  HoldAnswers();
  auto first = std::make_shared<RecordingDelegate>();
  auto second = std::make_shared<RecordingDelegate>();
  EXPECT_GT(Send(Request("twice"), first), 0);
  EXPECT_EQ(Send(Request("twice"), second), -1);
  // Only the first request arrived: the refused one was turned away before it was serialized.
  ASSERT_TRUE(loop_.RunUntil([&] { return Requests("BOARD_REQUEST_UPDATE") == 1; }));
  // The first one's answer frees the sequence for the next request.
  ASSERT_EQ(server_.Control("DELETE", "/rules"), 200);
  // Losing the session makes the connection answer the first request with
  // RESPONSE_ERROR_DISCONNECTED and empty its queue. The held answer itself is never needed.
  ASSERT_EQ(server_.Control("POST", "/drop", R"({"transport": "ws"})"), 200);
  ASSERT_TRUE(loop_.RunUntil([&] { return !first->answers.empty(); }));
  ASSERT_TRUE(ws_->Reconnect());
  ASSERT_TRUE(loop_.RunUntil([&] { return sink_.connected == 2; }));
  EXPECT_GT(Send(Request("twice"), second), 0);
  ASSERT_TRUE(loop_.RunUntil([&] { return !second->answers.empty(); }));
  loop_.RunFor(200ms);
  ASSERT_EQ(first->answers.size(), 1u);
  EXPECT_EQ(first->answers[0]->code(), RESPONSE_ERROR_DISCONNECTED);
  ASSERT_EQ(second->answers.size(), 1u);
  EXPECT_EQ(second->answers[0]->code(), RESPONSE_SUCCESS);
  // Two in total, the first send and the one after the reconnect.
  EXPECT_EQ(Requests("BOARD_REQUEST_UPDATE"), 2);
}

TEST_F(WebSocketTest, AnAnswerStillReachesTheSinkWhenItsDelegateIsGone) {
  ConnectAndWait();
  auto delegate = std::make_shared<RecordingDelegate>();
  EXPECT_GT(Send(Request("orphan"), delegate), 0);
  // Drops the last owner, so the queue's weak pointer can no longer be locked. The answer cannot
  // have been delivered earlier, because the loop has not run since the send.
  delegate.reset();
  ASSERT_TRUE(loop_.RunUntil([&] { return sink_.commands.size() == 1; }));
  EXPECT_EQ(sink_.commands[0]->sequence(), "orphan");
}

TEST_F(WebSocketTest, APushReachesTheSinkAndLeavesTheQueueAlone) {
  ConnectAndWait();
  HoldAnswers();
  auto delegate = std::make_shared<RecordingDelegate>();
  EXPECT_GT(Send(Request("held"), delegate), 0);
  ASSERT_TRUE(loop_.RunUntil([&] { return Requests("BOARD_REQUEST_UPDATE") == 1; }));
  // Pushes under the waiting request's sequence, of both kinds the queue ignores.
  for (const char* push : {R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA sequence: \"held\" timestamp: 42"})",
                           R"({"response": "type: CLIENT_REQUEST_CONNECT code: RESPONSE_SUCCESS sequence: \"held\""})"}) {
    ASSERT_EQ(server_.Control("POST", "/push", push), 200);
  }
  // One connect answer comes from ConnectAndWait, the second is the later of the two pushes.
  // Frames are delivered in order, so the subscription push has been handled as well by then.
  ASSERT_TRUE(loop_.RunUntil([&] { return sink_.connects.size() == 2; }));
  ASSERT_EQ(sink_.pushes.size(), 1u);
  EXPECT_EQ(sink_.pushes[0]->sequence(), "held");
  EXPECT_EQ(sink_.clock.back(), sink_.connects.back()->timestamp());
  EXPECT_TRUE(sink_.commands.empty());
  // Both pushes carry the sequence "held", but DeliverResponse returns for each of them before it
  // reaches the queue, so the request is neither answered nor removed.
  EXPECT_TRUE(delegate->answers.empty());
  // Still queued: the lost connection answers it.
  ASSERT_EQ(server_.Control("POST", "/drop", R"({"transport": "ws"})"), 200);
  ASSERT_TRUE(loop_.RunUntil([&] { return !delegate->answers.empty(); }));
  EXPECT_EQ(delegate->answers[0]->code(), RESPONSE_ERROR_DISCONNECTED);
}

TEST_F(WebSocketTest, ALostConnectionAnswersEveryWaitingRequestOnceWithDisconnected) {
  struct Case {
    const char* name;
    const char* drop;  // the server's drop, or null for our own Disconnect
  };
  const Case cases[] = {
      {"closed by the server", R"({"transport": "ws"})"},
      {"network gone", R"({"transport": "ws", "abrupt": true})"},
      {"left by us", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one connection and one sink, and ConnectAndWait expects both counts to reach
    // exactly 1 in each round.
    sink_.connected = 0;
    sink_.connects.clear();
    ConnectAndWait();
    HoldAnswers();
    // Not in sorted order on purpose of the check: the queue is a map and answers a, b, c, while
    // the delegates are compared by index, so each must get the answer to its own sequence.
    const char* sequences[] = {"b", "a", "c"};
    std::vector<std::shared_ptr<RecordingDelegate>> delegates;
    for (const char* sequence : sequences) {
      delegates.push_back(std::make_shared<RecordingDelegate>());
      EXPECT_GT(Send(Request(sequence), delegates.back()), 0);
    }
    // A fourth request whose delegate no longer exists when the session ends. The queue clean-up
    // has to skip it without failing.
    auto gone = std::make_shared<RecordingDelegate>();
    EXPECT_GT(Send(Request("gone"), gone), 0);
    gone.reset();
    // Three requests with a live delegate and "gone" make 4. Waiting for them shows that all were
    // sent before the session is ended.
    ASSERT_TRUE(loop_.RunUntil([&] { return Requests("BOARD_REQUEST_UPDATE") == 4; }));
    // This count is not reset between the cases, so each drop is measured against the value before
    // it: 0 to 1 in the first case, 1 to 2 in the second.
    const int disconnected = sink_.disconnected;
    if (c.drop) {
      ASSERT_EQ(server_.Control("POST", "/drop", c.drop), 200);
      ASSERT_TRUE(loop_.RunUntil([&] { return sink_.disconnected == disconnected + 1; }));
    } else {
      // Answers the queue before it returns and does not tell the sink, so there is no disconnect
      // report to wait for in this case.
      ws_->Disconnect();
    }
    EXPECT_EQ(ws_->GetState(), IWebSocket::kStateDisconnected);
    EXPECT_TRUE(loop_.RunUntil([&] {
      return std::all_of(delegates.begin(), delegates.end(),
                         [](const auto& d) { return !d->answers.empty(); });
    }));
    loop_.RunFor(300ms);
    for (size_t i = 0; i < delegates.size(); ++i) {
      ASSERT_EQ(delegates[i]->answers.size(), 1u) << sequences[i];
      EXPECT_EQ(delegates[i]->answers[0]->code(), RESPONSE_ERROR_DISCONNECTED);
      EXPECT_EQ(delegates[i]->answers[0]->sequence(), sequences[i]);
      EXPECT_EQ(delegates[i]->requests[0]->sequence(), sequences[i]);
    }
    ASSERT_EQ(server_.Control("DELETE", "/rules"), 200);
    // Clears the server's record, so that the next case counts its four requests from zero again.
    ASSERT_EQ(server_.Control("DELETE", "/requests"), 200);
  }
  EXPECT_FALSE(sink_.off_main_thread);
}

TEST_F(WebSocketTest, ASendWhileDisconnectedFailsOnceAndIsNotKept) {
  auto delegate = std::make_shared<RecordingDelegate>();
  ClientRequestPtr request = Request("");
  // The state is still kStateNone here. The sequence is filled in before the state is checked,
  // which is why the refused request has one.
  EXPECT_EQ(Send(request, delegate), -1);
  // The sequence is given even to a request that is not sent.
  EXPECT_EQ(request->sequence().size(), 36u);
  ConnectAndWait();
  ASSERT_EQ(server_.Control("POST", "/drop", R"({"transport": "ws"})"), 200);
  ASSERT_TRUE(loop_.RunUntil([&] { return sink_.disconnected == 1; }));
  EXPECT_EQ(Send(Request("after"), delegate), -1);
  // Neither the next session nor its end answers them a second time.
  ASSERT_TRUE(ws_->Reconnect());
  ASSERT_TRUE(loop_.RunUntil([&] { return sink_.connected == 2; }));
  // Leaving answers whatever is still queued with RESPONSE_ERROR_DISCONNECTED, so a refused
  // request that had been kept would show up in the delegate now.
  ws_->Disconnect();
  loop_.RunFor(200ms);
  EXPECT_TRUE(delegate->answers.empty());
  EXPECT_EQ(Requests("BOARD_REQUEST_UPDATE"), 0);
}

TEST_F(WebSocketTest, FramesThatAreNotResponsesAreDroppedAndLaterOnesStillArrive) {
  ConnectAndWait();
  // As the transport would hand them over: empty, then not a ClientResponse.
  ws_->OnReceiveDataBinary("");
  // In every byte the top bit says that another one follows, so the data ends in the middle of a
  // protobuf field tag and ParseFromString fails. The empty frame before it is dropped without
  // reaching the worker.
  ws_->OnReceiveDataBinary("\xff\xff\xff");
  ClientResponse push;
  push.set_code(RESPONSE_SUBSCRIPTION_DATA);
  push.set_sequence("after-garbage");
  // Parsed on the same worker after the bad frame, so its arrival shows that a parse failure ends
  // only that one task.
  ws_->OnReceiveDataBinary(push.SerializeAsString());
  ASSERT_TRUE(loop_.RunUntil([&] { return !sink_.pushes.empty(); }));
  loop_.RunFor(100ms);
  ASSERT_EQ(sink_.pushes.size(), 1u);
  EXPECT_EQ(sink_.pushes[0]->sequence(), "after-garbage");
  EXPECT_TRUE(sink_.commands.empty());
}

TEST_F(WebSocketTest, CleanUpLeavesNoTransportAndStopsReports) {
  ConnectAndWait();
  ws_->CleanUp();
  EXPECT_FALSE(ws_->HasTransport());
  EXPECT_EQ(ws_->GetState(), IWebSocket::kStateNone);
  EXPECT_FALSE(ws_->Connect());
  // The raw sends return 0 without a transport, unlike SendClientRequest, which returns -1.
  EXPECT_EQ(ws_->SendDataBinary("x"), 0);
  EXPECT_EQ(ws_->SendDataUtf8("x"), 0);
  const int disconnected = sink_.disconnected;
  loop_.RunFor(200ms);
  // CleanUp also clears the sink pointer, so a leave message that was already posted would be
  // handled without a report. TearDown calls CleanUp a second time after this test, so it has to
  // bear being repeated.
  EXPECT_EQ(sink_.disconnected, disconnected);
}

// The connection beside a running object manager, which hears of every
// answer the connection takes.
class WebSocketToTheObjectManager : public WebSocketTest {
 protected:
  QVObjectMgr& Manager() { return env_.Manager(); }
  // Asks with a request, as a client of the SDK would, instead of reading the manager's state
  // directly.
  bool Suspended() {
    return env_.Call(R"({"request_id":"s","type":"APP_IS_SUSPEND"})").second["data"]["properties"]["suspend_value"]
        .asBool();
  }

  // Destroyed only after TearDown has released the connection, so the manager exists for as long
  // as the connection may look it up.
  qvtest::ManagerOnFakeConnection env_;
};

// What had reached the model layer when the answer came.
class PostedAtAnswer : public IClientResponseDelegate {
 public:
  explicit PostedAtAnswer(qvtest::ManagerOnFakeConnection& env) : env_(env) {}
  void OnClientResponse(ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr&) override {
    // Takes the posted items inside the delegate call. What the audit hook posted before it is
    // included and anything posted afterwards is not, which is how the test proves the order.
    posted = env_.TakePosted();
    answered = true;
  }
  std::vector<std::pair<std::string, Json::Value>> posted;
  bool answered = false;

 private:
  qvtest::ManagerOnFakeConnection& env_;
};

TEST_F(WebSocketToTheObjectManager, AnAnswerWithBoardActivityReachesTheAuditLogBeforeItsDelegate) {
  Manager().AddObject("B1", std::make_shared<CQVBoard>());
  auto subscription = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(R"({"request_id":"a1","type":"SUBSCRIBE_USER_AUDIT_LOG"})", *subscription);
  QVObjectMgr::AddSubscriber(Manager().m_auditLogSubscribers, Manager().GetCurrentUserId(), subscription, nullptr);
  ConnectAndWait();
  // Keeps the server's own answer back, so that the one built below is the first to match the
  // sequence "audited" and takes the request from the queue.
  HoldAnswers();
  auto delegate = std::make_shared<PostedAtAnswer>(env_);
  std::weak_ptr<IClientResponseDelegate> weak = delegate;
  ClientRequestPtr request = Request("audited");
  CQVResponseTagPtr tag = std::make_shared<CQVResponseTag>();
  ASSERT_GT(ws_->SendClientRequest(request, weak, tag), 0);
  ASSERT_TRUE(loop_.RunUntil([&] { return Requests("BOARD_REQUEST_UPDATE") == 1; }));
  // Throws away whatever was posted during the set-up, so that the single item expected later can
  // only come from the answer.
  env_.TakePosted();
  // The server's answer, as the transport hands it over.
  ClientResponse answer;
  answer.set_type(BOARD_REQUEST_UPDATE);
  answer.set_code(RESPONSE_SUCCESS);
  answer.set_sequence("audited");
  Board* board = answer.mutable_object()->mutable_board();
  board->set_id("B1");
  ObjectFeed* feed = board->add_feeds();
  feed->set_type(FEED_PAGES_RENAME);
  feed->set_sequence(7);
  ws_->OnReceiveDataBinary(answer.SerializeAsString());
  ASSERT_TRUE(loop_.RunUntil([&] { return delegate->answered; }));
  ASSERT_EQ(delegate->posted.size(), 1u);
  // The subscription's request id comes back with the audit entry it caused.
  EXPECT_EQ(delegate->posted[0].first, "a1");
  const Json::Value& audit = delegate->posted[0].second["data"]["audit_log"];
  EXPECT_EQ(audit["board_id"].asString(), "B1");
  // The feed's sequence, set to 7 above, is what the audit log reports as the feed id.
  EXPECT_EQ(audit["feed_id"].asUInt64(), 7u);
  EXPECT_EQ(audit["action_id"].asInt(), 204);
}

TEST_F(WebSocketToTheObjectManager, AnythingTheServerSendsEndsTheSuspension) {
  struct Case {
    const char* name;
    const char* push;  // pushed by the server, or null for the answer to a request
  } cases[] = {
      {"answer", nullptr},
      {"push", R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA sequence: \"p\""})"},
  };
  ConnectAndWait();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew in each round, because the round before ended the suspension. It also has to follow
    // ConnectAndWait, as the connect answer would end it too.
    env_.Call(R"({"request_id":"r","type":"RESET_IS_SUSPEND","data":{"is_suspend":true}})");
    ASSERT_TRUE(Suspended());
    const size_t pushes = sink_.pushes.size();
    auto delegate = std::make_shared<RecordingDelegate>();
    if (c.push) {
      ASSERT_EQ(server_.Control("POST", "/push", c.push), 200);
    } else {
      ASSERT_GT(Send(Request(""), delegate), 0);
    }
    // Each case fulfils one half of the condition: the answer reaches the delegate, the push only
    // the sink. The suspension is lifted at the start of DeliverResponse, before either report, so
    // it can be checked as soon as the wait ends.
    ASSERT_TRUE(loop_.RunUntil([&] { return !delegate->answers.empty() || sink_.pushes.size() > pushes; }));
    EXPECT_FALSE(Suspended());
  }
}

}  // namespace
