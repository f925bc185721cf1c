// An upload from the tray popup as a user makes it, signed in as the
// fixture's Ida: the popup's upload button, a file of her home chosen in the
// file dialog (its path typed into the name field, Return), a binder ticked
// in the picker, Save; and what the server kept of it. The buttons, the field
// and the row are found where the accessibility bridge says they are.
#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <string>
#include <vector>

#include "testing/acceptance/AccessibleTexts.h"
#include "testing/acceptance/QuorvelRun.h"

namespace qvtest {

// The binder "Budget review" of the popup's fixture.
inline constexpr char kBudgetReview[] = "B0000000000000000000102";

// What the bridge reads now, one object a line.
inline std::string ShowingNow(AccessibleTexts& texts) {
  texts.WaitFor([](const AccessibleTexts::Texts&) { return true; });
  return "read:\n" + texts.Last();
}

// The bytes the server kept of each upload to the binder's path.
inline std::vector<std::string> KeptFor(QuorvelRun& run, const std::string& binder) {
  std::string body;
  run.server().Control("GET", "/uploads", {}, &body);
  Json::Value uploads;
  Json::Reader().parse(body, uploads);
  std::vector<std::string> kept;
  for (const Json::Value& upload : uploads["uploads"]) {
    const std::string path = upload["path"].asString();
    if (path.rfind("/board/" + binder + "/", 0) != 0) continue;
    run.server().Control("GET", "/uploads/kept?key=" + path, {}, &kept.emplace_back());
  }
  return kept;
}

// The upload's progress window: the application's frameless card, 320 wide.
inline bool IsProgress(const QuorvelRun::Window& window) {
  return window.title == "Quorvel" && window.frame.width == 320;
}

// The card's own fill, white at 240 of 255, as the X server shows it where
// no compositing manager blends it with what lies below (none runs here):
// premultiplied, f0f0f0, a grey that no window below it shows.
inline constexpr uint32_t kProgressCardFill = 0xf0f0f0;

// What the top-most progress window lacks to show as the user sees it, in
// words (empty when nothing): it stands under no other window, and it is
// drawn, its fill over more than half of its frame. Mapped and not drawn yet,
// it shows what the screen showed there before, or what a window moving
// away left there.
inline std::string ProgressWindowLacks(QuorvelRun& run) {
  const std::vector<QuorvelRun::Window> shown = run.desktop().ViewableWindows();
  const auto progress = std::find_if(shown.rbegin(), shown.rend(), IsProgress);
  if (progress == shown.rend()) return "no progress window shows";
  const QRect frame(progress->frame.x, progress->frame.y, progress->frame.width, progress->frame.height);
  for (auto above = shown.rbegin(); above != progress; ++above) {
    if (QRect(above->frame.x, above->frame.y, above->frame.width, above->frame.height).intersects(frame))
      return "the progress window is under the window \"" + above->title + "\"";
  }
  const QImage picture = run.desktop().Picture(progress->frame);
  long filled = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) filled += (picture.pixel(x, y) & 0xffffff) == kProgressCardFill;
  }
  if (filled * 2 > static_cast<long>(picture.width()) * picture.height()) return {};
  return "the progress window is not drawn: its fill shows in " + std::to_string(filled) + " of " +
         std::to_string(picture.width() * picture.height()) + " pixels";
}

// Save pressed in the upload window, with the server holding the upload
// until POST /transfers/release, so that its progress window stays: answered
// at once, the window may go before it is pictured. The step's picture waits
// for the window drawn over the other windows.
inline void SaveWithTheUploadHeld(QuorvelRun& run, AccessibleTexts& texts, const std::string& step) {
  ASSERT_EQ(run.server().Control("POST", "/transfers", R"({"mode": "hold", "times": 1})"), 200);
  ASSERT_TRUE(texts.Click("Save", "Upload File")) << run.Failure("save") << ShowingNow(texts);
  std::string lacks;
  const std::string picture =
      run.Step(step, {.window = "Quorvel",
                      .fits = IsProgress,
                      .what = "the progress window drawn over the other windows",
                      .holds = [&] { return (lacks = ProgressWindowLacks(run)).empty(); }});
  EXPECT_EQ(lacks, "") << picture;
}

// From the popup shown in popupFrame: the file at path chosen and "Budget
// review" ticked, up to the Save that starts the upload (not pressed). Each
// step's picture is saved.
inline void ChooseUploadInPopup(QuorvelRun& run, AccessibleTexts& texts, const QRect& popupFrame,
                                const std::string& path) {
  constexpr uint32_t kReturn = 0xff0d;  // XK_Return
  // The web window's toolbar has an upload button of that name too.
  ASSERT_TRUE(texts.Click("Upload File", {}, popupFrame))
      << "no upload button in the popup: " << run.Failure("popup") << ShowingNow(texts);
  const auto dialog = run.WaitForWindow("Choose a file");
  ASSERT_TRUE(dialog) << "no file dialog: " << run.Failure("file-dialog");
  // No window manager runs here to give the dialog the keyboard.
  run.desktop().Focus(dialog->window);
  ASSERT_TRUE(texts.Click("File name:", "Choose a file"))
      << "no name field: " << run.Failure("file-dialog") << ShowingNow(texts);
  run.desktop().TypeText(path);
  const bool named = texts.WaitFor([&path](const AccessibleTexts::Texts& shown) {
    for (const auto& text : shown) {
      if (text.window == "Choose a file" && text.text == path) return true;
    }
    return false;
  });
  ASSERT_TRUE(named) << "the path did not reach the field: " << run.Failure("file-named") << texts.Last();
  run.Step("file-named");
  run.desktop().PressKey(kReturn);

  ASSERT_TRUE(texts.Click("Budget review", "Upload File"))
      << "no binder picker: " << run.Failure("picker") << ShowingNow(texts);
  const bool ticked = run.WaitFor([&run] { return run.Log().find("row clicked: ") != std::string::npos; });
  ASSERT_TRUE(ticked) << "the row was not ticked: " << run.Failure("picked");
  run.Step("picked");
}

}  // namespace qvtest
