// The login and registration model against a FakeCoreApi: the data of every
// login variant and registration, one completion per call on every road
// (immediate, later, pending, without a core), the verification code, the
// configuration reads and the password rule.
#include "model/login/QVRegisterLoginModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/bridge/QVPasswordRule.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::JsonOf;
using qvtest::kPending;
using qvtest::kSuccess;

// A refusal as the core words it. The tests below expect its detail code, 401, as the code of the
// error that a completion hears.
constexpr char kRefused[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":401,"description":"bad password"}})";

using Login = std::function<long(QVRegisterLoginModel&, QVRegisterLoginModel::LoginCompletion)>;

// Writes each completion call down as one text, such as "true" or "false 401". Comparing the whole
// list checks the outcome, the error code and the number of calls together, so a completion called
// twice fails the test.
struct LoginRecorder {
  // The closure keeps a bare pointer to the recorder, so the recorder has to stay where it is for
  // as long as an answer may still arrive.
  QVRegisterLoginModel::LoginCompletion completion() {
    return [this](bool success, const QVErrorOpt& error) {
      heard.push_back(std::string(success ? "true" : "false") + (error ? " " + std::to_string(error->code) : ""));
    };
  }
  std::vector<std::string> heard;
};

TEST(QVRegisterLoginModel, EveryLoginVariantSendsTheKeysOfItsRow) {
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    Login login;
    // Compared as parsed JSON, so key order and spacing do not matter, but a key too many or too
    // few does. An absent token or an empty code must leave its key out, not send it empty.
    const char* data;
  } const cases[] = {
      {"facebook", [](auto& m, auto c) { return m.loginWithFacebookToken("fb-tok", c); },
       R"({"type":"facebook","token":"fb-tok"})"},
      {"google", [](auto& m, auto c) { return m.loginWithGoogleToken("g-tok", c); }, R"({"type":"google","token":"g-tok"})"},
      {"user id", [](auto& m, auto c) { return m.loginWithUserId("U1", "u-tok", c); },
       R"({"type":"user_id","user_id":"U1","token":"u-tok"})"},
      {"token", [](auto& m, auto c) { return m.loginWithToken("t-tok", c); }, R"({"type":"token","token":"t-tok"})"},
      {"weibo", [](auto& m, auto c) { return m.loginWithWeiboUserId("W1", "w-tok", c); },
       R"({"type":"weibo","user_id":"W1","token":"w-tok"})"},
      {"tencent", [](auto& m, auto c) { return m.loginWithTencentOpenId("O1", "q-tok", "key", c); },
       R"({"type":"Tencent","user_id":"O1","token":"q-tok","oauth_consumer_key":"key"})"},
      {"client", [](auto& m, auto c) { return m.loginWithClientId("C1", "c-secret", "X1", "G1", c); },
       R"({"type":"client","client_id":"C1","secret":"c-secret","unique_id":"X1","org_id":"G1"})"},
      {"token absent", [none](auto& m, auto c) { return m.loginWithToken(none, c); }, R"({"type":"token"})"},
      {"register with code", [none](auto& m, auto c) { return m.registerWithEmail("a@b", "Ada", "L", "pw-1", "246810", c); },
       R"({"email":"a@b","first_name":"Ada","last_name":"L","passcode":"pw-1","verification_code":"246810"})"},
      {"register, empty code", [none](auto& m, auto c) { return m.registerWithEmail("a@b", "Ada", "L", "pw-1", "", c); },
       R"({"email":"a@b","first_name":"Ada","last_name":"L","passcode":"pw-1"})"},
      {"register with zone", [none](auto& m, auto c) {
         // The overload with a time zone takes it between the code and the completion; the rows
         // above use the shorter overload, which must send no "timezone" key.
         return m.registerWithEmail("a@b", "Ada", "L", "pw-1", "246810", std::string("Europe/London"), c);
       },
       R"({"email":"a@b","first_name":"Ada","last_name":"L","passcode":"pw-1","timezone":"Europe/London","verification_code":"246810"})"},
      {"register without zone or code", [none](auto& m, auto c) {
         // With both optionals absent the data must equal that of the shorter overload with an
         // empty code: absent and empty codes are treated alike.
         return m.registerWithEmail("a@b", "Ada", "L", "pw-1", none, none, c);
       },
       R"({"email":"a@b","first_name":"Ada","last_name":"L","passcode":"pw-1"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new core for each row, so that its request list holds this row's request alone and index 0
    // below is the right one.
    FakeModelCore model;
    auto login = std::make_shared<QVRegisterLoginModel>();
    LoginRecorder recorder;
    // No reply is scripted here, and the expected result is an immediate success: 10000 is
    // returned and the completion has already run once when the call comes back.
    EXPECT_EQ(c.login(*login, recorder.completion()), 10000);
    // An assertion that stops the test, because the next lines index the first request.
    ASSERT_EQ(model.core().requests().size(), 1u);
    const Json::Value sent = model.core().requests()[0].json;
    EXPECT_EQ(sent["data"], JsonOf(c.data));
    // The id inside the JSON must be the one the core files the request under, since later answers
    // find their handler by that id.
    EXPECT_EQ(sent["request_id"].asString(), model.core().requests()[0].requestId);
    EXPECT_FALSE(sent.isMember("object_id"));
    EXPECT_EQ(recorder.heard, std::vector<std::string>{"true"});
  }
}

// An empty and an absent address are refused with 400 before anything is sent; only the third
// address, a real one, reaches the core.
TEST(QVRegisterLoginModel, EmailLogin) {
  FakeModelCore model;
  auto login = std::make_shared<QVRegisterLoginModel>();
  LoginRecorder recorder;
  login->loginWithEmail("", "pw", recorder.completion());
  login->loginWithEmail(std::nullopt, "pw", recorder.completion());
  // The refusal must also cope with a missing completion. Nothing records this call, which is why
  // the final list has two entries of 400 and not three.
  login->loginWithEmail(std::nullopt, "pw", nullptr);
  EXPECT_TRUE(model.core().requests().empty());
  // A reply has four parts: the code the send returns, the answer it gives at once, answers posted
  // from inside the send, and answers held back until PlayLater. Here the send stays pending and
  // the refusal comes later.
  model.core().Script("LOGIN", {10001, kPending, {}, {kRefused}});
  login->loginWithEmail("ada@example.test", "pw-2", recorder.completion());
  EXPECT_EQ(model.core().requests().at(0).json["data"],
            JsonOf(R"({"type":"email","email":"ada@example.test","password":"pw-2"})"));
  model.core().PlayLater();
  // The list is in call order: both local refusals were heard before the request was sent, and the
  // server's 401 only after PlayLater.
  EXPECT_EQ(recorder.heard, (std::vector<std::string>{"false 400", "false 400", "false 401"}));
}

// Results and completions of the common sender.
TEST(QVRegisterLoginModel, TheCommonSenderAnswersOnce) {
  struct Case {
    const char* name;
    FakeCoreApi::Reply reply;
    std::vector<std::string> later;  // played after the send
    // What the login call returns. A readable refusal replaces the core's 10002 with its detail
    // code, 401; with an empty answer there is no code to take, so 10002 is returned as it is
    // while the completion hears 500.
    long result;
    // One entry in each row, even where two answers come. The first answer that is not pending
    // settles the request: {kPending, kRefused} gives "false 401", {kSuccess, kRefused} gives
    // "true".
    std::vector<std::string> heard;
  } const cases[] = {
      {"immediate failure returns its code", {10002, kRefused, {}, {}}, {kSuccess}, 401, {"false 401"}},
      {"failure without a readable answer", {10002, "", {}, {}}, {}, 10002, {"false 500"}},
      {"later success", {10001, kPending, {}, {}}, {kSuccess, kRefused}, 10001, {"true"}},
      {"a later pending answer keeps it open", {10001, kPending, {}, {}}, {kPending, kRefused}, 10001, {"false 401"}},
      {"a later answer without JSON ends it", {10001, kPending, {}, {}}, {"{", kSuccess}, 10001, {"false 500"}},
      {"answered inside the send and at once", {10000, kSuccess, {kSuccess}, {}}, {}, 10000, {"true"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelCore model;
    model.core().Script("LOGIN", c.reply);
    auto login = std::make_shared<QVRegisterLoginModel>();
    LoginRecorder recorder;
    EXPECT_EQ(login->loginWithToken("t", recorder.completion()), c.result);
    // Answers are played on even after the request is settled, to show that the late ones are
    // dropped.
    for (const std::string& answer : c.later) model.core().Play(model.core().requests().at(0).requestId, answer);
    EXPECT_EQ(recorder.heard, c.heard);
  }
}

TEST(QVRegisterLoginModel, WithoutACoreTheCompletionIsStillCalled) {
  // Built with nullopt, the fake model has no core behind it, so a send has nowhere to go and
  // returns -1.
  FakeModelCore model(std::nullopt);
  auto login = std::make_shared<QVRegisterLoginModel>();
  LoginRecorder recorder;
  EXPECT_EQ(login->loginWithGoogleToken("g", recorder.completion()), -1);
  EXPECT_EQ(login->registerWithEmail("a@b", "A", "B", "p", "", recorder.completion()), -1);
  // Checked with nothing played or waited for in between: both completions must have run, with
  // 500, before their calls returned.
  EXPECT_EQ(recorder.heard, (std::vector<std::string>{"false 500", "false 500"}));
}

TEST(QVRegisterLoginModel, AHandleGoneBeforeTheAnswerHearsNothing) {
  FakeModelCore model;
  model.core().Script("LOGIN", {10001, kPending, {}, {kSuccess}});
  auto login = std::make_shared<QVRegisterLoginModel>();
  LoginRecorder recorder;
  login->loginWithToken("t", recorder.completion());
  // The id is copied while the request is open; it is needed after the handle is gone to ask
  // whether its handler went too.
  const std::string requestId = model.core().requests().at(0).requestId;
  // Drops the only owner while the answer is outstanding. Destroying the model has to take its
  // handler out of the wrapper, or the late answer would still find it.
  login.reset();
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(requestId));
  model.core().PlayLater();
  EXPECT_TRUE(recorder.heard.empty());
}

// Follows one model through sending codes and verifying them. The requests of each type are
// indexed in the order sent, so position 1 of VERIFY_EMAIL belongs to the call with the empty
// address.
TEST(QVRegisterLoginModel, VerificationCodes) {
  FakeModelCore model;
  auto login = std::make_shared<QVRegisterLoginModel>();
  std::vector<std::string> heard;
  const auto completion = [&](const QVErrorOpt& error) { heard.push_back(error ? std::to_string(error->code) : "ok"); };
  login->sendVerifyCodeToEmail("ada@example.test", completion);
  login->sendVerifyCodeToEmail("", completion);
  EXPECT_EQ(model.core().RequestsOf("VERIFY_EMAIL").at(0)["data"], JsonOf(R"({"email":"ada@example.test"})"));
  // An empty address does not stop the request; it goes out with no "data" member at all, and its
  // completion still hears the answer.
  EXPECT_FALSE(model.core().RequestsOf("VERIFY_EMAIL").at(1).isMember("data"));
  login->verifyEmail("ada@example.test", "246810", completion);
  EXPECT_EQ(model.core().RequestsOf("VERIFY_EMAIL_CODE").at(0)["data"],
            JsonOf(R"({"email":"ada@example.test","verification_code":"246810"})"));
  // A confirmed code is remembered by the model, so that a registration can pass it on afterwards.
  EXPECT_EQ(login->verifyCode(), "246810");
  // A refused code leaves the one confirmed before.
  model.core().Script("VERIFY_EMAIL_CODE", {10002, kRefused, {}, {}});
  login->verifyEmail("ada@example.test", "111111", completion);
  EXPECT_EQ(login->verifyCode(), "246810");
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok", "ok", "401"}));
}

TEST(QVRegisterLoginModel, ConfigurationReads) {
  using Reply = FakeCoreApi::Reply;
  struct Case {
    const char* name;
    // Puts reads with different arguments behind one signature, so that the loop can treat
    // configuration and resource reads alike.
    std::function<unsigned long(QVRegisterLoginModel&, QVRegisterLoginModel::TextCompletion)> read;
    Reply reply;
    std::vector<std::string> later;
    const char* data;  // the request's data; null when nothing is sent
    unsigned long result;
    // "text ..." for a value, "error ..." for a failure, "none" when neither came. The
    // configuration text is compared literally, so the tags must be written as compact JSON, as in
    // {"locale":"en","theme":"x"}.
    std::vector<std::string> heard;
  } const cases[] = {
      {"token wins over the client id",
       [](auto& m, auto c) { return m.fetchAppConfigsWithToken("tok", "client", c); },
       {10000, R"({"code":"RESPONSE_SUCCESS","data":{"tags":{"theme":"dark"}}})", {}, {}}, {},
       R"({"access_token":"tok"})", 10000, {R"(text {"theme":"dark"})"}},
      {"by client id, later", [](auto& m, auto c) { return m.fetchAppConfigsWithToken("", "client", c); },
       {10001, kPending, {}, {}}, {R"({"code":"RESPONSE_SUCCESS","data":{"tags":{"locale":"en","theme":"x"}}})"},
       R"({"client_id":"client"})", 10001, {R"(text {"locale":"en","theme":"x"})"}},
      {"no tags", [](auto& m, auto c) { return m.fetchAppConfigsWithToken("tok", std::nullopt, c); },
       {10000, kSuccess, {}, {}}, {}, R"({"access_token":"tok"})", 10000, {"none"}},
      {"neither", [](auto& m, auto c) { return m.fetchAppConfigsWithToken("", std::nullopt, c); }, {}, {}, nullptr,
       10002, {"none"}},
      {"refused", [](auto& m, auto c) { return m.fetchAppConfigsWithToken("tok", std::nullopt, c); },
       {10002, kRefused, {}, {}}, {}, R"({"access_token":"tok"})", 10002, {"error 401"}},
      {"a resource", [](auto& m, auto c) { return m.fetchAppConfigResourceWithName("logo.png", c); },
       {10001, kPending, {}, {}},
       {kPending, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"file_path":"/c/logo.png"}}})", kSuccess},
       R"({"url":"logo.png"})", 10001, {"text /c/logo.png"}},
      // A cached resource: the core answers at once and posts that answer
      // from inside the send as well.
      {"a cached resource, answered twice",
       [](auto& m, auto c) { return m.fetchAppConfigResourceWithName("logo.png", c); },
       {10000, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"file_path":"/c/logo.png"}}})",
        {R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"file_path":"/c/logo.png"}}})"}, {}},
       {}, R"({"url":"logo.png"})", 10000, {"text /c/logo.png"}},
      {"a cached resource, answered at once only",
       [](auto& m, auto c) { return m.fetchAppConfigResourceWithName("logo.png", c); },
       {10000, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"file_path":"/c/logo.png"}}})", {}, {}}, {},
       R"({"url":"logo.png"})", 10000, {"text /c/logo.png"}},
      {"a resource without a path", [](auto& m, auto c) { return m.fetchAppConfigResourceWithName("x", c); },
       {10000, kSuccess, {}, {}}, {}, R"({"url":"x"})", 10000, {"none"}},
      {"no name", [](auto& m, auto c) { return m.fetchAppConfigResourceWithName("", c); }, {}, {}, nullptr, 10002,
       {"none"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeModelCore model;
    // The same reply is scripted for both request types, since a row uses one or the other; the
    // size check below shows that just one request was sent.
    model.core().Script("READ_APP_CONFIG", c.reply);
    model.core().Script("READ_APP_RESOURCE", c.reply);
    auto login = std::make_shared<QVRegisterLoginModel>();
    std::vector<std::string> heard;
    const unsigned long result = c.read(*login, [&](const QVErrorOpt& error, const std::optional<std::string>& text) {
      heard.push_back(error ? "error " + std::to_string(error->code) : text ? "text " + *text : "none");
    });
    EXPECT_EQ(result, c.result);
    // Without a usable argument nothing is sent: the read returns 10002 and its completion hears
    // neither error nor text.
    if (!c.data) {
      EXPECT_TRUE(model.core().requests().empty());
    } else {
      ASSERT_EQ(model.core().requests().size(), 1u);
      EXPECT_EQ(model.core().requests()[0].json["data"], JsonOf(c.data));
      // The resource row plays pending, a path, then a success without a path. Were the last one
      // let through, a second entry, "none", would follow the path.
      for (const std::string& answer : c.later) model.core().Play(model.core().requests()[0].requestId, answer);
    }
    EXPECT_EQ(heard, c.heard);
  }
}

TEST(QVPasswordRule, FromTheCoresRule) {
  struct Case {
    const char* rule;
    // Expected counts. A missing key reads as 0, and so does a value of the wrong kind: the last
    // row gives "8" as a string and -1 as a number, and both end as 0.
    uint64_t length, digits, lower, upper, special;
    std::optional<std::string> characters;
  } const cases[] = {
      {R"({"character":8,"digit":1})", 8, 1, 0, 0, 0, std::nullopt},
      {R"({"character":12,"digit":2,"lowercase":1,"uppercase":3,"special":2,"special_characters":"!@#"})", 12, 2, 1, 3,
       2, "!@#"},
      {R"({})", 0, 0, 0, 0, 0, std::nullopt},
      {R"({"character":"8","digit":-1})", 0, 0, 0, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // The rule is read through the same response data type that carries the core's answers, so its
    // handling of missing and mistyped values is tested along with the mapping.
    const QVPasswordRule rule = QVPasswordRule::ruleWithData(QVISDKResponseData(JsonOf(c.rule)));
    EXPECT_EQ(rule.maxLength, c.length);
    EXPECT_EQ(rule.includeNumber, c.digits);
    EXPECT_EQ(rule.includeLowercaseChar, c.lower);
    EXPECT_EQ(rule.includeUppercaseChar, c.upper);
    EXPECT_EQ(rule.includeSpecialChar, c.special);
    // Missing characters stay absent instead of turning into an empty string.
    EXPECT_EQ(rule.specialCharUnit, c.characters);
  }
}

}  // namespace
