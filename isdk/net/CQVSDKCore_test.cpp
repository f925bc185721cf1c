/*
 * Exercises a core with no server behind it: the choice of connection kind, the lifetime of its
 * managers, and the answers it gives when a request cannot be served. Each test declares its
 * RecordingSink before the core, so the sink is destroyed last. Failures of direct calls are read
 * from the response argument the caller passed in, while answers posted through the manager in the
 * singleton arrive at the sink.
 */
#include "net/CQVSDKCore.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/QVCoreServices.h"
#include "base/Singleton.h"
#include "boarddef.pb.h"
#include "json/QVJsonUtility.h"
#include "objects/QVObjectMgr.h"

namespace {

using quorvel::internal_sdk_core::CQVSDKCore;

// Keeps each answer in order of arrival as a pair with the request id first, the reverse of the
// order in which OnResponse receives them.
struct RecordingSink : IQVISDKCoreSink {
  void OnResponse(const std::string& response, const std::string& request_id) override {
    answers.emplace_back(request_id, response);
  }
  void GetRecurrenceEvents(const std::string&, uint64_t, const std::string&, uint64_t, uint64_t,
                           std::set<uint64_t>*) override {}
  std::vector<std::pair<std::string, std::string>> answers;
};

SDKCoreConfig Config(const std::string& domain) {
  SDKCoreConfig config;
  const char* home = std::getenv("QV_TEST_HOME");
  // A std::string must not be built from a null pointer, so an unset QV_TEST_HOME falls back to
  // /tmp, giving /tmp/cache.
  config.cachePath = std::string(home ? home : "/tmp") + "/cache";
  config.domainWSS = domain;
  config.appName = "Quorvel";
  return config;
}

Json::Value Parse(const std::string& text) {
  Json::Value value;
  QVJsonUtility::ParseJson(text, value);
  return value;
}

TEST(CQVSDKCore, ChoosesLongPollingOnlyForDomainsBeginningWithHttp) {
  struct Case {
    const char* domain;
    bool web_socket;
  } cases[] = {{"http://a.example", false}, {"https://a.example", false}, {"httpx", false},
               {"wss://a.example", true},   {"wss://http.example", true}, {"", true}, {"htt", true}};
  RecordingSink sink;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    // Built inside the loop so that one core is destroyed before the next configuration is tried.
    CQVSDKCore core(Config(c.domain), &sink);
    EXPECT_EQ(core.UsesWebSocket(), c.web_socket);
  }
}

TEST(CQVSDKCore, CreatesTheManagersAndReleasesThem) {
  RecordingSink sink;
  CQVSDKCore* core = CreateSDKCore(Config("wss://a.example"), &sink);
  QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Instance();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(QVCoreServices::Poster(), manager);
  EXPECT_EQ(core->GetUserState(), CQVSDKCore::kUserStateNone);
  DestroySDKCore(core);
  // Both ways to the manager must give null once the core is destroyed, or later callers would use
  // a dead object.
  EXPECT_EQ(quorvel::Singleton<QVObjectMgr>::Instance(), nullptr);
  EXPECT_EQ(QVCoreServices::Poster(), nullptr);
}

TEST(CQVSDKCore, AnswersRequestsThatReachNoObject) {
  RecordingSink sink;
  CQVSDKCore core(Config("wss://a.example"), &sink);
  // The first text fails at parsing; the second is valid JSON but names B9, which was never
  // loaded, so the lookup misses.
  struct Case {
    const char* request;
    int detail_code;
    const char* description;
  } cases[] = {{"not json", 400, "unrecognized request content"},
               {R"({"request_id":"r1","type":"RETRIEVE_PROPERTY","object_id":"B9"})", 404, "object not found"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    std::string response;
    EXPECT_EQ(core.HandleSdkRequest(c.request, "r1", response), QV_RESULT_FAILED);
    const Json::Value answer = Parse(response);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
    EXPECT_EQ(answer["error"]["description"].asString(), c.description);
  }
  EXPECT_EQ(core.Reserved(), QV_RESULT_FAILED);
}

TEST(CQVSDKCore, SendingWithoutAConnectionAnswersDisconnectedAfterGivingASequence) {
  RecordingSink sink;
  CQVSDKCore core(Config("wss://a.example"), &sink);
  ClientRequestPtr request = std::make_shared<ClientRequest>();
  JsonValuePtr sdk_request = std::make_shared<Json::Value>(Parse(R"({"request_id":"r1"})"));
  JsonValuePtr sdk_response = std::make_shared<Json::Value>();
  EXPECT_EQ(core.SendClientRequest(request, sdk_request, sdk_response, {}, nullptr), QV_RESULT_DISCONNECTED);
  // The caller's request carries a sequence even though the send failed; only its length is
  // checked.
  EXPECT_EQ(request->sequence().size(), 36u);
  EXPECT_EQ((*sdk_response)["error"]["detail_code"].asInt(), 3000);
  EXPECT_EQ((*sdk_response)["error"]["description"].asString(), "network disconnected");
  EXPECT_FALSE(core.IsNetworkValid());
}

TEST(CQVSDKCore, TypedReadsOfAMissingObjectGiveDefaultsButIsDeletedTrue) {
  RecordingSink sink;
  CQVSDKCore core(Config("wss://a.example"), &sink);
  // A missing object reads as deleted, whereas another flag such as "is_archived" falls back to
  // false.
  EXPECT_TRUE(core.BoolValueWithPropertyName("B9", "", "is_deleted"));
  EXPECT_FALSE(core.BoolValueWithPropertyName("B9", "", "is_archived"));
  EXPECT_EQ(core.StringValueWithPropertyName("B9", "", "name"), "");
  EXPECT_EQ(core.UInt64ValueWithPropertyName("B9", "", "revision"), 0u);
  EXPECT_TRUE(core.StringArrayValueWithPropertyName("B9", "", "tags").empty());
}

TEST(CQVSDKCore, PostedAnswersReachTheSinkWithTheirRequestId) {
  RecordingSink sink;
  CQVSDKCore core(Config("wss://a.example"), &sink);
  quorvel::Singleton<QVObjectMgr>::Instance()->PostSdkResponse(
      std::make_shared<Json::Value>(Parse(R"({"request_id":"r7","code":"RESPONSE_SUCCESS"})")));
  // An answer without a "request_id" is still delivered, under an empty id.
  quorvel::Singleton<QVObjectMgr>::Instance()->PostSdkResponse(std::make_shared<Json::Value>(Parse(R"({"a":1})")));
  ASSERT_EQ(sink.answers.size(), 2u);
  EXPECT_EQ(sink.answers[0].first, "r7");
  EXPECT_EQ(Parse(sink.answers[0].second)["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(sink.answers[1].first, "");
}

}  // namespace
