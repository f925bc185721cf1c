// test-label: e2e
// test-timeout: 300
// Sign-in and sign-out of the whole core over the real transport library
// against the protocol test server: a cached user starts offline and signs in
// with e-mail and password, signs out online; a log-out made offline reaches
// the server over HTTP at the next connection; a connection refused with 401
// signs the cached user out. Files are read back with protoc, and the log is
// searched for the password and the tokens.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/cache/PBObjectMgr.h"
#include "core/json/QVJsonUtility.h"
#include "core/net/TransportWrapper.h"
#include "core/sdk/CQVSDKCore.h"
#include "testing/OutsideTool.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/fakes/RecordingCoreSink.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace {

using namespace std::chrono_literals;
using quorvel::internal_sdk_core::CQVSDKCore;
using qvtest::JsonOf;
using qvtest::ReadFile;

constexpr char kAda[] = "U0000000000000000000001";
constexpr char kAdaEmail[] = "ada@example.test";
constexpr char kAdaToken[] = "fixture-token-ada-0001";
constexpr char kAdaPassword[] = "lovelace-1815";

// protoc's text form of a file of the data folder as a User.
std::string DecodeUser(const std::string& path) {
  const qvtest::ToolResult decoded = qvtest::RunTool(
      "protoc --decode=User -I " + qvtest::ShellQuote(QV_SOURCE_DIR "/proto") + " boarddef.proto", ReadFile(path));
  EXPECT_EQ(decoded.status, 0) << path;
  return decoded.output;
}

class QVObjectMgrSignIn : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    EmptyCache();
  }
  void EmptyCache() {
    std::filesystem::remove_all(cache_);
    std::filesystem::create_directories(cache_);
  }
  void TearDown() override { Stop(); }

  // Ada as an earlier run left her: signed in with token, one board.
  void CacheAda(const std::string& token) {
    CacheObject object;
    User* user = object.mutable_user();
    user->set_id(kAda);
    user->set_email(kAdaEmail);
    user->add_tokens(token);
    user->add_boards()->mutable_board()->set_id("B0000000000000000000001");
    PBObjectMgr* store = new PBObjectMgr(cache_, nullptr);
    store->SetIsdkVersion(QVObjectMgr::kIsdkVersion);
    store->SaveLastUser(*user);
    store->SetUserFolder(kAda);
    store->InitUserFolder(object);
    store->SaveObjectToDisk(kAda, object, false);
    store->Stop();
    store->Release();
  }

  // A core on the cache, subscribed to its user state as "user"; connected
  // (network state subscribed as "net") when asked.
  void Start(bool connect) {
    SDKCoreConfig config;
    config.appName = "Quorvel";
    config.cachePath = cache_;
    config.domainWSS = server_.Url("ws", "");
    config.domainUrl = server_.Url("http", "");
    config.ignorBadCert = true;  // the test server speaks plain HTTP
    core_ = CreateSDKCore(config, &sink_);
    QV_TPCERTCONFIG cert{};
    cert.bIgnoreBadCert = 1;
    quorvel::internal_sdk_core::TransportWrapper::GetInstance()->SetCertConfig(&cert);
    ASSERT_EQ(Ask(R"({"type":"SUBSCRIBE_USER_STATE","request_id":"user"})"), QV_RESULT_ANSWERED);
    if (connect) Connect();
  }
  void Connect() {
    ASSERT_EQ(Ask(R"({"type":"SUBSCIBE_NETWORK_STATE","request_id":"net"})"), QV_RESULT_ANSWERED);
    ASSERT_TRUE(loop_.RunUntil([&] { return core_->GetNetworkState() == 2; })) << "never connected";
  }
  void Stop() {
    DestroySDKCore(core_);
    core_ = nullptr;
  }

  long Ask(const std::string& request) {
    std::string ignored;
    return core_->HandleSdkRequest(request, JsonOf(request)["request_id"].asString(), ignored);
  }

  // Runs the loop until the request has its final answer; that answer, which
  // must be the only one.
  Json::Value Final(const std::string& request_id) {
    EXPECT_TRUE(loop_.RunUntil([&] {
      const std::vector<Json::Value> answers = To(request_id);
      return !answers.empty() && answers.back()["code"].asString() != "RESPONSE_PENDING";
    })) << request_id << " was not answered";
    loop_.RunFor(200ms);
    const std::vector<Json::Value> answers = To(request_id);
    EXPECT_EQ(answers.size(), 1u) << request_id;
    return answers.empty() ? Json::Value() : answers.back();
  }

  // What reached the model layer under the request id, in order.
  std::vector<Json::Value> To(const std::string& request_id) const {
    std::vector<Json::Value> found;
    for (const auto& [id, answer] : sink_.answers) {
      if (id == request_id) found.push_back(answer);
    }
    return found;
  }

  Json::Value UserState() const {
    const std::vector<Json::Value> states = To("user");
    return states.empty() ? Json::Value() : states.back()["data"];
  }

  // The requests of that type the server received.
  Json::Value Received(const std::string& type) {
    std::string body;
    EXPECT_EQ(server_.Control("GET", "/requests?type=" + type, "", &body), 200);
    return JsonOf(body)["requests"];
  }

  void ExpectLogKeeps(const std::vector<std::string>& secrets) {
    const std::string log = qvtest::ReadAppLog();
    for (const std::string& secret : secrets) {
      if (!secret.empty()) {
        EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds " << secret;
      }
    }
  }

  const std::string cache_ = std::string(std::getenv("QV_TEST_HOME")) + "/signin-cache";
  qvtest::QvTestLoop loop_;
  qvtest::QvTestServer server_;
  qvtest::RecordingCoreSink sink_;
  CQVSDKCore* core_ = nullptr;
};

TEST_F(QVObjectMgrSignIn, CachedUserSignsInWithPasswordAndOutOnline) {
  CacheAda("stale-token-0001");
  // The connection is taken without signing anybody in.
  ASSERT_EQ(server_.Control("POST", "/rules", R"({"type":"CLIENT_REQUEST_CONNECT","code":1010})"), 200);
  Start(true);
  EXPECT_EQ(core_->GetUserState(), CQVSDKCore::kUserStateOffline);
  ASSERT_EQ(Ask(std::string(R"({"request_id":"login","type":"LOGIN","data":{"type":"email","email":")") +
                kAdaEmail + R"(","password":")" + kAdaPassword + R"("}})"),
            QV_RESULT_PENDING);
  EXPECT_EQ(Final("login")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(UserState()["state"].asString(), "USER_STATE_ONLINE");
  EXPECT_EQ(UserState()["user_id"].asString(), kAda);
  const std::string last = DecodeUser(cache_ + "/lastuser.pb");
  EXPECT_NE(last.find(std::string("id: \"") + kAda + "\""), std::string::npos) << last;
  EXPECT_NE(last.find(std::string("email: \"") + kAdaEmail + "\""), std::string::npos) << last;
  EXPECT_NE(last.find("isdk_version: \"5.2.0\""), std::string::npos) << last;
  const size_t token_at = last.find("tokens: \"");
  ASSERT_NE(token_at, std::string::npos) << last;
  const std::string token = last.substr(token_at + 9, last.find('"', token_at + 9) - token_at - 9);
  EXPECT_NE(token, "stale-token-0001");
  EXPECT_NE(token, kAdaToken);

  ASSERT_EQ(Ask(R"({"request_id":"logout","type":"LOGOUT"})"), QV_RESULT_PENDING);
  EXPECT_EQ(Final("logout")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(UserState()["state"].asString(), "USER_STATE_NONE");
  EXPECT_EQ(UserState()["error_type"].asInt(), 2);
  EXPECT_FALSE(std::filesystem::exists(cache_ + "/lastuser.pb"));
  EXPECT_EQ(Received("USER_REQUEST_LOGOUT").size(), 1u);
  ExpectLogKeeps({kAdaPassword, token, "stale-token-0001"});
}

TEST_F(QVObjectMgrSignIn, OfflineLogoutReachesTheServerAtTheNextConnection) {
  struct Case {
    const char* name;
    std::string token;
    const char* rule;  // for the HTTP log-out
    bool removed;
  } cases[] = {
      {"dropped", kAdaToken, R"({"type":"USER_REQUEST_LOGOUT","drop":true})", false},
      {"accepted", kAdaToken, nullptr, true},
      {"refused", "unknown-token-0001", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyCache();
    CacheAda(c.token);
    Start(false);
    ASSERT_EQ(core_->GetUserState(), CQVSDKCore::kUserStateOffline);
    ASSERT_EQ(Ask(R"({"request_id":"logout","type":"LOGOUT"})"), QV_RESULT_ANSWERED);
    const std::string pending = cache_ + "/pendinglogout.pb";
    struct stat info {};
    ASSERT_EQ(stat(pending.c_str(), &info), 0) << "the log-out was not kept";
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string record = DecodeUser(pending);
    EXPECT_NE(record.find("tokens: \"" + c.token + "\""), std::string::npos) << record;
    EXPECT_EQ(record.find("boards"), std::string::npos) << record;
    EXPECT_FALSE(std::filesystem::exists(cache_ + "/lastuser.pb"));
    // A start on a cache without version clears it: the record stays.
    Stop();
    std::filesystem::remove(cache_ + "/isdk_conf.pb");
    Start(false);
    ASSERT_TRUE(std::filesystem::exists(pending));
    if (c.rule) {
      ASSERT_EQ(server_.Control("POST", "/rules", c.rule), 200);
    }
    Connect();
    ASSERT_TRUE(loop_.RunUntil([&] { return !Received("USER_REQUEST_LOGOUT").empty(); }))
        << "no HTTP log-out";
    const Json::Value sent = Received("USER_REQUEST_LOGOUT")[0];
    EXPECT_EQ(sent["transport"].asString(), "http");
    if (c.removed) {
      EXPECT_TRUE(loop_.RunUntil([&] { return !std::filesystem::exists(pending); }));
      EXPECT_EQ(Received("USER_REQUEST_LOGOUT").size(), 1u);
    } else {
      // The HTTP client may try a dropped GET once more; the record stays.
      loop_.RunFor(1s);
      EXPECT_TRUE(std::filesystem::exists(pending));
    }
    ExpectLogKeeps({c.token});
    Stop();
    server_.Control("DELETE", "/requests");
    server_.Control("DELETE", "/rules");
    sink_.answers.clear();
  }
}

TEST_F(QVObjectMgrSignIn, ConnectionRefusedWith401SignsTheCachedUserOut) {
  // The server does not know the cached token: it refuses the connection.
  CacheAda("unknown-token-0001");
  Start(true);
  ASSERT_TRUE(loop_.RunUntil([&] { return UserState()["state"].asString() == "USER_STATE_NONE"; }));
  EXPECT_EQ(UserState()["error_type"].asInt(), 1);
  EXPECT_FALSE(std::filesystem::exists(cache_ + "/lastuser.pb"));
  // A token login with a token the server does not know ends the same way.
  ASSERT_EQ(Ask(R"({"request_id":"login","type":"LOGIN","data":{"type":"token","token":"unknown-token-0001"}})"),
            QV_RESULT_PENDING);
  const Json::Value answer = Final("login");
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(answer["error"]["detail_code"].asInt(), 401);
  EXPECT_EQ(answer["error"]["description"].asString(), "invalid token");
  ExpectLogKeeps({"unknown-token-0001"});
}

}  // namespace
