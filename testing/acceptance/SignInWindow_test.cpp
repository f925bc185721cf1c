// test-label: e2e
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
    ASSERT_TRUE(run.Start());
    run.TypeCredentials("ada@example.test", c.password);
    ASSERT_TRUE(run.WaitFor([&run] { return run.Arrived("USER_REQUEST_LOGIN") == 1; }))
        << "no login reached the server\n" << run.Log();
    if (c.online) {
      EXPECT_TRUE(run.WaitFor([&run] { return run.SignedInAfter("USER_REQUEST_LOGIN"); })) << run.Log();
    } else {
      const std::string shown = std::string("login message shown: ") + c.message;
      EXPECT_TRUE(run.WaitFor([&] { return run.Log().find(shown) != std::string::npos; })) << run.Log();
      EXPECT_FALSE(run.SignedInAfter("USER_REQUEST_LOGIN"));
    }
  }
}

}  // namespace
