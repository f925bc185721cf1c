// test-label: acceptance
// test-timeout: 300
// A user's first start of the installed application: the login window; the
// fixture's e-mail and password typed, Return; the server receives one
// password login and the user is online; the first sign-in's agent window is
// closed with its Done button; the timeline's web window loads the server's
// page.
#include <gtest/gtest.h>
#include <json/reader.h>

#include "QuorvelRun.h"
#include "WebWindowSteps.h"

namespace {

// The route page's requests the server served so far.
Json::Value PageRequests(const qvtest::QvTestServer& server) {
  std::string body;
  server.Control("GET", "/pages", {}, &body);
  Json::Value pages;
  Json::Reader().parse(body, pages);
  return pages["requests"];
}

TEST(FirstStart, SignsInClosesTheAgentWindowAndShowsTheTimeline) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  run.Step("login-window");
  std::string failure;
  const std::optional<QRect> web = qvtest::SignInToTimeline(run, texts, &failure);
  ASSERT_TRUE(web) << failure << "\n" << run.Log();
  const std::string picture = run.Step("timeline");
  const Json::Value pages = PageRequests(run.server());
  ASSERT_FALSE(pages.empty()) << "no page requested: " << picture;
  EXPECT_EQ(pages[0].asString(), "/latest/") << picture;
  EXPECT_EQ(run.Arrived("USER_REQUEST_LOGIN"), 1) << picture;
}

}  // namespace
