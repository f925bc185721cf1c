// test-label: acceptance
// test-timeout: 300
// Single sign-on in the installed application: the organisation's sign-on
// page holds a frame of another site (the test server under its other
// loopback name) whose button sends the window to an answer for the frame's
// own account. A click on it signs nobody in: the page stays, the application
// logs the answer as not the page's own, and no request of a signed-in user
// reaches the server. Ada's own sign-on on that page then signs her in.
#include <gtest/gtest.h>

#include "QuorvelRun.h"

namespace {

constexpr uint32_t kTab = 0xff09;  // XK_Tab
// The frame's button, 300 x 100 at the page's top right.
constexpr uint32_t kFrameButton = 0xe8a317;
constexpr char kRefused[] = "not by the sign-on page";

TEST(SingleSignOn, AFrameOfAnotherSiteSignsNobodyInThePageItselfDoes) {
  qvtest::QuorvelRun run;
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  ASSERT_EQ(run.server().Control("POST", "/sso-frame", R"({"email": "mallory@example.test"})"), 200);
  const auto login = run.WaitForWindow("Log In");
  ASSERT_TRUE(login) << run.Failure("login-window");
  // "Single Sign On", centred in the form's column at the right.
  run.desktop().MovePointer(static_cast<int16_t>(login->frame.x + login->frame.width - 175),
                            static_cast<int16_t>(login->frame.y + 457));
  run.desktop().Click();
  const auto page =
      run.WaitForWindow("Example Org Sign-On", [&run](const qvtest::QuorvelRun::Window& window) {
        return run.Shows(window, kFrameButton);
      });
  ASSERT_TRUE(page) << run.Failure("sign-on-page");
  run.Step("sign-on-page");

  run.desktop().MovePointer(static_cast<int16_t>(page->frame.x + page->frame.width - 150),
                            static_cast<int16_t>(page->frame.y + 50));
  run.desktop().Click();
  run.WaitFor([&run] { return run.Log().find(kRefused) != std::string::npos || run.SignedInAfter(""); });
  const std::string clicked = run.Step("frame-clicked");
  EXPECT_FALSE(run.SignedInAfter("")) << "signed in by the frame's answer: " << clicked;
  EXPECT_NE(run.Log().find(kRefused), std::string::npos) << run.Failure("frame-clicked");
  EXPECT_TRUE(run.desktop().WindowTitled("Example Org Sign-On")) << clicked;

  // The page's own form: a click on its empty corner gives it the keyboard,
  // Tab goes into its first field.
  run.desktop().Focus(page->window);
  run.desktop().MovePointer(static_cast<int16_t>(page->frame.x + 10),
                            static_cast<int16_t>(page->frame.y + page->frame.height - 10));
  run.desktop().Click();
  run.desktop().PressKey(kTab);
  run.TypeCredentials("ada@example.test", "lovelace-1815");
  EXPECT_TRUE(run.WaitFor([&run] { return run.SignedInAfter(""); })) << run.Failure("signed-on");
  run.Step("signed-on");
  EXPECT_EQ(run.Arrived("USER_REQUEST_LOGIN"), 0) << "signed in by the page's token, not a password";
  std::string connections;
  run.server().Control("GET", "/connections", {}, &connections);
  EXPECT_NE(connections.find("U0000000000000000000001"), std::string::npos) << connections;
  EXPECT_EQ(run.Log().find("token="), std::string::npos) << "no token in the log";
}

}  // namespace
