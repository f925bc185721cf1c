#include "app/web/QVWebEngineCookieStore.h"

#include <gtest/gtest.h>

#include <QWebEngineProfile>

#include "testing/fakes/WebTestApplication.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::WebTestApplication("QVWebEngineCookieStore_test"));

// Cookies set and deleted while no web window has made the profile do not
// start the web engine; the pages' arrival of them is the web window's test.
TEST(QVWebEngineCookieStoreTest, CookiesDoNotStartTheWebEngine) {
  QVWebEngineCookieStore store;
  store.setCookie({"token", "T1", "127.0.0.1", "/", false});
  store.setCookie({"c_user", "U1", "127.0.0.1", "/", false});
  store.deleteCookie("token", "127.0.0.1", "/");
  store.setCookie({"token", "T2", "127.0.0.1", "/", false});
  store.deleteCookie("c_user", "127.0.0.1", "/");
  EXPECT_FALSE(QVWebEngineCookieStore::profileMade()) << "a cookie started the web engine";

  EXPECT_EQ(QVWebEngineCookieStore::webProfile(), QWebEngineProfile::defaultProfile());
  EXPECT_TRUE(QVWebEngineCookieStore::profileMade());
}

}  // namespace
