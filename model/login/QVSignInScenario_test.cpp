// test-label: e2e
// test-timeout: 300
// Signing in through the login model over the whole core against the protocol
// test server: a wrong and a right password, a registration with its code,
// the application's configuration and a resource read twice, a dropped
// connection and a sign-out through the send path, and refused e-mail and
// single sign-on (user id and token) logins with the server's detail code.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/login/QVRegisterLoginModel.h"
#include "model/member/QVCurrentUser.h"
#include "model/records/QVString.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/ModelScenarioServer.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using namespace std::chrono_literals;

// An account the test server knows. The scenarios sign in with it, and pair the address with
// another password to provoke the server's own refusal.
constexpr char kAdaEmail[] = "ada@example.test";
constexpr char kAdaPassword[] = "lovelace-1815";

// Records completions as texts. Each attempt gets a recorder of its own, so a stray second answer
// to one attempt cannot pass for the answer to the next.
struct Logins {
  QVRegisterLoginModel::LoginCompletion completion() {
    return [this](bool success, const QVErrorOpt& error) {
      heard.push_back(std::string(success ? "true" : "false") + (error ? " " + std::to_string(error->code) : ""));
    };
  }
  std::vector<std::string> heard;
};

class SignInScenario : public testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no signed-in user or server rule carries
  // over from one test to another.
  qvtest::ModelScenarioServer scenario_;
};

TEST_F(SignInScenario, EmailSignInRegistrationAndConfiguration) {
  ASSERT_TRUE(scenario_.Start());
  auto login = std::make_shared<QVRegisterLoginModel>();
  Logins wrong;
  // The wrong password goes first, on the same model as the right one: a refused login must not
  // stand in the way of the next.
  login->loginWithEmail(kAdaEmail, std::string("babbage"), wrong.completion());
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !wrong.heard.empty(); }));
  Logins right;
  login->loginWithEmail(kAdaEmail, std::string(kAdaPassword), right.completion());
  // Waits for two things, the login's completion and the recorded user state 2, because the checks
  // below read both the answer and the current user.
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !right.heard.empty() && scenario_.recorder->Heard("user 2"); }));
  // Runs on a little after the answers, so that a completion called a second time would show up in
  // the lists.
  scenario_.loop.RunFor(300ms);
  EXPECT_EQ(wrong.heard, std::vector<std::string>{"false 403"});
  EXPECT_EQ(right.heard, std::vector<std::string>{"true"});
  const std::shared_ptr<QVCurrentUser> user = scenario_.wrapper->currentUser();
  ASSERT_TRUE(user);
  EXPECT_EQ(user->name(), "Ada Example");
  EXPECT_EQ(user->email(), kAdaEmail);

  // The application's configuration by client id: its tags as one JSON text.
  std::vector<std::string> config;
  login->fetchAppConfigsWithToken(std::nullopt, std::string("test-client"),
                                  [&](const QVErrorOpt& error, const std::optional<std::string>& text) {
                                    config.push_back(error ? "error" : text.value_or("none"));
                                  });
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !config.empty(); }));
  ASSERT_EQ(config.size(), 1u);
  // Compared as parsed JSON, since the order of the tags in the text is not what is tested here.
  EXPECT_EQ(qvtest::JsonOf(config[0]), qvtest::JsonOf(R"({"theme":"dark","locale":"en"})"));

  // A served file read twice: downloaded, then from the cache, once each.
  const std::string file = "/board/B0000000000000000000001/20/21";
  std::vector<std::string> downloaded, cached;
  // Builds a completion that writes into the given list through a pointer; the list must therefore
  // outlive the read.
  const auto into = [](std::vector<std::string>* paths) {
    return [paths](const QVErrorOpt& error, const std::optional<std::string>& path) {
      paths->push_back(error ? "error " + std::to_string(error->code) : path.value_or("none"));
    };
  };
  // The first read has to download, so it returns 10001 and answers later. The second finds the
  // file in the cache and returns 10000.
  EXPECT_EQ(login->fetchAppConfigResourceWithName(file, into(&downloaded)), 10001u);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !downloaded.empty(); }));
  EXPECT_EQ(login->fetchAppConfigResourceWithName(file, into(&cached)), 10000u);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !cached.empty(); }));
  scenario_.loop.RunFor(300ms);
  // Stops the test unless exactly one path came, before that path is used to open the file.
  ASSERT_EQ(downloaded.size(), 1u);
  EXPECT_EQ(cached, downloaded);
  // The file's whole content is the eight-byte PNG signature, so a truncated or altered download
  // is noticed.
  EXPECT_EQ(qvtest::ReadFile(downloaded[0]), "\x89PNG\r\n\x1a\n");
}

TEST_F(SignInScenario, ARegistrationWithItsCodeThenASignIn) {
  ASSERT_TRUE(scenario_.Start());
  auto login = std::make_shared<QVRegisterLoginModel>();
  std::vector<std::string> verified;
  login->verifyEmail(std::string(kAdaEmail), std::string("2468"), [&](const QVErrorOpt& error) {
    verified.push_back(error ? std::to_string(error->code) : "ok");
  });
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !verified.empty(); }));
  EXPECT_EQ(verified, std::vector<std::string>{"ok"});
  // The model keeps the code the server has just confirmed; the registration below takes it from
  // here and not from a literal.
  EXPECT_EQ(login->verifyCode(), "2468");
  Logins registered;
  login->registerWithEmail(std::string("charles@example.test"), std::string("Charles"), std::string("Example"),
                           std::string("engine-1834"), login->verifyCode(), registered.completion());
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !registered.heard.empty(); }));
  EXPECT_EQ(registered.heard, std::vector<std::string>{"true"});
  // A registration also signs the new user in: no login is sent between the completion and the
  // check of the current user.
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.recorder->Heard("user 2"); }));
  EXPECT_EQ(scenario_.wrapper->currentUser()->email(), "charles@example.test");
  // Asks the test server which registration requests reached it. The code must be in them, which
  // shows that it travelled the whole way and was not merely accepted by the model.
  const std::string arrived = [&] {
    std::string body;
    scenario_.Control("GET", "/requests?type=USER_REQUEST_REGISTER", {}, &body);
    return body;
  }();
  EXPECT_NE(arrived.find("2468"), std::string::npos);

  // Signed out, the new account signs in with its password.
  scenario_.recorder->calls.clear();
  QVISDKRequest logout;
  logout.setRequestType("LOGOUT");
  // Sent without a completion; the sign-out is seen by the user state falling to 0.
  scenario_.wrapper->sendCommandRequest(logout, nullptr);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.wrapper->currentUserState() == 0; }));
  // The core connects again after a sign-out.
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.recorder->Heard("connection 2 0"); }, 60s));
  Logins again;
  // Sent only once the connection is back.
  login->loginWithEmail(std::string("charles@example.test"), std::string("engine-1834"), again.completion());
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !again.heard.empty(); }));
  EXPECT_EQ(again.heard, std::vector<std::string>{"true"});
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.wrapper->currentUserState() == 2; }));
  EXPECT_EQ(scenario_.wrapper->currentUser()->email(), "charles@example.test");
}

TEST_F(SignInScenario, ADroppedConnectionAndASignOut) {
  ASSERT_TRUE(scenario_.Start());
  auto login = std::make_shared<QVRegisterLoginModel>();
  Logins signedIn;
  login->loginWithEmail(kAdaEmail, std::string(kAdaPassword), signedIn.completion());
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.wrapper->currentUserState() == 2; }));
  // A reference to the recorder's own list, so clearing it here empties what Heard looks through.
  std::vector<std::string>& calls = scenario_.recorder->calls;
  calls.clear();
  // Has the server cut the WebSocket connection while the user stays signed in.
  ASSERT_EQ(scenario_.Control("POST", "/drop", R"({"transport": "ws"})"), 200);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.recorder->Heard("connection 2 0"); }, 60s));
  // Told of the loss with its error, then of the connection back.
  std::vector<std::string> connection;
  // The recorder also holds calls of other kinds, such as "user 0"; rfind from position 0 keeps
  // those that begin with "connection".
  for (const std::string& call : calls) {
    if (call.rfind("connection", 0) == 0) connection.push_back(call);
  }
  // At least two reports are needed, the loss and the return. More are allowed, so only the first
  // and the last are checked.
  ASSERT_GE(connection.size(), 2u);
  // The first 13 characters are "connection 1 "; what follows is the error, which the next check
  // requires to be other than 0.
  EXPECT_EQ(connection.front().substr(0, 13), "connection 1 ");
  EXPECT_NE(connection.front(), "connection 1 0");
  EXPECT_EQ(connection.back(), "connection 2 0");

  // A list handle made while signed in; then a local sign-out through the send path.
  auto before = QVBinderListModel::initWithDelegate(nullptr);
  QVISDKRequest logout;
  logout.setRequestType("LOGOUT_WITH_NOFITICATION");
  std::vector<std::string> loggedOut;
  scenario_.wrapper->sendCommandRequest(logout, [&](const QVErrorOpt& error, auto) {
    loggedOut.push_back(error ? std::to_string(error->code) : "ok");
  });
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.wrapper->currentUserState() == 0; }));
  // Once the state is 0, everything tied to the user must already be gone: the user object, its id
  // and the subscription's request id. The sign-out's own completion must have run too, exactly
  // once.
  EXPECT_TRUE(scenario_.recorder->Heard("user 0"));
  EXPECT_FALSE(scenario_.wrapper->currentUser());
  EXPECT_EQ(scenario_.wrapper->currentUserId(), "");
  EXPECT_FALSE(scenario_.wrapper->userSubcribeRequestId());
  EXPECT_EQ(loggedOut, std::vector<std::string>{"ok"});
  // Removes the reports of the earlier reconnection, which would otherwise end the next wait at
  // once.
  calls.clear();
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.recorder->Heard("connection 2 0"); }, 60s));
  // Signed in again, a new handle gets a list of its own that subscribes anew.
  Logins again;
  login->loginWithEmail(kAdaEmail, std::string(kAdaPassword), again.completion());
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !again.heard.empty(); }));
  EXPECT_EQ(again.heard, std::vector<std::string>{"true"});
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return scenario_.wrapper->currentUserState() == 2; }));
  auto after = QVBinderListModel::initWithDelegate(nullptr);
  EXPECT_NE(after->binderListModelImp(), before->binderListModelImp());
  // Read with no wait in between: the new list must already hold its two binders when the handle
  // is returned.
  EXPECT_EQ((*after)->binders().size(), 2u);
}

// The server refuses by rule, with a detail code, or on its own (a wrong
// password, an unknown token): each login's completion carries the detail
// code, else the refusal's code.
TEST_F(SignInScenario, ARefusedLoginCarriesTheServersDetailCode) {
  ASSERT_TRUE(scenario_.Start());
  using Login = std::function<void(QVRegisterLoginModel&, QVRegisterLoginModel::LoginCompletion)>;
  const Login byEmail = [](QVRegisterLoginModel& model, auto completion) {
    model.loginWithEmail(kAdaEmail, std::string(kAdaPassword), std::move(completion));
  };
  // Signs in with a user id and a token; the server sees this as a CLIENT_REQUEST_CONNECT and not
  // as a USER_REQUEST_LOGIN.
  const Login byUserIdAndToken = [](QVRegisterLoginModel& model, auto completion) {
    model.loginWithUserId(std::string("U00000000000000000001"), std::string("sso-token"), std::move(completion));
  };
  const struct {
    const char* what;
    Login login;
    const char* ruleType;  // null: the server refuses on its own
    // Used only together with a rule; rows in which the server refuses on its own leave it at 0.
    int detail;
    std::string heard;
  } cases[] = {
      {"e-mail, user disabled", byEmail, "USER_REQUEST_LOGIN", 2000, "false 2000"},
      {"e-mail, subscription expired", byEmail, "USER_REQUEST_LOGIN", 2010, "false 2010"},
      {"e-mail, login locked", byEmail, "USER_REQUEST_LOGIN", 2080, "false 2080"},
      {"e-mail, wrong password",
       [](QVRegisterLoginModel& model, auto completion) {
         model.loginWithEmail(kAdaEmail, std::string("babbage"), std::move(completion));
       },
       nullptr, 0, "false 403"},
      {"single sign-on, user disabled", byUserIdAndToken, "CLIENT_REQUEST_CONNECT", 2000, "false 2000"},
      {"single sign-on, subscription expired", byUserIdAndToken, "CLIENT_REQUEST_CONNECT", 2010, "false 2010"},
      {"single sign-on, login locked", byUserIdAndToken, "CLIENT_REQUEST_CONNECT", 2080, "false 2080"},
      {"single sign-on, unknown token", byUserIdAndToken, nullptr, 0, "false 401"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.ruleType) {
      // The refusal's plain code differs by request type. The first row sends {"type":
      // "USER_REQUEST_LOGIN", "code": 403, "detail_code": 2000, "times": 1} and must hear 2000,
      // not 403. The std::string makes this a comparison of text and not of pointers.
      const std::string refusal = c.ruleType == std::string("USER_REQUEST_LOGIN") ? "403" : "401";
      ASSERT_EQ(scenario_.Control("POST", "/rules",
                                  std::string(R"({"type": ")") + c.ruleType + R"(", "code": )" + refusal +
                                      R"(, "detail_code": )" + std::to_string(c.detail) + R"(, "times": 1})"),
                200);
    }
    auto model = std::make_shared<QVRegisterLoginModel>();
    Logins refused;
    c.login(*model, refused.completion());
    ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !refused.heard.empty(); }));
    scenario_.loop.RunFor(200ms);
    EXPECT_EQ(refused.heard, std::vector<std::string>{c.heard});
    // A refused login leaves nobody signed in, which is also the state the next row has to start
    // from, as all rows share one server and core.
    EXPECT_EQ(scenario_.wrapper->currentUserState(), 0u);
    // Clears the rules so that none left over can refuse the next row's login.
    scenario_.Control("DELETE", "/rules");
  }
}

}  // namespace
