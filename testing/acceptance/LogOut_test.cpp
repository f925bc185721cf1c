// test-label: acceptance
// test-timeout: 300
// Log Out from the popup's options menu: the question, the server's log-out
// request, the login window back.
#include <gtest/gtest.h>

#include "AccessibleTexts.h"
#include "QuorvelRun.h"

namespace {

constexpr uint32_t kReturn = 0xff0d;  // XK_Return

TEST(LogOut, FromThePopupsOptionsMenuAsksThenSignsOut) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  // The reader comes up before the menu shows: it learns of menus as they do.
  ASSERT_TRUE(texts.WaitForName("Log In", "Log In")) << run.Failure("login-window") << "\n" << texts.Last();
  ASSERT_TRUE(run.SignIn()) << "not online: " << run.Failure("typed");
  // The windows of the first sign-in closed, as the user closes them: the
  // popup window is left.
  ASSERT_EQ(run.CloseFirstSignInWindows(), "");
  const bool alone = run.WaitFor([&] { return run.desktop().ViewableWindows().size() == 1; });
  const auto popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup);
  ASSERT_TRUE(alone && popup) << run.Failure("popup");
  run.Step("popup");
  // The options button, the gear at the header's right.
  run.desktop().ClickAt(popup->frame.x + 298, popup->frame.y + 40);
  const auto menu =
      run.WaitForWindow("Quorvel", [&](const auto& window) { return window.window != popup->window; });
  ASSERT_TRUE(menu) << "no options menu: " << run.Failure("no-menu");
  run.Step("options-menu");
  ASSERT_TRUE(texts.Click("Log Out")) << "no Log Out in the menu: " << run.Failure("options-menu") << "\n"
                                      << texts.Last();
  // A dialog under the application's name.
  const auto question = run.WaitForWindow("Quorvel", [&](const auto& window) {
    return window.window != popup->window && window.window != menu->window;
  });
  ASSERT_TRUE(question) << "no question: " << run.Failure("no-question");
  run.Step("question");
  EXPECT_EQ(run.Arrived("USER_REQUEST_LOGOUT"), 0) << "logged out before the answer";
  // Return: its first button, "Log Out".
  run.desktop().Focus(question->window);
  run.desktop().PressKey(kReturn);
  const bool loggedOut = run.WaitFor([&] { return run.Arrived("USER_REQUEST_LOGOUT") == 1; });
  ASSERT_TRUE(loggedOut) << "no log-out reached the server: " << run.Failure("answered");
  const auto login = run.WaitForWindow("Log In");
  const std::string picture = run.Step("login-window");
  EXPECT_TRUE(login) << "no login window: " << picture << "\n" << run.Log();
  EXPECT_TRUE(run.desktop().WindowsTitled("Quorvel").empty())
      << "a window of the signed-in user stayed: " << picture;
}

}  // namespace
