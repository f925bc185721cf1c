// test-label: acceptance
// test-timeout: 300
// The server goes down under a signed-in user and comes back: the web socket
// and long polls are closed and new connections refused while the server
// keeps its state. The application goes offline and shows it as the tray
// shows it, its item's icon turning through the busy frames, and keeps the
// popup's timeline; once the server is back it is online again on the token
// it has, without a second login and without the login window, its icon
// still, and the popup lists the same timeline.
#include <gtest/gtest.h>

#include <set>

#include "testing/acceptance/PopupTimeline.h"

namespace {

// The tray item's icon as read in a row of readings (a tenth of a second
// apart): the busy animation changes it every fifth of a second.
struct IconReadings {
  std::set<std::string> seen;
  std::string last;
  int same = 0;  // readings in a row equal to the last

  void Read(qvtest::TrayHost& tray) {
    const std::string icon = tray.Icon();
    same = icon == last ? same + 1 : 0;
    last = icon;
    if (!icon.empty()) seen.insert(icon);
  }
  // The same icon for more than half a second: no animation runs.
  bool Still() const { return !last.empty() && same >= 5; }
};

TEST(ServerDown, TheApplicationGoesOfflineKeepsItsTimelineAndComesBackWithoutALogin) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  qvtest::SignInAndOpenPopup(run, texts, tray);
  if (HasFatalFailure()) return;

  IconReadings signedIn;
  ASSERT_TRUE(run.WaitFor([&] { return signedIn.Read(tray), signedIn.Still(); }))
      << "the tray icon never stood still: " << run.Failure("online-icon");
  ASSERT_TRUE(run.server().SetDown(true));
  const bool offline = run.WaitFor([&run] { return qvtest::LastUserState(run.Log()) == 1; });
  // Frames of the busy animation: icons other than the signed-in user's.
  IconReadings busy;
  const bool turning = run.WaitFor([&] {
    busy.Read(tray);
    busy.seen.erase(signedIn.last);
    return busy.seen.size() >= 3;
  });
  const bool kept =
      texts.WaitFor([](const auto& shown) { return qvtest::ReadTimeline(shown) == qvtest::kIdaTimeline; });
  // The popup keeps the timeline it had (the tray's icon tells of the lost
  // connection): the same screen as the step before.
  std::string picture = run.StepOfSameScreen("offline");
  ASSERT_TRUE(offline) << picture << "\n" << run.Log();
  EXPECT_TRUE(turning) << "the tray icon does not turn while offline: " << busy.seen.size() << " other icons";
  EXPECT_TRUE(kept) << picture << "\nread: " << qvtest::PrintTimeline(qvtest::ReadTimeline(texts.Showing()));

  const int requests = run.Arrived("");
  ASSERT_TRUE(run.server().SetDown(false));
  const bool online =
      run.WaitFor([&] { return qvtest::LastUserState(run.Log()) == 2 && run.Arrived("") > requests; });
  picture = run.Step("back-online");
  EXPECT_TRUE(online) << picture << "\n" << run.Log();
  EXPECT_EQ(run.Arrived("USER_REQUEST_LOGIN"), 1) << picture;
  EXPECT_FALSE(run.desktop().WindowTitled("Log In")) << picture;
  IconReadings back;
  EXPECT_TRUE(run.WaitFor([&] { return back.Read(tray), back.Still() && !busy.seen.count(back.last); }))
      << "the tray icon still shows the user offline";
  // The timeline's web window came forward and hid the popup: opened again.
  qvtest::OpenPopup(run, texts, tray, "popup-online");
}

}  // namespace
