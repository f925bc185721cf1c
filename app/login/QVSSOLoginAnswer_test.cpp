// The single sign-on's and Google sign-in's rules without a window: the
// query split of the answer, which answers count (user id and token must be
// cookie values, since they go into a Cookie header), which navigations to the
// answer count (after a step of the server's origin), the page's address and user agent,
// and the PKCE pair checked against openssl. The rules are the answer's and
// Google sign-in's, both here in login/; the page's gate, address and agent
// that web/ holds are read only as the answer's counterpart.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QRegularExpression>
#include <QUrl>

#include "app/login/QVGoogleSignIn.h"
#include "app/login/QVSSOLoginAnswer.h"
#include "app/web/QVSSOAnswerGate.h"
#include "app/web/QVSSOLoginPage.h"
#include "app/web/QVSSOLoginWindowController.h"
#include "testing/OutsideTool.h"

namespace {

using Params = std::map<std::string, std::string>;

TEST(SSOLoginAnswerParse, SplitsDecodesAndCuts) {
  const struct {
    const char* query;
    Params params;
  } cases[] = {
      {"", {}},
      {"c_user=U1&token=abc", {{"c_user", "U1"}, {"token", "abc"}}},
      // The value is decoded, the key is not.
      {"c%5Fuser=U%31&token=a%3Db", {{"c%5Fuser", "U1"}, {"token", "a=b"}}},
      // A plain "=" cuts the value before it.
      {"token=abc=def=ghi", {{"token", "abc"}}},
      // The last of a repeated key wins; empty values stay.
      {"token=1&token=2&c_user=", {{"token", "2"}, {"c_user", ""}}},
      {"name=J%C3%BCrgen", {{"name", "J\xC3\xBCrgen"}}},
      // A part without "=", a broken escape and bytes that are not UTF-8
      // count as missing.
      {"token&c_user=U1", {{"c_user", "U1"}}},
      {"token=ab%2&c_user=U1", {{"c_user", "U1"}}},
      {"token=ab%zz", {}},
      {"token=%FF%FE", {}},
      {"&&a=1&", {{"a", "1"}}},
      {"+=x%20y+z", {{"+", "x y+z"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVSSOLoginAnswer::parseURLParams(c.query), c.params) << c.query;
  }
}

TEST(SSOLoginAnswerRule, BothValuesMustBeCookieValues) {
  const struct {
    const char* query;
    std::optional<std::pair<std::string, std::string>> answer;
  } cases[] = {
      {"c_user=U1&token=t-1", std::make_pair("U1", "t-1")},
      {"token=t-1&c_user=U1&other=x", std::make_pair("U1", "t-1")},
      {"c_user=U1&token=a%3Db", std::make_pair("U1", "a=b")},
      {"c_user=U1", std::nullopt},
      {"token=t-1", std::nullopt},
      {"c_user=&token=t-1", std::nullopt},
      {"c_user=U1&token=", std::nullopt},
      // Each would change the Cookie header the core builds from them.
      {"c_user=U1&token=a%3Bb", std::nullopt},
      {"c_user=U1&token=a%3B%20slxdd%3Dother", std::nullopt},
      {"c_user=U1%3B%20o_plmk%3DU2&token=t", std::nullopt},
      {"c_user=U1&token=a%20b", std::nullopt},
      {"c_user=U1&token=a%22b", std::nullopt},
      {"c_user=U1&token=a%2Cb", std::nullopt},
      {"c_user=U1&token=a%5Cb", std::nullopt},
      {"c_user=U1&token=a%0D%0AX-Evil:%201", std::nullopt},
      {"c_user=U1&token=a%7Fb", std::nullopt},
      {"c_user=U1&token=J%C3%BCrgen", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<QVSSOLoginAnswer> answer = QVSSOLoginAnswer::fromQuery(c.query);
    ASSERT_EQ(answer.has_value(), c.answer.has_value()) << c.query;
    if (!answer) continue;
    EXPECT_EQ(answer->userId, c.answer->first) << c.query;
    EXPECT_EQ(answer->token, c.answer->second) << c.query;
  }
}

// The server's origin against the origin of whoever started a navigation to
// the answer, as the engine gives it (scheme, host and a port only when it is
// not the scheme's own).
TEST(SSOLoginAnswerOrigin, SameSchemeHostAndPort) {
  const struct {
    const char* page;
    const char* initiator;
    bool same;
  } cases[] = {
      {"http://127.0.0.1:8080/ssologin?type=ios&target=quorvel-sso://", "http://127.0.0.1:8080", true},
      {"https://idp.example.test/saml/login", "https://idp.example.test", true},
      {"https://idp.example.test:443/saml/login", "https://idp.example.test", true},
      {"http://idp.example.test/login", "http://idp.example.test:80", true},
      {"http://127.0.0.1:8080/ssologin", "http://localhost:8080", false},
      {"http://127.0.0.1:8080/ssologin", "http://127.0.0.1:8081", false},
      {"https://idp.example.test/login", "http://idp.example.test", false},
      {"https://idp.example.test/login", "https://widget.example.test", false},
      {"https://idp.example.test/login", "https://idp.example.test.evil.test", false},
      // Opaque origins (a data: frame, a sandboxed one) match nothing.
      {"data:text/html,<p>x</p>", "data:text/html,<p>x</p>", false},
      {"https://idp.example.test/login", "null", false},
      {"https://idp.example.test/login", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVSSOAnswerGate::isSameOrigin(QUrl(c.initiator), QUrl(c.page)), c.same) << c.page << " " << c.initiator;
  }
  for (const char* scheme : {"http", "https", "about", "data", "blob"}) EXPECT_TRUE(QVSSOLoginPage::isWebScheme(scheme));
  for (const char* scheme : {"mailto", "file", "quorvel", "quorvel-sso", "ftp", ""}) {
    EXPECT_FALSE(QVSSOLoginPage::isWebScheme(scheme));
  }
}

// Steps of the table below that are none of the main frame's: the main frame
// showed a document that the window did not load, and the engine's own load
// of the sign-on page began.
constexpr char kSignOnEnded[] = "(the sign-on ended)";
constexpr char kSignOnPageLoading[] = "(the sign-on page loads again)";

// The main frame's steps as the page's navigation test sees them, then the
// answer, then who started it as its handler hears: only a step of the
// server's origin just before counts, a redirect from it whoever began the
// chain, a navigation of its own only when a document of the server started it;
// nothing from the end of a sign-on until the sign-on page loads again.
TEST(SSOAnswerGate, OnlyAfterAStepOfTheServer) {
  const char* const server = "http://127.0.0.1:8080";
  const char* const other = "http://localhost:8080";
  const struct {
    const char* what;
    std::vector<const char*> steps;
    bool redirect;
    const char* initiator;
    bool taken;
  } cases[] = {
      {"the sign-on page's own answer", {"http://127.0.0.1:8080/ssologin?type=ios"}, false, server, true},
      {"after the page posted its form", {"http://127.0.0.1:8080/ssologin?type=ios", "http://127.0.0.1:8080/ssologin"},
       false, server, true},
      {"the server's redirect after a provider posted back",
       {"http://127.0.0.1:8080/ssologin", "http://localhost:8080/idp", "http://127.0.0.1:8080/acs"}, true, other,
       true},
      {"a frame hops the window to its own page, which answers",
       {"http://127.0.0.1:8080/ssologin", "http://localhost:8080/hop"}, false, other, false},
      {"the same hop, its page's origin compared with itself",
       {"http://127.0.0.1:8080/ssologin", "http://localhost:8080/hop"}, false, server, false},
      {"a frame sends the window to the answer", {"http://127.0.0.1:8080/ssologin"}, false, other, false},
      {"a frame's redirect to the answer", {"http://127.0.0.1:8080/ssologin", "http://localhost:8080/302"}, true,
       other, false},
      {"a provider's redirect after the server's page",
       {"http://127.0.0.1:8080/ssologin", "https://idp.example.test/saml"}, true, server, false},
      {"another port of the server's host", {"http://127.0.0.1:8081/ssologin"}, false, "http://127.0.0.1:8081", false},
      {"https on the server's host and port", {"https://127.0.0.1:8080/ssologin"}, true, server, false},
      {"an opaque document", {"data:text/html,x"}, false, "null", false},
      {"nothing loaded yet", {}, false, server, false},
      {"the server's page after the end, not loaded again",
       {"http://127.0.0.1:8080/ssologin?type=ios", kSignOnEnded, "http://127.0.0.1:8080/ssologin"}, false, server,
       false},
      {"the server's redirect after the end",
       {"http://127.0.0.1:8080/ssologin", kSignOnEnded, "http://localhost:8080/idp", "http://127.0.0.1:8080/acs"},
       true, other, false},
      {"the sign-on page loading again after the end",
       {"http://127.0.0.1:8080/ssologin", kSignOnEnded, kSignOnPageLoading, "http://127.0.0.1:8080/ssologin?type=ios"},
       false, server, true},
      {"the server's redirect once the page loads again",
       {kSignOnEnded, kSignOnPageLoading, "http://127.0.0.1:8080/ssologin?type=ios", "http://localhost:8080/idp",
        "http://127.0.0.1:8080/acs"},
       true, other, true},
  };
  for (const auto& c : cases) {
    QVSSOAnswerGate gate{QUrl(server)};
    for (const char* step : c.steps) {
      if (step == kSignOnEnded) {
        gate.signOnEnded();
      } else if (step == kSignOnPageLoading) {
        gate.signOnPageLoading();
      } else {
        gate.mainFrameStep(QUrl(step));
      }
    }
    const QUrl answer("quorvel-sso://?c_user=U1&token=t-1");
    const bool requested = gate.answerRequested(answer, c.redirect);
    EXPECT_EQ(requested && gate.answerStarted(answer, QUrl(c.initiator)), c.taken) << c.what;
  }
}

// The handler takes only the address the main frame went to, once: another
// load of the scheme (an image, a frame's own) is nobody's answer.
TEST(SSOAnswerGate, OnlyTheAddressTheMainFrameWentToOnce) {
  QVSSOAnswerGate gate(QUrl("http://127.0.0.1:8080"));
  const QUrl origin("http://127.0.0.1:8080");
  const QUrl ours("quorvel-sso://?c_user=U1&token=t-1");
  const QUrl theirs("quorvel-sso://?c_user=U2&token=t-2");
  gate.mainFrameStep(QUrl("http://127.0.0.1:8080/ssologin"));
  EXPECT_FALSE(gate.answerStarted(ours, origin));
  ASSERT_TRUE(gate.answerRequested(ours, false));
  EXPECT_FALSE(gate.answerStarted(theirs, origin));
  ASSERT_TRUE(gate.answerRequested(ours, false));
  EXPECT_TRUE(gate.answerStarted(ours, origin));
  EXPECT_FALSE(gate.answerStarted(ours, origin));
}

TEST(SSOLoginWindowAddress, PageAddressAndUserAgent) {
  EXPECT_EQ(QVSSOLoginWindowController::pageAddress("http://127.0.0.1:8080", "quorvel-sso"),
            "http://127.0.0.1:8080/ssologin?type=ios&target=quorvel-sso://");
  EXPECT_EQ(QVSSOLoginWindowController::userAgent("Mozilla/5.0 (X11; Linux x86_64) Chrome/102.0 Safari/537.36"),
            "Mozilla/5.0 (X11; Linux x86_64) Chrome/102.0 Safari/537.36(Quorvel OSX)(Safari)");
}

bool Unreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

TEST(GoogleSignInPkce, VerifierAndChallengeAsOpensslHashesThem) {
  QByteArray last;
  for (int round = 0; round < 4; ++round) {
    const QVGoogleSignIn::Pkce pkce = QVGoogleSignIn::makePkce();
    EXPECT_GE(pkce.verifier.size(), 43);
    EXPECT_LE(pkce.verifier.size(), 128);
    for (const char c : pkce.verifier) EXPECT_TRUE(Unreserved(c)) << pkce.verifier.constData();
    EXPECT_NE(pkce.verifier, last);
    last = pkce.verifier;
    const qvtest::ToolResult tool = qvtest::RunTool(
        "openssl dgst -sha256 -binary | openssl base64 -A | tr '+/' '-_' | tr -d '='", pkce.verifier.toStdString());
    ASSERT_EQ(tool.status, 0);
    EXPECT_EQ(pkce.challenge.toStdString(), tool.output);
  }
  // The example pair of RFC 7636, appendix B.
  EXPECT_EQ(QVGoogleSignIn::pkceForVerifier("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk").challenge,
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(GoogleSignInRegistration, BuildValuesAndSetEndpoints) {
  const QVGoogleSignIn::Registration current = QVGoogleSignIn::currentRegistration(std::nullopt, std::nullopt);
  EXPECT_TRUE(QRegularExpression("^[0-9]{13}-[0-9a-z]{32}\\.apps\\.googleusercontent\\.com$")
                  .match(current.clientIdentifier)
                  .hasMatch());
  EXPECT_TRUE(QRegularExpression("^[0-9A-Za-z]{24}$").match(current.clientSecret).hasMatch());
  EXPECT_EQ(current.authorizationUrl.host(), "accounts.google.com");
  const QVGoogleSignIn::Registration legacy =
      QVGoogleSignIn::legacyRegistration("http://127.0.0.1:9/o/oauth2/auth", "http://127.0.0.1:9/o/oauth2/token");
  EXPECT_TRUE(QRegularExpression("^[0-9]{12}-[0-9a-z]{32}\\.apps\\.googleusercontent\\.com$")
                  .match(legacy.clientIdentifier)
                  .hasMatch());
  EXPECT_TRUE(QRegularExpression("^[0-9A-Za-z_]{24}$").match(legacy.clientSecret).hasMatch());
  EXPECT_EQ(legacy.authorizationUrl, QUrl("http://127.0.0.1:9/o/oauth2/auth"));
  EXPECT_EQ(legacy.tokenUrl, QUrl("http://127.0.0.1:9/o/oauth2/token"));
}

}  // namespace
