// test-label: acceptance
// test-timeout: 300
// The tray popup of the built application as a user reaches it, signed in as
// the fixture's Ida with a tray host of the test's own on the session bus:
// the item registers, a click on it (Activate, as the host passes it on)
// opens the popup, which lists her binders in the timeline's order with their
// unread counts, read as a screen reader reads them.
#include <gtest/gtest.h>

#include "PopupTimeline.h"

namespace {

TEST(TrayPopup, TheActivatedItemListsTheBindersInTimelineOrderWithTheirUnreadCounts) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  qvtest::SignInAndOpenPopup(run, texts, tray);
}

}  // namespace
