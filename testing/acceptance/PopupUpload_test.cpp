// test-label: acceptance
// test-timeout: 400
// An upload from the tray popup as a user makes it, signed in as the
// fixture's Ida: the popup's upload button, a file of her home chosen in the
// file dialog (its path typed into the name field, Return), a binder ticked
// in the picker, Save. The server keeps the file with the bytes it has on
// disk, in that binder; the upload's progress window shows drawn over the
// other windows, stays over the web window that a binder opened meanwhile
// comes up in, and goes once done. The buttons, the field and the rows are
// found where the accessibility bridge says they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "testing/acceptance/PopupTimeline.h"
#include "testing/acceptance/PopupUpload.h"
#include "testing/acceptance/WebWindowSteps.h"

namespace {

// Binary bytes that a text conversion, a cut or a reorder would change: every
// byte value, in a run that does not repeat at any power of two.
std::string KnownBytes() {
  std::string bytes;
  uint32_t state = 2463534242u;
  for (int i = 0; i < 300 * 1024; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes.push_back(static_cast<char>(i < 256 ? i : static_cast<int>(state & 0xff)));
  }
  return bytes;
}

TEST(PopupUpload, AFileChosenFromThePopupReachesThePickedBinderWithItsBytes) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  qvtest::SignInAndOpenPopup(run, texts, tray);
  if (HasFatalFailure()) return;

  const std::string bytes = KnownBytes();
  const std::string file = run.Home() + "/Documents/quarter-figures.bin";
  std::filesystem::create_directories(run.Home() + "/Documents");
  std::ofstream(file, std::ios::binary) << bytes;

  const auto popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup);
  ASSERT_TRUE(popup) << run.Failure("popup");
  const QRect popupFrame(popup->frame.x, popup->frame.y, popup->frame.width, popup->frame.height);
  // Opened at the pointer in the middle of the screen, it moved up to show whole, its bar too.
  EXPECT_TRUE(qvtest::ScreenNow(run).rect().contains(popupFrame))
      << "the popup leaves the screen: " << run.Step("popup");
  qvtest::ChooseUploadInPopup(run, texts, popupFrame, file);
  if (HasFatalFailure()) return;
  qvtest::SaveWithTheUploadHeld(run, texts, "progress");
  if (HasFatalFailure()) return;
  ASSERT_EQ(run.server().Control("POST", "/transfers/release"), 200);
  std::vector<std::string> kept;
  const bool arrived = run.WaitFor([&] { return !(kept = qvtest::KeptFor(run, qvtest::kBudgetReview)).empty(); });
  ASSERT_TRUE(arrived) << "nothing reached the binder: " << run.Failure("sent");
  ASSERT_EQ(kept.size(), 1u) << run.Step("sent");
  EXPECT_EQ(kept[0].size(), bytes.size());
  EXPECT_TRUE(kept[0] == bytes) << "other bytes than the file's";
  const bool ended = run.WaitFor([&run] {
    for (const auto& window : run.desktop().WindowsTitled("Quorvel")) {
      if (qvtest::IsProgress(window)) return false;
    }
    return true;
  });
  EXPECT_TRUE(ended) << "the progress window stayed: " << run.Failure("ended");
  run.Step("ended");
}

// A binder opened from the popup while an upload runs brings the web window
// up over the agent's set-up window, and over the upload's progress window
// unless that window stays above it, as it does on every desktop, also
// where no window manager stacks the windows (as here).
TEST(PopupUpload, TheProgressWindowStaysOverTheWebWindowABinderOpensIn) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  qvtest::SignInAndOpenPopup(run, texts, tray);
  if (HasFatalFailure()) return;
  const std::string file = run.Home() + "/Documents/minutes.txt";
  std::filesystem::create_directories(run.Home() + "/Documents");
  std::ofstream(file) << "Minutes of the quarterly review.\n";
  const auto popupFrame = [&run]() -> std::optional<QRect> {
    const auto popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup);
    if (!popup) return std::nullopt;
    return QRect(popup->frame.x, popup->frame.y, popup->frame.width, popup->frame.height);
  };
  const std::optional<QRect> popup = popupFrame();
  ASSERT_TRUE(popup) << run.Failure("popup");
  qvtest::ChooseUploadInPopup(run, texts, *popup, file);
  if (HasFatalFailure()) return;
  qvtest::SaveWithTheUploadHeld(run, texts, "progress");
  if (HasFatalFailure()) return;

  qvtest::OpenPopup(run, texts, tray, "popup-again");
  if (HasFatalFailure()) return;
  const std::optional<QRect> again = popupFrame();
  ASSERT_TRUE(again) << run.Failure("popup-again");
  ASSERT_TRUE(texts.Click("Alpha launch", {}, *again)) << run.Failure("binder") << qvtest::ShowingNow(texts);
  // The web window has come up once it stands over the set-up window.
  const bool broughtUp = run.WaitFor([&run] {
    const auto shown = run.desktop().ViewableWindows();
    const auto setUp =
        std::find_if(shown.begin(), shown.end(), [](const auto& w) { return w.title == "Remote Agent"; });
    return setUp != shown.end() && std::any_of(setUp + 1, shown.end(), [](const auto& w) {
             return w.title == "Quorvel" && !qvtest::QuorvelRun::IsPopup(w) && !qvtest::IsProgress(w);
           });
  });
  ASSERT_TRUE(broughtUp) << "the web window did not come up: " << run.Failure("binder");
  std::string lacks;
  const bool over = run.WaitFor([&] { return (lacks = qvtest::ProgressWindowLacks(run)).empty(); });
  const std::string picture = run.Step("binder");
  EXPECT_TRUE(over) << lacks << ": " << picture;
  ASSERT_EQ(run.server().Control("POST", "/transfers/release"), 200);
}

}  // namespace
