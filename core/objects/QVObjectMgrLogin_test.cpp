// Logins, registration and the other account requests through the core over a
// fake connection: what is sent, what is answered, and that no request stays
// pending once it has its final answer.
#include <gtest/gtest.h>

#include "core/objects/QVObjectMgr.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/server/QvTestLoop.h"

namespace {

using qvtest::ManagerOnFakeConnection;
using qvtest::ParseText;

// "request_id" r1 and the type and data given.
std::string Request(const std::string& type, const std::string& data) {
  // The data is pasted in unquoted, so it must be valid JSON itself: type LOGIN with data {} gives
  // {"request_id":"r1","type":"LOGIN","data":{}}.
  return R"({"request_id":"r1","type":")" + type + R"(","data":)" + data + "}";
}

// Runs each row on a core of its own and branches on whether sent_user is null. Type names are
// matched with their case: "Tencent" goes out, while "tencent" gets the same "unsupported login
// type" as a login with no type at all.
TEST(QVObjectMgrLogin, LoginKindsSendTheirUserOrAreRefused) {
  struct Case {
    const char* data;
    const char* sent_user;  // text format; null: refused
    // Compared for refused rows alone. An empty text there means that the refusal carries no
    // description, since a missing member also reads as "".
    const char* description;
  } cases[] = {
      {R"({"type":"email","email":"Ann@X.test","password":"pw"})", R"(email: "Ann@X.test" pass: "pw")", ""},
      {R"({"type":"email","email":"ann@x.test"})", R"(email: "ann@x.test")", ""},
      {R"({"type":"email","password":"pw"})", nullptr, "can't find email"},
      {R"({"type":"google","token":"t"})", R"(type: USER_TYPE_GOOGLE pass: "t")", ""},
      {R"({"type":"google"})", nullptr, ""},
      {R"({"type":"google_v3","token":"t"})", R"(type: USER_TYPE_GOOGLE_V3 pass: "t")", ""},
      {R"({"type":"google_v3","token":""})", nullptr, "token not exists"},
      {R"({"type":"facebook","token":"t"})", R"(type: USER_TYPE_FACEBOOK pass: "t")", ""},
      {R"({"type":"weibo","token":"t","user_id":"w1"})", R"(id: "w1" type: USER_TYPE_WEIBO pass: "t")", ""},
      {R"({"type":"weibo","token":"t"})", nullptr, ""},
      {R"({"type":"Tencent","token":"t"})", R"(id: "" name: "" type: USER_TYPE_TENCENT pass: "t")", ""},
      {R"({"type":"Tencent","token":"t","oauth_consumer_key":"k","user_id":"q1"})",
       R"(id: "q1" name: "k" type: USER_TYPE_TENCENT pass: "t")", ""},
      {R"({"type":"token"})", nullptr, "token not exists"},
      {R"({"type":"user_id","token":"t"})", nullptr, ""},
      {R"({"type":"tencent","token":"t"})", nullptr, "unsupported login type"},
      {R"({})", nullptr, "unsupported login type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    // A new core and connection per row, so that the reused id r1 and the list of sent requests
    // start out empty.
    ManagerOnFakeConnection env;
    const auto [result, answer] = env.Call(Request("LOGIN", c.data));
    // A refused login is finished within the call: it answers 400, puts nothing on the connection
    // and leaves no r1 behind.
    if (!c.sent_user) {
      EXPECT_EQ(result, QV_RESULT_FAILED);
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), 400);
      EXPECT_EQ(answer["error"]["description"].asString(), c.description);
      EXPECT_TRUE(env.Sent().empty());
      EXPECT_EQ(env.Manager().FindSdkRequestById("r1"), nullptr);
      continue;
    }
    EXPECT_EQ(result, QV_RESULT_PENDING);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_PENDING");
    // Fatal on a mismatch, because the lines below index the first sent request.
    ASSERT_EQ(env.Sent().size(), 1u);
    const ClientRequest& sent = *env.Sent()[0].request;
    EXPECT_EQ(sent.type(), USER_REQUEST_LOGIN);
    // Both users are printed as text, so a field that is set but empty counts. The Tencent row
    // without user_id expects id: "" and name: "", and would fail if those two fields were left
    // unset.
    EXPECT_EQ(sent.object().user().ShortDebugString(), ParseText<User>(c.sent_user).ShortDebugString());
    EXPECT_EQ(sent.params_size(), 0);  // a web socket never asks for the basic output
    EXPECT_EQ(env.Sent()[0].tag->request_type, "LOGIN");
    EXPECT_EQ(env.Sent()[0].tag->request_id, "r1");
    // A login that answered RESPONSE_PENDING has to stay registered, as its final answer is still
    // to come under r1.
    EXPECT_NE(env.Manager().FindSdkRequestById("r1"), nullptr);
  }
}

TEST(QVObjectMgrLogin, AccountRequestsSendTheirPayload) {
  struct Case {
    const char* type;
    const char* data;
    ClientRequestType sent_type;
    const char* sent;  // the ClientRequest's object and params, text format
  } cases[] = {
      {"REGISTER", R"({"email":"Ann@X.Test","passcode":"pw","first_name":"Ann","last_name":"","title":"Dr"})",
       USER_REQUEST_REGISTER, R"(object { user { email: "ann@x.test" first_name: "Ann" pass: "pw" title: "Dr" } })"},
      {"REGISTER", R"({})", USER_REQUEST_REGISTER, R"(object { user { email: "" pass: "" } })"},
      {"REGISTER", R"({"email":"a@x","passcode":"p","full_name":"A B","timezone":"UTC","verification_code":"9"})",
       USER_REQUEST_REGISTER,
       R"(object { user { name: "A B" email: "a@x" pass: "p" timezone: "UTC" email_verification_code: "9" } })"},
      {"VERIFY_EMAIL", R"({"email":"Ann@X.Test"})", USER_REQUEST_RESEND_VERIFICATION_CODE_EMAIL,
       R"(object { user { email: "ann@x.test" } })"},
      {"VERIFY_EMAIL_CODE", R"({"email":"ANN@x","verification_code":"246810"})", USER_REQUEST_VERIFY_EMAIL_CODE,
       R"(object { user { email: "ann@x" email_verification_code: "246810" } })"},
      {"VERIFY_EMAIL_CODE", R"({"email":"ann@x"})", USER_REQUEST_VERIFY_EMAIL_CODE,
       R"(object { user { email: "ann@x" } })"},
      {"GET_PASSWORD_RULE", R"({})", USER_REQUEST_READ_PASSWORD_RULE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + c.data);
    ManagerOnFakeConnection env;
    EXPECT_EQ(env.Call(Request(c.type, c.data)).first, QV_RESULT_PENDING);
    ASSERT_EQ(env.Sent().size(), 1u);
    // A copy, so that the fields cleared below stay in the request the fake connection holds.
    ClientRequest sent = *env.Sent()[0].request;
    EXPECT_EQ(sent.type(), c.sent_type);
    EXPECT_EQ(env.Sent()[0].tag->request_type, c.type);
    // The type was compared above, and the rows say nothing of sequence and note. With the three
    // cleared, what remains to compare is the object and the params.
    sent.clear_type();
    sent.clear_sequence();
    sent.clear_note();
    EXPECT_EQ(sent.ShortDebugString(), ParseText<ClientRequest>(c.sent).ShortDebugString());
  }
}

// Covers two ways a send can fail: the socket is not connected, which answers 3000, and the socket
// is authenticated but its send returns 0, which answers detail code 0. In both the caller has its
// final answer from the call itself, so r1 must not stay registered.
TEST(QVObjectMgrLogin, RequestsThatCannotGoOutAreAnsweredOnceAndNotKept) {
  struct Case {
    const char* name;
    int state;
    // What the fake connection returns from a send. The disconnected row leaves it at 1, so that
    // row's failure comes from the state and not from the send.
    int send_result;
    long result;
    int detail_code;
  } cases[] = {
      {"disconnected", quorvel::internal_sdk_core::IWebSocket::kStateNone, 1, QV_RESULT_FAILED, 3000},
      {"refused", quorvel::internal_sdk_core::IWebSocket::kStateAuthenticated, 0, QV_RESULT_FAILED, 0},
  };
  for (const Case& c : cases) {
    // The last of the three requests has no "data" member at all, so this also checks that a
    // missing one does no harm on the failure path.
    for (const char* request : {R"({"request_id":"r1","type":"LOGIN","data":{"type":"email","email":"a@x"}})",
                                R"({"request_id":"r1","type":"REGISTER","data":{"email":"a@x"}})",
                                R"({"request_id":"r1","type":"GET_PASSWORD_RULE"})"}) {
      SCOPED_TRACE(std::string(c.name) + request);
      ManagerOnFakeConnection env;
      // Both values are put in place before the call, because the request is sent, or given up,
      // inside it.
      env.Connection().state = c.state;
      env.Connection().send_result = c.send_result;
      const auto [result, answer] = env.Call(request);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(answer["code"].asString(), "RESPONSE_FAILED");
      EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail_code);
      EXPECT_EQ(env.Manager().FindSdkRequestById("r1"), nullptr);
    }
  }
}

// A successful server answer that lacks its payload is turned into a failure. The detail code is
// the server's own where it gives one, 100 for EXCEED_USER_BOARDS_MAX; otherwise the rows expect
// the number of the response code, 401 for an invalid token and 200 for a success without payload.
// Rule fields the server leaves out are posted as 0.
TEST(QVObjectMgrLogin, PasswordRuleAndTokenCopyAnswers) {
  struct Case {
    const char* type;
    // Copying a token needs a user who is online, and is refused with 406 otherwise. The password
    // rule is read without one.
    bool online;
    const char* server_answer;  // null: refused before sending
    const char* posted;         // the answer posted later, or the immediate one when refused
  } cases[] = {
      {"GET_PASSWORD_RULE", false,
       R"(code: RESPONSE_SUCCESS object { system_config { password_rule { character: 8 digit: 1
                                                                           special_characters: "!#" } } })",
       R"({"code":"RESPONSE_SUCCESS","data":{"rule":{"character":8,"digit":1,"lowercase":0,"special":0,
           "special_characters":"!#","uppercase":0}},"request_id":"r1"})"},
      {"GET_PASSWORD_RULE", false, R"(code: RESPONSE_ERROR_PERMISSION message: "no" detail_code: EXCEED_USER_BOARDS_MAX)",
       R"({"code":"RESPONSE_FAILED","error":{"description":"no","detail_code":100},"request_id":"r1"})"},
      {"GET_PASSWORD_RULE", false, R"(code: RESPONSE_SUCCESS)",
       R"({"code":"RESPONSE_FAILED","error":{"description":"","detail_code":200},"request_id":"r1"})"},
      {"DUPLICATE_USER_TOKEN", true, R"(code: RESPONSE_SUCCESS object { user { tokens: "T2" } })",
       R"({"code":"RESPONSE_SUCCESS","data":{"DUPLICATE_USER_TOKEN_PARAM_TOKEN":"T2"},"request_id":"r1"})"},
      {"DUPLICATE_USER_TOKEN", true, R"(code: RESPONSE_SUCCESS message: "m")",
       R"({"code":"RESPONSE_FAILED","error":{"description":"m","detail_code":200},"request_id":"r1"})"},
      {"DUPLICATE_USER_TOKEN", true, R"(code: RESPONSE_ERROR_INVALID_TOKEN message: "gone")",
       R"({"code":"RESPONSE_FAILED","error":{"description":"gone","detail_code":401},"request_id":"r1"})"},
      {"DUPLICATE_USER_TOKEN", false, nullptr,
       R"({"code":"RESPONSE_FAILED","error":{"description":"current user not online","detail_code":406},
           "request_id":"r1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + (c.server_answer ? c.server_answer : ""));
    ManagerOnFakeConnection env;
    if (c.online) env.Core().SetUserState(2, 0);
    // Drops what the change of state may have posted, so that the count of one further down covers
    // this request's answer alone.
    env.TakePosted();
    const auto [result, answer] = env.Call(Request(c.type, "{}"));
    Json::Value expected;
    // Parsing the expected text makes the comparison one of JSON values: spacing and member order
    // in the rows do not matter, but a missing or additional member fails.
    QVJsonUtility::ParseJson(c.posted, expected);
    // A refusal comes back as the immediate answer, so there is no sent request to answer and
    // nothing further to check.
    if (!c.server_answer) {
      EXPECT_EQ(result, QV_RESULT_FAILED);
      EXPECT_EQ(answer, expected);
      EXPECT_TRUE(env.Sent().empty());
      continue;
    }
    ASSERT_EQ(env.Sent().size(), 1u);
    if (c.online) {
      // The request for a token copy carries a single param, USER_REQUEST_KEEP_TOKEN.
      ASSERT_EQ(env.Sent()[0].request->params_size(), 1);
      EXPECT_EQ(env.Sent()[0].request->params(0).name(), USER_REQUEST_KEEP_TOKEN);
    }
    // Index 0 is the one request sent above; the server's answer is given to the core as if it
    // came from the connection.
    env.Answer(0, c.server_answer);
    const auto posted = env.TakePosted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].second, expected);
    EXPECT_EQ(env.Manager().FindSdkRequestById("r1"), nullptr);
  }
}

// The answers the waiting token logins get from the connection's outcome.
TEST(QVObjectMgrLogin, TokenLoginsEndWithTheConnectionsOutcome) {
  struct Case {
    const char* name;
    const char* connect_answer;  // null: the connection never authenticates
    const char* code;
    int detail_code;
    const char* description;
  } cases[] = {
      {"signed in", R"(code: RESPONSE_CONNECTION_TOKEN_VERIFIED object { user { id: "U1" tokens: "T" } })",
       "RESPONSE_SUCCESS", 0, ""},
      {"token refused", R"(code: RESPONSE_ERROR_INVALID_TOKEN)", "RESPONSE_FAILED", 401, "invalid token"},
      {"answer without user", R"(code: RESPONSE_CONNECTION_TOKEN_VERIFIED object { board { id: "B1" } })",
       "RESPONSE_FAILED", 401, "invalid token"},
      {"never authenticated", nullptr, "RESPONSE_FAILED", 408, "login timed out"},
  };
  struct Start {
    const char* data;
    // Empty for a core that starts with nobody signed in. The third start logs in with token T
    // while U0 is already there from the cache.
    const char* offline_user;  // signed in from the disk cache before the login
  } starts[] = {
      {R"({"type":"token","token":"T"})", ""},
      {R"({"type":"user_id","token":"T","user_id":"U1"})", ""},
      {R"({"type":"token","token":"T"})", R"(user { id: "U0" tokens: "T0" })"},
  };
  for (const Case& c : cases) {
    // Each outcome is tried from each start, 4 times 3 runs, since the answer must not depend on
    // how the login began.
    for (const Start& start : starts) {
      const char* data = start.data;
      SCOPED_TRACE(std::string(c.name) + data + start.offline_user);
      // Declared before the core, so it is destroyed after it.
      qvtest::QvTestLoop loop;
      ManagerOnFakeConnection env(start.offline_user);
      // Kept short so that the row whose connection never authenticates reaches its 408 quickly.
      // It is set before the LOGIN that starts the wait.
      env.Manager().SetTokenLoginTimeout(30);
      // Kept for its address alone. The call below replaces the connection, so this pointer must
      // not be followed afterwards.
      const auto* before = &env.Connection();
      const auto [result, answer] = env.Call(Request("LOGIN", data));
      EXPECT_EQ(result, QV_RESULT_PENDING);
      EXPECT_NE(&env.Connection(), before);  // the connection is rebuilt with the token
      // The login is not a request of its own: the outcome comes from authenticating the new
      // connection.
      EXPECT_TRUE(env.Sent().empty());
      env.TakePosted();
      if (c.connect_answer) {
        // The rows leave the type out, so it is set here before the answer is handed straight to
        // the core in place of a real connection.
        auto response = std::make_shared<ClientResponse>(ParseText<ClientResponse>(c.connect_answer));
        response->set_type(CLIENT_REQUEST_CONNECT);
        env.Core().OnConnectAuthenticateResponse(response);
      }
      std::vector<std::pair<std::string, Json::Value>> answers;
      // Each pass takes all that was posted and keeps the answers to r1, as the core may post
      // other messages during a login.
      loop.RunUntil([&] {
        for (auto& posted : env.TakePosted()) {
          if (posted.first == "r1") answers.push_back(posted);
        }
        return !answers.empty();
      });
      // Leaves time for a wrong second answer, such as a 408 from a timeout that is still running
      // after a success.
      loop.RunFor(std::chrono::milliseconds(60));
      for (auto& posted : env.TakePosted()) {
        if (posted.first == "r1") answers.push_back(posted);
      }
      ASSERT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].second["code"].asString(), c.code);
      // A success has no "error" member; JsonCpp reads the missing values as 0 and "", which is
      // what the first row expects.
      EXPECT_EQ(answers[0].second["error"]["detail_code"].asInt(), c.detail_code);
      EXPECT_EQ(answers[0].second["error"]["description"].asString(), c.description);
      EXPECT_EQ(env.Manager().FindSdkRequestById("r1"), nullptr);
    }
  }
}

// The user comes from the cache and no connection is authenticated, so the log-out has to be
// complete within the call. It must clear the user from memory and from disk.
TEST(QVObjectMgrLogin, LogoutWithoutNotificationSignsOutLocallyAndAnswersOnce) {
  ManagerOnFakeConnection env(R"(user { id: "U1" tokens: "T1" })");
  ASSERT_EQ(env.Core().GetUserState(), 1);
  const auto [result, answer] = env.Call(R"({"request_id":"r1","type":"LOGOUT_WITH_NOFITICATION"})");
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(env.Manager().GetCurrentUser(), nullptr);
  EXPECT_FALSE(boost::filesystem::exists(qvtest::TestCachePath() + "/lastuser.pb"));
  // No server log-out is made, and none is kept for later.
  EXPECT_FALSE(boost::filesystem::exists(qvtest::TestCachePath() + "/pendinglogout.pb"));
  EXPECT_EQ(env.Core().GetUserState(), 0);
}

}  // namespace
