// test-label: acceptance
// test-timeout: 300
// A second start brings the user's window back, under a window manager
// (openbox) as on a desktop: the main window minimised, `quorvel` started
// again hands over to the running one, whose window is then no longer
// minimised (no _NET_WM_STATE_HIDDEN) and is the active one
// (_NET_ACTIVE_WINDOW), as the window manager reports them. With a tray host
// the user's window is the timeline's, also while the server is down (the
// user offline), and the login window while nobody is signed in; without
// one, the popup window.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/acceptance/PopupTimeline.h"
#include "testing/acceptance/QuorvelRun.h"
#include "testing/acceptance/TrayHost.h"
#include "testing/acceptance/WebWindowSteps.h"

namespace {

constexpr char kHidden[] = "_NET_WM_STATE_HIDDEN";

bool Hidden(qvtest::QuorvelRun& run, xcb_window_t window) {
  const std::vector<std::string> states = run.desktop().WindowStates(window);
  return std::find(states.begin(), states.end(), kHidden) != states.end();
}

// Minimises the window, starts the program again and checks the window came
// back to the front.
void MinimiseThenStartAgain(qvtest::QuorvelRun& run, const qvtest::QuorvelRun::Window& window) {
  run.desktop().Minimise(window.window);
  ASSERT_TRUE(run.WaitFor([&] { return Hidden(run, window.window); }))
      << "not minimised: " << run.Failure("minimised");
  run.StepOfNothingShown("minimised");
  EXPECT_EQ(run.StartAgain(), 0) << "the second start did not hand over";
  const bool back = run.WaitFor(
      [&] { return !Hidden(run, window.window) && run.desktop().ActiveWindow() == window.window; });
  const std::string picture = run.Step(
      "started-again", {window.title, [&](const auto& shown) { return shown.window == window.window; }});
  EXPECT_FALSE(Hidden(run, window.window)) << "still minimised: " << picture << "\n" << run.Log();
  EXPECT_EQ(run.desktop().ActiveWindow(), window.window) << "not the active window: " << picture;
  EXPECT_TRUE(back);
}

// The run started under a window manager, with the tray host up.
void StartWithATrayHost(qvtest::QuorvelRun& run, qvtest::TrayHost& tray) {
  ASSERT_TRUE(tray.started()) << "no StatusNotifier watcher on the session bus";
  run.UseWindowManager();
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
}

// Started with a tray host and signed in through the login window, the
// agent's set-up window closed as the user closes it: the timeline's window,
// once its page shows.
void SignInToTheTimeline(qvtest::QuorvelRun& run, qvtest::TrayHost& tray,
                         std::optional<qvtest::QuorvelRun::Window>* timeline) {
  StartWithATrayHost(run, tray);
  if (::testing::Test::HasFatalFailure()) return;
  ASSERT_TRUE(run.SignIn()) << "not online: " << run.Failure("typed");
  const auto agent = run.WaitForWindow("Remote Agent");
  ASSERT_TRUE(agent) << run.Failure("signed-in");
  run.desktop().CloseWindow(agent->window);
  *timeline =
      run.WaitForWindow("Quorvel", [](const auto& window) { return !qvtest::QuorvelRun::IsPopup(window); });
  ASSERT_TRUE(*timeline) << "no timeline window: " << run.Failure("signed-in");
  // The timeline's page drawn (its header's blue), not the blank window
  // before it loads.
  const qvtest::QuorvelRun::Window shown = **timeline;
  const QRect frame(shown.frame.x, shown.frame.y, shown.frame.width, shown.frame.height);
  const auto page = [&] { return qvtest::PageTop(run.desktop().Picture(), frame).has_value(); };
  run.Step("timeline", {"Quorvel", [&](const auto& window) { return window.window == shown.window; },
                        "the timeline's page", page});
}

TEST(SecondStart, RestoresTheMinimisedTimelineAndMakesItActive) {
  qvtest::QuorvelRun run;
  qvtest::TrayHost tray(run);
  std::optional<qvtest::QuorvelRun::Window> timeline;
  SignInToTheTimeline(run, tray, &timeline);
  if (HasFatalFailure()) return;
  MinimiseThenStartAgain(run, *timeline);
}

TEST(SecondStart, RestoresTheMinimisedLoginWindowWithATrayHost) {
  qvtest::QuorvelRun run;
  qvtest::TrayHost tray(run);
  StartWithATrayHost(run, tray);
  if (HasFatalFailure()) return;
  const auto login = run.WaitForWindow("Log In");
  ASSERT_TRUE(login) << "no login window: " << run.Failure("login-window");
  run.Step("login-window", {"Log In", [&](const auto& window) { return window.window == login->window; }});
  MinimiseThenStartAgain(run, *login);
}

// The server down, the user is offline: the window the user was in (the
// timeline's) still comes back.
TEST(SecondStart, RestoresTheMinimisedTimelineWhileOffline) {
  qvtest::QuorvelRun run;
  qvtest::TrayHost tray(run);
  std::optional<qvtest::QuorvelRun::Window> timeline;
  SignInToTheTimeline(run, tray, &timeline);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run.server().SetDown(true));
  ASSERT_TRUE(run.WaitFor([&run] { return qvtest::LastUserState(run.Log()) == 1; }))
      << "not offline: " << run.Failure("offline") << "\n"
      << run.Log();
  // The popup and the timeline draw no offline state: only the tray's icon
  // changes.
  run.StepOfSameScreen("offline");
  MinimiseThenStartAgain(run, *timeline);
}

TEST(SecondStart, RestoresTheMinimisedPopupWindowWithoutATrayHost) {
  qvtest::QuorvelRun run;
  run.UseWindowManager();
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  ASSERT_TRUE(run.SignIn()) << "not online: " << run.Failure("typed");
  ASSERT_EQ(run.CloseFirstSignInWindows(), "");
  const auto popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup);
  ASSERT_TRUE(popup) << "no popup window: " << run.Failure("signed-in");
  run.Step("popup", {"Quorvel", qvtest::QuorvelRun::IsPopup});
  MinimiseThenStartAgain(run, *popup);
}

}  // namespace
