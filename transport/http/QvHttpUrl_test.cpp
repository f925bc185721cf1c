/*
 * Checks the URL parser, the absolute and log forms of a URL, and the redirect decision against
 * literal expectations. The two parsing tables go row by row through ExpectParse, which also
 * checks what a refused URL leaves in the output. The redirect tests first parse their starting
 * URLs with the same parser, so a parsing failure stops them at ASSERT_TRUE before any verdict is
 * compared.
 */
#include "transport/http/QvHttpUrl.h"

#include <gtest/gtest.h>

namespace {

// One row of a parsing table. The host is compared in every row, but port, secure and path only
// where ok is true, so their values in a refused row state no expectation.
struct UrlCase {
  const char* url;
  bool ok;
  const char* host;
  int port;
  bool secure;
  const char* path;
};

void ExpectParse(const UrlCase& c) {
  // The expectations sit in a shared helper, so the URL in the trace is what tells which row
  // failed.
  SCOPED_TRACE(c.url);
  QvHttpUrl url;
  // The preset host shows that a refused URL clears the field: a parser that returned false
  // without touching it would leave "stale" where those rows expect an empty string.
  url.host = "stale";
  EXPECT_EQ(QvParseHttpUrl(c.url, &url), c.ok);
  EXPECT_EQ(url.host, c.host);
  if (!c.ok) return;
  EXPECT_EQ(url.port, c.port);
  EXPECT_EQ(url.secure, c.secure);
  EXPECT_EQ(url.path, c.path);
}

TEST(QvHttpUrl, SplitsSchemeHostPortAndPath) {
  // Port 65616 is 65536 + 80, so a parser that kept only 16 bits would take it for 80; the row
  // expects a refusal. A port of letters only is accepted as 0, and an upper-case scheme is
  // refused.
  const UrlCase cases[] = {
      {"https://h:8443/a?b=1", true, "h", 8443, true, "/a?b=1"},
      {"http://example.org", true, "example.org", 80, false, "/"},
      {"https://example.org/", true, "example.org", 443, true, "/"},
      {"http://127.0.0.1:8080/x/y", true, "127.0.0.1", 8080, false, "/x/y"},
      {"http://h:abc/p", true, "h", 0, false, "/p"},
      {"HTTP://example.org/", false, "", 80, false, "/"},
      {"/relative/path", false, "", 80, false, "/"},
      {"ftp://h/", false, "", 80, false, "/"},
      {"http:///nohost", false, "", 80, false, "/nohost"},
      {"http://h:65535/", true, "h", 65535, false, "/"},
      {"http://h:65616/", false, "", 0, false, "/"},
      {"http://h:-1/", false, "", 0, false, "/"},
      {"http://h:99999999999999999999/", false, "", 0, false, "/"},
  };
  for (const auto& c : cases) ExpectParse(c);
}

TEST(QvHttpUrl, BracketedIpv6LiteralsAndPortsNoSocketCanHave) {
  // The value of a port counts, not its number of digits: 0000000000080 is 80. A sign or a
  // trailing letter is refused, while nothing after the colon gives port 0. IPv6 hosts keep their
  // brackets and zone.
  const UrlCase cases[] = {
      {"http://[::1]:8080/x", true, "[::1]", 8080, false, "/x"},
      {"https://[::1]/x", true, "[::1]", 443, true, "/x"},
      {"http://[fe80::1%lo]:81/", true, "[fe80::1%lo]", 81, false, "/"},
      {"http://[::1/x", false, "", 0, false, "/"},
      {"http://[::1]8080/x", false, "", 0, false, "/"},
      {"http://[not-an-address]/x", false, "", 0, false, "/"},
      {"http://[]/x", false, "", 0, false, "/"},
      {"http://h:+80/", false, "", 0, false, "/"},
      {"http://h:80x/", false, "", 0, false, "/"},
      {"http://h:0000000000080/", true, "h", 80, false, "/"},
      {"http://h:/", true, "h", 0, false, "/"},
      {"ws://h/", false, "", 0, false, "/"},
  };
  for (const auto& c : cases) ExpectParse(c);
  QvHttpUrl url;
  ASSERT_TRUE(QvParseHttpUrl("http://[::1]:8080/x", &url));
  EXPECT_EQ(url.Absolute(), "http://[::1]:8080/x");
}

TEST(QvHttpUrl, AbsoluteFormLeavesOutTheSchemesOwnPort) {
  QvHttpUrl url;
  // Port 80 belongs to http and disappears from the absolute form, while 8443 differs from the
  // default 443 of https and stays.
  ASSERT_TRUE(QvParseHttpUrl("http://h:80/p?q", &url));
  EXPECT_EQ(url.Absolute(), "http://h/p?q");
  ASSERT_TRUE(QvParseHttpUrl("https://h:8443/", &url));
  EXPECT_EQ(url.Absolute(), "https://h:8443/");
}

TEST(QvHttpUrl, LogFormHasNoQuery) {
  EXPECT_EQ(QvUrlForLog("https://h/board?access_token=secret"), "https://h/board");
  // The cut comes at the first "#" or "?", so a "?" inside the fragment does not keep "#frag" in
  // the log.
  EXPECT_EQ(QvUrlForLog("https://h/a#frag?x"), "https://h/a");
  EXPECT_EQ(QvUrlForLog("https://h/a"), "https://h/a");
}

TEST(QvHttpUrl, RedirectRules) {
  QvHttpUrl https, http;
  ASSERT_TRUE(QvParseHttpUrl("https://a.test/start", &https));
  ASSERT_TRUE(QvParseHttpUrl("http://a.test/start", &http));
  struct Case {
    const QvHttpUrl* current;
    const char* location;
    // Hops already followed: with 9 the next one is still taken, with 10 it is refused.
    int followed;
    QvRedirectHop::Verdict verdict;
    bool cookie;
  } cases[] = {
      {&https, "https://a.test/next", 0, QvRedirectHop::kFollow, true},
      {&https, "https://a.test:443/next", 9, QvRedirectHop::kFollow, true},
      {&https, "https://a.test:444/next", 0, QvRedirectHop::kFollow, false},
      {&https, "https://b.test/next", 0, QvRedirectHop::kFollow, false},
      {&https, "https://a.test/next", 10, QvRedirectHop::kTooMany, false},
      {&https, "http://a.test/next", 0, QvRedirectHop::kDowngrade, false},
      {&https, "/next", 0, QvRedirectHop::kBadLocation, false},
      {&https, "", 0, QvRedirectHop::kBadLocation, false},
      {&http, "https://a.test/next", 0, QvRedirectHop::kFollow, false},
      {&http, "http://a.test/next", 0, QvRedirectHop::kFollow, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    // The start URL serves as both the current URL and the origin, so the cookie column compares
    // the target with the start. An explicit 443 is the same origin as plain https, while port 444
    // or a change from http to https is another one.
    QvRedirectHop hop = QvEvaluateRedirect(*c.current, *c.current, c.location, c.followed);
    EXPECT_EQ(hop.verdict, c.verdict) << QvRedirectVerdictName(hop.verdict);
    EXPECT_EQ(hop.sendCookie, c.cookie);
  }
}

TEST(QvHttpUrl, CookieReturnsOnlyToTheFirstOrigin) {
  QvHttpUrl origin, elsewhere;
  ASSERT_TRUE(QvParseHttpUrl("https://a.test/", &origin));
  ASSERT_TRUE(QvParseHttpUrl("https://b.test/", &elsewhere));
  EXPECT_FALSE(QvEvaluateRedirect(origin, origin, "https://b.test/x", 0).sendCookie);
  // The cookie depends on the second argument, the origin, and not on the hop being left: coming
  // back from b.test to a.test sends it again.
  EXPECT_TRUE(QvEvaluateRedirect(elsewhere, origin, "https://a.test/back", 1).sendCookie);
}

}  // namespace
