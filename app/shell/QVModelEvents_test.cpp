// The core's reports in the application: session cookies (their host, the
// secure flag, stored online and removed on sign-out, in a real network
// cookie jar), the three network notifications with the busy animation and
// the state steps again; the core's configuration and proxy record.
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

#include <cstdlib>
#include <cwchar>

#include <gtest/gtest.h>

#include "app/http/QVAppCookieJar.h"
#include "app/http/QVCookieJarStore.h"
#include "app/http/QVSessionCookies.h"
#include "app/shell/QVCoreStart.h"
#include "app/shell/QVModelEvents.h"
#include "model/common/QVNotificationCenter.h"
#include "testing/QvTracerTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/fakes/FakeAppParts.h"
#include "transport/api/QvTransportRecords.h"

namespace {

using qvfake::CallLog;
using qvfake::FakeAppParts;

// The cookies a request to url would carry, as "name=value" texts.
std::vector<std::string> CookiesFor(const QNetworkCookieJar& jar, const char* url) {
  std::vector<std::string> cookies;
  for (const QNetworkCookie& cookie : jar.cookiesForUrl(QUrl(url))) {
    cookies.push_back(cookie.name().toStdString() + "=" + cookie.value().toStdString());
  }
  std::sort(cookies.begin(), cookies.end());
  return cookies;
}

TEST(QVSessionCookieRules, CookieHost) {
  const char* cases[][2] = {
      {"https://meet.quorvel.com:8443", "meet.quorvel.com"},
      {"http://127.0.0.1", "127.0.0.1"},
      {"http://127.0.0.1:8080", "127.0.0.1"},
      {"https://meet.quorvel.com/web", "meet.quorvel.com"},
      {"mailto:someone", "someone"},  // no "//": the resource part whole
      {"meet.quorvel.com", ""},       // no scheme
  };
  for (const auto& c : cases) EXPECT_EQ(QVSessionCookies::cookieHost(c[0]), c[1]) << c[0];
}

TEST(QVSessionCookieRules, SecureOnlyOverHttps) {
  const std::vector<QVSessionCookie> secure =
      QVSessionCookies::sessionCookies("U1", "T1", "HTTPS://h.example:443");
  ASSERT_EQ(secure.size(), 2u);
  EXPECT_EQ(secure[0].name, "c_user");
  EXPECT_EQ(secure[0].value, "U1");
  EXPECT_EQ(secure[1].name, "token");
  EXPECT_EQ(secure[1].value, "T1");
  for (const QVSessionCookie& cookie : secure) {
    EXPECT_TRUE(cookie.secure);
    EXPECT_EQ(cookie.domain, "h.example");
    EXPECT_EQ(cookie.path, "/");
  }
  for (const QVSessionCookie& cookie : QVSessionCookies::sessionCookies("U1", "T1", "http://h.example")) {
    EXPECT_FALSE(cookie.secure);
  }
  EXPECT_TRUE(QVSessionCookies::sessionCookies("", "T1", "http://h.example").empty());
  EXPECT_TRUE(QVSessionCookies::sessionCookies("U1", "", "http://h.example").empty());
}

class QVModelEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_.Set("QV_SERVER_DOMAIN", "127.0.0.1:8080");
    environment_.Set("QV_ACCEPT_BAD_CERTIFICATES", "1");  // a test server: plain HTTP
    for (const char* name : {QVModelEvents::kNetworkConnectedNotification,
                             QVModelEvents::kNetworkConnectedNotificationForDownload,
                             QVModelEvents::kNetworkDisconnectedNotification}) {
      observers_.push_back(QVNotificationCenter::defaultCenter().addObserver(
          name, [this, name](const std::any&) { fakes_.log.push_back(std::string("posted ") + name); }));
    }
  }
  void TearDown() override {
    for (const auto id : observers_) QVNotificationCenter::defaultCenter().removeObserver(id);
    environment_.Restore();
  }

  qvtest::ScopedEnvironment environment_;

  FakeAppParts fakes_;
  QVAppManager manager_{fakes_.parts()};
  QVAppCookieJar jar_;
  QVCookieJarStore store_{jar_};
  QVModelEvents events_{manager_, fakes_.core, fakes_.statusItem, {&store_}};
  std::vector<QVNotificationCenter::ObserverId> observers_;
};

TEST_F(QVModelEventsTest, CookiesFollowTheSession) {
  fakes_.core.userState = 2;
  events_.userStateChanged(2);
  const std::vector<std::string> session = {"c_user=U1", "token=T1"};
  EXPECT_EQ(CookiesFor(jar_, "http://127.0.0.1:8080/web/"), session);
  EXPECT_TRUE(CookiesFor(jar_, "http://127.0.0.2:8080/").empty());
  // A new token replaces the old one.
  fakes_.core.token = "T2";
  events_.userStateChanged(2);
  EXPECT_EQ(CookiesFor(jar_, "http://127.0.0.1/"), (std::vector<std::string>{"c_user=U1", "token=T2"}));
  // A cookie the service's answer set, on a path of its own.
  const QUrl served("http://127.0.0.1:8080/downloads/a");
  jar_.setCookiesFromUrl({QNetworkCookie("served", "1")}, served);
  ASSERT_EQ(jar_.cookiesForUrl(served).size(), 3);
  // Signed out: nothing of the session is left for the next user's pages.
  fakes_.core.userState = 0;
  events_.userStateChanged(0);
  EXPECT_TRUE(CookiesFor(jar_, "http://127.0.0.1:8080/").empty());
  EXPECT_TRUE(jar_.cookiesForUrl(served).empty());
}

TEST_F(QVModelEventsTest, NetworkDropAndReturn) {
  fakes_.core.userState = 2;
  events_.networkStateChanged(0);
  EXPECT_EQ(fakes_.Take(), (CallLog{"posted kNetworkDisconnectedNotification", "item.startRefresh"}));
  EXPECT_TRUE(fakes_.statusItem.isRefreshing());
  events_.networkStateChanged(1);
  const CallLog calls = fakes_.Take();
  ASSERT_GE(calls.size(), 5u);
  EXPECT_EQ(CallLog(calls.begin(), calls.begin() + 5),
            (CallLog{"posted kNetworkConnectedNotification", "posted kNetworkConnectedNotificationForDownload",
                     "item.stopRefresh", "shell.customizedWords", "profile.fetchUserCap"}));  // the state-2 steps again
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "shell.setupShortcuts"), 1);
  // The recovery path does not set the cookies again.
  EXPECT_TRUE(CookiesFor(jar_, "http://127.0.0.1:8080/").empty());
}

TEST_F(QVModelEventsTest, ConnectionStates) {
  const struct {
    uint64_t state;
    CallLog calls;
  } cases[] = {
      {1, {"item.startRefresh"}},
      {3, {}},  // reconnecting leaves the icon as it is
      {0, {}},
      {2, {"posted kNetworkConnectedNotification", "item.stopRefresh"}},
  };
  for (const auto& c : cases) {
    events_.connectionStateChanged(c.state);
    EXPECT_EQ(fakes_.Take(), c.calls) << c.state;
  }
}

TEST(QVCoreStartConfigure, EndpointsProxyAndCertificates) {
  qvtest::ScopedEnvironment environment;
  environment.Set("QV_SERVER_DOMAIN", "127.0.0.1:8080");
  const QVISDKConfigure configure = QVCoreStart::makeConfigure(std::nullopt);
  // Without the switch even the loopback server is reached over TLS.
  EXPECT_EQ(configure.domainUrl, "https://127.0.0.1:8080");
  EXPECT_FALSE(configure.ignorBadCert);
  EXPECT_TRUE(configure.isCrossDCEnable);
  EXPECT_FALSE(configure.resourceURLCN.empty());
  EXPECT_TRUE(configure.certCommonName.empty());
  const QVISDKConfigure accepting = QVCoreStart::makeConfigure(std::nullopt, true);
  EXPECT_TRUE(accepting.ignorBadCert);
  EXPECT_EQ(accepting.certCommonName, "127.0.0.1");
  // The switch counts for a server on the loopback address only; for any
  // other (the deployment's, with no server named) the checks stay on.
  const struct {
    const char* server;  // nullptr: none named
    bool accepted;
  } servers[] = {
      {"127.0.0.1:8080", true},       {"127.10.0.3:80", true},   {"[::1]:8080", true},
      {"192.0.2.10:8080", false},     {"10.0.0.1:443", false},   {"[2001:db8::1]:8080", false},
      {"server.example:8080", false}, {"localhost:8080", false}, {"127.0.0.1.example.test:80", false},
      {"0.0.0.0:8080", false},        {nullptr, false},
  };
  for (const auto& c : servers) {
    if (c.server)
      environment.Set("QV_SERVER_DOMAIN", c.server);
    else
      environment.Unset("QV_SERVER_DOMAIN");
    const QVISDKConfigure asked = QVCoreStart::makeConfigure(std::nullopt, true);
    const char* what = c.server ? c.server : "the deployment's";
    EXPECT_EQ(asked.ignorBadCert, c.accepted) << what;
    EXPECT_EQ(asked.certCommonName.empty(), !c.accepted) << what;
  }
  EXPECT_NE(qvtest::ReadAppLog().find("the server 192.0.2.10 is not on the loopback address"),
            std::string::npos);
  EXPECT_FALSE(configure.proxy.httpEnabled);  // no system proxy: every flag off
  EXPECT_TRUE(configure.proxy.proxy.empty());

  EXPECT_EQ(QVCoreStart::proxyConfigureFrom(nullptr), std::nullopt);
  QV_TPNETWORKPROXY record{};
  record.nHttpsEnabled = 1;
  record.nPort = 3128;
  record.nAuthentication = 1;
  std::wcsncpy(record.wszProxy, L"proxy.local", 127);
  std::wcsncpy(record.wszUserName, L"ada", 127);
  std::wcsncpy(record.wszPassword, L"pw", 127);
  const std::optional<QVISDKProxyConfigure> proxy = QVCoreStart::proxyConfigureFrom(&record);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->proxy, "proxy.local");
  EXPECT_EQ(proxy->port, 3128u);
  EXPECT_EQ(proxy->Name, "ada");
  EXPECT_EQ(proxy->Pass, "pw");
  EXPECT_TRUE(proxy->httpsEnabled);
  EXPECT_FALSE(proxy->httpEnabled);
  EXPECT_TRUE(proxy->authentication);
  EXPECT_FALSE(proxy->socket5Enabled);
}

}  // namespace
