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

namespace {

// The header of the server's route page.
constexpr uint32_t kPageHeaderBlue = 0x2d6cdf;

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
  ASSERT_TRUE(run.Start()) << run.Failure("login-window");
  run.Step("login-window");
  run.TypeCredentials("ada@example.test", "lovelace-1815");
  const bool online = run.WaitFor([&run] { return run.SignedInAfter("USER_REQUEST_LOGIN"); });
  ASSERT_TRUE(online) << "not online: " << run.Failure("typed");

  const auto agent = run.WaitForWindow("Remote Agent");
  ASSERT_TRUE(agent) << "no agent window: " << run.Failure("online");
  run.Step("agent-window");
  // Done, at the window's bottom right.
  run.desktop().ClickAt(agent->frame.x + agent->frame.width - 60, agent->frame.y + agent->frame.height - 32);
  const bool closed = run.WaitFor([&] { return !run.desktop().WindowTitled("Remote Agent"); });
  ASSERT_TRUE(closed) << "the agent window stayed: " << run.Failure("done-clicked");

  const bool requested = run.WaitFor([&] { return PageRequests(run.server()).size() > 0; });
  ASSERT_TRUE(requested) << "no page requested: " << run.Failure("no-page");
  EXPECT_EQ(PageRequests(run.server())[0].asString(), "/latest/");
  // The page's blue header: it loaded and shows.
  const auto web = run.WaitForWindow("Quorvel", [](const auto& window) { return window.frame.width > 400; });
  const bool shows = web && run.WaitFor([&] { return run.Shows(*web, kPageHeaderBlue); });
  const std::string picture = run.Step("timeline");
  EXPECT_TRUE(shows) << "the page did not show: " << picture << "\n" << run.Log();
  EXPECT_EQ(run.Arrived("USER_REQUEST_LOGIN"), 1) << picture;
}

}  // namespace
