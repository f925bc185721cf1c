// test-label: e2e
// test-timeout: 300
// The whole core, created from its configuration as the model layer creates
// it, over the real transport library against the protocol test server: it
// signs in through the server's connect or verify-token answer, comes back
// after the server drops it or the network goes away, keeps the server's
// clock, long-polls on its retry schedule, and downloads through its own
// managers; it compresses with a server that knows deflate by its draft name. Every request it accepted is answered exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "boarddef.pb.h"
#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/Singleton.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVHandlerResult.h"
#include "core/resource/CResourcesMgr.h"
#include "core/sdk/CQVSDKCore.h"
#include "core/settings/CoreSettings.h"
#include "core/util/CCacheUtil.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/RecordingCoreSink.h"
#include "testing/fakes/ScenarioCoreConfig.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace {

using namespace quorvel::internal_sdk_core;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qvtest::JsonOf;

constexpr char kAda[] = "U0000000000000000000001";
constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kEmail[] = "ada@example.test";
constexpr char kPassword[] = "lovelace-1815";
// A fixture file and its MD5.
constexpr char kPngUrl[] = "/board/B0000000000000000000001/20/21";
constexpr char kPngMd5[] = "e9dd2797018cad79186e03e8c5aec8dc";

// Counts the answers to server requests sent through the core.
class Requester : public IClientResponseDelegate {
 public:
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr&) override {
    answers[request->sequence()].push_back(response->code());
    for (const std::string& token : response->object().user().tokens()) tokens.push_back(token);
  }
  std::map<std::string, std::vector<int>> answers;
  std::vector<std::string> tokens;  // those the answers carried
};

// Keeps the final answers of downloads.
class Downloader : public CQVResourcesMgrDelegateBase {
 public:
  void OnResourceDownloadReady(const std::string&, const std::string& path, const std::string& context) override {
    finals.emplace_back(context, path);
  }
  void OnResourceDownloadError(const std::string&, int, uint32_t, const std::string&,
                               const std::string& context) override {
    finals.emplace_back(context, "");
  }
  std::vector<std::pair<std::string, std::string>> finals;  // context, path ("" for a failure)
};

class CoreScenario : public testing::Test {
 protected:
  void TearDown() override { DestroySDKCore(core_); }

  // Creates the core for the server's web socket ("ws") or long polling
  // ("http"), in place of the one before, and subscribes to its network and
  // user states.
  void Start(const std::string& scheme) {
    if (server_.Port() == 0) {
      ASSERT_TRUE(server_.Start());
    }
    DestroySDKCore(core_);
    sink_.answers.clear();
    const std::string cache =
        qvtest::FreshTestFolder(std::string("core-") + testing::UnitTest::GetInstance()->current_test_info()->name());
    core_ = CreateSDKCore(qvtest::ScenarioCoreConfig(server_, cache, scheme), &sink_);
    ASSERT_EQ(Ask(R"({"type": "SUBSCIBE_NETWORK_STATE", "request_id": "net"})"), QV_RESULT_ANSWERED);
    ASSERT_EQ(Ask(R"({"type": "SUBSCRIBE_USER_STATE", "request_id": "user"})"), QV_RESULT_ANSWERED);
  }

  long Ask(const std::string& request) {
    std::string response;
    return core_->HandleSdkRequest(request, JsonOf(request)["request_id"].asString(), response);
  }

  // Signs ada in with her token, as a login by access token does, and waits
  // until the core reports her online.
  void SignIn() {
    const size_t seen = Seen("user", "USER_STATE_ONLINE");
    core_->ReConnect(kToken);
    ASSERT_TRUE(loop_.RunUntil([&] { return Seen("user", "USER_STATE_ONLINE") > seen; }))
        << "the server's authentication answer did not bring the user online";
    EXPECT_TRUE(core_->IsUserOnline());
  }

  size_t Seen(const std::string& subscriber, const std::string& state) const {
    const std::vector<std::string> states = sink_.States(subscriber);
    return static_cast<size_t>(std::count(states.begin(), states.end(), state));
  }

  // Sends a server request of the given type through the core; its sequence.
  std::string Send(ClientRequestType type, long expected = QV_RESULT_PENDING) {
    auto request = std::make_shared<ClientRequest>();
    request->set_type(type);
    JsonValuePtr none;
    EXPECT_EQ(core_->SendClientRequest(request, none, none, requester_, std::make_shared<CQVResponseTag>()),
              expected);
    return request->sequence();
  }

  // The requests of that type that reached the server.
  size_t Arrived(const std::string& type) {
    std::string body;
    server_.Control("GET", "/requests?type=" + type, {}, &body);
    return JsonOf(body)["requests"].size();
  }

  Json::Value Connections() {
    std::string body;
    server_.Control("GET", "/connections", {}, &body);
    return JsonOf(body)["connections"];
  }

  qvtest::QvTestLoop loop_;
  qvtest::QvTestServer server_;
  qvtest::RecordingCoreSink sink_;
  std::shared_ptr<Requester> requester_ = std::make_shared<Requester>();
  CQVSDKCore* core_ = nullptr;
};

TEST_F(CoreScenario, WebSocketWithDeflateSignsInAndComesBackAfterTheServerDropsIt) {
  Start("ws");
  SignIn();
  const Json::Value connections = Connections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_EQ(connections[0]["transport"].asString(), "ws");
  EXPECT_TRUE(connections[0]["deflate"].asBool());
  EXPECT_EQ(connections[0]["user_id"].asString(), kAda);

  // Two requests wait for answers that the drop overtakes.
  ASSERT_EQ(server_.Control("POST", "/rules", R"({"type": "USER_REQUEST_READ", "delay_ms": 30000})"), 200);
  const std::string first = Send(USER_REQUEST_READ);
  const std::string second = Send(USER_REQUEST_READ);
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("USER_REQUEST_READ") == 2; }));
  const size_t online = Seen("user", "USER_STATE_ONLINE");
  ASSERT_EQ(server_.Control("POST", "/drop", R"({"transport": "ws"})"), 200);
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("user", "USER_STATE_ONLINE") > online; }, 60s))
      << "not online again after the drop";
  EXPECT_GE(Seen("net", "NETWORK_STATE_DISCONNECTED") + Seen("net", "NETWORK_STATE_RECONNECTING"), 1u);
  EXPECT_EQ(sink_.States("net").back(), "NETWORK_STATE_CONNECTED");
  EXPECT_TRUE(loop_.RunUntil(
      [&] { return !requester_->answers[first].empty() && !requester_->answers[second].empty(); }));
  loop_.RunFor(300ms);
  for (const std::string& sequence : {first, second}) {
    EXPECT_EQ(requester_->answers[sequence], std::vector<int>{RESPONSE_ERROR_DISCONNECTED}) << sequence;
  }

  // The new connection carries requests again.
  ASSERT_EQ(server_.Control("DELETE", "/rules"), 200);
  const std::string third = Send(USER_REQUEST_READ);
  ASSERT_TRUE(loop_.RunUntil([&] { return !requester_->answers[third].empty(); }));
  EXPECT_EQ(requester_->answers[third], std::vector<int>{RESPONSE_SUCCESS});
}

// A server that knows per-message deflate only by the name of its last draft
// still compresses with the core: the core offers both names.
TEST_F(CoreScenario, AServerThatKnowsDeflateByTheDraftNameCompressesToo) {
  ASSERT_TRUE(server_.Start({}, {"--deflate-name", "permessage-deflate-draft-18"}));
  Start("ws");
  SignIn();
  const Json::Value connections = Connections();
  ASSERT_EQ(connections.size(), 1u);
  EXPECT_TRUE(connections[0]["deflate"].asBool());
  const std::string sent = Send(USER_REQUEST_READ);
  ASSERT_TRUE(loop_.RunUntil([&] { return !requester_->answers[sent].empty(); }));
  EXPECT_EQ(requester_->answers[sent], std::vector<int>{RESPONSE_SUCCESS});
}

TEST_F(CoreScenario, AnUnreachableNetworkRefusesRequestsUntilItIsBack) {
  Start("ws");
  SignIn();
  const size_t online = Seen("user", "USER_STATE_ONLINE");
  core_->SetReachabilityNetworkStatus(0, nullptr);
  EXPECT_FALSE(core_->IsNetworkValid());
  const std::string refused = Send(USER_REQUEST_READ, QV_RESULT_DISCONNECTED);
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("user", "USER_STATE_OFFLINE") > 0; }));
  EXPECT_GE(Seen("net", "NETWORK_STATE_DISCONNECTED"), 1u);
  core_->SetReachabilityNetworkStatus(1, nullptr);
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("user", "USER_STATE_ONLINE") > online; }))
      << "not online again when the network came back";
  const std::string sent = Send(USER_REQUEST_READ);
  ASSERT_TRUE(loop_.RunUntil([&] { return !requester_->answers[sent].empty(); }));
  EXPECT_EQ(requester_->answers[sent], std::vector<int>{RESPONSE_SUCCESS});
  // The refused one was answered by the refusal alone.
  EXPECT_TRUE(requester_->answers[refused].empty());
}

// Over either connection the clock of the authentication answer is taken.
class CoreClock : public CoreScenario, public testing::WithParamInterface<const char*> {};

TEST_P(CoreClock, TheServerClockOffsetIsApplied) {
  constexpr int64_t kOffsetMs = -3600000;
  // The clock moves before the core connects: the core takes the clock of
  // its first answer and then at most once a minute.
  ASSERT_TRUE(server_.Start());
  ASSERT_EQ(server_.Control("POST", "/clock", R"({"offset_ms": -3600000})"), 200);
  Start(GetParam());
  SignIn();
  const int64_t expected = static_cast<int64_t>(CCacheUtil::GetCurrentTimeMillis()) + kOffsetMs;
  EXPECT_NEAR(static_cast<double>(core_->GetServerTime()), static_cast<double>(expected), 5000.0);
}

INSTANTIATE_TEST_SUITE_P(WebSocketAndLongPolling, CoreClock, testing::Values("ws", "http"));

TEST_F(CoreScenario, LongPollingSignsInAndRetriesAFailedPollOnItsSchedule) {
  Start("http");
  EXPECT_FALSE(core_->UsesWebSocket());
  SignIn();
  // The long poll goes out once the user is in, with her cookie.
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_SUBSCRIBE_MULTIPLE") >= 1; }))
      << "no long poll after the sign-in";
  std::string body;
  server_.Control("GET", "/requests?type=BOARD_REQUEST_SUBSCRIBE_MULTIPLE", {}, &body);
  const Json::Value poll = JsonOf(body)["requests"][0];
  EXPECT_EQ(poll["user_id"].asString(), kAda);  // as the cookie proved
  EXPECT_EQ(poll["json"]["object"]["user"]["id"].asString(), kAda);

  // A push answers the held poll; the next two are refused. The first refusal
  // is retried at the next tick, the second ten seconds after that retry.
  ASSERT_EQ(server_.Control("POST", "/rules",
                            R"({"type": "BOARD_REQUEST_SUBSCRIBE_MULTIPLE", "code": 500, "times": 2})"),
            200);
  const size_t before = Arrived("BOARD_REQUEST_SUBSCRIBE_MULTIPLE");
  ASSERT_EQ(server_.Control("POST", "/push", R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA"})"), 200);
  std::vector<Clock::time_point> arrivals;
  ASSERT_TRUE(loop_.RunUntil(
      [&] {
        while (Arrived("BOARD_REQUEST_SUBSCRIBE_MULTIPLE") > before + arrivals.size()) arrivals.push_back(Clock::now());
        return arrivals.size() >= 3;
      },
      30s))
      << arrivals.size() << " long polls after the push";
  const auto first_gap = std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[1] - arrivals[0]);
  const auto second_gap = std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[2] - arrivals[1]);
  EXPECT_LE(first_gap, 1500ms);
  EXPECT_GE(second_gap, 9s);
  EXPECT_LE(second_gap, 12s);
  // The third is held again: nothing more goes out until the server answers it.
  loop_.RunFor(1500ms);
  EXPECT_EQ(Arrived("BOARD_REQUEST_SUBSCRIBE_MULTIPLE"), before + 3);
  // Commands still travel beside the poll.
  const std::string sent = Send(USER_REQUEST_READ);
  ASSERT_TRUE(loop_.RunUntil([&] { return !requester_->answers[sent].empty(); }));
  EXPECT_EQ(requester_->answers[sent], std::vector<int>{RESPONSE_SUCCESS});
}

TEST_F(CoreScenario, DownloadsThroughTheCoreAreSharedAnsweredOnceAndCached) {
  Start("ws");
  SignIn();
  CResourcesMgr* resources = quorvel::Singleton<CResourcesMgr>::Instance();
  ASSERT_NE(resources, nullptr);
  resources->SetTransferIdleTimeout(1);
  auto downloader = std::make_shared<Downloader>();
  auto download = [&](const char* context) {
    std::string path;
    return resources->DownloadResource(kPngMd5, kPngUrl, context, path, 0, downloader);
  };

  // A stalled transfer fails both requesters once and frees the key.
  ASSERT_EQ(server_.Control("POST", "/transfers", R"({"mode": "stall", "times": 1})"), 200);
  EXPECT_EQ(download("a"), QV_RESULT_PENDING);
  EXPECT_EQ(download("b"), QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return downloader->finals.size() >= 2; }, 20s));
  loop_.RunFor(300ms);
  EXPECT_EQ(downloader->finals, (std::vector<std::pair<std::string, std::string>>{{"a", ""}, {"b", ""}}));

  // The retry: one transfer for two requesters, both answered with the file.
  downloader->finals.clear();
  EXPECT_EQ(download("c"), QV_RESULT_PENDING);
  EXPECT_EQ(download("d"), QV_RESULT_PENDING);
  EXPECT_EQ(resources->PendingDownloads(), 2u);
  ASSERT_TRUE(loop_.RunUntil([&] { return downloader->finals.size() >= 2; }, 20s));
  loop_.RunFor(300ms);
  ASSERT_EQ(downloader->finals.size(), 2u);
  const std::string expected = resources->GetResourcesFolder() + "/" + kPngMd5;
  EXPECT_EQ(downloader->finals[0], std::make_pair(std::string("c"), expected));
  EXPECT_EQ(downloader->finals[1], std::make_pair(std::string("d"), expected));

  // Without the network the cache serves it at once.
  core_->SetReachabilityNetworkStatus(0, nullptr);
  ASSERT_EQ(server_.Control("POST", "/transfers", R"({"mode": "stall"})"), 200);
  std::string path;
  EXPECT_EQ(resources->DownloadResource(kPngMd5, kPngUrl, "e", path, 0, downloader), QV_RESULT_ANSWERED);
  EXPECT_EQ(path, expected);
}

// A password login and a long-polling exchange with a failed poll, then a
// token login over the web socket and a reconnection after a drop. Writes
// every secret that went over the wire, one a line, to secrets.txt in its home
// for the test below. Runs only in that test's child process.
TEST_F(CoreScenario, DISABLED_SignInReconnectAndLongPoll) {
  std::ofstream secrets(std::string(std::getenv("QV_TEST_HOME")) + "/secrets.txt");
  secrets << kToken << "\n" << kPassword << "\n";

  Start("http");
  auto login = std::make_shared<ClientRequest>();
  login->set_type(USER_REQUEST_LOGIN);
  User* user = login->mutable_object()->mutable_user();
  user->set_type(USER_TYPE_NORMAL);
  user->set_email(kEmail);
  user->set_pass(kPassword);
  JsonValuePtr none;
  ASSERT_EQ(core_->SendClientRequest(login, none, none, requester_, std::make_shared<CQVResponseTag>()),
            QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("user", "USER_STATE_ONLINE") > 0; }));
  ASSERT_EQ(requester_->answers[login->sequence()], std::vector<int>{RESPONSE_SUCCESS});
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_SUBSCRIBE_MULTIPLE") >= 1; }));
  const size_t polls = Arrived("BOARD_REQUEST_SUBSCRIBE_MULTIPLE");
  ASSERT_EQ(server_.Control("POST", "/drop", R"({"transport": "poll", "abrupt": true})"), 200);
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_SUBSCRIBE_MULTIPLE") > polls; }));
  std::string body;
  server_.Control("GET", "/requests?type=USER_REQUEST_VERIFY_TOKEN", {}, &body);
  // The sequence of a verify-token exchange becomes the session id.
  const Json::Value exchanges = JsonOf(body);
  for (const Json::Value& request : exchanges["requests"]) secrets << request["sequence"].asString() << "\n";
  for (const std::string& token : requester_->tokens) secrets << token << "\n";

  Start("ws");
  SignIn();
  const size_t online = Seen("user", "USER_STATE_ONLINE");
  for (const Json::Value& connection : Connections()) secrets << connection["session_id"].asString() << "\n";
  ASSERT_EQ(server_.Control("POST", "/drop", R"({"transport": "ws"})"), 200);
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("user", "USER_STATE_ONLINE") > online; }, 60s));
  for (const Json::Value& connection : Connections()) secrets << connection["session_id"].asString() << "\n";
}

// The log files of a login, a reconnection and a long-polling exchange hold
// no token, password or session id; they do hold how each core went.
TEST(CoreLogs, HoldNoTokenPasswordOrSessionId) {
  const std::string home = std::string(std::getenv("QV_TEST_HOME")) + "/child";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const qvtest::ChildResult child = qvtest::RunChildTest(
      "CoreScenario.DISABLED_SignInReconnectAndLongPoll",
      {{"XDG_STATE_HOME", home + "/state"}, {"XDG_CACHE_HOME", home + "/cache"}, {"QV_TEST_HOME", home}});
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << "the scenario failed";
  std::vector<std::string> secrets = qvtest::SplitLines(qvtest::ReadFile(home + "/secrets.txt"));
  // The fixture token, the password, a login token, and session ids.
  ASSERT_GE(secrets.size(), 5u);
  size_t files = 0;
  bool http_release_told = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home + "/state")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string text = qvtest::ReadFile(entry.path().string());
    http_release_told |= text.find("HttpConnectionMgr ref count = ") != std::string::npos;
    for (const std::string& secret : secrets) {
      if (secret.empty()) continue;
      EXPECT_EQ(text.find(secret), std::string::npos) << entry.path() << " holds " << secret;
    }
  }
  EXPECT_GT(files, 0u) << "no log file was written";
  // A core that goes tells how many holders its HTTP manager still had.
  EXPECT_TRUE(http_release_told);
}

}  // namespace
