// test-label: peer
// The application's manager following redirects against Python's HTTP
// server (testing/peers/http_server.py) on loopback, two plain servers and
// one over TLS (a certificate made by openssl): what each hop carries, as the
// server's echo of the request shows it, with the signed-in user's session
// cookies in the jar for 127.0.0.1 and a credential header of the caller's;
// which redirects end the request and how; and the rule's origins.
#include "app/http/QVAppNetworkManager.h"

#include <QNetworkReply>
#include <QSslError>
#include <QUrlQuery>
#include <optional>

#include <gtest/gtest.h>

#include "app/http/QVAppNetwork.h"
#include "app/http/QVCookieJarStore.h"
#include "app/http/QVRedirectRule.h"
#include "app/http/QVSessionCookies.h"
#include "testing/OutsideTool.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"

namespace {

// The whole header as one hop carries it: both session cookies that SetUp() stores, in this order.
// The tests look for this text in the echoed request.
constexpr char kCookies[] = "Cookie: c_user=U-ada; token=s3cr3t-session-token";
constexpr char kAuthorization[] = "Authorization: Bearer the-callers-own";

// The servers, started for the suite that asks them (every process of the
// program sets up each file's environments, whatever file it runs).
class RedirectPeers {
 public:
  // Returns nothing because ASSERT_EQ needs a void function. When openssl fails it leaves only
  // this function: no server starts and the ports stay empty, which SetUp() checks.
  static void Start() {
    qvtest::EnsureOffscreenApplication("QVAppNetworkManager_test");
    const std::string certs = qvtest::MakeTempDir("redirect-certs");
    ASSERT_EQ(qvtest::RunTool("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
                              "subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
                              certs + "/key.pem -out " + certs + "/cert.pem 2>/dev/null")
                  .status,
              0);
    const std::string script = QV_SOURCE_DIR "/testing/peers/http_server.py";
    // The same script runs twice, so that one host has two ports and with them two origins.
    for (auto [peer, port] : {std::pair{&plain_, &plainPort_}, std::pair{&other_, &otherPort_}}) {
      peer->Start({qvtest::kPython, script});
      *port = peer->WaitForLine("PORT ");
    }
    secure_.Start({qvtest::kPython, script, "--tls", certs + "/cert.pem", certs + "/key.pem"});
    securePort_ = secure_.WaitForLine("PORT ");
  }
  static void Stop() {
    for (qvtest::QvPeerProcess* peer : {&plain_, &other_, &secure_}) peer->Stop();
  }
  static inline std::string plainPort_, otherPort_, securePort_;

 private:
  static inline qvtest::QvPeerProcess plain_, other_, secure_;
};

std::string Plain(const std::string& path, const std::string& host = "127.0.0.1") {
  return "http://" + host + ":" + RedirectPeers::plainPort_ + path;
}

// A 302 (or status) of the plain server to location.
std::string GoTo(const std::string& location, int status = 302, const std::string& server = Plain("")) {
  // Calls may be nested: GoTo(GoTo(x)) is an address that redirects to the inner one, which
  // redirects to x, so a fetch of it meets two redirects.
  QUrlQuery query;
  query.addQueryItem("to", QString::fromStdString(location));
  if (status != 302) query.addQueryItem("status", QString::number(status));
  return server + "/goto?" + query.toString(QUrl::FullyEncoded).toStdString();
}

// What a caller sees of the reply as a whole, not of one hop. The error starts as
// UnknownNetworkError, so an Answer nobody filled in does not pass for a success.
struct Answer {
  QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
  int status = 0;
  std::string body;
  std::string url;
  int redirects = 0;  // redirected() signals
};

// The servers last for the whole suite, while each test gets a manager, a network and a jar of its
// own, so no cookie carries over from one test to the next.
class QVAppNetworkManagerRedirects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RedirectPeers::Start(); }
  static void TearDownTestSuite() { RedirectPeers::Stop(); }
  void SetUp() override {
    ASSERT_FALSE(RedirectPeers::plainPort_.empty());
    ASSERT_FALSE(RedirectPeers::securePort_.empty());
    network_.install(manager_);
    // The cookies go into the network's jar after install(). The manager's forwarder asks that jar
    // at each request, so it finds them all the same.
    QVCookieJarStore jar(network_.cookieJar());
    QVSessionCookies::store(QVSessionCookies::sessionCookies("U-ada", "s3cr3t-session-token", Plain("")), {&jar});
  }

  // The request to its end; a user-verified one allowed at each redirect.
  Answer Fetch(const std::string& url, const QByteArray& post = {},
               std::optional<QNetworkRequest::RedirectPolicy> policy = std::nullopt, int maximum = 50) {
    QNetworkRequest request(QUrl(QString::fromStdString(url)));
    request.setRawHeader("Authorization", "Bearer the-callers-own");
    if (!callerCookie_.isEmpty()) request.setRawHeader("Cookie", callerCookie_);
    // Without a policy the attribute stays unset, and the reply falls back on the manager's
    // redirectPolicy().
    if (policy) request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, *policy);
    request.setMaximumRedirectsAllowed(maximum);
    // Null, not empty, means a GET: the default {} is a null QByteArray, while an empty but
    // non-null one would be posted as an empty body.
    QNetworkReply* reply = post.isNull() ? manager_.get(request) : manager_.post(request, post);
    Answer answer;
    // The test certificate is self-signed. Qt looks at the decision as soon as sslErrors returns,
    // so the errors have to be ignored inside the slot.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply] { reply->ignoreSslErrors(); });
    QObject::connect(reply, &QNetworkReply::redirected, reply, [&answer, reply, policy] {
      ++answer.redirects;
      // Emitted while redirected() is still being delivered. The reply has noted the waiting hop
      // before that signal, so the permission finds it and the next hop goes out at once.
      if (policy == QNetworkRequest::UserVerifiedRedirectPolicy) emit reply->redirectAllowed();
    });
    EXPECT_TRUE(qvtest::QtWaitFor([reply] { return reply->isFinished(); }, 15000)) << url;
    answer.error = reply->error();
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll().toStdString();
    answer.url = reply->url().toString().toStdString();
    // The slots hold a reference to the local answer, so the reply must not outlive this call.
    // Deleting it directly is fine here, outside its own signals.
    delete reply;
    return answer;
  }

  // A Cookie header of the caller's own, when set.
  QByteArray callerCookie_;
  QVAppNetwork network_{QString::fromStdString(qvtest::MakeTempDir("redirect-cache"))};
  QVAppNetworkManager manager_;
};

TEST_F(QVAppNetworkManagerRedirects, EachHopCarriesOnlyWhatItsOwnOriginIsGiven) {
  const std::string otherPort = "http://127.0.0.1:" + RedirectPeers::otherPort_;
  const struct {
    const char* what;
    std::string url;
    // Null for a GET. The text "posted" is six bytes long, hence the "body 6" looked for below
    // when it is sent on.
    QByteArray post;
    std::string answeredBy;  // the echo's request line
    bool cookies;            // the jar's for 127.0.0.1, by host whatever the port
    bool authorization;      // the caller's, for the first URL's origin
  } cases[] = {
      {"to the other loopback name", GoTo(Plain("/echo", "localhost")), {}, "GET /echo", false, false},
      {"within the origin", GoTo("/echo"), {}, "GET /echo", true, true},
      {"away and back to the origin", GoTo(GoTo(Plain("/echo"), 302, Plain("", "localhost"))), {},
       "GET /echo", true, true},
      {"to another port of the host", GoTo(otherPort + "/echo"), {}, "GET /echo", true, false},
      {"a post sent on by a 303", Plain("/see-other"), "posted", "GET /echo", true, true},
      {"a post sent on by a 307 to the other name", GoTo(Plain("/echo", "localhost"), 307), "posted",
       "POST /echo", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = Fetch(c.url, c.post);
    EXPECT_EQ(answer.error, QNetworkReply::NoError);
    EXPECT_EQ(answer.status, 200);
    // Finding the text at position 0 means the echo starts with it; the added space keeps a longer
    // path from matching.
    EXPECT_EQ(answer.body.rfind(c.answeredBy + " ", 0), 0u) << answer.body;
    EXPECT_EQ(answer.body.find(kCookies) != std::string::npos, c.cookies) << answer.body;
    // Stricter than the check before: where no cookies are due there must be no Cookie header at
    // all, not even an empty one.
    EXPECT_EQ(answer.body.find("Cookie:") != std::string::npos, c.cookies) << answer.body;
    EXPECT_EQ(answer.body.find(kAuthorization) != std::string::npos, c.authorization) << answer.body;
    // A 307 sends the body again; a 303 asks without one.
    EXPECT_NE(answer.body.find(c.answeredBy == "POST /echo" ? "body 6" : "body 0"), std::string::npos)
        << answer.body;
    EXPECT_GE(answer.redirects, 1);
  }
}

// First asked of localhost, for which the jar holds nothing (it would put
// its own Cookie header in place of the caller's).
TEST_F(QVAppNetworkManagerRedirects, TheCallersCookieHeaderStaysWithTheFirstOrigin) {
  callerCookie_ = "picked=by-the-caller";
  // The jar has no cookies for localhost, so a Cookie header in these echoes can only be the
  // caller's.
  const std::string first = Plain("", "localhost");
  const struct {
    const char* what;
    std::string url;
    bool kept;
  } cases[] = {
      {"within the origin", GoTo("/echo", 302, first), true},
      {"to another port of the host", GoTo("http://localhost:" + RedirectPeers::otherPort_ + "/echo", 302, first),
       false},
      {"to another scheme's port of the host", GoTo("https://localhost:" + RedirectPeers::securePort_ + "/echo", 302, first),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = Fetch(c.url);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body.find("picked=by-the-caller") != std::string::npos, c.kept) << answer.body;
  }
}

TEST_F(QVAppNetworkManagerRedirects, ARedirectIsFollowedAtItsHeadersWhateverItsBody) {
  // Its body never ends: the request ends only if the hop is left at once.
  for (auto policy : {QNetworkRequest::NoLessSafeRedirectPolicy, QNetworkRequest::UserVerifiedRedirectPolicy}) {
    SCOPED_TRACE(policy);
    // The two policies send the next hop from different places: the first from follow() itself,
    // the second from the redirectAllowed slot. A hop that waited for the endless body would run
    // into Fetch's 15 seconds.
    const Answer answer = Fetch(Plain("/moved-body/endless?to=/echo"), {}, policy);
    EXPECT_EQ(answer.error, QNetworkReply::NoError);
    EXPECT_EQ(answer.status, 200);
    // The message is cut to 200 characters, as a wrong answer here could be very long.
    EXPECT_EQ(answer.body.rfind("GET /echo ", 0), 0u) << answer.body.substr(0, 200);
    EXPECT_EQ(answer.redirects, 1);
  }
}

TEST_F(QVAppNetworkManagerRedirects, RedirectsThatEndTheRequest) {
  const std::string secure = "https://127.0.0.1:" + RedirectPeers::securePort_;
  const struct {
    const char* what;
    std::string url;
    QNetworkRequest::RedirectPolicy policy;
    // Redirects the request may follow: with 3, the reply counts 3, 2, 1, 0 as it goes round
    // /loop, and the next redirect ends it.
    int maximum;
    QNetworkReply::NetworkError error;
  } cases[] = {
      {"https on to http", GoTo(Plain("/never-asked"), 302, secure), QNetworkRequest::NoLessSafeRedirectPolicy, 50,
       QNetworkReply::InsecureRedirectError},
      {"another origin under the same-origin policy", GoTo(Plain("/never-asked", "localhost")),
       QNetworkRequest::SameOriginRedirectPolicy, 50, QNetworkReply::InsecureRedirectError},
      {"no http address", GoTo("ftp://127.0.0.1/never-asked"), QNetworkRequest::NoLessSafeRedirectPolicy, 50,
       QNetworkReply::ProtocolUnknownError},
      {"more than the request allows", Plain("/loop"), QNetworkRequest::NoLessSafeRedirectPolicy, 3,
       QNetworkReply::TooManyRedirectsError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer answer = Fetch(c.url, {}, c.policy, c.maximum);
    EXPECT_EQ(answer.error, c.error);
  }
  // The http addresses refused above all lead to the plain server, under one name or the other, so
  // its own count of requests shows whether one was sent after all.
  EXPECT_EQ(Fetch(Plain("/stats")).body.find("requests/never-asked"), std::string::npos)
      << "a refused redirect sends nothing";
  // Through TLS (the certificate's errors ignored through the reply) the
  // same origin is followed.
  const Answer followed = Fetch(GoTo(secure + "/chain/1", 302, secure));
  EXPECT_EQ(followed.error, QNetworkReply::NoError);
  EXPECT_EQ(followed.body, "end of chain");
  // url() ends as the last hop's address: /goto leads to /chain/1, and that to /chain/0.
  EXPECT_EQ(followed.url, secure + "/chain/0");
}

TEST_F(QVAppNetworkManagerRedirects, ManualAndUserVerifiedPolicies) {
  // Under the manual policy the 302 is itself the answer: its status and body reach the caller,
  // and redirected() is not emitted.
  const Answer manual = Fetch(GoTo("/echo"), {}, QNetworkRequest::ManualRedirectPolicy);
  EXPECT_EQ(manual.error, QNetworkReply::NoError);
  EXPECT_EQ(manual.status, 302);
  EXPECT_EQ(manual.body, "moved");
  EXPECT_EQ(manual.redirects, 0);
  const Answer verified =
      Fetch(GoTo(GoTo(Plain("/echo", "localhost"))), {}, QNetworkRequest::UserVerifiedRedirectPolicy);
  EXPECT_EQ(verified.error, QNetworkReply::NoError);
  // One for each nested GoTo, both allowed by Fetch from within the signal.
  EXPECT_EQ(verified.redirects, 2);
  EXPECT_EQ(verified.url, Plain("/echo", "localhost"));
  EXPECT_EQ(verified.body.find("Cookie:"), std::string::npos) << verified.body;
}

TEST(QVRedirectRule, OriginsAreSchemeHostAndPort) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"http://h.test/a", "http://h.test:80/b?q", true},
      {"https://h.test/", "https://H.TEST:443/", true},
      {"http://h.test/", "https://h.test/", false},
      {"http://h.test/", "http://h.test:8080/", false},
      {"http://h.test/", "http://sub.h.test/", false},
      {"http://127.0.0.1/", "http://localhost/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVRedirectRule::sameOrigin(QUrl(c.a), QUrl(c.b)), c.same) << c.a << " " << c.b;
  }
}

}  // namespace
