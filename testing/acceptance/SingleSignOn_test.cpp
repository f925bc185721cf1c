// test-label: acceptance
// test-timeout: 420
// Single sign-on in the installed application. The organisation's sign-on
// page holds a frame of another site (the test server under its other
// loopback name) whose button sends the window to an answer for the frame's
// own account, directly or by way of a page of the frame's site that then
// goes to the answer. Neither signs anybody in: the application logs the
// answer as ignored and no request of a signed-in user reaches the server.
// Ada's own sign-on on that page signs her in, and so does one through an
// identity provider of another origin that posts back to the server, whose
// 302 answers.
#include <gtest/gtest.h>

#include "QuorvelRun.h"

namespace {

constexpr uint32_t kTab = 0xff09;  // XK_Tab
// The frame's button, 300 x 100 at the page's top right.
constexpr uint32_t kFrameButton = 0xe8a317;
// The provider page's bar along its top.
constexpr uint32_t kProviderBar = 0x3a6ea5;
constexpr char kIgnored[] = "single sign-on answer";

// Clicks the login window's "Single Sign On" and waits for the window titled
// title once it shows the colour rgb of its page.
std::optional<qvtest::QuorvelRun::Window> OpenSignOn(qvtest::QuorvelRun& run, const std::string& title, uint32_t rgb) {
  const auto login = run.WaitForWindow("Log In");
  if (!login) return std::nullopt;
  // "Single Sign On", centred in the form's column at the right.
  run.desktop().MovePointer(static_cast<int16_t>(login->frame.x + login->frame.width - 175),
                            static_cast<int16_t>(login->frame.y + 457));
  run.desktop().Click();
  return run.WaitForWindow(title, [&run, rgb](const qvtest::QuorvelRun::Window& window) {
    return run.Shows(window, rgb);
  });
}

// The frame's button clicked: nobody is signed in, the answer is logged as
// ignored. Returns the step's picture.
std::string ClickTheFrameAndSeeNobodySignedIn(qvtest::QuorvelRun& run, const qvtest::QuorvelRun::Window& page) {
  run.desktop().MovePointer(static_cast<int16_t>(page.frame.x + page.frame.width - 150),
                            static_cast<int16_t>(page.frame.y + 50));
  run.desktop().Click();
  const auto ignored = [&run] {
    const std::string log = run.Log();
    const size_t found = log.find(kIgnored);
    return found != std::string::npos && log.find("is ignored", found) != std::string::npos;
  };
  run.WaitFor([&] { return ignored() || run.SignedInAfter(""); });
  const std::string clicked = run.Step("frame-clicked");
  EXPECT_FALSE(run.SignedInAfter("")) << "signed in by the frame's answer: " << clicked;
  EXPECT_TRUE(ignored()) << run.Failure("frame-clicked");
  return clicked;
}

// Ada's credentials typed into the page's form (a click on the page's empty
// corner gives it the keyboard, Tab goes into its first field); she is
// signed in by the answer's token.
void SignOnAsAda(qvtest::QuorvelRun& run, const qvtest::QuorvelRun::Window& page) {
  run.desktop().Focus(page.window);
  run.desktop().MovePointer(static_cast<int16_t>(page.frame.x + 10),
                            static_cast<int16_t>(page.frame.y + page.frame.height - 10));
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

TEST(SingleSignOn, AFrameOfAnotherSiteSignsNobodyInThePageItselfDoes) {
  qvtest::QuorvelRun run;
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  ASSERT_EQ(run.server().Control("POST", "/sso-frame", R"({"email": "mallory@example.test"})"), 200);
  const auto page = OpenSignOn(run, "Example Org Sign-On", kFrameButton);
  ASSERT_TRUE(page) << run.Failure("sign-on-page");
  run.Step("sign-on-page");
  const std::string clicked = ClickTheFrameAndSeeNobodySignedIn(run, *page);
  EXPECT_TRUE(run.desktop().WindowTitled("Example Org Sign-On")) << clicked;
  SignOnAsAda(run, *page);
}

// The frame sends the window to a page of its own site first, which then goes
// to the answer: the window shows the other site's page as the answer comes.
TEST(SingleSignOn, AFrameThatHopsTheWindowToItsOwnPageSignsNobodyIn) {
  qvtest::QuorvelRun run;
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  ASSERT_EQ(run.server().Control("POST", "/sso-frame", R"({"email": "mallory@example.test", "hop": true})"), 200);
  const auto page = OpenSignOn(run, "Example Org Sign-On", kFrameButton);
  ASSERT_TRUE(page) << run.Failure("sign-on-page");
  run.Step("sign-on-page");
  ClickTheFrameAndSeeNobodySignedIn(run, *page);
  EXPECT_NE(run.Log().find("not after the server"), std::string::npos) << run.Failure("frame-clicked");
}

// The sign-on page redirects to a provider of the other origin; its form
// posts back to the server, whose 302 to the answer signs Ada in.
TEST(SingleSignOn, AProviderOfAnotherOriginPostingBackToTheServerSignsIn) {
  qvtest::QuorvelRun run;
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  ASSERT_EQ(run.server().Control("POST", "/sso-provider", R"({"enabled": true})"), 200);
  const auto page = OpenSignOn(run, "Example Provider Sign-In", kProviderBar);
  ASSERT_TRUE(page) << run.Failure("provider-page");
  run.Step("provider-page");
  SignOnAsAda(run, *page);
  EXPECT_EQ(run.Log().find("is ignored"), std::string::npos) << run.Failure("signed-on");
}

}  // namespace
