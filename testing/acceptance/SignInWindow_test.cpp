// test-label: acceptance
// test-timeout: 300
// A user signs in through the login window of the built application, as
// scripts/run starts it: the e-mail field has the focus, Tab goes to the
// password, Return signs in. The fixture's account reaches online; a wrong
// password shows its message.
#include <gtest/gtest.h>

#include "QuorvelRun.h"

namespace {

TEST(SignInWindow, TypedCredentialsSignInOrShowTheirMessage) {
  const struct {
    const char* password;
    bool online;
    const char* message;  // shown in the window; none when online
  } cases[] = {
      {"lovelace-1815", true, nullptr},
      {"babbage", false, "Incorrect Email or Password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    qvtest::QuorvelRun run;
    const bool started = run.Start();
    ASSERT_TRUE(started) << run.Step("login-window");
    run.Step("login-window");
    run.TypeCredentials("ada@example.test", c.password);
    const bool arrived = run.WaitFor([&run] { return run.Arrived("USER_REQUEST_LOGIN") == 1; });
    ASSERT_TRUE(arrived) << "no login reached the server: " << run.Step("typed") << "\n" << run.Log();
    if (c.online) {
      const bool online = run.WaitFor([&run] { return run.SignedInAfter("USER_REQUEST_LOGIN"); });
      const std::string picture = run.Step("online");
      EXPECT_TRUE(online) << picture << "\n" << run.Log();
    } else {
      const std::string shown = std::string("login message shown: ") + c.message;
      const bool refused = run.WaitFor([&] { return run.Log().find(shown) != std::string::npos; });
      const std::string picture = run.Step("refused");
      EXPECT_TRUE(refused) << picture << "\n" << run.Log();
      EXPECT_FALSE(run.SignedInAfter("USER_REQUEST_LOGIN")) << picture;
    }
  }
}

}  // namespace
