// test-label: e2e
// The protocol test server as the core meets it: through libqvtp.so's server web
// socket (session type 4) and its long-polling HTTP transport (type 6), with
// requests and answers in the generated schema classes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "boarddef.pb.h"
#include "testing/QvTransportLibrary.h"
#include "testing/server/QvTestServer.h"
#include "transport/api/QvTransportSinkBase.h"

namespace {

// The ids that the default fixture's user and board are expected to have; they must change
// together with the fixture.
constexpr char kAda[] = "U0000000000000000000001";
constexpr char kEngine[] = "B0000000000000000000001";

// Keeps what the transports report and lets the test wait for it.
class Sink : public QvTransportSinkBase {
 public:
  struct Http {
    std::multimap<std::string, std::string> headers;
    std::string body;
  };

  void OnJoinSessionConfirm(uint32_t) override {
    Note([&] { joined_ = true; });
  }
  void OnReceiveDataBinary(const std::string& data) override {
    // Parsed before the lock is taken, so the test's thread is not held up by it. Data that does
    // not parse is dropped, and a test waiting for it sees a timeout.
    ClientResponse response;
    const bool parsed = response.ParseFromString(data);
    Note([&] {
      if (parsed) responses_.push_back(response);
    });
  }
  void OnHttpComplete(const std::wstring& uuid, bool, std::multimap<std::string, std::string>& headers,
                      const std::string& body) override {
    // Stored under the request's uuid whatever the success flag says, so a test has to judge the
    // exchange by its body. A second completion with the same uuid replaces the first.
    Note([&] { http_[uuid] = Http{headers, body}; });
  }

  bool WaitJoined() {
    return Wait([&] { return joined_; });
  }
  // The first received response that pred accepts.
  template <typename Pred>
  std::optional<ClientResponse> WaitResponse(Pred pred) {
    // Scans from the oldest response at every wake-up and removes none, so an answer that came
    // before the call is still found, and asking twice with the same condition gives the same
    // response. The result is a copy, usable after the lock is released.
    std::optional<ClientResponse> found;
    Wait([&] {
      for (const auto& r : responses_) {
        if (pred(r)) found = r;
        if (found) break;
      }
      return found.has_value();
    });
    return found;
  }
  std::optional<Http> WaitHttp(const std::wstring& uuid) {
    std::optional<Http> found;
    Wait([&] {
      auto it = http_.find(uuid);
      if (it != http_.end()) found = it->second;
      return found.has_value();
    });
    return found;
  }

 private:
  // Changes the state under the mutex and notifies after releasing it, so a woken waiter does not
  // run straight into a lock still held here.
  template <typename F>
  void Note(F f) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      f();
    }
    changed_.notify_all();
  }
  // The condition is tested under the lock before any sleeping, so an event noted earlier is not
  // missed. It runs with the mutex held and so must not call Note or Wait itself. False means that
  // it still did not hold after 20 seconds.
  template <typename Pred>
  bool Wait(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), pred);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool joined_ = false;
  std::vector<ClientResponse> responses_;
  std::map<std::wstring, Http> http_;
};

// The address and password have to match a user of the fixture. The sequence is the caller's mark,
// which the server repeats in its answer.
ClientRequest Login(const std::string& sequence) {
  ClientRequest request;
  request.set_type(USER_REQUEST_LOGIN);
  request.set_sequence(sequence);
  request.mutable_object()->mutable_user()->set_email("ada@example.test");
  request.mutable_object()->mutable_user()->set_pass("lovelace-1815");
  return request;
}

// Captures the string by value, because callers pass a temporary that is gone before the returned
// condition is used.
auto WithSequence(const std::string& sequence) {
  return [sequence](const ClientResponse& r) { return r.sequence() == sequence; };
}

class TestServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(library_.Error(), "");
    // The test server is reached over ws and http, so plain URLs are allowed before a test creates
    // its first transport.
    library_.AllowPlainUrls();
    ASSERT_TRUE(server_.Start());
  }

  // A transport of the session type, destroyed at the end of the test even when
  // it fails early, so that no transport outlives the sink it reports to.
  std::unique_ptr<IQvTransport, std::function<void(IQvTransport*)>> Create(QvSessionType type) {
    // The transport goes back through the library's own destroy call and not through delete. A
    // null transport never reaches the deleter, so the tests can check for null themselves.
    return {library_.create(&sink_, type), [this](IQvTransport* t) { EXPECT_EQ(library_.destroy(t), 1); }};
  }

  // One long-polling exchange of the request, as the core posts it.
  std::optional<ClientResponse> Post(IQvTransport* poll, const std::wstring& uuid, const ClientRequest& request,
                                     const std::string& cookie = {}) {
    // The configuration points into this string without owning it, so it must stay alive and
    // unchanged; as a local it lasts until the answer has come or the wait has ended.
    const std::string body = request.SerializeAsString();
    QV_TPHTTPCONFIG config{};
    // Narrows the uuid character by character, which is right for the ASCII digits and dashes used
    // here. The sink looks it up in its wide form.
    QvSetRecordText(config.wszUuid, std::string(uuid.begin(), uuid.end()));
    QvSetRecordText(config.wszUrl, server_.Url("http", "/board"));
    QvSetRecordText(config.wszCookie, cookie);
    QvSetRecordText(config.headers[0].wszName, "Content-Type");
    QvSetRecordText(config.headers[0].wszValue, "application/x-protobuf");
    QvSetRecordText(config.headers[1].wszName, "Accept");
    QvSetRecordText(config.headers[1].wszValue, "application/x-protobuf");
    config.pBody = body.data();
    config.nBodyLength = static_cast<int32_t>(body.size());
    config.nTimeout = 60;
    if (poll->HttpPost(&config, nullptr) != 0) return std::nullopt;
    auto http = sink_.WaitHttp(uuid);
    ClientResponse response;
    // No answer in time and a body that does not parse both give nullopt. The headers are kept
    // only after a good parse, so after a failed exchange last_headers_ still holds those of the
    // one before.
    if (!http || !response.ParseFromString(http->body)) return std::nullopt;
    last_headers_ = http->headers;
    return response;
  }

  // Members are destroyed in reverse order, so the library goes last. The transports are locals of
  // the test bodies and are gone before any of these.
  qvtest::QvTransportLibrary library_;
  qvtest::QvTestServer server_;
  Sink sink_;
  std::multimap<std::string, std::string> last_headers_;
};

TEST_F(TestServerTest, WebSocketLogsInSubscribesAndGetsAPushedBoardChange) {
  auto biz = Create(QV_SESSION_BIZ);
  ASSERT_NE(biz, nullptr);
  QV_TPCONFERENCECONFIG conference{};
  QvSetRecordText(conference.wszUrl, server_.Url("ws", "/board"));
  QvSetRecordText(conference.wszUserAgent, "QvTest/1.0");
  ASSERT_TRUE(biz->JoinSession(&conference, nullptr, nullptr));
  ASSERT_TRUE(sink_.WaitJoined());

  // The test has sent no request yet, so this answer is recognised by its type and not by a
  // sequence.
  auto connected = sink_.WaitResponse([](const ClientResponse& r) { return r.type() == CLIENT_REQUEST_CONNECT; });
  ASSERT_TRUE(connected);
  EXPECT_EQ(connected->code(), RESPONSE_CONNECTION_TOKEN_VERIFIED);
  EXPECT_FALSE(connected->has_object());

  ASSERT_GT(biz->SendDataBinary(Login("login-1").SerializeAsString()), 0);
  auto logged_in = sink_.WaitResponse(WithSequence("login-1"));
  ASSERT_TRUE(logged_in);
  EXPECT_EQ(logged_in->code(), RESPONSE_SUCCESS);
  EXPECT_EQ(logged_in->type(), USER_REQUEST_LOGIN);
  EXPECT_EQ(logged_in->object().user().id(), kAda);
  EXPECT_FALSE(logged_in->object().user().has_pass());

  ClientRequest subscribe;
  subscribe.set_type(BOARD_REQUEST_SUBSCRIBE);
  subscribe.set_sequence("sub-1");
  subscribe.mutable_object()->mutable_board()->set_id(kEngine);
  ASSERT_GT(biz->SendDataBinary(subscribe.SerializeAsString()), 0);
  auto subscribed = sink_.WaitResponse(WithSequence("sub-1"));
  ASSERT_TRUE(subscribed);
  EXPECT_EQ(subscribed->code(), RESPONSE_SUCCESS);
  EXPECT_EQ(subscribed->object().board().pages_size(), 2);

  // The raw strings keep their backslashes, so the JSON value is itself a quoted protobuf text:
  // board { id: "B0000000000000000000001" pages { name: "Gears" sequence: 30 } }.
  const std::string change = std::string(R"({"object": "board { id: \")") + kEngine +
                             R"(\" pages { name: \"Gears\" sequence: 30 } }"})";
  ASSERT_EQ(server_.Control("POST", "/push", change), 200);
  // A pushed change answers no request of the test, so it is found by its code.
  auto pushed = sink_.WaitResponse([](const ClientResponse& r) { return r.code() == RESPONSE_SUBSCRIPTION_DATA; });
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->object().board().id(), kEngine);
  // Only the changed page comes, not the two that the subscription delivered, and the higher
  // revision places the change after that state.
  ASSERT_EQ(pushed->object().board().pages_size(), 1);
  EXPECT_EQ(pushed->object().board().pages(0).name(), "Gears");
  EXPECT_GT(pushed->object().board().revision(), subscribed->object().board().revision());

  biz->LeaveSession();
}

TEST_F(TestServerTest, LongPollingLogsInAndVerifiesItsTokenByCookie) {
  auto poll = Create(QV_SESSION_HTTP_POLLING);
  ASSERT_NE(poll, nullptr);

  // Each exchange needs a uuid of its own: with a repeated one, the wait would return the earlier
  // answer at once.
  auto logged_in = Post(poll.get(), L"11111111-1111-1111-1111-111111111111", Login("login-1"));
  ASSERT_TRUE(logged_in);
  EXPECT_EQ(logged_in->code(), RESPONSE_SUCCESS);
  EXPECT_EQ(logged_in->sequence(), "login-1");
  ASSERT_EQ(logged_in->object().user().tokens_size(), 1);
  const std::string token = logged_in->object().user().tokens(0);
  bool cookie_set = false;
  for (const auto& [name, value] : last_headers_) {
    // The headers may hold several Set-Cookie entries, so a match in one of them is enough.
    // Searching backwards from position 0 tests for a prefix, and the semicolon keeps token "ab"
    // from matching a cookie that holds "abc".
    cookie_set |= name == "Set-Cookie" && value.rfind("token=" + token + ";", 0) == 0;
  }
  EXPECT_TRUE(cookie_set);

  // This request names no user and carries no password, so the id checked at the end can come only
  // from the cookie.
  ClientRequest verify;
  verify.set_type(USER_REQUEST_VERIFY_TOKEN);
  verify.set_sequence("verify-1");
  verify.add_params()->set_name(USER_REQUEST_READ_SET_COOKIE);
  auto verified = Post(poll.get(), L"22222222-2222-2222-2222-222222222222", verify,
                       std::string("c_user=") + kAda + "; token=" + token + ";");
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->code(), RESPONSE_SUCCESS);
  EXPECT_EQ(verified->type(), USER_REQUEST_VERIFY_TOKEN);
  EXPECT_EQ(verified->sequence(), "verify-1");
  EXPECT_EQ(verified->object().user().id(), kAda);
}

}  // namespace
