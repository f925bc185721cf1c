// test-label: e2e
// test-timeout: 300
// The application put together as the entry point does, with its web windows
// in the real engine (offscreen, no sandbox), against the protocol test
// server and its test pages: the user signs in and opens a binder's route in
// the normal window; joining a meeting the user owns opens a meeting window
// whose page reports its start, and the tray shows the meeting; the meeting
// window's close button asks the end question, End loads the end route and,
// with the normal window still open, hides the window at once; the page's
// end report then leaves the meeting, and the window closes 3 seconds later.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include <gtest/gtest.h>

#include "app/shell/QVAppAssembly.h"
#include "app/shell/QVStatusItemTexts.h"
#include "app/shell/QVTrayStatusItem.h"
#include "app/shell/QVWebApplication.h"
#include "app/web/QVWKWebViewController.h"
#include "app/web/QVWebContentWindowController.h"
#include "app/web/QVWebRoutes.h"
#include "platform/services/MemorySettingsStore.h"
#include "testing/QtWaitFor.h"
#include "testing/ScopedEnvironment.h"
#include "testing/fakes/AppTestServer.h"
#include "testing/fakes/WebTestApplication.h"
#include "testing/server/QvTestServer.h"

namespace {

constexpr int kWaitMs = 20000;
constexpr char kMeet[] = "100000001";  // started, owned by the fixture's user

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::WebTestApplication("QVWebApplicationScenario_test"));

class NoKeyGrabs final : public QVHotKeyRegistry {
 public:
  bool registerHotKey(const std::string&, const std::string&, std::function<void()>) override { return true; }
  void unregisterHotKey(const std::string&) override {}
};

class WebApplicationScenario : public ::testing::Test {
 protected:
  qvtest::ScopedEnvironment environment_;
  void SetUp() override {
    ASSERT_TRUE(server_.Start(QV_SOURCE_DIR "/testing/server/fixtures/user.textproto"));
    qvtest::PointAppAtServer(server_, environment_);
  }
  void TearDown() override { environment_.Restore(); }

  QVWebContentWindowController& Window(QVWebApplication& web, size_t i) {
    return static_cast<QVWebContentWindowController&>(*web.contentManager().workWindowControllers().at(i));
  }
  // The window shows the page of the route, loaded.
  static bool Shows(QVWebContentWindowController& window, const std::string& route) {
    return qvtest::QtWaitFor(
        [&] {
          bool done = false;
          QString href;
          window.host()->evaluateJavaScript("document.readyState == 'complete' ? location.href : ''",
                                            [&](const QVariant& result) {
                                              href = result.toString();
                                              done = true;
                                            });
          return qvtest::QtWaitFor([&] { return done; }, 2000) && href.toStdString() == route;
        },
        kWaitMs);
  }

  qvtest::QvTestServer server_;
  MemorySettingsStore settings_;
  NoKeyGrabs keyGrabs_;
};

TEST_F(WebApplicationScenario, AMeetingJoinedFromTheApplicationEndsFromItsCloseButton) {
  QVAppAssembly::Options options;
  options.account = {"grace@example.test", "cobol-1959", true};
  options.acceptBadCertificates = true;  // the server speaks plain HTTP
  QVAppAssembly app(settings_, keyGrabs_, std::move(options));
  // The server serves no plug-in configuration, as under scripts/run: the
  // meeting window neither waits for a plug-in check nor shows its failure.
  QVWebApplication web(app.manager(), app.notifications());
  app.manager().setWebContent(&web.contentManager());
  app.manager().setUp();
  QVAppCore& core = *app.manager().parts().core;
  ASSERT_TRUE(
      qvtest::QtWaitFor([&] { return core.currentUserState() == QVAppManager::kUserStateOnline; }, kWaitMs));

  web.contentManager().openBoard("BG00000000000000000001");
  ASSERT_EQ(web.contentManager().activeWindowCount(), 1u);
  ASSERT_TRUE(Shows(Window(web, 0), QVWebRoutes::board("BG00000000000000000001")));

  // The meeting's page reports its start: the tray shows the meeting.
  web.contentManager().joinMeetWithSessionKey(kMeet);
  ASSERT_EQ(web.contentManager().activeWindowCount(), 2u);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  QVWebContentWindowController& meeting = Window(web, 1);
  ASSERT_TRUE(Shows(meeting, QVWebRoutes::joinMeet(kMeet)));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return web.contentManager().isBingInMeet(); }, kWaitMs));
  EXPECT_EQ(app.statusItem().image(), QVStatusItemTexts::kInMeetImage);

  // The close button asks; End loads the end route and hides the window at
  // once. The question is answered once it shows, however long that takes,
  // and whatever other box the application shows meanwhile (its alerts are
  // boxes too): the timer looks for the box with End.
  std::string asked;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    for (QWidget* shown : QApplication::topLevelWidgets()) {
      auto* alert = qobject_cast<QMessageBox*>(shown);
      if (!alert || !alert->isVisible()) continue;
      for (QAbstractButton* button : alert->buttons()) {
        if (button->text() != "End") continue;
        asked = alert->text().toStdString();
        answer.stop();
        button->click();
        return;
      }
    }
  });
  answer.start(50);
  meeting.QMainWindow::close();
  EXPECT_EQ(asked, "Do you want to end your Meet?");
  EXPECT_FALSE(meeting.isVisible());
  EXPECT_EQ(web.contentManager().activeWindowCount(), 2u);
  EXPECT_EQ(app.statusItem().image(), QVStatusItemTexts::kInMeetImage);

  // The page's end report leaves the meeting; the window goes 3 seconds later.
  ASSERT_TRUE(Shows(meeting, QVWebRoutes::endMeet(kMeet)));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return app.statusItem().image() != QVStatusItemTexts::kInMeetImage; },
                                kWaitMs));
  EXPECT_EQ(web.contentManager().activeWindowCount(), 2u);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return web.contentManager().activeWindowCount() == 1u; }, kWaitMs));
  EXPECT_TRUE(Window(web, 0).isVisible());
  web.contentManager().closeAllWindow();
  app.manager().setWebContent(nullptr);
}

}  // namespace
