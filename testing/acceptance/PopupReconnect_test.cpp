// test-label: acceptance
// test-timeout: 300
// The connection lost and found again while the tray popup is open, as a
// user meets it, signed in as the fixture's Ida, done with the agent's set-up
// window: with her popup open the server goes down (connections closed and refused, its state kept) and
// comes back. Once she is online again the popup shows her timeline where it
// was, at the size it had, whole on the screen; closed and opened again it
// opens where it did at first.
#include <gtest/gtest.h>

#include "testing/acceptance/PopupTimeline.h"

namespace {

TEST(PopupReconnect, APopupOpenWhileTheConnectionComesBackStaysDrawnWhereItWas) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  qvtest::SignInAndOpenPopup(run, texts, tray);
  if (HasFatalFailure()) return;
  // The agent's set-up window, which each sign-in brings forward until the
  // user is done with it (and which closes the popup as it comes), put away
  // once the popup no longer covers it.
  qvtest::ClosePopup(run, tray, "closed");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(texts.Click("Done", "Remote Agent"))
      << "no set-up window: " << run.Failure("set-up") << texts.Last();
  qvtest::OpenPopup(run, texts, tray, "popup-again");
  if (HasFatalFailure()) return;
  const std::optional<QRect> first = qvtest::PopupFrame(run);
  ASSERT_TRUE(first) << run.Failure("popup");
  const QRect screen = run.desktop().Picture().rect();
  EXPECT_TRUE(screen.contains(*first)) << "the popup leaves the screen: " << run.Step("popup-first");

  ASSERT_TRUE(run.server().SetDown(true));
  const bool offline = run.WaitFor([&run] { return qvtest::LastUserState(run.Log()) == 1; });
  // The popup shows the timeline it had (the tray's icon tells of the lost
  // connection): the same screen as the step before.
  std::string picture = run.StepOfSameScreen("offline");
  ASSERT_TRUE(offline) << picture << "\n" << run.Log();

  const int requests = run.Arrived("");
  ASSERT_TRUE(run.server().SetDown(false));
  const bool online =
      run.WaitFor([&] { return qvtest::LastUserState(run.Log()) == 2 && run.Arrived("") > requests; },
                  qvtest::kReconnect);
  ASSERT_TRUE(online) << run.Failure("back-online") << "\n" << run.Log();
  // The timeline read again, as the popup shows it once online.
  const bool listed =
      texts.WaitFor([](const auto& shown) { return qvtest::ReadTimeline(shown) == qvtest::kIdaTimeline; });
  const std::optional<QRect> back = qvtest::PopupFrame(run);
  // Where it was, at the size it had: the same screen again.
  picture = run.StepOfSameScreen("back-online");
  ASSERT_TRUE(back) << "the popup is gone: " << picture;
  EXPECT_TRUE(listed) << picture
                      << "\nread: " << qvtest::PrintTimeline(qvtest::ReadTimeline(texts.Showing()));
  EXPECT_EQ(qvtest::Geometry(*back), qvtest::Geometry(*first))
      << "the popup moved or changed its size: " << picture;
  EXPECT_TRUE(screen.contains(*back)) << "the popup leaves the screen: " << picture;

  qvtest::ClosePopup(run, tray, "closed-again");
  if (HasFatalFailure()) return;
  qvtest::OpenPopup(run, texts, tray, "reopened");
  if (HasFatalFailure()) return;
  const std::optional<QRect> reopened = qvtest::PopupFrame(run);
  // The popup as it opened: the same screen as the step before.
  picture = run.StepOfSameScreen("reopened-in-place");
  ASSERT_TRUE(reopened) << picture;
  EXPECT_EQ(qvtest::Geometry(*reopened), qvtest::Geometry(*first))
      << "the popup opened again elsewhere than at first: " << picture;
}

}  // namespace
