// test-label: acceptance
// test-timeout: 300
// The user quits (SIGTERM, as the desktop ends its session, with the
// timeline's window open) and starts the application again while the server
// is down: signed in from its cache (offline). Offline the tray item stays
// disabled, so nothing opens: no login window, no timeline, no popup, and a
// click on the item or a second start of the program shows nothing either.
// The server back, it is online on its kept token, with no second login and
// no login window, shows the timeline, and the popup lists the binders it
// kept.
#include <gtest/gtest.h>

#include "testing/acceptance/PopupTimeline.h"

namespace {

TEST(QuitOffline, ASecondStartWithTheServerDownIsSignedInFromItsCacheAndGoesOnlineWithoutALogin) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  qvtest::SignInAndOpenPopup(run, texts, tray);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(run.server().SetDown(true));
  const int quit = run.Quit();
  std::string picture = run.StepOfNothingShown("quit");
  ASSERT_EQ(quit, 0) << "no clean end: " << picture << "\n" << run.Log();
  // What the core holds went to disk before it ended (its log tells it took
  // the request).
  EXPECT_NE(run.Log().find("save changes to disk request"), std::string::npos) << picture << "\n" << run.Log();

  ASSERT_TRUE(run.Restart());
  const bool registered = !tray.WaitForItem().empty();
  const bool offline = registered && run.WaitFor([&run] { return qvtest::LastUserState(run.Log()) == 1; });
  picture = run.StepOfNothingShown("second-start");
  ASSERT_TRUE(registered) << "no tray item registered: " << picture << "\n" << run.Log();
  ASSERT_TRUE(offline) << picture << "\n" << run.Log();
  EXPECT_TRUE(run.desktop().ViewableWindows().empty()) << "a window shows offline: " << picture;
  // The disabled item answers a click with nothing to show (no login window
  // was made: the user is known), and a second start hands over to the
  // running one, which brings nothing forward while offline.
  EXPECT_TRUE(tray.Activate()) << "the item did not answer: " << picture;
  EXPECT_EQ(run.StartAgain(), 0) << "the second start did not hand over";
  picture = run.StepOfNothingShown("offline-clicked");
  EXPECT_TRUE(run.desktop().ViewableWindows().empty()) << "a window shows offline: " << picture;
  EXPECT_TRUE(qvtest::ReadTimeline(texts.Showing()).empty()) << "a popup shows offline: " << picture;
  EXPECT_EQ(qvtest::LastUserState(run.Log()), 1) << picture;

  const int requests = run.Arrived("");
  ASSERT_TRUE(run.server().SetDown(false));
  const bool online = run.WaitFor(
      [&] { return qvtest::LastUserState(run.Log()) == 2 && run.SignedInAfter("") && run.Arrived("") > requests; },
      qvtest::kReconnect);
  // The first online state of this start opens the timeline: the step's
  // picture shows it.
  const auto web =
      run.WaitForWindow("Quorvel", [](const auto& window) { return !qvtest::QuorvelRun::IsPopup(window); });
  // Its page loaded: the header's blue.
  const bool loaded = web && run.WaitFor([&] { return run.Shows(*web, 0x2d6cdf); });
  picture = run.Step("back-online");
  EXPECT_TRUE(loaded) << "the timeline's page did not show: " << picture;
  EXPECT_TRUE(online) << picture << "\n" << run.Log();
  EXPECT_EQ(run.Arrived("USER_REQUEST_LOGIN"), 1) << picture;
  EXPECT_FALSE(run.desktop().WindowTitled("Log In")) << picture;
  EXPECT_TRUE(web) << "no timeline window: " << picture;
  qvtest::OpenPopup(run, texts, tray, "popup-online");
}

}  // namespace
