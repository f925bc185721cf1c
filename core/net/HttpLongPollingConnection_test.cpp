// test-label: e2e
// The long-polling connection over the real transport library (session type 6)
// against the protocol test server: requests, their answers, the long poll,
// its pushes and its retries.
#include "core/net/HttpLongPollingConnection.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "boarddef.pb.h"
#include "core/net/IWebSocketSink.h"
#include "core/net/TransportWrapper.h"
#include "core/request/QVClientFailure.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace {

using namespace quorvel::internal_sdk_core;

using namespace std::chrono_literals;

// Sorts responses by the call that delivered them, so a test can tell a command answer from a push
// or a verify-token answer. Reports no test looks at have empty bodies only because the interface
// demands an override.
class RecordingSink : public IWebSocketSink {
 public:
  void OnWebSocketConnected() override { connected = true; }
  void OnWebSocketDisConnected(int, int) override { connected = false; }
  void OnWebSocketReconnecting() override {}
  void OnWebSocketReceiveDataUtf8(const std::string&) override {}
  void OnWebSocketReceiveDataBinary(const std::string&) override {}
  void OnSyncClockFromServer(uint64_t) override {}
  void OnCommandResponse(ClientResponsePtr& response) override { commands.push_back(response); }
  void OnSubscriptionData(ClientResponsePtr& response) override { pushes.push_back(response); }
  void OnConnectAuthenticateResponse(ClientResponsePtr&) override {}
  void OnVerifyTokenResponse(ClientResponsePtr& response) override { verified.push_back(response); }

  // Holds the latest report only: it shows where the connection stands, not how often it changed.
  bool connected = false;
  std::vector<ClientResponsePtr> commands, pushes, verified;
};

// The signed-in session as the object manager keeps it: cookie from the login
// answer, a long poll that names the user.
class FakeSession : public ILongPollSession {
 public:
  std::string GetHttpCookie() override { return cookie; }
  ClientRequestPtr CreateMultipleSubscribeRequest() override {
    // Without a user id there is no long poll to give, as in the real session. LogIn fills the id,
    // and that is what lets polling begin.
    if (user_id.empty()) return nullptr;
    auto request = std::make_shared<ClientRequest>();
    request->set_type(BOARD_REQUEST_SUBSCRIBE_MULTIPLE);
    request->mutable_object()->mutable_user()->set_id(user_id);
    return request;
  }

  std::string cookie, user_id;
};

class RecordingDelegate : public IClientResponseDelegate {
 public:
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr&) override {
    // Stored before on_answer runs, so a callback or a waiting loop condition already finds the
    // answer in the list.
    answers.push_back(response);
    if (on_answer) on_answer(*response);
  }
  std::vector<ClientResponsePtr> answers;
  // Optional. Runs inside OnClientResponse, so whatever it sets is in place before the connection
  // goes on with the same answer.
  std::function<void(const ClientResponse&)> on_answer;
};

class HttpLongPollingConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    QV_TPCERTCONFIG cert{};
    // The test server speaks plain HTTP, which the transport refuses to start under strict
    // certificates. The setting goes to the library and not to one connection, so it is set again
    // for every test: AFailedRequestIsAnsweredOnceWithCode500SayingWhoFailedIt ends with it
    // strict.
    cert.bIgnoreBadCert = 1;
    TransportWrapper::GetInstance()->SetCertConfig(&cert);
    connection_ = new HttpLongPollingConnection(&sink_);
    ASSERT_TRUE(connection_->HasTransport());
    connection_->SetSession(&session_);
    QV_TPCONFERENCECONFIG config{};
    QvSetRecordText(config.wszUrl, server_.Url("http", "/board"));
    connection_->Configure(&config, nullptr);
  }
  void TearDown() override {
    // Runs before the fixture's members are destroyed, so the sink and the session, handed over as
    // plain pointers, are still there. Release then gives up the reference taken in SetUp; there
    // is no delete.
    connection_->CleanUp();
    connection_->Release();
  }

  // Sends the request; the delegate hears its answers.
  void Send(ClientRequestPtr request, std::shared_ptr<RecordingDelegate>& delegate,
            CQVResponseTagPtr tag = std::make_shared<CQVResponseTag>()) {
    // The connection gets a weak reference only, so the caller must keep the delegate alive until
    // the answer is in.
    std::weak_ptr<IClientResponseDelegate> weak = delegate;
    // A failure here leaves Send but not the calling test, which then runs on into its own wait.
    ASSERT_GT(connection_->SendClientRequest(request, weak, tag), 0);
  }

  // Signs ada in by e-mail and keeps her cookie, as the object manager would.
  void LogIn() {
    auto request = std::make_shared<ClientRequest>();
    request->set_type(USER_REQUEST_LOGIN);
    User* user = request->mutable_object()->mutable_user();
    user->set_type(USER_TYPE_NORMAL);
    user->set_email("ada@example.test");
    user->set_pass("lovelace-1815");
    auto delegate = std::make_shared<RecordingDelegate>();
    // The cookie is in place before the answer's handling starts the long poll.
    delegate->on_answer = [this](const ClientResponse& response) {
      const User& user = response.object().user();
      // A refused answer, or one without a token, leaves the session empty.
      // CreateMultipleSubscribeRequest then still returns null and no long poll starts.
      if (response.code() != RESPONSE_SUCCESS || user.tokens_size() == 0) return;
      session_.user_id = user.id();
      // User U1 with token tok gives "c_user=U1; token=tok;".
      session_.cookie = "c_user=" + user.id() + "; token=" + user.tokens(0) + ";";
    };
    Send(request, delegate);
    // The delegate is local, so LogIn must not return before the answer has reached it.
    ASSERT_TRUE(loop_.RunUntil([&] { return !delegate->answers.empty(); }));
    ASSERT_EQ(delegate->answers[0]->code(), RESPONSE_SUCCESS);
  }

  // How many long polls reached the server.
  size_t LongPolls() {
    std::string body;
    // Asks the server for its own record, which also lists polls it still holds unanswered.
    server_.Control("GET", "/requests?type=BOARD_REQUEST_SUBSCRIBE_MULTIPLE", {}, &body);
    size_t count = 0;
    // Takes one "transport" key as the mark of one recorded request, which saves parsing the JSON.
    // Searching on from one past the last hit keeps the loop moving; an empty body counts as 0.
    for (size_t at = body.find("\"transport\""); at != std::string::npos; at = body.find("\"transport\"", at + 1)) {
      ++count;
    }
    return count;
  }

  void Push(const std::string& message) {
    // The message is pasted into a quoted text inside a JSON string without escaping, so it must
    // hold no quotes or backslashes.
    ASSERT_EQ(server_.Control("POST", "/push",
                              R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA message: \")" + message + R"(\""})"),
              200);
  }

  // Declared first, so it is built before the other members and destroyed after them.
  qvtest::QvTestLoop loop_;
  qvtest::QvTestServer server_;
  RecordingSink sink_;
  FakeSession session_;
  HttpLongPollingConnection* connection_ = nullptr;
};

TEST_F(HttpLongPollingConnectionTest, LogsInAndStartsTheLongPoll) {
  // Connect reports connected at once: the next line checks it before the loop has run and any
  // answer could be handled.
  ASSERT_TRUE(connection_->Connect());
  EXPECT_TRUE(sink_.connected);
  // Nobody is signed in yet: the verify-token request is refused, and starts nothing.
  ASSERT_TRUE(loop_.RunUntil([&] { return !sink_.verified.empty(); }));
  EXPECT_EQ(sink_.verified[0]->code(), RESPONSE_ERROR_INVALID_TOKEN);
  LogIn();
  // The login answer, heard by its delegate, starts the long poll.
  ASSERT_TRUE(loop_.RunUntil([&] { return LongPolls() == 1; }));
  // The login answer is the one command. The verify-token answer went to its own list, and the
  // long poll is still held.
  EXPECT_EQ(sink_.commands.size(), 1u);
  EXPECT_TRUE(sink_.pushes.empty());
}

TEST_F(HttpLongPollingConnectionTest, APushAnswersTheHeldLongPollAndTheNextGoesOut) {
  // No Connect before it: sending the login is enough to get the exchanges going.
  LogIn();
  ASSERT_TRUE(loop_.RunUntil([&] { return LongPolls() == 1; }));
  // Leaves time for a poll that is wrongly answered at once to show up as a push.
  loop_.RunFor(300ms);
  EXPECT_TRUE(sink_.pushes.empty()) << "the long poll is held until there is news";
  Push("news");
  ASSERT_TRUE(loop_.RunUntil([&] { return !sink_.pushes.empty(); }));
  EXPECT_EQ(sink_.pushes[0]->message(), "news");
  // The pushed text names no type, so this shows that the response carries the type of the long
  // poll it answered.
  EXPECT_EQ(sink_.pushes[0]->type(), BOARD_REQUEST_SUBSCRIBE_MULTIPLE);
  EXPECT_EQ(sink_.commands.size(), 1u) << "pushes never reach the command path";
  // The count is a running total: the answered poll and the one that followed it by itself.
  ASSERT_TRUE(loop_.RunUntil([&] { return LongPolls() == 2; }));
}

TEST_F(HttpLongPollingConnectionTest, AFailedLongPollIsRetriedOnTheNextTickAndRecovers) {
  struct Case {
    const char* name;
    const char* rule;
  };
  const Case cases[] = {
      {"answer with code 500", R"({"type": "BOARD_REQUEST_SUBSCRIBE_MULTIPLE", "code": 500, "http_status": 500,
                                   "times": 1})"},
      {"connection closed without an answer", R"({"type": "BOARD_REQUEST_SUBSCRIBE_MULTIPLE", "drop": true,
                                                  "times": 1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the server's record so that each case counts from zero: one failed poll and one
    // retry make the 2 awaited below.
    ASSERT_EQ(server_.Control("DELETE", "/requests"), 200);
    // The rule must be in place before the poll goes out. With "times" at 1 it spoils only one
    // poll, so the next can be held and take the push.
    ASSERT_EQ(server_.Control("POST", "/rules", c.rule), 200);
    // A push left from the case before would end the last wait at once.
    sink_.pushes.clear();
    if (session_.user_id.empty()) {
      // The first case gets its poll from the login. Later ones are already signed in and get
      // theirs from a report that the network is there.
      LogIn();
    } else {
      connection_->SetReachabilityNetworkStatus(1);
    }
    ASSERT_TRUE(loop_.RunUntil([&] { return LongPolls() == 2; }, 5s)) << "retried within a tick or two";
    // The case's own name is the message, so a push of another case cannot pass for this one.
    Push(c.name);
    ASSERT_TRUE(loop_.RunUntil([&] { return !sink_.pushes.empty(); }));
    EXPECT_EQ(sink_.pushes[0]->message(), c.name);
  }
}

// Each time the network is reported back the long poll goes out anew and the
// one before is given up while the server still holds it: news reaches the
// poll the connection listens to, however many it gave up.
TEST_F(HttpLongPollingConnectionTest, APushReachesTheLongPollThatWentOutLast) {
  LogIn();
  ASSERT_TRUE(loop_.RunUntil([&] { return LongPolls() == 1; }));
  constexpr size_t kGivenUp = 8;
  // Runs with polls from 2 to 9, so eight reports give up polls 1 to 8 and leave the ninth as the
  // one listened to.
  for (size_t polls = 2; polls <= kGivenUp + 1; ++polls) {
    connection_->SetReachabilityNetworkStatus(1);
    // Waits until the server has the new poll before giving it up in turn; otherwise some might
    // never have reached it.
    ASSERT_TRUE(loop_.RunUntil([&] { return LongPolls() == polls; }));
  }
  Push("news");
  ASSERT_TRUE(loop_.RunUntil([&] { return !sink_.pushes.empty(); })) << "the push went to a poll given up";
  EXPECT_EQ(sink_.pushes[0]->message(), "news");
}

// Answered 500 once, with the client's own detail code when the server
// never decided: the request may still be taken when it is sent again.
TEST_F(HttpLongPollingConnectionTest, AFailedRequestIsAnsweredOnceWithCode500SayingWhoFailedIt) {
  LogIn();
  struct Case {
    const char* name;
    const char* rule;
    // What IsMadeOnClient must say of the answer: true when the connection was dropped or timed
    // out, false for the server's own 500 and also for a refusal at the start.
    bool made_on_client;
    bool strict_certificates;  // the transport refuses to start a plain HTTP exchange
  };
  const Case cases[] = {
      {"answer with code 500", R"({"type": "BOARD_REQUEST_UPDATE", "code": 500, "http_status": 500})", false, false},
      {"connection closed without an answer", R"({"type": "BOARD_REQUEST_UPDATE", "drop": true})", true, false},
      {"no answer in time", R"({"type": "BOARD_REQUEST_UPDATE", "delay_ms": 4000})", true, false},
      {"refused at the start", R"({"type": "BOARD_REQUEST_UPDATE"})", false, true},
  };
  // Short enough for the 4000 ms delay to run past it, yet long enough for the server's prompt 500
  // to arrive.
  connection_->SetExchangeTimeout(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(server_.Control("POST", "/rules", c.rule), 200);
    QV_TPCERTCONFIG cert{};
    cert.bIgnoreBadCert = c.strict_certificates ? 0 : 1;
    TransportWrapper::GetInstance()->SetCertConfig(&cert);
    auto request = std::make_shared<ClientRequest>();
    request->set_type(BOARD_REQUEST_UPDATE);
    auto delegate = std::make_shared<RecordingDelegate>();
    // Send insists on a positive result even for the refused start: that failure has to come
    // through the delegate, not as -1.
    Send(request, delegate);
    ASSERT_TRUE(loop_.RunUntil([&] { return !delegate->answers.empty(); }));
    // Keeps the loop running after the first answer so that a second one would be caught by the
    // count.
    loop_.RunFor(500ms);
    ASSERT_EQ(delegate->answers.size(), 1u);
    EXPECT_EQ(delegate->answers[0]->code(), RESPONSE_ERROR_FAILED);
    EXPECT_EQ(qvkit::IsMadeOnClient(*delegate->answers[0]), c.made_on_client);
  }
}

// A server out of reach leaves the connection disconnected; the next exchange
// that gets through, the retry, signs in anew before the long poll resumes.
TEST_F(HttpLongPollingConnectionTest, TheFirstExchangeBackAfterTheServerWasOutOfReachSignsInAnew) {
  LogIn();
  ASSERT_TRUE(loop_.RunUntil([&] { return LongPolls() == 1; }));
  // Only growth beyond this number counts, so verify-token answers from before the outage cannot
  // end the wait.
  const size_t verified = sink_.verified.size();
  // Twice: the transport tries a request once more on a fresh connection
  // when a kept-alive one closes under it.
  ASSERT_EQ(server_.Control("POST", "/rules", R"({"type": "BOARD_REQUEST_UPDATE", "drop": true, "times": 2})"), 200);
  auto request = std::make_shared<ClientRequest>();
  request->set_type(BOARD_REQUEST_UPDATE);
  auto delegate = std::make_shared<RecordingDelegate>();
  Send(request, delegate);
  ASSERT_TRUE(loop_.RunUntil([&] { return !delegate->answers.empty(); }));
  EXPECT_FALSE(sink_.connected);
  EXPECT_EQ(connection_->GetState(), IWebSocket::kStateDisconnected);
  // The test sends nothing more, so the exchange that gets through has to be the connection's own
  // retry. Two polls are the one before the outage and the one after the new sign-in.
  ASSERT_TRUE(loop_.RunUntil([&] { return sink_.verified.size() > verified && LongPolls() == 2; }, 5s));
  // Succeeds, unlike in the first test, because the session still has the cookie LogIn stored.
  EXPECT_EQ(sink_.verified.back()->code(), RESPONSE_SUCCESS);
  EXPECT_TRUE(sink_.connected);
  EXPECT_EQ(connection_->GetState(), IWebSocket::kStateConnected);
}

TEST_F(HttpLongPollingConnectionTest, ANetworkThatComesBackSignsInAnewAndThenPolls) {
  LogIn();
  ASSERT_TRUE(loop_.RunUntil([&] { return LongPolls() == 1; }));
  const size_t verified = sink_.verified.size();
  // 0 means unreachable. Both reports reach the sink within the call, as the checks run without
  // the loop in between.
  connection_->SetReachabilityNetworkStatus(0);
  EXPECT_FALSE(sink_.connected);
  connection_->SetReachabilityNetworkStatus(1);
  EXPECT_TRUE(sink_.connected);
  ASSERT_TRUE(loop_.RunUntil([&] { return sink_.verified.size() > verified && LongPolls() == 2; }));
  EXPECT_EQ(sink_.verified.back()->code(), RESPONSE_SUCCESS);
  // Once: the poll of its answer is the only one.
  loop_.RunFor(500ms);
  // The extra 500 ms would reveal a second sign-in or a second poll set off by the same network
  // report.
  EXPECT_EQ(sink_.verified.size(), verified + 1);
  EXPECT_EQ(LongPolls(), 2u);
}

TEST_F(HttpLongPollingConnectionTest, TwoServerRequestsOfOneSdkRequestAreBothAnswered) {
  LogIn();
  // Both requests share this tag and its request_id, so that id cannot tell them apart. Separate
  // delegates show that neither request displaces the other.
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_id = "sdk-request-1";
  std::shared_ptr<RecordingDelegate> delegates[] = {std::make_shared<RecordingDelegate>(),
                                                    std::make_shared<RecordingDelegate>()};
  for (auto& delegate : delegates) {
    auto request = std::make_shared<ClientRequest>();
    request->set_type(BOARD_REQUEST_UPDATE);
    Send(request, delegate, tag);
  }
  ASSERT_TRUE(loop_.RunUntil([&] { return !delegates[0]->answers.empty() && !delegates[1]->answers.empty(); }));
  for (auto& delegate : delegates) EXPECT_EQ(delegate->answers[0]->code(), RESPONSE_SUCCESS);
}

TEST_F(HttpLongPollingConnectionTest, AnUnreachableNetworkAnswersWaitingRequests) {
  LogIn();
  // The delay keeps the request unanswered while the network is reported gone.
  ASSERT_EQ(server_.Control("POST", "/rules", R"({"type": "BOARD_REQUEST_UPDATE", "delay_ms": 2000})"), 200);
  auto request = std::make_shared<ClientRequest>();
  request->set_type(BOARD_REQUEST_UPDATE);
  auto delegate = std::make_shared<RecordingDelegate>();
  Send(request, delegate);
  connection_->SetReachabilityNetworkStatus(0);
  // The answer is made inside SetReachabilityNetworkStatus: the loop has not run since the request
  // was sent.
  ASSERT_EQ(delegate->answers.size(), 1u);
  EXPECT_EQ(delegate->answers[0]->code(), RESPONSE_ERROR_DISCONNECTED);
  EXPECT_EQ(delegate->answers[0]->sequence(), request->sequence());
  // Runs past the server's 2000 ms delay, so its late answer has had the chance to arrive.
  loop_.RunFor(2500ms);
  EXPECT_EQ(delegate->answers.size(), 1u) << "the late server answer is not delivered again";
}

TEST(HttpLongPollingConnectionToken, ComesFromTheCookieNamedToken) {
  using Headers = std::multimap<std::string, std::string>;
  struct Case {
    const char* name;
    Headers headers;
    std::string token;
  };
  // A multimap keeps entries with equal keys in the order they were inserted, so "first header" is
  // well defined: t1 stands before t2.
  const Case cases[] = {
      {"a longer name ending in token is another cookie", {{"Set-Cookie", "csrftoken=x; token=y"}}, "y"},
      {"no ';' after the value", {{"Set-Cookie", "token=z"}}, "z"},
      {"attributes follow", {{"Set-Cookie", "token=abc; Path=/; HttpOnly"}}, "abc"},
      {"first header that sets it",
       {{"Set-Cookie", "c_user=U1; Path=/"}, {"Set-Cookie", "token=t1"}, {"Set-Cookie", "token=t2"}},
       "t1"},
      {"only csrftoken", {{"Set-Cookie", "csrftoken=x"}}, ""},
      {"not a Set-Cookie header", {{"Cookie", "token=q"}}, ""},
      {"none", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HttpLongPollingConnection::TokenFromHeaders(c.headers), c.token);
  }
}

TEST(HttpLongPollingConnectionRetry, BacksOffToTenThirtyThenSixtySeconds) {
  struct Case {
    int count;
    int64_t elapsed;
    bool due;
  };
  // Each wait is tested on both sides, and its limit counts as due: count 2 is not due at 29 s but
  // is at 30 s. Count 0 is due at once, and count 7 shows that the wait stays at 60 s after the
  // third.
  const Case cases[] = {
      {0, 0, true},  {1, 9, false},  {1, 10, true},   {2, 29, false},
      {2, 30, true}, {3, 59, false}, {3, 60, true},   {7, 60, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HttpLongPollingConnection::RetryDue(c.count, c.elapsed), c.due)
        << "count " << c.count << ", " << c.elapsed << " s";
  }
}

}  // namespace
