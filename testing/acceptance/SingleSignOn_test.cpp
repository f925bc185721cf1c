// test-label: acceptance
// test-timeout: 420
// Single sign-on in the installed application. The organisation's sign-on
// page holds a frame of another site (the test server under its other
// loopback name) whose button sends the window to an answer for the frame's
// own account, directly or by way of a page of the frame's site that then
// goes to the answer, or posts the frame owner's own e-mail and password
// through the window to the server's sign-on page or to the provider's
// post-back, either of which answers for the owner. None signs anybody in:
// the application logs the window's navigation as dropped, the window stays
// on the sign-on page, and no request of a signed-in user reaches the
// server. Ada's own sign-on on that page signs her in, and so does one
// through an identity provider of another origin that posts back to the
// server, whose 302 answers. A frame that registers a service worker of its
// own origin, which would answer the window's navigation to a look-alike
// page posting the frame owner's password to the server, gets no worker; a
// frame that sends the window to about:blank ends the sign-on, and the
// window shows the server's sign-on page again, on which Ada signs on. A
// frame that posts its owner's password to the server's sign-on page into
// itself, at a click or as it loads, where the server's answer page goes to
// the answer by top.location, is refused the server's page: nobody is signed
// in, and Ada signs on on the page.
#include <gtest/gtest.h>

#include <functional>

#include "testing/acceptance/QuorvelRun.h"

namespace {

constexpr uint32_t kTab = 0xff09;  // XK_Tab
constexpr char kSignOnTitle[] = "Example Org Sign-On";
// The sign-on page's own "Sign in" button.
constexpr uint32_t kPageButton = 0x2e7d32;
// The frame's button, 300 x 100 at the page's top right.
constexpr uint32_t kFrameButton = 0xe8a317;
// The provider page's bar along its top.
constexpr uint32_t kProviderBar = 0x3a6ea5;
// What the log says of the window's navigation that the frame started.
constexpr char kDropped[] = "not the main frame";
// What the log says of a main-frame document that the window did not load.
constexpr char kUnseen[] = "which the window did not load";
// What the log says of the frame's service worker.
constexpr char kWorkerRefused[] = "a service worker of [http://localhost:";

// Clicks the login window's "Single Sign On"; false without a login window.
bool ClickSingleSignOn(qvtest::QuorvelRun& run) {
  const auto login = run.WaitForWindow("Log In");
  if (!login) return false;
  // "Single Sign On", centred in the form's column at the right.
  run.desktop().MovePointer(static_cast<int16_t>(login->frame.x + login->frame.width - 175),
                            static_cast<int16_t>(login->frame.y + 457));
  run.desktop().Click();
  return true;
}

// Whether the sign-on window shows the colour rgb of its page.
bool ShowsSignOn(qvtest::QuorvelRun& run, uint32_t rgb) {
  const auto window = run.desktop().WindowTitled(kSignOnTitle);
  return window && run.Shows(*window, rgb);
}

// Clicks the login window's "Single Sign On" and waits for the window titled
// title once it shows the colour rgb of its page.
std::optional<qvtest::QuorvelRun::Window> OpenSignOn(qvtest::QuorvelRun& run, const std::string& title, uint32_t rgb) {
  if (!ClickSingleSignOn(run)) return std::nullopt;
  return run.WaitForWindow(title, [&run, rgb](const qvtest::QuorvelRun::Window& window) {
    return run.Shows(window, rgb);
  });
}

// Waits until the log holds logged or somebody is signed in; then nobody may
// be, and the log must hold it (picture: the step's).
void ExpectNobodySignedIn(qvtest::QuorvelRun& run, const std::string& logged,
                          const std::function<std::string()>& picture) {
  const auto said = [&run, &logged] { return run.Log().find(logged) != std::string::npos; };
  run.WaitFor([&] { return said() || run.SignedInAfter(""); });
  const std::string step = picture();
  std::string connections;
  run.server().Control("GET", "/connections", {}, &connections);
  EXPECT_FALSE(run.SignedInAfter("")) << "signed in by the frame's answer (" << connections << "): " << step;
  EXPECT_TRUE(said()) << "no \"" << logged << "\" in the log: " << step << "\n" << run.Log();
}

// Clicks the frame's button, 300 x 100 at the page's top right.
void ClickTheFrame(qvtest::QuorvelRun& run, const qvtest::QuorvelRun::Window& page) {
  run.desktop().MovePointer(static_cast<int16_t>(page.frame.x + page.frame.width - 150),
                            static_cast<int16_t>(page.frame.y + 50));
  run.desktop().Click();
}

// The frame's button clicked: nobody is signed in, the log holds logged.
// Returns the step's picture.
std::string ClickTheFrameAndSeeNobodySignedIn(qvtest::QuorvelRun& run, const qvtest::QuorvelRun::Window& page,
                                              const std::string& logged,
                                              const std::string& step = "frame-clicked") {
  ClickTheFrame(run, page);
  std::string clicked;
  // The page stays as it was: nothing on the screen changes.
  ExpectNobodySignedIn(run, logged, [&] { return clicked = run.StepOfSameScreen(step); });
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
  const auto page = OpenSignOn(run, kSignOnTitle, kFrameButton);
  ASSERT_TRUE(page) << run.Failure("sign-on-page");
  run.Step("sign-on-page");
  const std::string clicked = ClickTheFrameAndSeeNobodySignedIn(run, *page, kDropped);
  EXPECT_TRUE(run.desktop().WindowTitled(kSignOnTitle)) << clicked;
  SignOnAsAda(run, *page);
}

// The frame's button is a form with target=_top that posts the frame owner's
// own e-mail and password to the server's sign-on page, whose page then goes
// to the answer, or to the provider's post-back, whose 302 goes there. The
// window does not follow and stays on the sign-on page, on which Ada then
// signs on.
TEST(SingleSignOn, AFramePostingItsOwnersPasswordThroughTheWindowSignsNobodyIn) {
  const struct {
    std::string post;
    std::string step;
  } cases[] = {{"/ssologin", "sign-on-page-posted"}, {"/ssologin-acs", "post-back-posted"}};
  for (const auto& posted : cases) {
    SCOPED_TRACE(posted.post);
    qvtest::QuorvelRun run;
    ASSERT_TRUE(run.Start()) << run.Failure("login-window");
    ASSERT_EQ(run.server().Control("POST", "/sso-frame",
                                   R"({"email": "mallory@example.test", "post": ")" + posted.post + "\"}"),
              200);
    const auto page = OpenSignOn(run, kSignOnTitle, kFrameButton);
    ASSERT_TRUE(page) << run.Failure("sign-on-page");
    run.Step("sign-on-page");
    const std::string clicked = ClickTheFrameAndSeeNobodySignedIn(run, *page, kDropped, posted.step);
    EXPECT_TRUE(run.desktop().WindowTitled(kSignOnTitle)) << clicked;
    SignOnAsAda(run, *page);
  }
}

// The frame sends the window to a page of its own site first, which would go
// on to the answer: the window does not go there.
TEST(SingleSignOn, AFrameThatHopsTheWindowToItsOwnPageSignsNobodyIn) {
  qvtest::QuorvelRun run;
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  ASSERT_EQ(run.server().Control("POST", "/sso-frame", R"({"email": "mallory@example.test", "hop": true})"), 200);
  const auto page = OpenSignOn(run, kSignOnTitle, kFrameButton);
  ASSERT_TRUE(page) << run.Failure("sign-on-page");
  run.Step("sign-on-page");
  const std::string clicked = ClickTheFrameAndSeeNobodySignedIn(run, *page, kDropped);
  EXPECT_TRUE(run.desktop().WindowTitled(kSignOnTitle)) << clicked;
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

// The frame's button sends the window to a document the server never
// serves: a look-alike of the sign-on page that the frame's own service
// worker would answer (it posts the frame owner's e-mail and password to the
// server's sign-on page as it loads), or about:blank. The worker is refused,
// so the window's navigation goes to the network and is dropped; about:blank
// ends the sign-on, and the server's sign-on page shows again. Nobody is
// signed in either way, and Ada then signs on on the page.
TEST(SingleSignOn, AFrameSendingTheWindowToADocumentTheServerNeverServedSignsNobodyIn) {
  const struct {
    std::string frame;
    std::string logged;
    std::string step;
    std::string served;  // what the test server then counts
  } cases[] = {
      {R"({"email": "mallory@example.test", "worker": true})", kDropped, "worker-frame-clicked",
       R"({"pages": 1, "workers": 0})"},
      {R"({"email": "mallory@example.test", "blank": true})", kUnseen, "blank-frame-clicked",
       R"({"pages": 2, "workers": 0})"},
  };
  for (const auto& frame : cases) {
    SCOPED_TRACE(frame.frame);
    qvtest::QuorvelRun run;
    ASSERT_TRUE(run.Start()) << run.Failure("login-window");
    ASSERT_EQ(run.server().Control("POST", "/sso-frame", frame.frame), 200);
    const auto page = OpenSignOn(run, kSignOnTitle, kFrameButton);
    ASSERT_TRUE(page) << run.Failure("sign-on-page");
    run.Step("sign-on-page");
    ClickTheFrameAndSeeNobodySignedIn(run, *page, frame.logged, frame.step);
    // The window shows the server's sign-on page, its frame drawn.
    std::string served;
    EXPECT_TRUE(run.WaitFor([&] {
      run.server().Control("GET", "/sso-frame", {}, &served);
      const auto shown = run.desktop().WindowTitled(kSignOnTitle);
      return served == frame.served && shown && run.Shows(*page, kFrameButton);
    })) << served << ": " << run.Failure("sign-on-page-shown");
    run.StepOfSameScreen("sign-on-page-shown");
    if (frame.frame.find("worker") != std::string::npos) {
      EXPECT_NE(run.Log().find(kWorkerRefused), std::string::npos) << run.Failure("sign-on-page-shown");
    }
    SignOnAsAda(run, *page);
  }
}

// The frame's form posts its owner's own e-mail and password to the server's
// sign-on page into the frame itself (target=_self), at a click or as the
// frame loads, and the server's answer page, written to leave frames, goes to
// the answer by top.location, which the top window would follow as the
// server's own navigation. The window refuses the server's page in the frame
// of the other site (logged; the frame's button goes, the frame left empty or
// with the engine's sign of a blocked page), so nobody is signed in; Ada then
// signs on through the page, whose answer goes by top.location too.
TEST(SingleSignOn, AFramePostingItsOwnersPasswordIntoItselfSignsNobodyIn) {
  for (const bool onLoad : {false, true}) {
    SCOPED_TRACE(onLoad ? "posted as the frame loads" : "posted at a click");
    qvtest::QuorvelRun run;
    ASSERT_TRUE(run.Start()) << run.Failure("login-window");
    ASSERT_EQ(run.server().Control("POST", "/sso-frame",
                                   std::string(R"({"email": "mallory@example.test", "post": "/ssologin", )") +
                                       R"("target": "_self", "answer_top": true, "on_load": )" +
                                       (onLoad ? "true}" : "false}")),
              200);
    if (onLoad) {
      ASSERT_TRUE(ClickSingleSignOn(run)) << run.Failure("login-window");
    } else {
      const auto page = OpenSignOn(run, kSignOnTitle, kFrameButton);
      ASSERT_TRUE(page) << run.Failure("sign-on-page");
      run.Step("sign-on-page");
      ClickTheFrame(run, *page);
    }
    const std::string port = std::to_string(run.server().Port());
    const std::string refused = "a frame of [http://localhost:" + port +
                                "/] may not load the server's page [http://127.0.0.1:" + port + "/ssologin]";
    // The page, its frame's document gone.
    const auto refusedShown = [&run] { return ShowsSignOn(run, kPageButton) && !ShowsSignOn(run, kFrameButton); };
    const qvtest::StepShows signOnPage{
        .window = kSignOnTitle, .what = "the sign-on page without the frame's button", .holds = refusedShown};
    ExpectNobodySignedIn(run, refused, [&] {
      return run.Step(onLoad ? "frame-refused-on-load" : "frame-refused-at-click", signOnPage);
    });
    const auto page = run.desktop().WindowTitled(kSignOnTitle);
    ASSERT_TRUE(page) << run.Failure("signing-on");
    SignOnAsAda(run, *page);
  }
}

}  // namespace
