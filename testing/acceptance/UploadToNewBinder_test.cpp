// test-label: acceptance
// test-timeout: 300
// The README's account uploads a file of her home from the tray popup into a
// binder she makes on the way: the upload window's picker offers her binders;
// "Create a new binder" shows its window above the upload window, as one of
// that window (a window manager keeps it above, and it is modal to that
// window alone); its Cancel puts it away; made again, named and Done, the
// new binder comes first in the picker, chosen; Save sends the file there
// with the bytes it has on disk.
#include <gtest/gtest.h>
#include <json/reader.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "testing/acceptance/PopupTimeline.h"

namespace {

constexpr uint32_t kReturn = 0xff0d;  // XK_Return
constexpr char kUploadWindow[] = "Upload File";
constexpr char kNewBinderWindow[] = "Create a new binder";
// The default fixture's binders.
const std::set<std::string> kFixtureBinders = {"B0000000000000000000001", "B0000000000000000000002"};

// The window the window is transient for (WM_TRANSIENT_FOR), as a window
// manager reads it to keep a dialog above its window; 0 for none.
uint32_t TransientFor(qvtest::QuorvelRun& run, uint32_t window) {
  xcb_connection_t* connection = xcb_connect(run.desktop().display().c_str(), nullptr);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr);
  uint32_t parent = 0;
  if (reply && xcb_get_property_value_length(reply) == 4)
    parent = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
  std::free(reply);
  xcb_disconnect(connection);
  return parent;
}

// The place of the window in the stacking order, bottom first; -1 when it
// does not show.
int StackedAt(qvtest::QuorvelRun& run, uint32_t window) {
  const std::vector<qvtest::QuorvelRun::Window> windows = run.desktop().ViewableWindows();
  for (size_t index = 0; index < windows.size(); ++index) {
    if (windows[index].window == window) return static_cast<int>(index);
  }
  return -1;
}

// The uploads the server kept, by binder: the bytes of each raw body.
std::map<std::string, std::string> KeptByBinder(qvtest::QuorvelRun& run) {
  std::string body;
  run.server().Control("GET", "/uploads", {}, &body);
  Json::Value uploads;
  Json::Reader().parse(body, uploads);
  std::map<std::string, std::string> kept;
  for (const Json::Value& upload : uploads["uploads"]) {
    const std::string path = upload["path"].asString();
    if (path.rfind("/board/", 0) != 0) continue;
    const std::string binder = path.substr(7, path.find('/', 7) - 7);
    run.server().Control("GET", "/uploads/kept?key=" + path, {}, &kept[binder]);
  }
  return kept;
}

bool Offered(const qvtest::AccessibleTexts::Texts& shown, const std::string& name) {
  return qvtest::AccessibleTexts::Find(shown, name, kUploadWindow) != nullptr;
}

TEST(UploadToNewBinder, AFileGoesFromThePopupIntoABinderMadeInTheUploadWindow) {
  qvtest::PopupRun signedIn;
  signedIn.Open();
  if (HasFatalFailure()) return;
  qvtest::QuorvelRun& run = signedIn.run;
  qvtest::AccessibleTexts& texts = signedIn.texts;

  const std::string bytes = "Blueprint of the difference engine, sheet 7\n";
  const std::string file = run.Home() + "/Documents/sheet-7.txt";
  std::filesystem::create_directories(run.Home() + "/Documents");
  std::ofstream(file, std::ios::binary) << bytes;

  ASSERT_TRUE(signedIn.ClickInPopup("Upload File")) << run.Failure("popup") << texts.Last();
  const auto dialog = run.WaitForWindow("Choose a file");
  ASSERT_TRUE(dialog) << "no file dialog: " << run.Failure("file-dialog");
  run.desktop().Focus(dialog->window);
  ASSERT_TRUE(texts.Click("File name:", "Choose a file")) << run.Failure("file-dialog") << texts.Last();
  run.desktop().TypeText(file);
  ASSERT_TRUE(texts.WaitForFieldText(file, "Choose a file")) << "the path did not reach the field: " << run.Failure("file-named") << texts.Last();
  run.desktop().PressKey(kReturn);

  // Her binders are offered.
  const bool offered = texts.WaitFor(
      [](const auto& shown) { return Offered(shown, "Engine notes") && Offered(shown, "Travel plans"); });
  ASSERT_TRUE(offered) << "the picker does not offer her binders: " << run.Failure("picker") << texts.Last();
  const auto upload = run.WaitForWindow(kUploadWindow);
  ASSERT_TRUE(upload) << run.Failure("picker");
  run.Step("picker", {kUploadWindow});

  // The new binder's window, over the upload window and one of it; Cancel.
  ASSERT_TRUE(texts.Click(kNewBinderWindow, kUploadWindow)) << run.Failure("picker") << texts.Last();
  auto binderWindow = run.WaitForWindow(kNewBinderWindow);
  ASSERT_TRUE(binderWindow) << "no new binder window: " << run.Failure("new-binder");
  std::string picture = run.Step("new-binder", {kNewBinderWindow});
  EXPECT_EQ(TransientFor(run, binderWindow->window), upload->window)
      << "the new binder window is not one of the upload window: a window manager may stack it below: " << picture;
  EXPECT_GT(StackedAt(run, binderWindow->window), StackedAt(run, upload->window)) << picture;
  ASSERT_TRUE(texts.Click("Cancel", kNewBinderWindow)) << run.Failure("new-binder") << texts.Last();
  const bool cancelled = run.WaitFor([&] { return !run.desktop().WindowTitled(kNewBinderWindow); });
  ASSERT_TRUE(cancelled) << "Cancel did not answer: " << run.Failure("cancelled");
  run.Step("cancelled");

  // Made again, named, Done: the new binder first in the picker, chosen.
  ASSERT_TRUE(texts.Click(kNewBinderWindow, kUploadWindow)) << run.Failure("cancelled") << texts.Last();
  binderWindow = run.WaitForWindow(kNewBinderWindow);
  ASSERT_TRUE(binderWindow) << "no new binder window: " << run.Failure("new-binder-again");
  run.desktop().Focus(binderWindow->window);
  run.desktop().TypeText("Blueprints");
  // The typed name shows, not the field's placeholder.
  const auto named = [&] {
    return texts.WaitForFieldText("Blueprints", kNewBinderWindow, std::chrono::seconds(0));
  };
  run.Step("named", {kNewBinderWindow, {}, "the typed name in the name field", named});
  run.desktop().PressKey(kReturn);
  const bool created = run.WaitFor([&] { return run.Arrived("BOARD_REQUEST_CREATE") == 1; });
  ASSERT_TRUE(created) << "no binder was made: " << run.Failure("done");
  const bool listed = texts.WaitFor([](const auto& shown) { return Offered(shown, "Blueprints"); });
  ASSERT_TRUE(listed) << "the new binder is not offered: " << run.Failure("listed") << texts.Last();
  run.Step("listed");
  ASSERT_TRUE(texts.Click("Save", kUploadWindow)) << run.Failure("save") << texts.Last();

  std::map<std::string, std::string> kept;
  const bool arrived = run.WaitFor([&] { return !(kept = KeptByBinder(run)).empty(); });
  picture = run.Step("sent");
  ASSERT_TRUE(arrived) << "nothing reached the server: " << picture << "\n" << run.Log();
  ASSERT_EQ(kept.size(), 1u) << picture;
  EXPECT_EQ(kFixtureBinders.count(kept.begin()->first), 0u) << "not to the new binder: " << kept.begin()->first;
  EXPECT_TRUE(kept.begin()->second == bytes) << "other bytes than the file's";
}

}  // namespace
