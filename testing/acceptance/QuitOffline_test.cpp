// test-label: acceptance
// test-timeout: 300
// The user quits (SIGTERM, as the desktop ends its session, with the
// timeline's window open) and starts the application again while the server
// is down: signed in from its cache (offline) without the login window; the
// server back, it is online on its kept token, with no second login, and the
// popup lists the timeline.
#include <gtest/gtest.h>

#include "PopupTimeline.h"
#include "QuorvelRestart.h"

namespace {

TEST(QuitOffline, ASecondStartWithTheServerDownIsSignedInFromItsCacheAndGoesOnlineWithoutALogin) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  qvtest::SignInAndOpenPopup(run, texts, tray);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(run.server().SetDown(true));
  qvtest::QuorvelRestart again(run);
  const bool quit = again.Quit();
  const std::string quitPicture = run.Step("quit");
  ASSERT_TRUE(quit) << quitPicture << "\n" << run.Log();
  // What the core holds went to disk before it ended (its log tells it took
  // the request).
  EXPECT_NE(run.Log().find("save changes to disk request"), std::string::npos) << quitPicture << "\n"
                                                                               << run.Log();

  ASSERT_TRUE(again.Start());
  texts.Follow(again.Pid());
  const bool registered = !tray.WaitForItem().empty();
  const bool offline =
      registered && run.WaitFor([&again] { return qvtest::LastUserState(again.Log()) == 1; });
  std::string picture = run.Step("second-start");
  ASSERT_TRUE(registered) << "no tray item registered: " << picture << "\n" << again.Log();
  ASSERT_TRUE(offline) << picture << "\n" << again.Log();
  EXPECT_FALSE(run.desktop().WindowTitled("Log In")) << picture;

  const int requests = run.Arrived("");
  ASSERT_TRUE(run.server().SetDown(false));
  const bool online = run.WaitFor(
      [&] {
        return qvtest::LastUserState(again.Log()) == 2 && run.SignedInAfter("") && run.Arrived("") > requests;
      },
      qvtest::kReconnect);
  picture = run.Step("back-online");
  EXPECT_TRUE(online) << picture << "\n" << again.Log();
  EXPECT_EQ(run.Arrived("USER_REQUEST_LOGIN"), 1) << picture;
  EXPECT_FALSE(run.desktop().WindowTitled("Log In")) << picture;
  qvtest::OpenPopup(run, texts, tray, "popup-online");
}

}  // namespace
