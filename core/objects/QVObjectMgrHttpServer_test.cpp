// test-label: e2e
// The object manager's HTTP requests through the whole core and the real
// transport library against the protocol test server, which checks client
// signatures with Python's hmac: a client login signs in over the server's
// redirect, token requests answer what the redirect carries, a token in any
// other redirect signs nobody in, and every request is answered once. No
// secret, password or token reaches the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json/QVJsonUtility.h"
#include "core/net/TransportWrapper.h"
#include "core/request/QVHandlerResult.h"
#include "core/sdk/CQVSDKCore.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/RecordingCoreSink.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace {

using namespace std::chrono_literals;
using quorvel::internal_sdk_core::CQVSDKCore;
using qvtest::JsonOf;

constexpr char kAda[] = "U0000000000000000000001";
constexpr char kAdaToken[] = "fixture-token-ada-0001";
constexpr char kAdaPassword[] = "lovelace-1815";
constexpr char kClientSecret[] = "test-client-secret";

class QVObjectMgrHttpServer : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }
  void TearDown() override { DestroySDKCore(core_); }

  // A core on a fresh cache whose web domain is domain_url (the server's
  // when empty), subscribed to its user state as "user".
  void Start(std::string domain_url = {}) {
    SDKCoreConfig config;
    config.appName = "Quorvel";
    config.cachePath = std::string(std::getenv("QV_TEST_HOME")) + "/core-" +
                       testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(config.cachePath);
    config.domainWSS = server_.Url("ws", "");
    config.domainUrl = domain_url.empty() ? server_.Url("http", "") : domain_url;
    config.ignorBadCert = true;  // the test server speaks plain HTTP
    core_ = CreateSDKCore(config, &sink_);
    // The core hands its certificate setting to the transport only with a
    // connection's set-up; these GETs may come first.
    QV_TPCERTCONFIG cert{};
    cert.bIgnoreBadCert = 1;
    quorvel::internal_sdk_core::TransportWrapper::GetInstance()->SetCertConfig(&cert);
    ASSERT_EQ(Ask(R"({"type": "SUBSCRIBE_USER_STATE", "request_id": "user"})"), QV_RESULT_ANSWERED);
  }

  long Ask(const std::string& request, std::string* response = nullptr) {
    std::string ignored;
    return core_->HandleSdkRequest(request, JsonOf(request)["request_id"].asString(), response ? *response : ignored);
  }

  // Runs the loop until the request has its final answer; that answer.
  Json::Value Final(const std::string& request_id) {
    EXPECT_TRUE(loop_.RunUntil([&] {
      const std::vector<Json::Value> answers = sink_.To(request_id);
      return !answers.empty() && answers.back()["code"].asString() != "RESPONSE_PENDING";
    })) << request_id << " was not answered";
    loop_.RunFor(200ms);  // a second answer would come now
    const std::vector<Json::Value> answers = sink_.To(request_id);
    EXPECT_EQ(answers.size(), 1u) << request_id;
    return answers.empty() ? Json::Value() : answers.back();
  }

  bool Online() const {
    const std::vector<Json::Value> states = sink_.To("user");
    return !states.empty() && states.back()["data"]["state"].asString() == "USER_STATE_ONLINE";
  }

  Json::Value Control(const std::string& method, const std::string& path, const std::string& json = {}) {
    std::string body;
    EXPECT_EQ(server_.Control(method, path, json, &body), 200) << path;
    return JsonOf(body);
  }

  qvtest::QvTestLoop loop_;
  qvtest::QvTestServer server_;
  qvtest::RecordingCoreSink sink_;
  CQVSDKCore* core_ = nullptr;
};

TEST_F(QVObjectMgrHttpServer, AClientLoginSignsInOverTheRedirectAndReconnects) {
  Start();
  std::string immediate;
  ASSERT_EQ(Ask(R"({"request_id":"login","type":"LOGIN","data":{"type":"client","client_id":"test-client",
                    "secret":"test-client-secret","unique_id":"app-user-7","org_id":"org 1"}})",
                &immediate),
            QV_RESULT_PENDING);
  EXPECT_EQ(JsonOf(immediate)["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(Final("login")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_TRUE(loop_.RunUntil([&] { return Online(); })) << "not online after the client login";

  const Json::Value gets = Control("GET", "/http-requests")["requests"];
  ASSERT_EQ(gets.size(), 1u);
  EXPECT_EQ(gets[0]["path"].asString(), "/user/appgrouplogin");
  const Json::Value& query = gets[0]["query"];
  EXPECT_EQ(query["client_id"].asString(), "test-client");
  EXPECT_EQ(query["unique_id"].asString(), "app-user-7");
  EXPECT_EQ(query["group_id"].asString(), "org 1");
  EXPECT_TRUE(query.isMember("first_name") && query["first_name"].asString().empty());
  EXPECT_TRUE(query.isMember("last_name") && query["last_name"].asString().empty());
  EXPECT_TRUE(query.isMember("signature"));

  // The connection now belongs to the application's user.
  bool signed_in = false;
  const Json::Value connections = Control("GET", "/connections")["connections"];
  for (const Json::Value& connection : connections) {
    signed_in |= !connection["user_id"].asString().empty() && connection["user_id"].asString() != kAda;
  }
  EXPECT_TRUE(signed_in);
  // The token reached the connection's URL, never the log.
  const std::string log = qvtest::ReadAppLog();
  EXPECT_EQ(log.find("access_token="), std::string::npos);
  EXPECT_EQ(log.find(kClientSecret), std::string::npos);
}

TEST_F(QVObjectMgrHttpServer, TokenRequestsAnswerTheRedirectsTokenOrTheRefusal) {
  Start();
  Ask(R"({"request_id":"v1","type":"REQUEST_ACCESSTOKEN_V1","data":{"client_id":"test-client",
          "secret":"test-client-secret","email":"ada@example.test","password":"lovelace-1815"}})");
  Ask(R"({"request_id":"v2","type":"REQUEST_ACCESSTOKEN_V2","data":{"client_id":"test-client",
          "secret":"test-client-secret","unique_id":"app-user-8","first_name":"Eight"}})");
  Ask(R"({"request_id":"bad","type":"REQUEST_ACCESSTOKEN_V1","data":{"client_id":"test-client",
          "secret":"wrong","email":"ada@example.test","password":"lovelace-1815"}})");
  std::vector<std::string> tokens;
  for (const char* id : {"v1", "v2"}) {
    const Json::Value answer = Final(id);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS") << id;
    EXPECT_FALSE(answer["data"]["access_token"].asString().empty()) << id;
    EXPECT_EQ(answer["data"]["token_type"].asString(), "bearer") << id;
    EXPECT_EQ(answer["data"]["expired_in"].asUInt64(), 3600u) << id;
    tokens.push_back(answer["data"]["access_token"].asString());
  }
  const Json::Value refused = Final("bad");
  EXPECT_EQ(refused["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(refused["error"]["detail_code"].asInt(), 401);
  EXPECT_FALSE(Online());

  // What the log holds of all this: no secret, no password, no token.
  const std::string log = qvtest::ReadAppLog();
  ASSERT_FALSE(log.empty());
  for (const std::string& secret : {std::string(kClientSecret), std::string(kAdaPassword), tokens[0], tokens[1],
                                    std::string("signature="), std::string("pass=")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

TEST_F(QVObjectMgrHttpServer, ATokenInAnyOtherRedirectSignsNobodyIn) {
  Start();
  Ask(R"({"request_id":"plan","type":"GET_PLAN_PACK_INFO"})");
  const Json::Value plan = Final("plan");
  EXPECT_EQ(plan["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(plan["data"]["plan_pack_info"].isObject());

  const std::string location =
      std::string("http://elsewhere.test/#access_token=") + kAdaToken + "&token_type=bearer&expires_in=5";
  Control("POST", "/redirects",
          R"({"path":"/service/globalconfig.json","location":")" + location + R"(","times":1})");
  Control("POST", "/redirects", R"({"path":"/user/resourcetoken","location":")" + location + R"(","times":1})");
  Ask(R"({"request_id":"plan2","type":"GET_PLAN_PACK_INFO"})");
  Ask(R"({"request_id":"resource","type":"REQUEST_ACCESSTOKEN"})");
  for (const char* id : {"plan2", "resource"}) {
    const Json::Value answer = Final(id);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED") << id;
    EXPECT_EQ(answer["error"]["description"].asString(), "unexpected redirect") << id;
  }
  loop_.RunFor(1s);
  EXPECT_FALSE(Online());
  const Json::Value connections = Control("GET", "/connections")["connections"];
  for (const Json::Value& connection : connections) {
    EXPECT_NE(connection["user_id"].asString(), kAda);
  }
}

TEST_F(QVObjectMgrHttpServer, AGetTheTransportRefusesIsAnsweredOnce) {
  Start("ftp://nowhere.invalid");
  std::string immediate;
  EXPECT_EQ(Ask(R"({"request_id":"v2","type":"REQUEST_ACCESSTOKEN_V2","data":{"client_id":"c","secret":"s",
                    "unique_id":"u"}})",
                &immediate),
            QV_RESULT_PENDING);
  EXPECT_EQ(JsonOf(immediate)["code"].asString(), "RESPONSE_PENDING");
  const Json::Value answer = Final("v2");
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
  EXPECT_NE(answer["error"]["detail_code"].asInt(), 0);
}

}  // namespace
