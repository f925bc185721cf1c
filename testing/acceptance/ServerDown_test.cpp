// test-label: acceptance
// test-timeout: 300
// The server goes down under a signed-in user and comes back: the web socket
// and long polls are closed and new connections refused while the server
// keeps its state. The application goes offline and keeps the popup's
// timeline; once the server is back it is online again on the token it has,
// without a second login and without the login window, and the popup lists
// the same timeline.
#include <gtest/gtest.h>

#include "PopupTimeline.h"

namespace {

TEST(ServerDown, TheApplicationGoesOfflineKeepsItsTimelineAndComesBackWithoutALogin) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  qvtest::SignInAndOpenPopup(run, texts, tray);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(run.server().SetDown(true));
  const bool offline = run.WaitFor([&run] { return qvtest::LastUserState(run.Log()) == 1; });
  const bool kept =
      texts.WaitFor([](const auto& shown) { return qvtest::ReadTimeline(shown) == qvtest::kIdaTimeline; });
  std::string picture = run.Step("offline");
  ASSERT_TRUE(offline) << picture << "\n" << run.Log();
  EXPECT_TRUE(kept) << picture << "\nread: " << qvtest::PrintTimeline(qvtest::ReadTimeline(texts.Showing()));

  const int requests = run.Arrived("");
  ASSERT_TRUE(run.server().SetDown(false));
  const bool online =
      run.WaitFor([&] { return qvtest::LastUserState(run.Log()) == 2 && run.Arrived("") > requests; });
  picture = run.Step("back-online");
  EXPECT_TRUE(online) << picture << "\n" << run.Log();
  EXPECT_EQ(run.Arrived("USER_REQUEST_LOGIN"), 1) << picture;
  EXPECT_FALSE(run.desktop().WindowTitled("Log In")) << picture;
  // The timeline's web window came forward and hid the popup: opened again.
  qvtest::OpenPopup(run, texts, tray, "popup-online");
}

}  // namespace
