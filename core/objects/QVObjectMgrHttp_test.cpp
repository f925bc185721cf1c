// The object manager's HTTP requests inside a core without a server: what the
// handlers answer at once, and what each outcome the HTTP connection manager
// reports (complete, error, redirect) answers, keeps pending or signs in.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "boarddef.pb.h"
#include "core/cache/PBObjectMgr.h"
#include "core/json/QVJsonUtility.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVHandlerResult.h"
#include "testing/OutsideTool.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

using Headers = IHttpConnectionMgrDelegate::Headers;

// Drives a manager on a fake connection and plays the HTTP side itself: a test registers a request
// or sends it through a handler, then calls OnHttpComplete, OnHttpError or OnHttpRedirect with
// made-up headers and bodies. The effect is read from the posted answers, from whether the request
// still waits, from whether the connection object changed and from whether the log-out record is
// still on disk. A table runs on one manager, so state carries over from row to row: rows have
// their own ids, or the id must be free again before the next row.
JsonValuePtr Json(const std::string& text) {
  auto value = std::make_shared<Json::Value>();
  EXPECT_TRUE(QVJsonUtility::ParseJson(text, *value)) << text;
  return value;
}

// The description is compared exactly, so an empty one demands an empty text in the answer; it
// does not mean that the text is left unchecked.
void ExpectFailure(const Json::Value& answer, int detail_code, const std::string& description) {
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
  EXPECT_EQ(answer["error"]["detail_code"].asInt(), detail_code);
  EXPECT_EQ(answer["error"]["description"].asString(), description);
}

class QVObjectMgrHttp : public ::testing::Test {
 protected:
  // What a handler gives back in the call itself. The response stays a null value when the handler
  // writes nothing into it, which the plan request's test relies on.
  struct Call {
    long result;
    Json::Value response;
  };
  QVObjectMgr& Manager() { return env_.Manager(); }
  Call Handle(const std::string& request_text) {
    JsonValuePtr request = Json(request_text);
    auto response = std::make_shared<Json::Value>();
    const long result = Manager().HandleSdkRequest(request, response);
    // Copies the response as it stands when the handler returns. Answers that come later are
    // posted, and are read through Posted().
    return {result, *response};
  }
  // A request of the type waiting under the id, as its handler leaves it.
  void Register(const std::string& id, const std::string& type, const std::string& data = "{}") {
    // The data text goes in unquoted, as JSON: Register("g", "LOGIN", {"type":"email"}) gives
    // {"request_id":"g","type":"LOGIN","data":{"type":"email"}}. The assertion fails when the id
    // is still taken, but it leaves this helper only; the test itself runs on.
    ASSERT_TRUE(Manager().AddSdkRequest(
        Json(R"({"request_id":")" + id + R"(","type":")" + type + R"(","data":)" + data + "}")));
  }
  bool Pending(const std::string& id) { return Manager().FindSdkRequestById(id) != nullptr; }
  // Every answer posted so far, as (request id, answer).
  const std::vector<std::pair<std::string, Json::Value>>& Posted() {
    // New answers are appended to posted_, so one that an earlier check has read is still there
    // for the next check and for the counts at the end of a test.
    for (auto& answer : env_.TakePosted()) posted_.push_back(std::move(answer));
    return posted_;
  }
  // Keeps the order of posting and does not merge repeats, so a request answered twice shows up as
  // two entries.
  std::vector<Json::Value> AnswersTo(const std::string& id) {
    std::vector<Json::Value> found;
    for (const auto& [request_id, answer] : Posted()) {
      if (request_id == id) found.push_back(answer);
    }
    return found;
  }
  // Signing in reconnects: the core makes a new connection.
  const void* CurrentConnection() { return &env_.Connection(); }
  // Tells whether a log-out record can be loaded from disk. The loaded user is dropped, as the
  // result alone matters here.
  bool LogoutPending() {
    User user;
    return Manager().GetPBObjectMgr()->LoadLastLogoutFromDisk(user);
  }

  qvtest::ManagerOnFakeConnection env_;
  std::vector<std::pair<std::string, Json::Value>> posted_;
};

TEST_F(QVObjectMgrHttp, MissingCredentialsAre400AndNothingWaits) {
  // The rows leave out one credential at a time: password, e-mail, client id and secret for V1,
  // the unique id for V2 and for the client login. The V2 row with "unique_id":7 shows that a
  // number where a text is expected counts as missing.
  const char* requests[] = {
      R"({"request_id":"r1","type":"REQUEST_ACCESSTOKEN_V1","data":{"client_id":"c","secret":"s","email":"e"}})",
      R"({"request_id":"r1","type":"REQUEST_ACCESSTOKEN_V1","data":{"client_id":"c","secret":"s","password":"p"}})",
      R"({"request_id":"r1","type":"REQUEST_ACCESSTOKEN_V1","data":{"secret":"s","email":"e","password":"p"}})",
      R"({"request_id":"r1","type":"REQUEST_ACCESSTOKEN_V1","data":{"client_id":"c","email":"e","password":"p"}})",
      R"({"request_id":"r1","type":"REQUEST_ACCESSTOKEN_V2","data":{"client_id":"c","secret":"s","first_name":"f"}})",
      R"({"request_id":"r1","type":"REQUEST_ACCESSTOKEN_V2","data":{"client_id":"c","secret":"s","unique_id":7}})",
      R"({"request_id":"r1","type":"LOGIN","data":{"type":"client","client_id":"c","secret":"s","org_id":"o"}})",
  };
  for (const char* text : requests) {
    SCOPED_TRACE(text);
    const Call call = Handle(text);
    EXPECT_EQ(call.result, QV_RESULT_FAILED);
    ExpectFailure(call.response, 400, "");
    EXPECT_FALSE(Pending("r1"));
  }
  // The refusal is in the immediate response alone. Posting it as well would answer the caller
  // twice.
  EXPECT_TRUE(Posted().empty());
}

TEST_F(QVObjectMgrHttp, TokenRequestsWaitAndASecondUnderTheSameIdIsRefused) {
  const Call first = Handle(R"({"request_id":"r1","type":"REQUEST_ACCESSTOKEN_V2",
                               "data":{"client_id":"c","secret":"s","unique_id":"u"}})");
  EXPECT_EQ(first.result, QV_RESULT_PENDING);
  EXPECT_EQ(first.response["code"].asString(), "RESPONSE_PENDING");
  EXPECT_TRUE(Pending("r1"));
  // The second request has another type on purpose: had it replaced the first one, the type read
  // back below would be GET_PLAN_PACK_INFO.
  const Call second = Handle(R"({"request_id":"r1","type":"GET_PLAN_PACK_INFO"})");
  EXPECT_EQ(second.result, QV_RESULT_FAILED);
  ExpectFailure(second.response, 400, "duplicate request id");
  EXPECT_EQ(QVJsonUtility::GetRequestType(Manager().FindSdkRequestById("r1")), "REQUEST_ACCESSTOKEN_V2");

  const Call plan = Handle(R"({"request_id":"r2","type":"GET_PLAN_PACK_INFO"})");
  EXPECT_EQ(plan.result, QV_RESULT_PENDING);
  EXPECT_TRUE(plan.response.isNull());  // no immediate answer
  EXPECT_TRUE(Pending("r2"));
}

// The bytes of an access token of format 1 carrying the user id, in
// Base64url by coreutils.
std::string AccessToken(const std::string& user_id) {
  // Filler of 77 bytes with "01" at offsets 2 and 3 and the user id from offset 16. An id of 23
  // characters fills offsets 16 to 38, and the length stays 77 because replace() swaps equal
  // lengths.
  std::string bytes(77, 'x');
  bytes[2] = '0';
  bytes[3] = '1';
  bytes.replace(16, user_id.size(), user_id);
  // -w0 stops the tool from breaking the line, tr changes to the URL alphabet, and the padding is
  // dropped. 77 bytes are 25 groups of three and two bytes over, so the text has 100 + 3 = 103
  // characters once its single "=" is gone.
  const qvtest::ToolResult encoded = qvtest::RunTool("base64 -w0 | tr '+/' '-_' | tr -d =", bytes);
  EXPECT_EQ(encoded.status, 0);
  return encoded.output;
}

// The refused tokens fail in different ways: the first has the full length but a blank id, "YWJj"
// decodes to the three bytes "abc" and ends long before offset 16, and the empty one is reported
// as not found rather than as undecodable.
TEST_F(QVObjectMgrHttp, UserIdFromAccessTokenIsAnsweredAtOnce) {
  struct Case {
    std::string token;
    const char* user_id;  // null: refused with this description
    const char* description;
  } cases[] = {
      {AccessToken("U0123456789abcdefghijkl"), "U0123456789abcdefghijkl", nullptr},
      {AccessToken(std::string(23, ' ')), nullptr, "decode access token fail"},
      {"YWJj", nullptr, "decode access token fail"},
      {"", nullptr, "access token not found in request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const Call call = Handle(R"({"request_id":"r1","type":"GET_USERID_FROM_ACCESSTOKEN","data":{"access_token":")" +
                             c.token + R"("}})");
    if (c.user_id) {
      EXPECT_EQ(call.result, QV_RESULT_ANSWERED);
      EXPECT_EQ(call.response["code"].asString(), "RESPONSE_SUCCESS");
      EXPECT_EQ(call.response["data"]["user_id"].asString(), c.user_id);
    } else {
      EXPECT_EQ(call.result, QV_RESULT_FAILED);
      ExpectFailure(call.response, 406, c.description);
    }
  }
  EXPECT_FALSE(Pending("r1"));
}

// The data of a client login with its credentials complete, for requests that are registered
// directly and so skip the handler's check.
constexpr char kClientLogin[] = R"({"type":"client","client_id":"c","secret":"s","unique_id":"u"})";

// The same Location has different effects depending on what waits under the id. Token requests
// answer with it, a client login reconnects with it, and other waiting requests fail. Where
// nothing waits, as for "l" and "HttpLastLogout", the token is dropped without an answer. Rows "i"
// and "k" differ although both lack a Location: the plan request gets 400, REQUEST_ACCESSTOKEN
// gets 500.
TEST_F(QVObjectMgrHttp, OnlyAWaitingClientLoginSignsInWithARedirectsToken) {
  // Each case's request id, its token in the Location: "T" + id.
  struct Case {
    const char* id;
    const char* type;  // null: nothing waits under the id
    const char* data;
    const char* location;  // "+" stands for a whole grant of the token; null: no Location header
    int detail_code;       // 0: success, -1: no answer
    const char* description;
    bool still_pending;
    bool signs_in;
  } cases[] = {
      {"a", "REQUEST_ACCESSTOKEN_V1", "{}", "+", 0, "", false, false},
      {"b", "REQUEST_ACCESSTOKEN_V2", "{}", "#access_token=Tb", 0, "", false, false},
      {"c", "REQUEST_ACCESSTOKEN_V1", "{}", nullptr, 400, "access token is empty", false, false},
      {"d", "REQUEST_ACCESSTOKEN_V2", "{}", "", 400, "access token is empty", false, false},
      {"e", "LOGIN", kClientLogin, "https://h/user/token", 400, "access token is empty", false, false},
      {"f", "LOGIN", kClientLogin, nullptr, 400, "access token is empty", false, false},
      {"g", "LOGIN", R"({"type":"email"})", "+", 500, "unexpected redirect", false, false},
      {"h", "GET_PLAN_PACK_INFO", "{}", "+", 500, "unexpected redirect", false, false},
      {"i", "GET_PLAN_PACK_INFO", "{}", nullptr, 400, "access token is empty", false, false},
      {"j", "REQUEST_ACCESSTOKEN", "{}", "+", 500, "unexpected redirect", false, false},
      {"k", "REQUEST_ACCESSTOKEN", "{}", nullptr, 500, "unexpected redirect", false, false},
      {"l", nullptr, "{}", "+", -1, "", false, false},
      {"HttpLastLogout", nullptr, "{}", "+", -1, "", false, false},
      {"m", "LOGIN", kClientLogin, "+", -1, "", true, true},
  };
  for (const Case& c : cases) {
    // A token of its own for each row, so a token left over from an earlier row cannot pass for
    // the right one.
    const std::string token = std::string("T") + c.id;
    SCOPED_TRACE(std::string(c.id) + " " + (c.type ? c.type : "nothing") + " " + (c.location ? c.location : "-"));
    if (c.type) Register(c.id, c.type, c.data);
    Headers headers{{"Content-Length", "0"}};
    if (c.location) {
      const std::string grant = "https://h/user/token#access_token=" + token + "&token_type=bearer&expires_in=3600";
      headers.emplace("Location", std::string(c.location) == "+" ? grant : c.location);
    }
    // Taken anew for each row, because a row that signs in leaves another connection behind.
    const void* before = CurrentConnection();
    Manager().OnHttpRedirect(c.id, headers, "ignored");

    const std::vector<Json::Value> answers = AnswersTo(c.id);
    // Must stop the test on a mismatch, since answers[0] is read below. A detail code of -1 asks
    // for no answer at all.
    ASSERT_EQ(answers.size(), c.detail_code == -1 ? 0u : 1u);
    if (c.detail_code > 0) ExpectFailure(answers[0], c.detail_code, c.description);
    if (c.detail_code == 0) {
      // What the Location holds, or empty texts and 0 (the parse's own cases are its table).
      const bool whole = std::string(c.location) == "+";
      EXPECT_EQ(answers[0]["code"].asString(), "RESPONSE_SUCCESS");
      EXPECT_EQ(answers[0]["data"]["access_token"].asString(), whole ? token : "");
      EXPECT_EQ(answers[0]["data"]["token_type"].asString(), whole ? "bearer" : "");
      EXPECT_EQ(answers[0]["data"]["expired_in"].asUInt64(), whole ? 3600u : 0u);
    }
    // Row "m" is the one that still waits: its redirect only starts the new connection, and the
    // login is not answered yet.
    EXPECT_EQ(Pending(c.id), c.still_pending);
    EXPECT_EQ(CurrentConnection() != before, c.signs_in);
  }
}

// A plan body is wrapped whole under "plan_pack_info", while REQUEST_ACCESSTOKEN takes "data" and
// "expires_in" out of its body. An object without these keys still succeeds with "" and 0, but
// "[1]" is refused although it is valid JSON, because it is no object. The V1, V2 and client login
// rows fail on a complete answer, since their token comes with a redirect.
TEST_F(QVObjectMgrHttp, ACompleteAnswerEndsEveryRequestOnce) {
  struct Case {
    const char* id;
    const char* type;
    const char* data;
    const char* body;
    const char* expected;  // the answer's "data" as JSON, or the failure's description
    int detail_code;       // 0: success
  } cases[] = {
      {"a", "GET_PLAN_PACK_INFO", "{}", R"({"plans":[1]})", R"({"plan_pack_info":{"plans":[1]}})", 0},
      {"b", "GET_PLAN_PACK_INFO", "{}", "not json", "parse plan pack info failed", 500},
      {"c", "REQUEST_ACCESSTOKEN", "{}", R"({"data":"rt","expires_in":3600})",
       R"({"access_token":"rt","expired_in":3600})", 0},
      {"d", "REQUEST_ACCESSTOKEN", "{}", R"({"other":1})", R"({"access_token":"","expired_in":0})", 0},
      {"e", "REQUEST_ACCESSTOKEN", "{}", "not json", "malformed response body", 400},
      {"f", "REQUEST_ACCESSTOKEN", "{}", "[1]", "malformed response body", 400},
      {"g", "REQUEST_ACCESSTOKEN_V1", "{}", "", "access token is empty", 400},
      {"h", "REQUEST_ACCESSTOKEN_V2", "{}", "{}", "access token is empty", 400},
      {"i", "LOGIN", kClientLogin, "", "access token is empty", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.body);
    Register(c.id, c.type, c.data);
    Headers headers;
    Manager().OnHttpComplete(c.id, false, headers, c.body);
    const std::vector<Json::Value> answers = AnswersTo(c.id);
    ASSERT_EQ(answers.size(), 1u);
    if (c.detail_code == 0) {
      EXPECT_EQ(answers[0]["code"].asString(), "RESPONSE_SUCCESS");
      // Compares the whole "data" object, so a field too many fails as well as a wrong or absent
      // one.
      EXPECT_EQ(answers[0]["data"], *Json(c.expected));
    } else {
      ExpectFailure(answers[0], c.detail_code, c.expected);
    }
    EXPECT_FALSE(Pending(c.id));
  }
}

// The server's message is taken from the body only when the Content-Type says protobuf; with
// "text/plain" the same bytes give an empty description. The error number becomes the detail code
// under both code types.
TEST_F(QVObjectMgrHttp, AnErrorFailsTheRequestWithTheServersMessage) {
  ClientResponse refusal;
  refusal.set_message("bad client signature");
  struct Case {
    int error;
    uint32_t code_type;
    const char* content_type;
    const char* description;
  } cases[] = {
      {401, 10, "application/x-protobuf", "bad client signature"},
      {401, 10, "text/plain", ""},
      {1, 20, "application/x-protobuf", "bad client signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    Register("r1", "LOGIN", kClientLogin);
    Headers headers{{"Content-Type", c.content_type}};
    Manager().OnHttpError("r1", false, c.error, c.code_type, headers, refusal.SerializeAsString());
    // Rows share the id "r1" and earlier answers stay in posted_, so the last one belongs to this
    // row.
    ExpectFailure(AnswersTo("r1").back(), c.error, c.description);
    EXPECT_FALSE(Pending("r1"));
  }
  // One answer per row: three rows, three posted answers.
  EXPECT_EQ(Posted().size(), std::size(cases));
}

// The request id "HttpLastLogout" is not registered, so no answer may be posted; the outcome shows
// in the record on disk. With code type 10 the errors 401 and 500 drop the record, but 408 keeps
// it, as do the rows with other code types and the redirect.
TEST_F(QVObjectMgrHttp, ThePendingLogoutGoesOnlyWhenTheServerAnswered) {
  struct Case {
    const char* outcome;
    int error;
    uint32_t code_type;
    bool kept;
  } cases[] = {
      {"complete", 0, 0, false},  {"error", 401, 10, false}, {"error", 500, 10, false},
      {"error", 7, 20, true},     {"error", 7, 30, true},    {"error", 408, 10, true},  // time-out
      {"error", 0, 0, true},  // cancelled
      {"redirect", 0, 0, true},
  };
  User user;
  user.set_id("U1");
  // Taken once before the loop, so the comparison at the end covers the rows together.
  const void* before = CurrentConnection();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.outcome) + " " + std::to_string(c.error) + "/" + std::to_string(c.code_type));
    // Saved again for each row, because a row that drops the record would otherwise decide the
    // result of the next.
    ASSERT_TRUE(Manager().GetPBObjectMgr()->SaveLastLogoutToDisk(user));
    // The token goes along with each outcome, so a complete answer or an error that carries a
    // Location must not sign in either.
    Headers headers{{"Location", "#access_token=T9&token_type=bearer&expires_in=1"}};
    const std::string outcome = c.outcome;
    if (outcome == "complete") Manager().OnHttpComplete("HttpLastLogout", false, headers, std::string());
    if (outcome == "error") Manager().OnHttpError("HttpLastLogout", false, c.error, c.code_type, headers, "");
    if (outcome == "redirect") Manager().OnHttpRedirect("HttpLastLogout", headers, std::string());
    EXPECT_EQ(LogoutPending(), c.kept);
  }
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(CurrentConnection(), before);  // its redirect's token signed nobody in
}

}  // namespace
