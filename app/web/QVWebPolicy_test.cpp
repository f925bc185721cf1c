// Who reaches what from the web windows: the server's origin, download
// addresses a page names, navigations, links handed to the system, links
// that carry the session credentials, and the Cookie header's domain match.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/http/QVSessionCookies.h"
#include "app/web/QVWebPolicy.h"
#include "testing/ScopedEnvironment.h"

namespace {

// The server is configured through the environment. The policy reads it at each call, so setting
// it in SetUp is early enough; the scheme is not given here, and the cases expect https.
class WebPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override { environment_.Set("QV_SERVER_DOMAIN", "server.example:8080"); }
  qvtest::ScopedEnvironment environment_;
};

QUrl Url(const char* text) { return QUrl(QString::fromUtf8(text)); }

// The two accepted addresses show that path, fragment and the case of the host do not count. The
// refused ones include a wrong scheme, a wrong port and a URL with no host.
TEST_F(WebPolicyTest, ServerOriginIsSchemeHostAndPort) {
  EXPECT_TRUE(QVWebPolicy::isServerOrigin(Url("https://server.example:8080/latest/#/timeline")));
  EXPECT_TRUE(QVWebPolicy::isServerOrigin(Url("https://SERVER.example:8080/")));
  EXPECT_FALSE(QVWebPolicy::isServerOrigin(Url("http://server.example:8080/")));
  EXPECT_FALSE(QVWebPolicy::isServerOrigin(Url("https://server.example:8081/")));
  // No port means 443 for https, which is not the configured 8080.
  EXPECT_FALSE(QVWebPolicy::isServerOrigin(Url("https://server.example/")));
  EXPECT_FALSE(QVWebPolicy::isServerOrigin(Url("http://evil.server.example:8080/")));
  EXPECT_FALSE(QVWebPolicy::isServerOrigin(Url("about:blank")));
}

TEST_F(WebPolicyTest, DownloadAddressesStayOnTheServer) {
  const struct {
    const char* value;
    const char* expected;  // null: refused
  } cases[] = {
      {"/board/B/1", "https://server.example:8080/board/B/1"},
      {"/board/B/1?name=a@b.test&x=1", "https://server.example:8080/board/B/1?name=a@b.test&x=1"},
      {"@evil.example/x", nullptr},
      {"//evil.example/x", nullptr},
      {"/\\evil.example/x", nullptr},
      {".evil.example/x", nullptr},
      {"x", nullptr},
      {"", nullptr},
      {":9000/x", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> url = QVWebPolicy::downloadUrl(c.value);
    // value_or turns an unexpected refusal into the text "none", so the case fails with a readable
    // message and the loop goes on.
    if (c.expected) {
      EXPECT_EQ(url.value_or("none"), c.expected) << c.value;
    } else {
      EXPECT_FALSE(url) << c.value << " gave " << url.value_or("");
    }
  }
}

// The same host on port 9999 is another origin, so it goes to the browser like any other web site.
// The last four cases have schemes that are neither web nor mail and are refused.
TEST_F(WebPolicyTest, MainFrameNavigations) {
  using N = QVWebPolicy::Navigation;
  const struct {
    const char* url;
    N expected;
  } cases[] = {
      {"https://server.example:8080/latest/#/timeline", N::kLoad},
      {"about:blank", N::kLoad},
      {"https://elsewhere.example/", N::kOpenInBrowser},
      {"https://server.example:9999/", N::kOpenInBrowser},
      {"mailto:a@b.test", N::kOpenWithSystem},
      {"file:///etc/passwd", N::kRefuse},
      {"javascript:alert(1)", N::kRefuse},
      {"quorvel://open", N::kRefuse},
      {"data:text/html,x", N::kRefuse},
  };
  for (const auto& c : cases) EXPECT_EQ(QVWebPolicy::mainFrameNavigation(Url(c.url)), c.expected) << c.url;
}

TEST_F(WebPolicyTest, OnlyWebAndMailLinksGoToTheSystem) {
  for (const char* url : {"http://a.example/", "https://a.example/", "mailto:a@b.test"}) {
    EXPECT_TRUE(QVWebPolicy::mayOpenExternally(Url(url))) << url;
  }
  // The empty string gives an invalid URL with no scheme, so it is refused along with the foreign
  // schemes.
  for (const char* url : {"file:///etc/passwd", "smb://share/x", "quorvel://x", "ftp://a.example/", ""}) {
    EXPECT_FALSE(QVWebPolicy::mayOpenExternally(Url(url))) << url;
  }
}

// Link and opener are varied separately: a foreign link from a server page and a server link from
// a foreign page both come back unchanged. The last case has the right origin on both sides but no
// marker, so nothing is added either.
TEST_F(WebPolicyTest, CredentialsOnlyForTheServersOwnLinks) {
  const QUrl serverPage = Url("https://server.example:8080/latest/#/timeline");
  const struct {
    const char* url;
    QUrl opener;
    const char* expected;
  } cases[] = {
      {"https://server.example:8080/p#urlProcess", serverPage,
       "https://server.example:8080/p#urlProcess&c_user=U1&token=T1"},
      {"https://server.example:8080/p#printMessage", serverPage,
       "https://server.example:8080/p#printMessage?c_user=U1&token=T1"},
      // Both markers: the first rule.
      {"https://server.example:8080/p#printMessage#urlProcess", serverPage,
       "https://server.example:8080/p#printMessage#urlProcess&c_user=U1&token=T1"},
      {"https://evil.example/p#urlProcess", serverPage, "https://evil.example/p#urlProcess"},
      {"https://server.example:8080/p#urlProcess", Url("https://evil.example/"),
       "https://server.example:8080/p#urlProcess"},
      {"https://server.example:8080/p", serverPage, "https://server.example:8080/p"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVWebPolicy::browserUrlWithCredentials(c.url, c.opener, "U1", "T1"), c.expected) << c.url;
  }
}

// A domain covers itself and its subdomains, with case and one leading dot ignored. The match has
// to begin at a dot: "er.example" ends the text of "server.example" but is a different host. A
// cookie for a subdomain does not reach the parent host, and an empty domain matches nothing.
TEST(WebCookieHeader, DomainMatchesAsRfc6265) {
  const struct {
    const char* domain;
    const char* host;
    bool matches;
  } cases[] = {
      {"server.example", "server.example", true},     {".server.example", "server.example", true},
      {"server.example", "a.server.example", true},   {"SERVER.example", "server.EXAMPLE", true},
      {"server.example", "er.example", false},        {"er.example", "server.example", false},
      {"server.example", "xserver.example", false},   {"", "server.example", false},
      {"a.server.example", "server.example", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVSessionCookies::domainMatches(c.domain, c.host), c.matches) << c.domain << " / " << c.host;
  }
}

// One list of cookies is asked for several URLs, so each expected header shows which entries were
// filtered out. Those that remain keep the list's order and are joined by ";" without a space.
TEST(WebCookieHeader, HeaderForAUrl) {
  // The fields are name, value, domain, path and the secure flag. The apostrophe appears once in a
  // name and once in a value because the two are treated differently: the cookie named "it's" is
  // left out, while the value "a'b" is sent unchanged.
  const std::vector<QVSessionCookie> cookies = {
      {"c_user", "U1", "server.example", "/", false},
      {"token", "T1", "server.example", "/", true},
      {"it's", "x", "server.example", "/", false},
      {"other", "O", "er.example", "/", false},
      {"quote", "a'b", ".server.example", "/", false},
  };
  EXPECT_EQ(QVSessionCookies::cookieStringHeaderWithURL("https://server.example/p", cookies),
            "c_user=U1;token=T1;quote=a'b");
  // Over http the secure token drops out and the other two stay.
  EXPECT_EQ(QVSessionCookies::cookieStringHeaderWithURL("http://server.example/p", cookies), "c_user=U1;quote=a'b");
  // Only the cookie of er.example itself matches; those of server.example do not, despite the
  // shared ending.
  EXPECT_EQ(QVSessionCookies::cookieStringHeaderWithURL("https://er.example/", cookies), "other=O");
  EXPECT_EQ(QVSessionCookies::cookieStringHeaderWithURL("https://else.example/", cookies), "");
  EXPECT_EQ(QVSessionCookies::cookieStringHeaderWithURL("https://server.example/", {}), "");
}

}  // namespace
