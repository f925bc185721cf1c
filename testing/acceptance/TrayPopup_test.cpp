// test-label: acceptance
// test-timeout: 300
// The tray popup of the built application as a user reaches it, signed in as
// the fixture's Ida with a tray host of the test's own on the session bus:
// the item registers, a click on it (Activate, as the host passes it on)
// opens the popup, which lists her binders in the timeline's order with their
// unread counts, read as a screen reader reads them. A screen reader reaches
// the Accept button of the invitation's row and presses it: the server hears
// the acceptance, and the row offers Accept no more.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/acceptance/PopupTimeline.h"

namespace {

// How many showing Accept buttons the reader finds.
long AcceptButtons(const qvtest::AccessibleTexts::Texts& shown) {
  return std::count_if(shown.begin(), shown.end(), [](const qvtest::AccessibleTexts::Text& text) {
    return text.role == "push button" && text.name == "Accept";
  });
}

TEST(TrayPopup, TheActivatedItemListsTheBindersInTimelineOrderWithTheirUnreadCounts) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  qvtest::SignInAndOpenPopup(run, texts, tray);
  if (HasFatalFailure()) return;

  long offered = 0;
  ASSERT_TRUE(texts.WaitFor([&](const auto& shown) { return (offered = AcceptButtons(shown)) > 0; }))
      << "no Accept within the rows: " << run.Failure("invitation") << texts.Last();
  ASSERT_TRUE(texts.Press("push button", "Accept", "Alpha partners"))
      << "no Accept to press in the invitation's row: " << run.Failure("accept") << texts.Last();
  const bool heard = run.WaitFor([&run] { return run.Arrived("BOARD_REQUEST_JOIN") == 1; });
  const bool answered =
      texts.WaitFor([&](const auto& shown) { return AcceptButtons(shown) == offered - 1; });
  const std::string picture = run.Step("accepted");
  EXPECT_TRUE(heard) << "the acceptance did not reach the server: " << picture;
  EXPECT_TRUE(answered) << "the row still offers Accept: " << picture << "\n" << texts.Last();
}

}  // namespace
