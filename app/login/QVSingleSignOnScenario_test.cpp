// test-label: e2e
// test-timeout: 240
// The application put together as the entry point does, against the protocol
// test server, signing in without a password: the organisation's sign-on
// page signs Ada in by user id and token (the window closes, the login
// window comes back disabled, then goes once she is online; no token in the
// log); answers without a usable token leave the page open; Google sign-in
// through the server's fake provider with PKCE, its authorisation kept; a
// Google token the server refuses brings the login window back with the
// message; and the check of "state" in front of the flow's. It drives the
// login window's other ways of signing in, so it sits beside the login
// window's own scenario rather than with the sign-on window in web/.
#include <QApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>
#include <json/reader.h>

#include "app/login/QVCustomTextView.h"
#include "app/login/QVErrorView.h"
#include "app/login/QVGoogleSignIn.h"
#include "app/login/QVLoginView.h"
#include "app/login/QVOtherWayLogInView.h"
#include "app/login/QVUserStoryWindowController.h"
#include "app/shell/QVAppAssembly.h"
#include "app/uikit/QVCursorButton.h"
#include "app/web/QVSSOLoginWindowController.h"
#include "platform/services/MemorySettingsStore.h"
#include "platform/services/SecretStore.h"
#include "testing/QtWaitFor.h"
#include "testing/QvTracerTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/fakes/AppTestServer.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/fakes/WebTestApplication.h"
#include "testing/server/QvTestServer.h"

namespace {

constexpr int kWaitMs = 20000;

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::WebTestApplication("QVSingleSignOnScenario_test"));

class NoSSOKeyGrabs final : public QVHotKeyRegistry {
 public:
  bool registerHotKey(const std::string&, const std::string&, std::function<void()>) override { return true; }
  void unregisterHotKey(const std::string&) override {}
};

Json::Value ControlJson(const qvtest::QvTestServer& server, const std::string& path) {
  std::string body;
  server.Control("GET", path, {}, &body);
  Json::Value value;
  Json::Reader().parse(body, value);
  return value;
}

// Records whether the login window was showing when the form was disabled.
class DisabledWhileShown final : public QObject {
 public:
  DisabledWhileShown(QWidget* field, QWidget* window) : field_(field), window_(window) { field->installEventFilter(this); }
  std::optional<bool> shown;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange && !field_->isEnabled() && !shown) shown = window_->isVisible();
    return false;
  }

 private:
  QWidget* field_;
  QWidget* window_;
};

class QVSingleSignOnScenario : public ::testing::Test {
 protected:
  qvtest::ScopedEnvironment environment_;
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    qvtest::PointAppAtServer(server_, environment_);
    settings_.setString("GoogleAuthorizationUrl", server_.Url("http", "/o/oauth2/auth"));
    settings_.setString("GoogleTokenUrl", server_.Url("http", "/o/oauth2/token"));
    QVAppAssembly::Options options;
    options.acceptBadCertificates = true;  // the server speaks plain HTTP
    options.webContent = &web_;
    options.secrets = &secrets_;
    // The browser: the provider's page fetched, redirects to the loopback
    // answer followed.
    options.loginBrowser = [this](const QUrl& url) {
      opened_.push_back(url);
      network_.get(QNetworkRequest(url));
    };
    app_ = std::make_unique<QVAppAssembly>(settings_, keyGrabs_, std::move(options));
    app_->manager().setUp();
    ASSERT_TRUE(qvtest::QtWaitFor([this] { return flow() && qvtest::AppCoreConnected(); }, kWaitMs));
  }
  void TearDown() override {
    app_.reset();
    environment_.Restore();
  }

  QVUserStoryWindowController* window() const {
    return dynamic_cast<QVUserStoryWindowController*>(app_->manager().userStoryWindowController());
  }
  QuorvelUserStoryViewController* flow() const { return window() ? window()->quorvelUserStoryViewController() : nullptr; }
  QWidget* emailField() const { return flow()->loginView()->emailAddressTextView()->textField(); }
  QString banner() const {
    return flow()->errorView()->isVisibleTo(flow()) ? flow()->errorView()->text() : QString();
  }
  bool Online() const {
    return qvtest::QtWaitFor(
        [this] { return app_->manager().parts().core->currentUserState() == QVAppManager::kUserStateOnline; },
        kWaitMs);
  }
  // Opens the sign-on window and signs Ada in on its page.
  QVSSOLoginWindowController* SignOn() {
    flow()->loginView()->otherLogInView()->ssoButton()->click();
    QVSSOLoginWindowController* sso = flow()->ssoLoginWindowController();
    if (!sso || !qvtest::QtWaitFor([sso] { return sso->isPageShown(); }, kWaitMs)) {
      ADD_FAILURE() << "sign-on page: " << (sso ? sso->isVisible() : -1) << " "
                    << (sso ? sso->webView()->url().toString().toStdString() : "");
      return nullptr;
    }
    sso->webView()->page()->runJavaScript(
        "document.querySelector('input[name=email]').value = 'ada@example.test';"
        "document.querySelector('input[name=password]').value = 'lovelace-1815';"
        "document.forms[0].submit();");
    return sso;
  }

  qvtest::QvTestServer server_;
  MemorySettingsStore settings_;
  MemorySecretStore secrets_;
  NoSSOKeyGrabs keyGrabs_;
  qvfake::CallLog log_;
  qvfake::FakeWebContent web_{log_};
  QNetworkAccessManager network_;
  std::vector<QUrl> opened_;
  std::unique_ptr<QVAppAssembly> app_;
};

TEST_F(QVSingleSignOnScenario, TheSignOnPageSignsAdaIn) {
  DisabledWhileShown disabled(emailField(), window()->window());
  QVSSOLoginWindowController* sso = SignOn();
  ASSERT_TRUE(sso);
  EXPECT_FALSE(window()->isVisible());
  ASSERT_TRUE(qvtest::QtWaitFor([sso] { return !sso->isVisible(); }, kWaitMs));
  EXPECT_EQ(disabled.shown, std::optional<bool>(true));
  ASSERT_TRUE(Online());
  const Json::Value connections = ControlJson(server_, "/connections")["connections"];
  bool ada = false;
  for (const Json::Value& connection : connections) ada |= connection["user_id"].asString() == "U0000000000000000000001";
  EXPECT_TRUE(ada);
  EXPECT_TRUE(qvtest::QtWaitFor([this] { return !window() || !window()->isVisible(); }, kWaitMs));
  // The core signed in by cookie: no LOGIN went out.
  EXPECT_EQ(ControlJson(server_, "/requests?type=USER_REQUEST_LOGIN")["requests"].size(), 0u);
  const std::string log = qvtest::ReadAppLog();
  EXPECT_NE(log.find("quorvel-sso:"), std::string::npos);
  EXPECT_EQ(log.find("token="), std::string::npos);
  EXPECT_EQ(log.find("c_user="), std::string::npos);
}

TEST_F(QVSingleSignOnScenario, AnswersWithoutAUsableTokenLeaveThePageOpen) {
  for (const char* answer : {"no-token", "token-semicolon", "empty-user"}) {
    ASSERT_EQ(server_.Control("POST", "/sso-answer", std::string(R"({"answer":")") + answer + R"("})"), 200);
    QVSSOLoginWindowController* sso = SignOn();
    ASSERT_TRUE(sso) << answer;
    ASSERT_TRUE(qvtest::QtWaitFor(
        [sso] {
          return sso->webView()->url().path() == "/ssologin" &&
                 sso->webView()->title() == "Example Org Sign-On";
        },
        kWaitMs));
    QTest::qWait(1500);
    EXPECT_TRUE(sso->isVisible()) << answer;
    EXPECT_FALSE(window()->isVisible()) << answer;
  }
  // Closing the page brings the login window back, usable.
  flow()->ssoLoginWindowController()->close();
  EXPECT_TRUE(window()->isVisible());
  EXPECT_TRUE(emailField()->isEnabled());
  EXPECT_EQ(app_->manager().parts().core->currentUserState(), QVAppManager::kUserStateNone);
}

TEST_F(QVSingleSignOnScenario, GoogleThroughTheProviderWithPkce) {
  flow()->loginView()->otherLogInView()->googleButton()->click();
  ASSERT_TRUE(Online());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].path(), "/o/oauth2/auth");
  const Json::Value exchanges = ControlJson(server_, "/google")["exchanges"];
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_TRUE(exchanges[0]["verified"].asBool());
  const std::vector<SecretStore::Item> kept =
      secrets_.search(SecretStore::Kind::GoogleAuthorization, {{"service", "Quorvel Agent: Google Login"}});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].secret.find("\"access_token\":\"google-"), std::string::npos);
  EXPECT_EQ(qvtest::ReadAppLog().find("google-"), std::string::npos);
}

TEST_F(QVSingleSignOnScenario, AGoogleTokenTheServerRefusesBringsTheWindowBack) {
  ASSERT_EQ(server_.Control("POST", "/google", R"({"refuse":true})"), 200);
  flow()->loginView()->otherLogInView()->googleButton()->click();
  EXPECT_FALSE(window()->isVisible());
  ASSERT_TRUE(qvtest::QtWaitFor([this] { return !banner().isEmpty(); }, kWaitMs));
  EXPECT_EQ(banner(), "Incorrect Email or Password");
  EXPECT_TRUE(emailField()->isEnabled());
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(app_->manager().parts().core->currentUserState(), QVAppManager::kUserStateNone);
}

// The answer to the loopback must carry the state the flow sent: one with
// another state, or none, is neither exchanged nor shown, even with an
// "error" (which the flow itself reads before the state), and the flow keeps
// waiting; with the right state an error is reported.
TEST(QVGoogleSignInState, OnlyAnAnswerWithTheFlowsStateCounts) {
  qvtest::QvTestServer server;
  ASSERT_TRUE(server.Start());
  const struct {
    const char* what;
    const char* state;  // "" leaves it out; nullptr keeps the flow's
    const char* error;  // nullptr: the provider's code stays
    bool completes;
  } cases[] = {
      {"another state", "forged", nullptr, false},
      {"another state with an error", "forged", "access_denied", false},
      {"no state with an error", "", "access_denied", false},
      {"the flow's state with an error", nullptr, "access_denied", true},
  };
  for (const auto& c : cases) {
    MemorySecretStore secrets;
    QVGoogleSignIn::Registration registration = QVGoogleSignIn::currentRegistration(
        server.Url("http", "/o/oauth2/auth"), server.Url("http", "/o/oauth2/token"));
    QVGoogleSignIn signIn(registration, secrets);
    QNetworkAccessManager network;
    std::optional<QUrl> answered;
    signIn.openBrowser = [&network, &answered, &c](const QUrl& url) {
      QNetworkRequest request(url);
      request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
      QNetworkReply* reply = network.get(request);
      QObject::connect(reply, &QNetworkReply::finished, [&network, &answered, &c, reply] {
        QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
        QUrlQuery query(location);
        if (c.state) {
          query.removeQueryItem("state");
          if (*c.state) query.addQueryItem("state", c.state);
        }
        if (c.error) {
          query.removeQueryItem("code");
          query.addQueryItem("error", c.error);
          query.addQueryItem("error_description", "text of another process");
        }
        location.setQuery(query);
        answered = location;
        network.get(QNetworkRequest(location));
        reply->deleteLater();
      });
    };
    std::optional<std::optional<QVGoogleSignIn::Error>> completed;
    signIn.start([&completed](const std::optional<QVGoogleSignIn::Error>& error, const QString&) { completed = error; });
    ASSERT_TRUE(qvtest::QtWaitFor([&answered] { return answered.has_value(); }, kWaitMs)) << c.what;
    EXPECT_EQ(answered->host(), "127.0.0.1") << c.what;
    if (c.completes) {
      ASSERT_TRUE(qvtest::QtWaitFor([&completed] { return completed.has_value(); }, kWaitMs)) << c.what;
      ASSERT_TRUE(completed->has_value()) << c.what;
      EXPECT_GT((*completed)->code, 0) << c.what;
    } else {
      QTest::qWait(1500);
      EXPECT_FALSE(completed) << c.what;
    }
    EXPECT_EQ(ControlJson(server, "/google")["exchanges"].size(), 0u) << c.what;
    EXPECT_TRUE(secrets.search(SecretStore::Kind::GoogleAuthorization, {}).empty()) << c.what;
  }
}

}  // namespace
