// test-label: acceptance
// test-timeout: 300
// Log Out from the popup's options menu: the question, the server's log-out
// request, the login window back; a meeting link handed over while the
// question is open is asked about only after it, and after Log Out only once
// a user signed in again.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "testing/acceptance/AccessibleTexts.h"
#include "testing/acceptance/QuorvelRun.h"

namespace {

constexpr uint32_t kReturn = 0xff0d;  // XK_Return

// Signed in through the login window, the first sign-in's windows closed as
// the user closes them (the popup window is left), Log Out chosen in the
// popup's options menu: the question's window, once it shows.
void AskLogOut(qvtest::QuorvelRun& run, qvtest::AccessibleTexts& texts,
               std::optional<qvtest::QuorvelRun::Window>* question) {
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  // The reader comes up before the menu shows: it learns of menus as they do.
  ASSERT_TRUE(texts.WaitForName("Log In", "Log In")) << run.Failure("login-window") << "\n" << texts.Last();
  ASSERT_TRUE(run.SignIn()) << "not online: " << run.Failure("typed");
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
  *question = run.WaitForWindow("Quorvel", [&](const auto& window) {
    return window.window != popup->window && window.window != menu->window;
  });
  ASSERT_TRUE(*question) << "no question: " << run.Failure("no-question");
  run.Step("question");
}

TEST(LogOut, FromThePopupsOptionsMenuAsksThenSignsOut) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  std::optional<qvtest::QuorvelRun::Window> question;
  AskLogOut(run, texts, &question);
  if (HasFatalFailure()) return;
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

// Log Out asked for, and a meeting link handed over (a second start with it)
// while the question is open: held, nothing new shows.
void AskLogOutAndHandOverALink(qvtest::QuorvelRun& run, qvtest::AccessibleTexts& texts,
                               std::optional<qvtest::QuorvelRun::Window>* question) {
  AskLogOut(run, texts, question);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string handedOver = "a later start handed over a link";
  ASSERT_EQ(run.StartAgain("quorvel://?action=meetlist&sessionKey=K7"), 0) << "the second start did not hand over";
  ASSERT_TRUE(run.WaitFor([&] { return run.Log().find(handedOver) != std::string::npos; }))
      << run.Failure("handed");
  run.StepOfSameScreen("link-handed-over");
}

// A meeting link handed over while the log-out question is open is asked
// about only once that question is answered: its own question never opens
// over another one.
TEST(LogOut, AMeetingLinkHandedOverWhileTheQuestionIsOpenIsAskedAfterIt) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  std::optional<qvtest::QuorvelRun::Window> question;
  AskLogOutAndHandOverALink(run, texts, &question);
  if (HasFatalFailure()) return;
  // Cancel in the log-out question closes it: no other question holds it.
  const QRect frame(question->frame.x, question->frame.y, question->frame.width, question->frame.height);
  ASSERT_TRUE(texts.Click("Cancel", {}, frame)) << run.Failure("cancel") << texts.Last();
  const bool answered = run.WaitFor([&] {
    const auto windows = run.desktop().ViewableWindows();
    return std::none_of(windows.begin(), windows.end(),
                        [&](const auto& window) { return window.window == question->window; });
  });
  std::string picture = run.Step("log-out-answered");
  ASSERT_TRUE(answered) << "the log-out question stayed: " << picture << "\n" << texts.Last();
  // Then the link's question.
  const bool asked = texts.WaitForName("Meet ID: K7");
  // The link's question may already stand where the log-out question stood
  // at the step before.
  picture = run.StepOfSameScreen("link-asked");
  EXPECT_TRUE(asked) << "the link was not asked about: " << picture << "\n" << texts.Last() << run.Log();
  EXPECT_EQ(run.Arrived("USER_REQUEST_LOGOUT"), 0) << picture;
}

// Log Out answered: the link waits for the next user. Nothing is asked over
// the login window while nobody is signed in; the next sign-in asks.
TEST(LogOut, AMeetingLinkHandedOverWhileTheQuestionIsOpenWaitsForTheNextSignIn) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  std::optional<qvtest::QuorvelRun::Window> question;
  AskLogOutAndHandOverALink(run, texts, &question);
  if (HasFatalFailure()) return;
  // Return: its first button, "Log Out".
  run.desktop().Focus(question->window);
  run.desktop().PressKey(kReturn);
  const bool loggedOut = run.WaitFor([&] { return run.Arrived("USER_REQUEST_LOGOUT") == 1; });
  ASSERT_TRUE(loggedOut) << "no log-out reached the server: " << run.Failure("answered");
  const auto login = run.WaitForWindow("Log In");
  std::string picture = run.Step("login-window");
  ASSERT_TRUE(login) << "no login window: " << picture << "\n" << run.Log();
  // Once the login window shows, a question asked when Log Out was chosen
  // stands already.
  ASSERT_TRUE(texts.WaitForName("Log In", "Log In")) << picture << "\n" << texts.Last();
  const qvtest::AccessibleTexts::Texts signedOut = texts.Showing();
  EXPECT_EQ(qvtest::AccessibleTexts::Find(signedOut, "Meet ID: K7"), nullptr)
      << "asked while nobody is signed in: " << picture << "\n" << texts.Last();

  run.desktop().Focus(login->window);
  run.TypeCredentials("ada@example.test", "lovelace-1815");
  const bool signedIn = run.WaitFor([&] { return run.Arrived("USER_REQUEST_LOGIN") == 2; });
  ASSERT_TRUE(signedIn) << "not signed in again: " << run.Failure("signed-in-again");
  const bool asked = texts.WaitForName("Meet ID: K7", {}, std::chrono::seconds(60));
  picture = run.Step("link-asked");
  EXPECT_TRUE(asked) << "the link was not asked about after the sign-in: " << picture << "\n" << texts.Last()
                     << run.Log();
}

}  // namespace
