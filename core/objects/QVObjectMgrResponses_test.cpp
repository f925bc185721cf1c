/*
 * Feeds server answers to the manager's OnClientResponse and watches what is posted for the SDK. A
 * request is first added to the pending set under its id, then an answer arrives with a tag
 * carrying that id, and the manager must post one final answer and drop the request. Most tests
 * make the answer and tag by hand; the last one sends a real request over the fake connection and
 * answers that.
 */
#include <gtest/gtest.h>

#include "core/request/QVClientRequests.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

// The manager inside a real core, so that its answers reach a sink.
class ResponseDispatch : public ::testing::Test {
 protected:
  QVObjectMgr& Manager() { return env.Manager(); }

  // Delivers a server answer (text format) with a tag of the type and id.
  void Deliver(const std::string& response_text, const std::string& tag_type, const std::string& request_id) {
    // Named variables, since OnClientResponse takes all three pointers by non-const reference.
    auto response = std::make_shared<ClientResponse>(qvtest::ParseText<ClientResponse>(response_text));
    auto tag = std::make_shared<CQVResponseTag>();
    tag->request_type = tag_type;
    tag->request_id = request_id;
    auto request = std::make_shared<ClientRequest>();
    Manager().OnClientResponse(response, request, tag);
  }
  // Returns void because ASSERT_TRUE leaves the function with a plain return.
  void AddPending(const std::string& request_id, const std::string& type) {
    auto request = std::make_shared<Json::Value>();
    (*request)["request_id"] = request_id;
    (*request)["type"] = type;
    ASSERT_TRUE(Manager().AddSdkRequest(request));
  }

  qvtest::ManagerOnFakeConnection env;
};

// CREATE_BOARD, JOIN_MEET and SUBSCRIBE_BOARD have callbacks, but for successes only, so their
// failures come to the generic answer too. The detail code is used when the server gave one
// (2030), otherwise the response code stands in (409). Only RESPONSE_SUCCESS is a success, so
// accepted fails with 202.
TEST_F(ResponseDispatch, AnswersWithoutACallbackFollowTheCode) {
  struct Case {
    const char* name;
    const char* tag_type;
    const char* response;
    const char* code;  // of the one answer posted
    int detail_code;
    const char* description;
  } cases[] = {
      {"plain success", "LOGOUT", "code: RESPONSE_SUCCESS", "RESPONSE_SUCCESS", 0, ""},
      {"success of a type of no row", "SOME_TAG", "code: RESPONSE_SUCCESS", "RESPONSE_SUCCESS", 0, ""},
      {"failure without detail", "CREATE_BOARD", R"(code: RESPONSE_ERROR_CONFLICT message: "taken")",
       "RESPONSE_FAILED", 409, "taken"},
      {"failure with detail", "DELETE_BOARD",
       R"(code: RESPONSE_ERROR_INVALID_REQUEST detail_code: ERROR_INVALID_BOARD_ID message: "bad id")",
       "RESPONSE_FAILED", 2030, "bad id"},
      {"accepted is no success", "DELETE_BOARD", "code: RESPONSE_ACCEPTED", "RESPONSE_FAILED", 202, ""},
      {"meet failure", "JOIN_MEET", R"(code: RESPONSE_ERROR_DISCONNECTED message: "gone")", "RESPONSE_FAILED",
       3000, "gone"},
      {"board subscription failure", "SUBSCRIBE_BOARD", "code: RESPONSE_ERROR_NOT_FOUND", "RESPONSE_FAILED", 404,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties what earlier rows left, so that the count below belongs to this row alone.
    env.TakePosted();
    AddPending("r1", c.tag_type);
    Deliver(c.response, c.tag_type, "r1");
    const auto posted = env.TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    const auto& [request_id, answer] = posted[0];
    EXPECT_EQ(request_id, "r1");
    EXPECT_EQ(answer["request_id"].asString(), "r1");
    EXPECT_EQ(answer["code"].asString(), c.code);
    if (c.detail_code) {
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
      EXPECT_EQ(answer["error"]["description"].asString(), c.description);
    } else {
      EXPECT_FALSE(answer.isMember("data"));
    }
    // Must hold in each row, as the next one adds its request under the same id.
    EXPECT_EQ(Manager().FindSdkRequestById("r1"), nullptr);
  }
}

TEST_F(ResponseDispatch, AnswersNobodyWithoutAPendingRequestOrATag) {
  // Pending under an id that no answer below names: it must be neither answered nor removed by
  // them.
  AddPending("kept", "LOGOUT");
  struct Case {
    const char* response;
    const char* tag_type;
    const char* request_id;
  } cases[] = {
      {"code: RESPONSE_SUCCESS", "LOGOUT", "gone"},
      {"code: RESPONSE_SUCCESS", "SOME_TAG", ""},
      {"code: RESPONSE_ERROR_CONFLICT", "CREATE_BOARD", "gone"},
      {"code: RESPONSE_ERROR_CONFLICT", "JOIN_MEET", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response);
    Deliver(c.response, c.tag_type, c.request_id);
  }
  // The code is a success, so the missing tag is the only reason to drop it. The manager returns
  // before it looks at the request, which is null here.
  auto response = std::make_shared<ClientResponse>();
  response->set_code(RESPONSE_SUCCESS);
  ClientRequestPtr request;
  CQVResponseTagPtr no_tag;
  Manager().OnClientResponse(response, request, no_tag);
  EXPECT_TRUE(env.TakePosted().empty());
  EXPECT_NE(Manager().FindSdkRequestById("kept"), nullptr);
}

TEST_F(ResponseDispatch, ASentRequestIsAnsweredUnderItsRequestId) {
  auto sdk_request = std::make_shared<Json::Value>();
  (*sdk_request)["request_id"] = "r9";
  (*sdk_request)["type"] = "VERIFY_EMAIL";
  ASSERT_TRUE(Manager().AddSdkRequest(sdk_request));
  JsonValuePtr sdk_response = std::make_shared<Json::Value>();
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "VERIFY_EMAIL";
  // This id is the link between the two halves: the answer is matched to the pending SDK request
  // through the tag, not through the message sent.
  tag->request_id = "r9";
  ClientRequestPtr request;
  QVClientRequests::NewClientRequest(request, sdk_request, USER_REQUEST_RESEND_VERIFICATION_CODE_EMAIL);
  ASSERT_EQ(Manager().SendClientRequest(request, sdk_request, sdk_response, Manager().shared_from_this(), tag),
            QV_RESULT_PENDING);
  EXPECT_EQ((*sdk_response)["code"].asString(), "RESPONSE_PENDING");

  ASSERT_EQ(env.Sent().back().request, request);
  // Answers the newest entry, the request sent above. VERIFY_EMAIL has no callback, so the generic
  // success is posted.
  env.Answer(env.Sent().size() - 1, "code: RESPONSE_SUCCESS");
  const auto posted = env.TakePosted();
  // The pending answer went only into sdk_response, so the final one is the single post.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, "r9");
  EXPECT_EQ(posted[0].second["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Manager().FindSdkRequestById("r9"), nullptr);
}

}  // namespace
