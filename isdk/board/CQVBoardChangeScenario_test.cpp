// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the
// fixture's token, asking questions about a binder: answered by the server
// while online, ended at once while offline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/ScenarioCore.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBoard[] = "BCHANGES000000000000001";

class BoardChangeScenario : public qvtest::ScenarioCore {
 protected:
  // Starts from a settled board: the lists are requested only once the subscription has reported
  // BOARD_STATE_UPTODATE. If that never comes, the ASSERT leaves SetUp and the test body does not
  // run.
  void SetUp() override {
    StartServer("boardchanges.textproto", "board-changes");
    StartCore(kToken);
    ToBoard("SUBSCRIBE_BOARD", "sub");
    ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub", "BOARD_STATE_UPTODATE"); }));
    ToBoard("RETRIEVE_LIST", "todos", R"({"property":"todos"})", R"({"is_subscribe":true})");
    ToBoard("RETRIEVE_LIST", "feeds", R"({"property":"feeds"})", R"({"is_subscribe":true})");
  }

  // Returns what On returns, straight after the request; options must be JSON text, as it is
  // pasted in unquoted.
  Json::Value ToBoard(const std::string& type, const std::string& id, const std::string& data = "{}",
                      const std::string& options = "{}") {
    return On(kBoard, id, type, data, R"("options":)" + options);
  }
  // The final answer; waits for it.
  Json::Value Final(const std::string& id) {
    // EXPECT, since ASSERT cannot return from a function with a result; on a missing answer the
    // caller goes on with a null value.
    const Json::Value answer = WaitFinal(id);
    EXPECT_FALSE(answer.isNull()) << id << " not answered";
    return answer;
  }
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
    // The reply is read from the call itself, not through Final, so it must already be there when
    // ToBoard returns. One data object carries keyword, emails and tags, so that all six types can
    // share it; n gives the ids off0 to off5.
    const Json::Value answer = ToBoard(type, "off" + std::to_string(n++),
                                       R"({"keyword":"x","emails":["a@b.c"],"tags":[{"key":"k","value":"v"}]})");
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), 3000) << type;
  }
}

}  // namespace
