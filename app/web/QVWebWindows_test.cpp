// The web windows kept out of the program: the program itself needs none of
// the web engine's libraries, the module needs them, and cookies changed
// before the first web window reach the pages' store then, in their order.
#include "app/web/QVWebWindows.h"

#include <gtest/gtest.h>

#include <QNetworkCookie>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <map>
#include <string>

#include "app/web/QVWebEngineCookieStore.h"
#include "testing/OutsideTool.h"
#include "testing/QtWaitFor.h"
#include "testing/fakes/WebTestApplication.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::WebTestApplication("QVWebWindows_test"));

// The libraries a built file names as needed.
std::string Needed(const std::string& file) {
  const qvtest::ToolResult result = qvtest::RunTool("readelf -d " + qvtest::ShellQuote(file) + " | grep NEEDED");
  return result.output;
}

TEST(QVWebWindowsTest, OnlyTheModuleNeedsTheWebEngine) {
  const std::string program = Needed(QV_BINARY_DIR "/lib/quorvel/quorvel");
  ASSERT_NE(program.find("libQt6Widgets"), std::string::npos) << program;
  EXPECT_EQ(program.find("WebEngine"), std::string::npos) << program;
  EXPECT_EQ(program.find("libQt6Quick"), std::string::npos) << program;
  const std::string module = Needed(std::string(QV_BINARY_DIR "/lib/quorvel/") + QVWebWindows::kLibraryName);
  EXPECT_NE(module.find("libQt6WebEngineCore"), std::string::npos) << module;
}

TEST(QVWebWindowsTest, CookiesWaitForTheFirstWebWindowInTheirOrder) {
  QVCookieStore& cookies = QVWebWindows::cookies();
  cookies.setCookie({"token", "T1", "127.0.0.1", "/", false});
  cookies.setCookie({"c_user", "U1", "127.0.0.1", "/", false});
  cookies.deleteCookie("token", "127.0.0.1", "/");
  cookies.setCookie({"token", "T2", "127.0.0.1", "/", false});
  EXPECT_FALSE(QVWebWindows::opened()) << "a cookie opened the web windows";
  EXPECT_FALSE(QVWebEngineCookieStore::profileMade());

  std::map<std::string, std::string> stored;
  QWebEngineCookieStore* store = QWebEngineProfile::defaultProfile()->cookieStore();
  QObject::connect(store, &QWebEngineCookieStore::cookieAdded, store, [&stored](const QNetworkCookie& cookie) {
    stored[cookie.name().toStdString()] = cookie.value().toStdString();
  });
  QObject::connect(store, &QWebEngineCookieStore::cookieRemoved, store, [&stored](const QNetworkCookie& cookie) {
    stored.erase(cookie.name().toStdString());
  });
  ASSERT_NE(QVWebWindows::shared(), nullptr);
  EXPECT_TRUE(QVWebWindows::opened());
  // What a web window does: a page on the profile, which starts its store.
  QWebEnginePage page(QVWebEngineCookieStore::webProfile());
  page.setUrl(QUrl("about:blank"));
  const std::map<std::string, std::string> expected = {{"c_user", "U1"}, {"token", "T2"}};
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return stored == expected; }, 10000));

  // Later changes go straight to the store.
  cookies.deleteCookie("c_user", "127.0.0.1", "/");
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return stored.count("c_user") == 0; }, 10000));
}

}  // namespace
