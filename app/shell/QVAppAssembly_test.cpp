// test-label: e2e
// test-timeout: 120
// test-split: cases
// The application put together as the entry point does, against the protocol
// test server, each case in a clean data folder: with nobody signed in the
// login stand-in shows, the tray item is grey and quitting asks nothing;
// signing in from the environment reaches the online state with both session
// cookies for the server host (not secure over HTTP), the fixture's upload
// limit and services, the tray item enabled and the timeline opened once;
// through a login view that reports first, no timeline; a restart restores
// the session (busy until online, the timeline once), as saving the server
// settings does; the network dropping
// and returning posts its notifications and repeats the online steps with one
// hot key per key path, a dropped connection makes the icon busy until the
// reconnect; a confirmed log-out
// sends the log-out request, shows the login window again and removes both cookies,
// and nobody signs in after it, also when the session was restored from the
// cache with the environment's account set; Escape in the quit question
// during a meeting and in the log-out question answers Cancel;
// downloads carry the session's cookies until the user signs out;
// the configuration facade reads the signed-in user's token and the
// organisation's tags the server pushes; the organisation's own word for a
// meeting shows in the Meet menu item and the quit question until sign-out;
// every network manager answers a second fetch from the URL cache;
// an incoming meeting's push shows a desktop notification (on a private bus
// with a notification server) and one ring window however often it comes,
// and a click on it joins the meeting, closing the ring window; the ring
// window follows the meeting's join status as the server pushes it, and comes
// forward when the user switches to the application.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/writer.h>

#include "app/config/QVAgentInformation.h"
#include "app/config/QVAppPaths.h"
#include "app/config/QVConfigureManager.h"
#include "app/config/QVLocalizedCustomize.h"
#include "app/desktop/QVAppGeneralManager.h"
#include "app/desktop/QtMainLoop.h"
#include "app/http/QVAppNetwork.h"
#include "app/http/QVAppNetworkManager.h"
#include "app/meet/QVMeetRingWindowController.h"
#include "app/settings/QVServerSettingWindowController.h"
#include "app/settings/QVSeverManager.h"
#include "app/shell/QVAppAssembly.h"
#include "app/shell/QVCoreStart.h"
#include "app/shell/QVCrashCatcher.h"
#include "app/transfer/QVDownloadQueue.h"
#include "core/util/CCacheUtil.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVNotificationCenter.h"
#include "model/common/QVPrivateFile.h"
#include "model/login/QVRegisterLoginModel.h"
#include "platform/services/MemorySettingsStore.h"
#include "testing/PrivateSessionBus.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TestSuiteRuns.h"
#include "testing/fakes/AppTestServer.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/fakes/FakeNetworkReachability.h"
#include "testing/server/QvTestServer.h"

namespace {

constexpr int kWaitMs = 15000;

class AssemblyApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Downloads into the test's own folder, as the desktop's user folders
    // name it.
    const char* home = std::getenv("QV_TEST_HOME");
    if (home && qvtest::TestSuiteRuns("QVAppAssemblyRun")) {
      const std::string config = std::string(home) + "/config";
      std::filesystem::create_directories(config);
      std::ofstream(config + "/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << home << "/Downloads\"\n";
      environment_.Set("XDG_CONFIG_HOME", config);
    }
    static int argc = 1;
    static char name[] = "QVAppAssembly_test";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
    MainLoop::Install(std::make_shared<QtMainLoop>());
  }
  void TearDown() override {
    MainLoop::Install(nullptr);
    environment_.Restore();
  }

 private:
  QApplication* application_ = nullptr;
  qvtest::ScopedEnvironment environment_;
};
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new AssemblyApplication);

// A session bus of the process's own with a notification server on it,
// before anything asks for the session bus (which Qt connects once). Only for
// the runs of the application below: every test file of this program runs
// this environment, and a child process that crashes on purpose would leave
// the bus behind.
class NotificationBus : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!qvtest::TestSuiteRuns("QVAppAssemblyRun")) return;
    bus = new qvtest::PrivateSessionBus;
    server = new qvtest::QvPeerProcess;
    server->Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/notification_server.py"}, true);
    server->WaitForLine("ready");
  }
  void TearDown() override {
    delete server;
    delete bus;
  }
  static inline qvtest::PrivateSessionBus* bus = nullptr;
  static inline qvtest::QvPeerProcess* server = nullptr;
};
const auto* const kNotificationBus = ::testing::AddGlobalTestEnvironment(new NotificationBus);

// Counts registrations per hot key; every combination can be grabbed.
class CountingKeyGrabs final : public QVHotKeyRegistry {
 public:
  std::map<std::string, int> registered;
  bool registerHotKey(const std::string& identifier, const std::string&, std::function<void()>) override {
    ++registered[identifier];
    return true;
  }
  void unregisterHotKey(const std::string&) override {}
};

class QVAppAssemblyRun : public ::testing::Test {
 protected:
  qvtest::ScopedEnvironment environment_;
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    qvtest::PointAppAtServer(server_, environment_);
  }
  void TearDown() override { environment_.Restore(); }

  std::unique_ptr<QVAppAssembly> Start(QVLoginStandIn::Account account) {
    QVAppAssembly::Options options;
    options.account = std::move(account);
    options.acceptBadCertificates = true;  // the server speaks plain HTTP
    options.webContent = &web_;
    options.reachability = reachability_;
    auto app = std::make_unique<QVAppAssembly>(settings_, keyGrabs_, std::move(options));
    app->manager().setUp();
    return app;
  }

  QList<QNetworkCookie> SessionCookies(QVAppAssembly& app) const {
    return app.cookieJar().cookiesForUrl(QUrl(QString::fromStdString(server_.Url("http", "/"))));
  }

  // Waits for the online state.
  static bool Online(QVAppAssembly& app) {
    QVAppCore& core = *app.manager().parts().core;
    return qvtest::QtWaitFor([&] { return core.currentUserState() == QVAppManager::kUserStateOnline; },
                             kWaitMs);
  }

  // How many requests of the type reached the server.
  int Arrived(const std::string& type) const {
    std::string body;
    server_.Control("GET", "/requests?type=" + type, {}, &body);
    Json::Value requests;
    Json::Reader().parse(body, requests);
    return static_cast<int>(requests["requests"].size());
  }
  int LogoutsArrived() const { return Arrived("USER_REQUEST_LOGOUT"); }

  // Logs out through the menu's question, answering "Log Out".
  static void ConfirmLogOut(QVAppAssembly& app) {
    QTimer::singleShot(100, [] {
      auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!alert) return;
      for (QAbstractButton* button : alert->buttons()) {
        if (button->text() == "Log Out") button->click();
      }
    });
    app.manager().userLogout();
    QVAppCore& core = *app.manager().parts().core;
    ASSERT_TRUE(
        qvtest::QtWaitFor([&] { return core.currentUserState() == QVAppManager::kUserStateNone; }, kWaitMs));
  }

  // Nobody is signed in after the log-out, nor signs in: the login window
  // shown is the user's, not the stand-in that signs in the environment's
  // account, and a login of an unknown account, sent once the connection is
  // up and a stand-in would have had its turn, is the only one that reaches
  // the server since loginsBefore, refused.
  void ExpectNobodySignsIn(QVAppAssembly& app, int loginsBefore) const {
    QVUserStoryWindow* login = app.manager().userStoryWindowController();
    ASSERT_NE(login, nullptr);
    EXPECT_TRUE(login->isVisible());
    EXPECT_EQ(dynamic_cast<QVLoginStandIn*>(login), nullptr) << "the stand-in signs the account in again";
    const auto* core = dynamic_cast<const QVCoreStart*>(app.manager().parts().core);
    ASSERT_NE(core, nullptr);
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return core->isConnected(); }, kWaitMs));
    // The stand-in signs in on the loop's next turn once it is connected.
    QCoreApplication::processEvents();
    std::optional<QVErrorOpt> answer;
    const auto probe = std::make_shared<QVRegisterLoginModel>();
    probe->loginWithEmail("nobody@example.test", "not-a-password",
                          [&answer](bool, const QVErrorOpt& error) { answer = error; });
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return answer.has_value(); }, kWaitMs));
    EXPECT_TRUE(answer->has_value()) << "an unknown account was signed in";
    EXPECT_EQ(Arrived("USER_REQUEST_LOGIN"), loginsBefore + 1);
    EXPECT_EQ(core->currentUserState(), QVAppManager::kUserStateNone);
  }

  // Downloads "/downloads/<nameAndQuery>" as a web window asks the shared
  // queue to, until the file is complete.
  bool Download(const std::string& nameAndQuery) const {
    QVDownloadQueue& queue = QVDownloadQueue::sharedInstance();
    queue.downloadFileWithURLRequest(server_.Url("http", "/downloads/" + nameAndQuery));
    // Held here: the queue lets a task go once it succeeded.
    const std::shared_ptr<QVDownloadTask> task = queue.tasks().front();
    return qvtest::QtWaitFor([&] { return task->taskCompleted(); }, kWaitMs);
  }

  // The Cookie header of each download that reached the server, by name.
  std::map<std::string, std::string> DownloadCookies() const {
    std::string body;
    server_.Control("GET", "/downloads", {}, &body);
    Json::Value list;
    Json::Reader().parse(body, list);
    std::map<std::string, std::string> cookies;
    for (const Json::Value& download : list["downloads"])
      cookies[download["name"].asString()] = download["cookie"].isString() ? download["cookie"].asString() : "";
    return cookies;
  }

  int TimelinesOpened() const {
    return static_cast<int>(std::count(log_.begin(), log_.end(), "web.openTimeline"));
  }

  qvtest::QvTestServer server_;
  // None: the kernel's links, as the application runs.
  NetworkReachability::Factory reachability_;
  MemorySettingsStore settings_;
  CountingKeyGrabs keyGrabs_;
  qvfake::CallLog log_;
  qvfake::FakeWebContent web_{log_};
};

TEST_F(QVAppAssemblyRun, NobodySignedInShowsTheStandInGreyAndQuitsWithoutAsking) {
  auto app = Start({});
  QVUserStoryWindow* login = app->manager().userStoryWindowController();
  ASSERT_NE(login, nullptr);
  EXPECT_TRUE(login->isVisible());
  EXPECT_FALSE(app->statusItem().isEnable());
  // Let the connection come up: nobody signs in.
  QTest::qWait(1000);
  EXPECT_EQ(app->manager().parts().core->currentUserState(), QVAppManager::kUserStateNone);

  // A question would run its own loop, where the timer closes it; the timer
  // goes with the scope, so it never fires after the case.
  bool asked = false;
  QTimer closer;
  closer.setSingleShot(true);
  QObject::connect(&closer, &QTimer::timeout, [&asked] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      asked = true;
      modal->close();
    }
  });
  closer.start(0);
  EXPECT_TRUE(app->delegate().applicationShouldTerminate());
  EXPECT_FALSE(asked);
  EXPECT_TRUE(SessionCookies(*app).empty());
}

TEST_F(QVAppAssemblyRun, SigningInFromTheEnvironmentGoesOnline) {
  auto app = Start({"ada@example.test", "lovelace-1815", false});
  QVAppCore& core = *app->manager().parts().core;
  ASSERT_TRUE(
      qvtest::QtWaitFor([&] { return core.currentUserState() == QVAppManager::kUserStateOnline; }, kWaitMs));
  ASSERT_TRUE(qvtest::QtWaitFor(
      [] {
        return QVAgentInformation::sharedInfomation().userCap() != 0 &&
               !QVConfigureManager::sharedInstance().globalServicesInfo().empty();
      },
      kWaitMs));
  EXPECT_EQ(QVAgentInformation::sharedInfomation().userCap(), 52428800u);
  EXPECT_EQ(QVConfigureManager::sharedInstance().globalServicesInfo(),
            (std::map<std::string, std::string>{{"drive", "Team Drive"}}));
  EXPECT_TRUE(app->statusItem().isEnable());
  EXPECT_FALSE(app->manager().userStoryWindowController() &&
               app->manager().userStoryWindowController()->isVisible());
  EXPECT_EQ(TimelinesOpened(), 1);

  std::map<std::string, QNetworkCookie> cookies;
  for (const QNetworkCookie& cookie : SessionCookies(*app)) cookies[cookie.name().toStdString()] = cookie;
  ASSERT_EQ(cookies.count("c_user"), 1u);
  ASSERT_EQ(cookies.count("token"), 1u);
  EXPECT_EQ(cookies["c_user"].value().toStdString(), core.currentUserId());
  EXPECT_EQ(cookies["token"].value().toStdString(), core.userToken());
  EXPECT_FALSE(cookies["token"].isSecure());
  EXPECT_FALSE(cookies["c_user"].isSecure());
  EXPECT_EQ(cookies["token"].domain().toStdString(), "127.0.0.1");
  // The configuration facade reads the signed-in user's token too (links
  // opened in the browser carry it).
  EXPECT_FALSE(core.userToken().empty());
  EXPECT_EQ(QVConfigureManager::sharedInstance().userToken(), core.userToken());
}

// The test server reached by a name instead of the loopback address: the
// bad-certificate switch does not hold for it, so the client speaks to it
// over HTTPS and the secure web socket only, which the plain test server
// cannot answer: nothing reaches it in clear, the password least of all.
TEST_F(QVAppAssemblyRun, TheSwitchDoesNotHoldForAServerNotOnTheLoopbackAddress) {
  const std::string url = server_.Url("http", "");
  const std::string server = "localhost" + url.substr(url.rfind(':'));
  environment_.Set("QV_SERVER_DOMAIN", server);
  EXPECT_EQ(QVConfigureManager::domainUrl(), "https://" + server);
  EXPECT_EQ(QVConfigureManager::domainWSS(), "wss://" + server);
  const size_t logged = qvtest::ReadAppLog().size();
  auto app = Start({"ada@example.test", "lovelace-1815", false});
  // The web socket's attempt over TLS ends (the session transport reports
  // its socket's end with a reason).
  EXPECT_TRUE(qvtest::QtWaitFor(
      [&] {
        const std::string log = qvtest::ReadAppLog();
        const size_t socket = log.find("socket [", logged);
        return socket != std::string::npos && log.find("reason [", socket) != std::string::npos;
      },
      kWaitMs));
  EXPECT_NE(qvtest::ReadAppLog().find("the server localhost is not on the loopback address", logged),
            std::string::npos);
  EXPECT_EQ(Arrived("USER_REQUEST_LOGIN"), 0);
  EXPECT_NE(app->manager().parts().core->currentUserState(), QVAppManager::kUserStateOnline);
}

TEST_F(QVAppAssemblyRun, AnOrganisationTagPushedChangesWhatTheFacadeAnswers) {
  server_.Stop();
  ASSERT_TRUE(server_.Start(QV_SOURCE_DIR "/testing/server/fixtures/org.textproto"));
  qvtest::PointAppAtServer(server_, environment_);
  auto app = Start({"ada@example.test", "lovelace-1815", false});
  ASSERT_TRUE(Online(*app));
  // The facade's profile is there (it reads the token) and follows the
  // organisation: without a word of its own the facade answers none.
  QVConfigureManager& facade = QVConfigureManager::sharedInstance();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !facade.userToken().empty(); }, kWaitMs));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return Arrived("GROUP_REQUEST_SUBSCRIBE") >= 1; }, kWaitMs));
  EXPECT_FALSE(facade.meetCustomizedStrings());
  const std::string group =
      "id: 'G_ORG' type: GROUP_TYPE_ORG revision: 4 "
      R"(tags { sequence: 1 revision: 4 name: 'W_Meet' string_value: '{\"en\":\"Huddle\"}' } )"
      "tags { sequence: 2 revision: 4 name: 'B_Branding_Color' string_value: '#2A7F62' }";
  ASSERT_EQ(server_.Control("POST", "/push",
                            R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA object { group { )" + group + R"( } }"})"),
            200);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return facade.meetCustomizedStrings().has_value(); }, kWaitMs));
  EXPECT_EQ((*facade.meetCustomizedStrings())["en"].asString(), "Huddle");
  EXPECT_EQ(facade.brandingColorString(), "#2A7F62");
}

// In en_US, signed in to an organisation whose word for a meeting is
// "Huddle": the Meet menu item and the quit question during a meeting say so,
// follow the word the organisation changes to, and say "Meet" again once the
// user signed out.
TEST_F(QVAppAssemblyRun, TheOrganisationsWordForAMeetingShowsUntilSignOut) {
  server_.Stop();
  ASSERT_TRUE(server_.Start(QV_SOURCE_DIR "/testing/server/fixtures/orgwords.textproto"));
  qvtest::PointAppAtServer(server_, environment_);
  // The key of en_US, which the desktop's locale gives (tested on its own):
  // this process's locale is the test's.
  QVLocalizedCustomize::sharedInstance().currentLocalKey = "en";
  auto app = Start({"ada@example.test", "lovelace-1815", false});
  ASSERT_TRUE(Online(*app));
  const QAction* meet = app->mainMenu().item(QVMainMenu::kMeet);
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return meet->text() == "Huddle..."; }, kWaitMs))
      << meet->text().toStdString();

  web_.inMeet = true;
  std::string asked;
  // Answers the question whenever it shows, not only on the loop's first turn.
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!alert) return;
    answer.stop();
    asked = alert->text().toStdString();
    for (QAbstractButton* button : alert->buttons()) {
      if (button->text() == "Cancel") button->click();
    }
  });
  answer.start(10);
  EXPECT_FALSE(app->delegate().applicationShouldTerminate());
  answer.stop();
  EXPECT_EQ(asked, "Do you want to end your Huddle?");
  web_.inMeet = false;

  const std::string group = "id: 'G_WORDS' type: GROUP_TYPE_ORG revision: 4 "
                            R"(tags { sequence: 1 revision: 4 name: 'W_Meet' string_value: '{\"en\":\"Rally\"}' })";
  ASSERT_EQ(server_.Control("POST", "/push",
                            R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA object { group { )" + group + R"( } }"})"),
            200);
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return meet->text() == "Rally..."; }, kWaitMs))
      << meet->text().toStdString();

  ASSERT_NO_FATAL_FAILURE(ConfirmLogOut(*app));
  EXPECT_EQ(meet->text().toStdString(), "Meet...");
  EXPECT_EQ(app->manager().logoutQuestion(false), "Are you sure you want to Log Out?");
  web_.inMeet = true;
  EXPECT_EQ(app->manager().logoutQuestion(false), "Do you want to end your Meet?");
  QVLocalizedCustomize::sharedInstance().currentLocalKey.reset();
}

TEST_F(QVAppAssemblyRun, ALoginViewThatReportsFirstOpensNoTimeline) {
  auto app = Start({"ada@example.test", "lovelace-1815", true});
  QVAppCore& core = *app->manager().parts().core;
  ASSERT_TRUE(
      qvtest::QtWaitFor([&] { return core.currentUserState() == QVAppManager::kUserStateOnline; }, kWaitMs));
  EXPECT_TRUE(app->statusItem().isEnable());
  QTest::qWait(200);
  EXPECT_EQ(TimelinesOpened(), 0);
}

TEST_F(QVAppAssemblyRun, ARestartRestoresTheSession) {
  {
    auto app = Start({"ada@example.test", "lovelace-1815", false});
    ASSERT_TRUE(Online(*app));
  }
  log_.clear();
  auto app = Start({});
  // Restored from the cache: busy until the server confirms.
  EXPECT_TRUE(app->statusItem().isRefreshing());
  EXPECT_EQ(app->manager().userStoryWindowController(), nullptr);
  ASSERT_TRUE(Online(*app));
  EXPECT_FALSE(app->statusItem().isRefreshing());
  EXPECT_TRUE(app->statusItem().isEnable());
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return TimelinesOpened() > 0; }, kWaitMs));
  EXPECT_EQ(TimelinesOpened(), 1);
}

// The previous run's crash, composed but not yet sent, goes up at the next
// start under its archived name.
TEST_F(QVAppAssemblyRun, AStartSendsThePreviousRunsCrashOnce) {
  {
    auto app = Start({"ada@example.test", "lovelace-1815", false});
    ASSERT_TRUE(Online(*app));
  }
  const std::string report = "ProductName: [Quorvel Mac]\n --- STACK ---\n{ Signal = 11; }";
  ASSERT_TRUE(QVPrivateFile::write(QVCrashCatcher::crashFolderPath(), "lastcrash.exception", report));
  ASSERT_EQ(server_.Control("DELETE", "/uploads"), 200);
  auto app = Start({});
  ASSERT_TRUE(Online(*app));
  Json::Value uploads;
  ASSERT_TRUE(qvtest::QtWaitFor(
      [&] {
        std::string body;
        server_.Control("GET", "/uploads", {}, &body);
        Json::Reader().parse(body, uploads);
        return uploads["uploads"].size() > 0;
      },
      kWaitMs));
  ASSERT_EQ(uploads["uploads"].size(), 1u) << uploads;
  const std::string path = uploads["uploads"][0]["path"].asString();
  EXPECT_EQ(path.rfind("/crashreport/osx.desktop." + QVAppPaths::appShortVersion() + ".crash.", 0), 0u) << path;
  EXPECT_EQ(uploads["uploads"][0]["length"].asUInt64(), report.size());
  EXPECT_FALSE(std::filesystem::exists(QVCrashCatcher::crashFolderPath() + "/lastcrash.exception"));
}

// A crash report the server refused (401) stays archived and goes up at the
// next start that is signed in, once; the file goes when the server took it.
TEST_F(QVAppAssemblyRun, ARefusedCrashReportIsSentAtTheNextSignedInStartOnce) {
  // The paths of the crash reports that reached the server, refused or not.
  const auto arrived = [this] {
    std::string body;
    server_.Control("GET", "/uploads", {}, &body);
    Json::Value uploads;
    Json::Reader().parse(body, uploads);
    std::vector<std::string> paths;
    for (const Json::Value& upload : uploads["uploads"]) {
      const std::string path = upload["path"].asString();
      if (path.rfind("/crashreport/", 0) == 0) paths.push_back(path);
    }
    return paths;
  };
  // The archived crash files in the crash folder.
  const auto archived = [] {
    size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(QVCrashCatcher::crashFolderPath(), error)) {
      count += entry.path().filename().string().rfind("osx.desktop.", 0) == 0;
    }
    return count;
  };
  {
    auto app = Start({"ada@example.test", "lovelace-1815", false});
    ASSERT_TRUE(Online(*app));
  }
  ASSERT_TRUE(
      QVPrivateFile::write(QVCrashCatcher::crashFolderPath(), "lastcrash.exception", "{ Signal = 11; }"));
  ASSERT_EQ(server_.Control("DELETE", "/uploads"), 200);
  ASSERT_EQ(server_.Control("POST", "/transfers", R"({"status":401})"), 200);
  {
    auto app = Start({});
    ASSERT_TRUE(Online(*app));
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return !arrived().empty(); }, kWaitMs));
  }
  ASSERT_EQ(server_.Control("DELETE", "/transfers"), 200);
  const std::vector<std::string> refused = arrived();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(archived(), 1u);

  auto app = Start({});
  ASSERT_TRUE(Online(*app));
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return archived() == 0; }, kWaitMs)) << "the report was not taken";
  EXPECT_EQ(arrived(), (std::vector<std::string>{refused[0], refused[0]}));
}

TEST_F(QVAppAssemblyRun, SavingTheServerSettingsRestartsTheCoreStillSignedIn) {
  auto app = Start({"ada@example.test", "lovelace-1815", false});
  ASSERT_TRUE(Online(*app));
  const std::string endpoint = QVConfigureManager::domainUrl();
  app->manager().showServerSettingWindow();
  QVServerSettingWindowController* window = nullptr;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* found = dynamic_cast<QVServerSettingWindowController*>(widget)) window = found;
  }
  ASSERT_NE(window, nullptr);
  window->domainUrlTextField()->setText("https://typed.example");
  window->saveButton()->click();
  // Restored from the cache: busy until the server confirms again.
  EXPECT_TRUE(app->statusItem().isRefreshing());
  ASSERT_TRUE(Online(*app));
  EXPECT_FALSE(app->manager().userStoryWindowController() &&
               app->manager().userStoryWindowController()->isVisible());
  EXPECT_EQ(QVSeverManager::sharedInstance().domainUrl(), "https://typed.example");
  EXPECT_EQ(QVConfigureManager::domainUrl(), endpoint) << "the core's endpoints are the facade's";
}

TEST_F(QVAppAssemblyRun, AConfirmedLogOutSignsOutAndDropsTheCookies) {
  auto app = Start({"ada@example.test", "lovelace-1815", false});
  ASSERT_TRUE(Online(*app));
  ASSERT_FALSE(SessionCookies(*app).empty());
  const int logins = Arrived("USER_REQUEST_LOGIN");
  ASSERT_NO_FATAL_FAILURE(ConfirmLogOut(*app));
  EXPECT_EQ(LogoutsArrived(), 1);
  EXPECT_FALSE(app->statusItem().isEnable());
  ASSERT_NE(app->manager().userStoryWindowController(), nullptr);
  EXPECT_TRUE(app->manager().userStoryWindowController()->isVisible());
  EXPECT_TRUE(SessionCookies(*app).empty());
  // The environment's account is not signed in again.
  ExpectNobodySignsIn(*app, logins);
}

// The environment's account is used once a run, and a session restored from
// the cache is its use: after that session's log-out nobody signs in.
TEST_F(QVAppAssemblyRun, AfterARestoredSessionsLogOutTheAccountIsNotSignedInAgain) {
  const QVLoginStandIn::Account ada{"ada@example.test", "lovelace-1815", false};
  {
    auto app = Start(ada);
    ASSERT_TRUE(Online(*app));
  }
  auto app = Start(ada);
  // Restored from the cache: no stand-in.
  EXPECT_EQ(app->manager().userStoryWindowController(), nullptr);
  ASSERT_TRUE(Online(*app));
  const int logins = Arrived("USER_REQUEST_LOGIN");
  ASSERT_NO_FATAL_FAILURE(ConfirmLogOut(*app));
  EXPECT_EQ(LogoutsArrived(), 1);
  ExpectNobodySignsIn(*app, logins);
}

// Escape in the questions presses their Cancel, as in the platform's
// alerts: the quit question during a meeting and the log-out question both
// answer Cancel, so nothing quits and nobody is logged out.
TEST_F(QVAppAssemblyRun, EscapeInTheQuitAndLogOutQuestionsAnswersCancel) {
  auto app = Start({"ada@example.test", "lovelace-1815", false});
  ASSERT_TRUE(Online(*app));
  // Each question as Escape left it; one that ignored Escape is then closed
  // as a dialog is, which answers 0.
  std::vector<std::string> asked;
  QTimer escape;
  QObject::connect(&escape, &QTimer::timeout, [&asked] {
    auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!alert || !alert->isVisible()) return;
    QTest::keyClick(alert->focusWidget() ? alert->focusWidget() : alert, Qt::Key_Escape);
    const bool ended = !alert->isVisible();
    asked.push_back(alert->text().toStdString() + (ended ? "" : " (Escape ignored)"));
    if (!ended) alert->done(0);
  });
  escape.start(10);
  web_.inMeet = true;
  EXPECT_FALSE(app->delegate().applicationShouldTerminate());
  web_.inMeet = false;
  app->manager().userLogout();
  escape.stop();
  EXPECT_EQ(asked, (std::vector<std::string>{"Do you want to end your Meet?", "Are you sure you want to Log Out?"}));
  EXPECT_FALSE(app->manager().isLoggingOut());
  EXPECT_EQ(LogoutsArrived(), 0);
  EXPECT_EQ(app->manager().parts().core->currentUserState(), QVAppManager::kUserStateOnline);
}

// The downloads that web windows start go with the session: the core's two
// cookies and what the service's answers set; none of it once the user
// signed out.
TEST_F(QVAppAssemblyRun, DownloadsCarryTheSessionUntilSignOut) {
  const std::string downloads = std::string(std::getenv("QV_TEST_HOME")) + "/Downloads";
  std::filesystem::remove_all(downloads);
  auto app = Start({"ada@example.test", "lovelace-1815", false});
  ASSERT_TRUE(Online(*app));
  QVAppCore& core = *app->manager().parts().core;
  const std::string userCookie = "c_user=" + core.currentUserId();
  const std::string tokenCookie = "token=" + core.userToken();
  ASSERT_TRUE(Download("first?size=10&set_cookie=served%3D1"));
  ASSERT_TRUE(Download("second?size=10"));
  ASSERT_NO_FATAL_FAILURE(ConfirmLogOut(*app));
  // Signed out, the request is what counts, not where the file goes. Its
  // answer never comes: it is running when the program quits.
  ASSERT_EQ(server_.Control("POST", "/transfers", R"({"mode": "stall"})"), 200);
  QVDownloadQueue::sharedInstance().downloadFileWithURLRequest(server_.Url("http", "/downloads/third?size=10"));
  std::map<std::string, std::string> cookies;
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return (cookies = DownloadCookies()).count("third") > 0; }, kWaitMs));
  for (const char* name : {"first", "second"}) {
    EXPECT_NE(cookies[name].find(userCookie), std::string::npos) << name << ": " << cookies[name];
    EXPECT_NE(cookies[name].find(tokenCookie), std::string::npos) << name << ": " << cookies[name];
  }
  EXPECT_EQ(cookies["first"].find("served=1"), std::string::npos);
  EXPECT_NE(cookies["second"].find("served=1"), std::string::npos) << cookies["second"];
  EXPECT_EQ(cookies["third"], "");
  // A quit while a download runs leaves no partial file in Downloads, since
  // the next run would not resume it.
  ASSERT_TRUE(QVDownloadQueue::sharedInstance().isRunning());
  app.reset();
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(downloads)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"first", "second"}));
  std::filesystem::remove_all(downloads);
}

TEST_F(QVAppAssemblyRun, TheNetworkDroppingAndReturningRepeatsTheOnlineSteps) {
  {
    auto app = Start({"ada@example.test", "lovelace-1815", false});
    ASSERT_TRUE(Online(*app));
  }
  log_.clear();
  // The session restored, with a reachability the test drives.
  qvtest::FakeNetworkReachability reachability;
  reachability_ = reachability.factory();
  settings_.setString(QVHotKeys::settingsKey(QVHotKeys::kMeet), "Ctrl+Shift+M");
  std::vector<std::string> posted;
  QVNotificationCenter& center = QVNotificationCenter::defaultCenter();
  std::vector<QVNotificationCenter::ObserverId> observers;
  for (const char* name :
       {QVModelEvents::kNetworkDisconnectedNotification, QVModelEvents::kNetworkConnectedNotification,
        QVModelEvents::kNetworkConnectedNotificationForDownload}) {
    observers.push_back(
        center.addObserver(name, [&posted, name](const std::any&) { posted.push_back(name); }));
  }
  auto app = Start({});
  ASSERT_TRUE(Online(*app));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return app->manager().parts().core->networkState() != 0; }, kWaitMs));
  posted.clear();

  reachability.Change(NetworkReachability::kNotReachable);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !posted.empty(); }, kWaitMs));
  EXPECT_EQ(posted, std::vector<std::string>{QVModelEvents::kNetworkDisconnectedNotification});
  EXPECT_TRUE(app->statusItem().isRefreshing());
  posted.clear();
  reachability.Change(NetworkReachability::kLocalNetwork);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return posted.size() >= 2; }, kWaitMs));
  EXPECT_EQ(posted[0], QVModelEvents::kNetworkConnectedNotification);
  EXPECT_EQ(posted[1], QVModelEvents::kNetworkConnectedNotificationForDownload);
  ASSERT_TRUE(Online(*app));
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return !app->statusItem().isRefreshing(); }, kWaitMs));
  EXPECT_TRUE(
      qvtest::QtWaitFor([&] { return !keyGrabs_.registered.empty() && TimelinesOpened() > 0; }, kWaitMs));
  EXPECT_EQ(keyGrabs_.registered, (std::map<std::string, int>{{QVHotKeys::kMeet, 1}}));
  EXPECT_EQ(TimelinesOpened(), 1);

  ASSERT_EQ(server_.Control("POST", "/drop", R"({"transport": "all"})"), 200);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return app->statusItem().isRefreshing(); }, kWaitMs));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !app->statusItem().isRefreshing(); }, kWaitMs));
  for (const auto id : observers) center.removeObserver(id);
}

// Signed in to the to-dos fixture's binder, with a reachability the test
// drives.
class QVAppAssemblyTodos : public QVAppAssemblyRun {
 protected:
  static constexpr char kBoard[] = "BTODOS00000000000000001";

  void SetUp() override {
    ASSERT_TRUE(server_.Start(QV_SOURCE_DIR "/testing/server/fixtures/todos.textproto"));
    qvtest::PointAppAtServer(server_, environment_);
    reachability_ = network_.factory();
  }
  // A request of the binder through the running core; its immediate answer.
  static Json::Value Ask(const std::string& type, const std::string& rest) {
    static int asked = 0;
    const std::string id = "quit-" + std::to_string(++asked);
    std::string answer;
    QVModelWrapper::sharedInstance()->sendRequest(
        R"({"request_id":")" + id + R"(","type":")" + type + R"(","object_id":")" + kBoard + "\"," + rest + "}", id,
        &answer, nullptr);
    Json::Value parsed;
    Json::Reader().parse(answer, parsed);
    return parsed;
  }
  static void OpenBoard() {
    Ask("SUBSCRIBE_BOARD", R"("data":{})");
    Ask("RETRIEVE_LIST", R"("data":{"property":"todos"},"options":{"is_subscribe":true})");
  }
  static std::string PlanAssignee() {
    return Ask("RETRIEVE_PROPERTY", R"("item_id":")" + CCacheUtil::MakeSequenceObjectId(2001, 0) +
                                        R"(","data":{"properties":["assignee_sequence"]})")["data"]["properties"]
        ["assignee_sequence"]
            .asString();
  }
  int AssignmentsArrived() const { return Arrived("BOARD_REQUEST_SET_TODO_ASSIGNEE"); }
  static bool Offline(QVAppAssembly& app) {
    return qvtest::QtWaitFor(
        [&] { return app.manager().parts().core->currentUserState() == QVAppManager::kUserStateOffline; },
        kWaitMs);
  }

  qvtest::FakeNetworkReachability network_;
};

TEST_F(QVAppAssemblyTodos, AnEditMadeOfflineOutlivesQuittingAndIsSentOnceBack) {
  {
    auto app = Start({"ada@example.test", "lovelace-1815", false});
    ASSERT_TRUE(Online(*app));
    OpenBoard();
    ASSERT_TRUE(qvtest::QtWaitFor([] { return PlanAssignee() == "2"; }, kWaitMs));
    network_.Change(NetworkReachability::kNotReachable);
    ASSERT_TRUE(Offline(*app));
    const Json::Value assigned = Ask("ASSIGN_TODO", R"("item_id":")" + CCacheUtil::MakeSequenceObjectId(2001, 0) +
                                                        R"(","data":{"assignee_item_id":")" +
                                                        CCacheUtil::MakeSequenceObjectId(1, 0) + R"("})");
    ASSERT_EQ(assigned["code"].asString(), "RESPONSE_PENDING") << assigned;
    // Quit, as aboutToQuit runs it.
    app->delegate().applicationWillTerminate();
  }
  // The next start, still offline: the edit is there and not yet sent.
  auto app = Start({});
  ASSERT_TRUE(Offline(*app));
  OpenBoard();
  ASSERT_TRUE(qvtest::QtWaitFor([] { return PlanAssignee() == "1"; }, kWaitMs)) << PlanAssignee();
  EXPECT_EQ(AssignmentsArrived(), 0);
  network_.Change(NetworkReachability::kLocalNetwork);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return AssignmentsArrived() == 1; }, kWaitMs));
  QTest::qWait(500);
  EXPECT_EQ(AssignmentsArrived(), 1);
}

// The server's next line of the kind, read while the application runs.
std::string NextServerLine(const std::string& prefix) {
  std::string line;
  const bool read = qvtest::QtWaitFor(
      [&] {
        line = NotificationBus::server->WaitForLine(prefix, std::chrono::milliseconds(10));
        return !line.empty();
      },
      kWaitMs);
  return read ? line : std::string();
}

// The push of an incoming meeting ("MIA") of that binder and session key, as
// the control interface takes it.
std::string IncomingMeetingPush(const std::string& binderId, const std::string& sessionKey) {
  const std::string payload =
      R"({"aps":{"alert":{"action-loc-key":"MIA","loc-args":["Ada","Weekly"]}},"id":"12_x",)"
      R"("request":{"object":{"board":{"id":")" + binderId + R"("}},"action":{"session_key":")" + sessionKey +
      R"("}}})";
  Json::Value push;
  push["response"] = "code: RESPONSE_SUBSCRIPTION_DATA client_message { apn_payload_json: '" + payload + "' }";
  return Json::FastWriter().write(push);
}

// The ring window of a session key, once one is there.
QVMeetRingWindowController* RingWindow(const std::string& sessionKey) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* ring = dynamic_cast<QVMeetRingWindowController*>(window);
    if (ring && ring->notificationUserInfoModel().sessionKey == sessionKey) return ring;
  }
  return nullptr;
}

// Every manager of the application goes through the process's URL cache: the
// general manager's, the download queue's and those made later (the upgrade
// sessions', the sign-in's) answer a second fetch from it.
TEST_F(QVAppAssemblyRun, EveryManagerAnswersASecondFetchFromTheCache) {
  qvtest::QvPeerProcess cacheServer;
  cacheServer.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/cache_server.py"});
  const std::string port = cacheServer.WaitForLine("PORT ");
  ASSERT_FALSE(port.empty());
  auto app = Start({});
  QVAppNetworkManager madeLater;
  QVAppNetwork::attach(madeLater);
  const struct {
    const char* name;
    QNetworkAccessManager* manager;
  } managers[] = {
      {"general", &QVAppGeneralManager::sharedInstance().network()},
      {"downloads", &QVDownloadQueue::sharedInstance().network()},
      {"made-later", &madeLater},
  };
  for (const auto& m : managers) {
    SCOPED_TRACE(m.name);
    const QUrl url(QString::fromStdString("http://127.0.0.1:" + port + "/" + m.name + "?h=Cache-Control:max-age=7200"));
    bool fromCache = true;
    QString body;
    for (int fetch = 0; fetch < 2; ++fetch) {
      QNetworkReply* reply = m.manager->get(QNetworkRequest(url));
      ASSERT_TRUE(qvtest::QtWaitFor([reply] { return reply->isFinished(); }, kWaitMs));
      // The disk store is written in the background.
      app->network().cache().waitForBackgroundWork();
      fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
      body = QString::fromUtf8(reply->readAll());
      reply->deleteLater();
    }
    EXPECT_TRUE(fromCache);
    EXPECT_EQ(body.toStdString(), std::string("/") + m.name + " 1");
  }
}

TEST_F(QVAppAssemblyRun, AnIncomingMeetingShowsANotificationAndOneRingWindow) {
  auto app = Start({"ada@example.test", "lovelace-1815", false});
  ASSERT_TRUE(Online(*app));
  const std::string body = IncomingMeetingPush("BX", "SX");
  ASSERT_EQ(server_.Control("POST", "/push", body), 200);
  Json::Value first;
  ASSERT_TRUE(Json::Reader().parse(NextServerLine("notify "), first));
  EXPECT_EQ(first["summary"].asString(), "Quorvel");
  EXPECT_EQ(first["body"].asString(), "Ada is inviting you to a meeting.");
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return app->manager().ringWindowCount() == 1; }, kWaitMs));
  // Again: a second notification, still one ring window.
  ASSERT_EQ(server_.Control("POST", "/push", body), 200);
  Json::Value second;
  ASSERT_TRUE(Json::Reader().parse(NextServerLine("notify "), second));
  QTest::qWait(200);
  EXPECT_EQ(app->manager().ringWindowCount(), 1u);
  // A click on the first joins the meeting; the ring window goes first.
  NotificationBus::server->WriteInput("action " + first["id"].asString() + " default\n");
  ASSERT_TRUE(qvtest::QtWaitFor(
      [&] { return std::count(log_.begin(), log_.end(), "web.joinMeetWithSessionKey SX") == 1; }, kWaitMs));
  EXPECT_EQ(app->manager().ringWindowCount(), 0u);
  Json::Value closed;
  ASSERT_TRUE(Json::Reader().parse(NextServerLine("close "), closed));
  EXPECT_EQ(closed["id"], first["id"]);
}

// The ring window follows its meeting's join status as the server reports
// it: a meeting of Bob's that Ada is invited to rings until Ada enters it from
// elsewhere, or until it ends; faded out while the status was still coming,
// it shows again when the status says she has not joined.
TEST_F(QVAppAssemblyRun, TheRingWindowFollowsTheMeetingsJoinStatus) {
  auto app = Start({"ada@example.test", "lovelace-1815", false});
  ASSERT_TRUE(Online(*app));
  int requests = 0;
  // A request served as Bob's (or another device of Ada's); its answer in
  // text format.
  const auto act = [&](const std::string& userId, const std::string& type, const std::string& object) {
    Json::Value body;
    body["user_id"] = userId;
    body["request"] = "type: " + type + " sequence: 'act-" + std::to_string(++requests) + "' object { " + object + " }";
    std::string reply;
    EXPECT_EQ(server_.Control("POST", "/live/act", Json::FastWriter().write(body), &reply), 200);
    Json::Value answer;
    Json::Reader().parse(reply, answer);
    return answer["response"].asString();
  };
  const auto field = [](const std::string& text, const std::string& name) {
    std::smatch found;
    return std::regex_search(text, found, std::regex(name + R"re(: "([^"]+)")re")) ? found[1].str() : std::string();
  };
  const std::string ada = app->manager().parts().core->currentUserId();
  const struct {
    const char* name;
    std::function<void(const std::string& key)> status;  // none: the meeting stays as it is
  } cases[] = {
      {"entered",
       [&](const std::string& key) {
         act(ada, "SESSION_REQUEST_JOIN", "session { session_key: '" + key + "' }");
       }},
      {"ended",
       [&](const std::string& key) {
         ASSERT_EQ(server_.Control("POST", "/live/end", R"({"session_key":")" + key + R"(","push":true})"), 200);
       }},
      {"not joined", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Bob's meeting, started.
    const std::string scheduled = act("U_BOB", "SESSION_REQUEST_SCHEDULE", "board { name: 'Weekly' }");
    const std::string key = field(scheduled, "session_key");
    const std::string binder = field(scheduled, "board_id");
    ASSERT_FALSE(key.empty() || binder.empty()) << scheduled;
    act("U_BOB", "SESSION_REQUEST_START", "session { session_key: '" + key + "' board_id: '" + binder + "' }");
    const int subscribed = Arrived("BOARD_REQUEST_SUBSCRIBE");
    // The status subscription's answer (not joined) comes late, so that the
    // ring window closed meanwhile is seen to show again with it.
    ASSERT_EQ(
        server_.Control("POST", "/rules", R"({"type":"BOARD_REQUEST_SUBSCRIBE","delay_ms":3000,"times":1})"),
        200);
    ASSERT_EQ(server_.Control("POST", "/push", IncomingMeetingPush(binder, key)), 200);
    QVMeetRingWindowController* ring = nullptr;
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return (ring = RingWindow(key)) && ring->isVisible(); }, kWaitMs));
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return Arrived("BOARD_REQUEST_SUBSCRIBE") > subscribed; }, kWaitMs));
    ring->closeMeetRingWindow();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return !ring->isVisible(); }, kWaitMs));
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return ring->isVisible(); }, kWaitMs));
    // The meeting's status after that answer.
    if (!c.status) continue;
    c.status(key);
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return !ring->isVisible(); }, kWaitMs));
  }
}

// Counts the times a window is raised.
class Raises final : public QObject {
 public:
  int count = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ZOrderChange) ++count;
    return false;
  }
};

// Switching to the application (the platform's activation) brings an open
// ring window forward; switching away does not.
TEST_F(QVAppAssemblyRun, ActivationBringsAnOpenRingWindowForward) {
  auto app = Start({});
  app->manager().showMeetRingWindowWithModel({"BA", "SA"});
  QVMeetRingWindowController* ring = RingWindow("SA");
  ASSERT_NE(ring, nullptr);
  ASSERT_TRUE(ring->isVisible());
  Raises raises;
  ring->installEventFilter(&raises);
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_EQ(raises.count, 0);
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_EQ(raises.count, 1);
  ring->removeEventFilter(&raises);
  app->manager().closeRingWindowWithSessinKey("SA");
}

}  // namespace
