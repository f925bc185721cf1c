// test-label: acceptance
// test-timeout: 300
// A desktop without a tray host (no StatusNotifier watcher on the session
// bus, as GNOME ships): the tray item cannot be clicked, so the popup is a
// window of its own, shown once the user signed in through the login
// window; closed, a second start of the program (the desktop's application
// list, `quorvel` typed again) hands over to the running one, which brings
// the popup window forward.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/acceptance/QuorvelRun.h"

namespace {

constexpr char kContentWindowsShown[] = "show content windows";

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(NoTrayHost, ThePopupIsAWindowThatASecondStartBringsForward) {
  qvtest::QuorvelRun run;
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  ASSERT_TRUE(run.SignIn()) << "not online: " << run.Failure("typed");
  const auto popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup);
  ASSERT_TRUE(popup) << "no popup window: " << run.Failure("signed-in");
  // The timeline's web window opens over it.
  const auto web =
      run.WaitForWindow("Quorvel", [](const auto& window) { return !qvtest::QuorvelRun::IsPopup(window); });
  ASSERT_TRUE(web) << "no web window: " << run.Failure("no-web-window");
  // The first sign-in's windows over it closed, as the user closes them: the
  // step shows the popup window.
  ASSERT_EQ(run.CloseFirstSignInWindows(), "");
  const bool alone = run.WaitFor([&] { return run.desktop().ViewableWindows().size() == 1; });
  ASSERT_TRUE(alone && run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup)) << run.Failure("signed-in");
  run.Step("signed-in");

  run.desktop().CloseWindow(popup->window);
  const bool closed = run.WaitFor([&] {
    const std::vector<qvtest::QuorvelRun::Window> titled = run.desktop().WindowsTitled("Quorvel");
    return std::none_of(titled.begin(), titled.end(), qvtest::QuorvelRun::IsPopup);
  });
  ASSERT_TRUE(closed) << "the popup did not close: " << run.Failure("popup-closed");
  run.StepOfNothingShown("popup-closed");

  // The new start is the click nobody can make on the item: the popup window
  // comes back in front, and the content windows are not shown
  // (the user closed the timeline's; it would map over the popup). A reopen
  // logs their showing before it brings the popup forward.
  const size_t shown = Count(run.Log(), kContentWindowsShown);
  EXPECT_EQ(run.StartAgain(), 0) << "the second start did not hand over";
  const auto popupInFront = [&] {
    const std::vector<qvtest::QuorvelRun::Window> windows = run.desktop().ViewableWindows();
    return !windows.empty() && windows.back().title == "Quorvel" &&
           qvtest::QuorvelRun::IsPopup(windows.back());
  };
  const bool forward = run.WaitFor(popupInFront) && popupInFront();
  const std::string picture = run.Step("started-again");
  EXPECT_TRUE(forward) << "the popup is not the front window: " << picture << "\n" << run.Log();
  EXPECT_EQ(Count(run.Log(), kContentWindowsShown), shown) << picture;
  EXPECT_EQ(run.Arrived("USER_REQUEST_LOGIN"), 1) << picture;
}

}  // namespace
