// test-label: acceptance
// test-timeout: 300
// A refused sign-in through the login window of the installed application:
// a wrong password, and the right one for an account the server says is
// locked (detail code 2080). The window shows the refusal's own message on
// its red banner and nothing else changes: the same login window stays the
// only window, one login reached the server and no request of a signed-in
// user followed. (The accepted sign-in is the first start's scenario.)
#include <gtest/gtest.h>

#include "testing/acceptance/QuorvelRun.h"

namespace {

// The login window's banner of refusals.
constexpr uint32_t kBannerRed = 0xd9474a;

TEST(SignInWindow, ARefusedLoginShowsItsMessageAndNothingElseChanges) {
  const struct {
    const char* what;
    const char* password;
    const char* rule;  // the server's rule for the login, if any
    const char* message;
  } cases[] = {
      {"wrong password", "babbage", nullptr, "Incorrect Email or Password"},
      {"locked account", "lovelace-1815",
       R"({"type": "USER_REQUEST_LOGIN", "code": 403, "detail_code": 2080, "times": 1})",
       "The account has been locked. Please try again later."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::QuorvelRun run;
    ASSERT_TRUE(run.Start()) << run.Failure("login-window");
    if (c.rule) {
      ASSERT_EQ(run.server().Control("POST", "/rules", c.rule), 200);
    }
    const auto login = run.WaitForWindow("Log In");
    ASSERT_TRUE(login) << run.Failure("login-window");
    EXPECT_FALSE(run.Shows(*login, kBannerRed)) << run.Failure("login-window");
    run.Step("login-window");
    run.TypeCredentials("ada@example.test", c.password);
    const bool arrived = run.WaitFor([&run] { return run.Arrived("USER_REQUEST_LOGIN") == 1; });
    ASSERT_TRUE(arrived) << "no login reached the server: " << run.Failure("typed");
    const std::string shown = std::string("login message shown: ") + c.message;
    const bool refused = run.WaitFor([&] { return run.Log().find(shown) != std::string::npos; });
    ASSERT_TRUE(refused) << run.Failure("not-refused");
    const bool banner = run.WaitFor([&] { return run.Shows(*login, kBannerRed); });
    const std::string picture = run.Step("refused");
    EXPECT_TRUE(banner) << "no banner: " << picture;

    const std::vector<qvtest::XvfbDesktop::ShownWindow> windows = run.desktop().ViewableWindows();
    ASSERT_EQ(windows.size(), 1u) << picture;
    EXPECT_EQ(windows[0].window, login->window) << picture;
    EXPECT_EQ(run.Arrived("USER_REQUEST_LOGIN"), 1) << picture;
    EXPECT_FALSE(run.SignedInAfter("USER_REQUEST_LOGIN")) << picture;
  }
}

}  // namespace
