// test-label: acceptance
// test-timeout: 300
// A new user signs up through the login window: "Need an account?", the
// form filled in (address, names, a password the server's rule accepts, the
// terms ticked), Sign Up; the server mails its code, the verification step
// shows its boxes, the code typed there is checked and the account made with
// it, and the new user is signed in: the login window goes and the first
// sign-in's windows show. The terms beside their check box and Back on the
// code screen are links in the branding colour, not a disabled grey.
#include <gtest/gtest.h>
#include <json/reader.h>

#include "testing/acceptance/AccessibleTexts.h"
#include "testing/acceptance/QuorvelRun.h"

namespace {

constexpr uint32_t kTab = 0xff09;  // XK_Tab

// The branding colour of an organisation that sets none: the links' words.
constexpr uint32_t kBrandingBlue = 0x0082d6;

// The code the test server mails (testing/server/accounts.py).
constexpr char kMailedCode[] = "2468";

// The JSON of the requests of the type that reached the server.
Json::Value Arrivals(qvtest::QuorvelRun& run, const std::string& type) {
  std::string body;
  run.server().Control("GET", "/requests?type=" + type, {}, &body);
  Json::Value answer;
  Json::Reader().parse(body, answer);
  return answer["requests"];
}

// Where the login window shows the text of that role and name; empty when
// it does not within the time.
QRect FrameOf(qvtest::AccessibleTexts& texts, const std::string& role, const std::string& name) {
  QRect frame;
  texts.WaitFor([&](const qvtest::AccessibleTexts::Texts& shown) {
    for (const auto& text : shown) {
      if (text.window == "Log In" && text.role == role && text.name == name) frame = text.frame;
    }
    return !frame.isEmpty();
  });
  return frame;
}

xcb_rectangle_t Area(const QRect& frame) {
  return {static_cast<int16_t>(frame.x()), static_cast<int16_t>(frame.y()), static_cast<uint16_t>(frame.width()),
          static_cast<uint16_t>(frame.height())};
}

TEST(SignUp, ANewUserSignsUpWithTheMailedCodeAndIsSignedIn) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  ASSERT_TRUE(texts.WaitForName("Log In", "Log In")) << run.Failure("login-window") << texts.Last();
  run.Step("login-window");

  ASSERT_TRUE(texts.Click("Need an account?", "Log In")) << run.Failure("no-sign-up-link") << texts.Last();
  // Its fields in the form's order from the address on: the names, the
  // password (eight characters with an upper-case letter, a lower-case one
  // and a digit).
  ASSERT_TRUE(texts.Click("Email Address", "Log In")) << run.Failure("sign-up-form") << texts.Last();
  run.desktop().TypeText("grace@example.test");
  for (const char* typed : {"Grace", "Hopper", "Cobol-Nav1"}) {
    run.desktop().PressKey(kTab);
    run.desktop().TypeText(typed);
  }
  const bool filled = texts.WaitFor([](const qvtest::AccessibleTexts::Texts& shown) {
    int fields = 0;
    for (const auto& text : shown) {
      fields += text.text == "grace@example.test" || text.text == "Grace" || text.text == "Hopper";
    }
    return fields == 3;
  });
  ASSERT_TRUE(filled) << "the form was not filled: " << run.Failure("sign-up-form") << texts.Last();
  // The terms' check box, named by the text beside it.
  const QRect terms = FrameOf(texts, "check box", "I Agree to the Terms & Policies");
  ASSERT_FALSE(terms.isEmpty()) << "no terms check box: " << run.Failure("no-terms") << texts.Last();
  run.desktop().ClickAt(terms.center().x(), terms.center().y());
  const std::string formPicture = run.Step("form-filled");
  const QRect termsText = FrameOf(texts, "label", "I Agree to the Terms & Policies");
  ASSERT_FALSE(termsText.isEmpty()) << "no terms text: " << formPicture << texts.Last();
  EXPECT_TRUE(run.Shows(Area(termsText), kBrandingBlue)) << "the terms are not in the branding colour: " << formPicture;
  ASSERT_TRUE(texts.Click("Sign Up", "Log In")) << run.Failure("no-sign-up-button") << texts.Last();

  // The code is mailed and its boxes show; the first has the keyboard.
  const bool mailed = run.WaitFor([&] { return run.Arrived("USER_REQUEST_RESEND_VERIFICATION_CODE_EMAIL") == 1; });
  ASSERT_TRUE(mailed) << "no code was mailed: " << run.Failure("signed-up") << texts.Last();
  ASSERT_TRUE(texts.WaitForName("Enter the verification code", "Log In"))
      << run.Failure("no-verification") << texts.Last();
  const std::string verification = run.Step("verification");
  const QRect back = FrameOf(texts, "push button", "Back");
  ASSERT_FALSE(back.isEmpty()) << "no Back: " << verification << texts.Last();
  EXPECT_TRUE(run.Shows(Area(back), kBrandingBlue)) << "Back is not in the branding colour: " << verification;
  run.desktop().TypeText(kMailedCode);

  const bool registered = run.WaitFor([&] { return run.Arrived("USER_REQUEST_REGISTER") == 1; });
  const Json::Value checked = Arrivals(run, "USER_REQUEST_VERIFY_EMAIL_CODE");
  ASSERT_TRUE(registered) << "no account was made with the code typed (" << checked.size()
                          << " checks of a code): " << run.Failure("code-typed");
  const Json::Value made = Arrivals(run, "USER_REQUEST_REGISTER");
  EXPECT_NE(made[0]["text"].asString().find("grace@example.test"), std::string::npos) << made[0]["text"].asString();
  const bool signedIn = run.WaitFor([&] { return run.SignedInAfter("USER_REQUEST_REGISTER"); });
  ASSERT_TRUE(signedIn) << "not signed in: " << run.Failure("registered");
  const auto agent = run.WaitForWindow("Remote Agent");
  const std::string picture = run.Step("signed-in");
  EXPECT_TRUE(agent) << "no window of the signed-in user: " << picture;
  EXPECT_FALSE(run.desktop().WindowTitled("Log In")) << "the login window stayed: " << picture;
  EXPECT_EQ(run.Arrived("USER_REQUEST_LOGIN"), 0) << picture;
}

}  // namespace
