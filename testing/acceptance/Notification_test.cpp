// test-label: acceptance
// test-timeout: 300
// A binder's news pushed to the timeline's page becomes a desktop
// notification (the page asks for it through the bridge, as the web
// application does for its pushes: here its Notify button stands in for the
// push; the desktop's notification server is one of the test's own on the
// session bus); the user clicks it, and the web window opens that binder.
#include <gtest/gtest.h>
#include <json/reader.h>

#include "testing/QvPeerProcess.h"
#include "testing/acceptance/QuorvelRun.h"
#include "testing/acceptance/WebWindowSteps.h"

namespace {

constexpr char kBinder[] = "B0000000000000000000002";
// The background of the page's Notify button (testing/pages/latest/index.html).
constexpr QRgb kNotifyButton = 0xf0a030;

TEST(Notification, ABindersNotificationClickedOpensTheBinder) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  // The desktop's notification server, on the run's bus before the
  // application starts.
  qvtest::QvPeerProcess notifications;
  ASSERT_TRUE(notifications.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/notification_server.py"}, true));
  notifications.WaitForLine("ready");
  ASSERT_FALSE(notifications.Lines().empty()) << "no notification server on the bus";
  std::string failure;
  const std::optional<qvtest::Timeline> timeline = qvtest::OpenTimeline(run, texts, &failure);
  ASSERT_TRUE(timeline) << failure << "\n" << run.Log();

  // The page's Notify button, found by its colour.
  const QImage page(QString::fromStdString(timeline->picture));
  QRect button;
  for (int y = timeline->window.top(); y <= timeline->window.bottom() && y < page.height(); ++y) {
    for (int x = timeline->window.left(); x <= timeline->window.right() && x < page.width(); ++x) {
      if ((page.pixel(x, y) & 0xffffff) == kNotifyButton) button |= QRect(x, y, 1, 1);
    }
  }
  ASSERT_FALSE(button.isEmpty()) << "no Notify button on the page: " << timeline->picture;
  qvtest::ClickAt(run, button.center());
  Json::Value shown;
  ASSERT_TRUE(Json::Reader().parse(notifications.WaitForLine("notify ", std::chrono::seconds(30)), shown))
      << "no notification: " << run.Failure("notified");
  EXPECT_EQ(shown["summary"].asString(), "Travel plans");
  EXPECT_EQ(shown["body"].asString(), "Ada added tickets.txt");
  // The notification went to the desktop's notification server, which draws
  // nothing here: the same screen as the step before.
  run.StepOfSameScreen("notified");

  // The user clicks it.
  ASSERT_TRUE(notifications.WriteInput("action " + shown["id"].asString() + " default\n"));
  const std::string route = "/timeline/" + std::string(kBinder);
  const bool opened = run.WaitFor([&] { return run.Log().find("redirect to ") != std::string::npos &&
                                              run.Log().find(route) != std::string::npos; });
  const QImage before(QString::fromStdString(timeline->picture));
  const bool drawn = opened && qvtest::WaitDrawn(run, timeline->window, &before);
  const std::string picture = run.Step("binder-opened");
  EXPECT_TRUE(opened) << "the binder did not open: " << picture << "\n" << run.Log();
  EXPECT_TRUE(drawn) << "the web window did not change: " << picture;
  Json::Value closed;
  EXPECT_TRUE(Json::Reader().parse(notifications.WaitForLine("close ", std::chrono::seconds(10)), closed) &&
              closed["id"] == shown["id"])
      << "the clicked notification stayed";
}

}  // namespace
