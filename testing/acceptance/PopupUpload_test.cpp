// test-label: acceptance
// test-timeout: 300
// An upload from the tray popup as a user makes it, signed in as the
// fixture's Ida: the popup's upload button, a file of her home chosen in the
// file dialog (its path typed into the name field, Return), a binder ticked
// in the picker, Save. The server keeps the file with the bytes it has on
// disk, in that binder, and the upload's progress window goes once done. The
// buttons, the field and the row are found where the accessibility bridge
// says they are.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
  // The server holds the upload until the progress window's picture is
  // taken: answered at once, the window may go before it is pictured.
  ASSERT_EQ(run.server().Control("POST", "/transfers", R"({"mode": "hold", "times": 1})"), 200);
  ASSERT_TRUE(texts.Click("Save", "Upload File")) << run.Failure("save") << qvtest::ShowingNow(texts);

  const bool progress = run.WaitForWindow("Quorvel", qvtest::IsProgress).has_value();
  const std::string shown = run.Step("progress", {.window = "Quorvel", .fits = qvtest::IsProgress});
  ASSERT_EQ(run.server().Control("POST", "/transfers/release"), 200);
  std::vector<std::string> kept;
  const bool arrived = run.WaitFor([&] { return !(kept = qvtest::KeptFor(run, qvtest::kBudgetReview)).empty(); });
  ASSERT_TRUE(arrived) << "nothing reached the binder: " << run.Failure("sent");
  ASSERT_EQ(kept.size(), 1u) << run.Step("sent");
  EXPECT_EQ(kept[0].size(), bytes.size());
  EXPECT_TRUE(kept[0] == bytes) << "other bytes than the file's";
  EXPECT_TRUE(progress) << "no progress window: " << shown;
  const bool ended = run.WaitFor([&run] {
    for (const auto& window : run.desktop().WindowsTitled("Quorvel")) {
      if (qvtest::IsProgress(window)) return false;
    }
    return true;
  });
  EXPECT_TRUE(ended) << "the progress window stayed: " << run.Failure("ended");
  run.Step("ended");
}

}  // namespace
