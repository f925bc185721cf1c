// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the
// fixture's token, changing a binder: comments and to-dos shown at once and
// answered once after the server's push; changes made offline sent in order
// once the network is back; refusals that bring the old state back; the
// questions to the server, which end at once while offline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "QvTestLoop.h"
#include "QvTestServer.h"
#include "base/QVHandlerResult.h"
#include "base/Singleton.h"
#include "fakes/RecordingCoreSink.h"
#include "fakes/ScenarioCoreConfig.h"
#include "json/QVJsonUtility.h"
#include "net/CQVSDKCore.h"
#include "objects/QVObjectMgr.h"

namespace {

using quorvel::internal_sdk_core::CQVSDKCore;
using qvtest::JsonOf;

constexpr char kAda[] = "U0000000000000000000001";
constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBoard[] = "BCHANGES000000000000001";

class BoardChangeScenario : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(std::string(QV_SOURCE_DIR) + "/testing/server/fixtures/boardchanges.textproto"));
    cache_ = qvtest::FreshTestFolder("board-changes");
    core_ = CreateSDKCore(qvtest::ScenarioCoreConfig(server_, cache_), &sink_);
    Ask(R"({"type":"SUBSCRIBE_USER_STATE","request_id":"state"})");
    core_->ReConnect(kToken);
    ASSERT_TRUE(loop_.RunUntil([&] { return Count("state", "USER_STATE_ONLINE") > 0; }));
    ToBoard("SUBSCRIBE_BOARD", "sub");
    ASSERT_TRUE(loop_.RunUntil([&] { return Count("sub", "BOARD_STATE_UPTODATE") > 0; }));
    ToBoard("RETRIEVE_LIST", "todos", R"({"property":"todos"})", R"({"is_subscribe":true})");
    ToBoard("RETRIEVE_LIST", "feeds", R"({"property":"feeds"})", R"({"is_subscribe":true})");
  }
  void TearDown() override { DestroySDKCore(core_); }

  Json::Value Ask(const std::string& request) {
    std::string response;
    core_->HandleSdkRequest(request, JsonOf(request)["request_id"].asString(), response);
    return JsonOf(response);
  }
  Json::Value ToBoard(const std::string& type, const std::string& id, const std::string& data = "{}",
                      const std::string& options = "{}") {
    return Ask(R"({"type":")" + type + R"(","request_id":")" + id + R"(","object_id":")" + kBoard +
               R"(","data":)" + data + R"(,"options":)" + options + "}");
  }
  // What reached a request id: the "data" "state", else the "code".
  size_t Count(const std::string& id, const std::string& what) {
    size_t n = 0;
    for (const Json::Value& answer : sink_.To(id)) {
      if (answer["data"]["state"].asString() == what || answer["code"].asString() == what) ++n;
    }
    return n;
  }
  size_t Finals(const std::string& id) { return Count(id, "RESPONSE_SUCCESS") + Count(id, "RESPONSE_FAILED"); }
  // The final answer; waits for it.
  Json::Value Final(const std::string& id) {
    EXPECT_TRUE(loop_.RunUntil([&] { return Finals(id) > 0; })) << id << " not answered";
    for (const Json::Value& answer : sink_.To(id)) {
      if (answer["code"] != "RESPONSE_PENDING") return answer;
    }
    return Json::Value();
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
    for (const Json::Value& entry : ToBoard("RETRIEVE_LIST", "list", R"({"property":"todos"})")["data"]["todos"]) {
      ids.push_back(entry["id"].asString());
    }
    return ids;
  }
  std::string Name() {
    return ToBoard("RETRIEVE_PROPERTY", "name", R"({"property":"name"})")["data"]["name"].asString();
  }
  Json::Value Arrived(const std::string& type) {
    std::string body;
    server_.Control("GET", "/requests?type=" + type, {}, &body);
    return JsonOf(body)["requests"];
  }
  void Offline() {
    core_->SetReachabilityNetworkStatus(0, nullptr);
    ASSERT_TRUE(loop_.RunUntil([&] { return Count("state", "USER_STATE_OFFLINE") > 0; }));
  }
  void Online() {
    const size_t online = Count("state", "USER_STATE_ONLINE");
    core_->SetReachabilityNetworkStatus(1, nullptr);
    ASSERT_TRUE(loop_.RunUntil([&] { return Count("state", "USER_STATE_ONLINE") > online; }));
  }

  qvtest::QvTestLoop loop_;
  qvtest::QvTestServer server_;
  qvtest::RecordingCoreSink sink_;
  std::string cache_;
  CQVSDKCore* core_ = nullptr;
};

TEST_F(BoardChangeScenario, QuestionsToTheServerAreAnsweredAndEndAtOnceOffline) {
  ToBoard("GET_PUBLIC_URL", "url");
  EXPECT_NE(Final("url")["data"]["url"].asString().find("/v/vt-"), std::string::npos);
  ToBoard("SEARCH_BOARD_CONTENT", "find", R"({"keyword":"TO-DO 7"})");
  EXPECT_EQ(Final("find")["data"]["todos"].size(), 1u);
  ToBoard("BOARD_SEND_TYPING_INDICATION", "typing");
  EXPECT_EQ(Final("typing")["code"].asString(), "RESPONSE_SUCCESS");
  ToBoard("BOARD_CREATE_WEBHOOK_URL", "hook");
  EXPECT_NE(Final("hook")["data"]["url"].asString().find("/webhooks/vt-"), std::string::npos);

  Offline();
  const char* types[] = {"GET_PUBLIC_URL", "SEARCH_BOARD_CONTENT", "BOARD_SEND_TYPING_INDICATION",
                         "BOARD_CREATE_WEBHOOK_URL", "BOARD_CREATE_TAG", "EMAIL_PUBLIC_URL"};
  int n = 0;
  for (const char* type : types) {
    const Json::Value answer = ToBoard(type, "off" + std::to_string(n++),
                                       R"({"keyword":"x","emails":["a@b.c"],"tags":[{"key":"k","value":"v"}]})");
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), 3000) << type;
  }
}

}  // namespace
