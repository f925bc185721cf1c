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
#include <json/reader.h>

#include <filesystem>
#include <fstream>

#include "PopupTimeline.h"
#include "WebWindowSteps.h"

namespace {

constexpr uint32_t kReturn = 0xff0d;  // XK_Return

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

// What the bridge reads now, one object a line.
std::string ShowingNow(qvtest::AccessibleTexts& texts) {
  texts.WaitFor([](const qvtest::AccessibleTexts::Texts&) { return true; });
  return "read:\n" + texts.Last();
}

// The bytes the server kept of each upload to the binder's path.
std::vector<std::string> KeptFor(qvtest::QuorvelRun& run, const std::string& binder) {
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
bool IsProgress(const qvtest::QuorvelRun::Window& window) {
  return window.title == "Quorvel" && window.frame.width == 320;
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

  // The web window's toolbar has an upload button of that name too.
  const auto popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup);
  ASSERT_TRUE(popup) << run.Failure("popup");
  const QRect popupFrame(popup->frame.x, popup->frame.y, popup->frame.width, popup->frame.height);
  // Opened at the pointer in the middle of the screen, it moved up to show whole, its bar too.
  EXPECT_TRUE(qvtest::ScreenNow(run).rect().contains(popupFrame))
      << "the popup leaves the screen: " << run.Step("popup");
  ASSERT_TRUE(texts.Click("Upload File", {}, popupFrame))
      << "no upload button in the popup: " << run.Failure("popup") << ShowingNow(texts);
  const auto dialog = run.WaitForWindow("Choose a file");
  ASSERT_TRUE(dialog) << "no file dialog: " << run.Failure("file-dialog");
  // No window manager runs here to give the dialog the keyboard.
  run.desktop().Focus(dialog->window);
  ASSERT_TRUE(texts.Click("File name:", "Choose a file"))
      << "no name field: " << run.Failure("file-dialog") << ShowingNow(texts);
  run.desktop().TypeText(file);
  const bool named = texts.WaitFor([&file](const qvtest::AccessibleTexts::Texts& shown) {
    for (const auto& text : shown) {
      if (text.window == "Choose a file" && text.text == file) return true;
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
  // The server holds the upload until the progress window's picture is
  // taken: answered at once, the window may go before it is pictured.
  ASSERT_EQ(run.server().Control("POST", "/transfers", R"({"mode": "hold", "times": 1})"), 200);
  ASSERT_TRUE(texts.Click("Save", "Upload File")) << run.Failure("save") << ShowingNow(texts);

  const bool progress = run.WaitForWindow("Quorvel", IsProgress).has_value();
  const std::string shown = run.Step("progress", {.window = "Quorvel", .fits = IsProgress});
  ASSERT_EQ(run.server().Control("POST", "/transfers/release"), 200);
  std::vector<std::string> kept;
  const bool arrived = run.WaitFor([&] { return !(kept = KeptFor(run, "B0000000000000000000102")).empty(); });
  ASSERT_TRUE(arrived) << "nothing reached the binder: " << run.Failure("sent");
  ASSERT_EQ(kept.size(), 1u) << run.Step("sent");
  EXPECT_EQ(kept[0].size(), bytes.size());
  EXPECT_TRUE(kept[0] == bytes) << "other bytes than the file's";
  EXPECT_TRUE(progress) << "no progress window: " << shown;
  const bool ended = run.WaitFor([&run] {
    for (const auto& window : run.desktop().WindowsTitled("Quorvel")) {
      if (IsProgress(window)) return false;
    }
    return true;
  });
  EXPECT_TRUE(ended) << "the progress window stayed: " << run.Failure("ended");
  run.Step("ended");
}

}  // namespace
