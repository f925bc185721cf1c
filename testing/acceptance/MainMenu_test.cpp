// test-label: acceptance
// test-timeout: 300
// The main menu as the popup's options menu carries it (the application's
// own menu a submenu there): About shows the About
// window with the version; Preferences shows the preferences window; Check
// for Updates asks the server for its version file and, offered no newer
// version, says the version is up to date (or, where the installed copy may
// not upgrade itself, says why). Each window is closed as the user
// closes it before the next item.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testing/QvTracerTesting.h"
#include "testing/acceptance/PopupTimeline.h"

namespace {

constexpr uint32_t kReturn = 0xff0d;  // XK_Return

// The server's upgrade files (below /client/): the version file offers a
// version older than any build.
class OldVersionOffered {
 public:
  OldVersionOffered() : folder_(qvtest::MakeTempDir("client-files")) {
    std::filesystem::create_directories(folder_ + "/mac");
    std::ofstream(folder_ + "/mac/tarnelver.txt") << R"({"MacOSKoAgent": {"version": "0.0.1", "name": "quorvel.deb"}})";
  }
  std::vector<std::string> ServerArguments() const { return {"--client-files", folder_}; }

 private:
  std::string folder_;
};

// Closes the window as its close button does and waits until it went.
void CloseWindowTitled(qvtest::QuorvelRun& run, const std::string& title) {
  const auto window = run.desktop().WindowTitled(title);
  ASSERT_TRUE(window) << title;
  run.desktop().CloseWindow(window->window);
  ASSERT_TRUE(run.WaitFor([&] { return !run.desktop().WindowTitled(title); }))
      << title << " stayed: " << run.Failure("closed");
}

// The popup as it shows, or once more from the tray item when a window that
// opened from its menu put it away.
std::optional<qvtest::QuorvelRun::Window> PopupAgain(qvtest::QuorvelRun& run, qvtest::TrayHost& tray) {
  if (auto popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup, std::chrono::seconds(3))) return popup;
  tray.Activate();
  return run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup);
}

TEST(MainMenu, AboutPreferencesAndCheckForUpdatesFromThePopup) {
  const OldVersionOffered offered;
  qvtest::PopupRun signedIn;
  signedIn.Open(offered.ServerArguments());
  if (HasFatalFailure()) return;
  qvtest::QuorvelRun& run = signedIn.run;
  qvtest::AccessibleTexts& texts = signedIn.texts;
  std::optional<qvtest::QuorvelRun::Window>& popup = signedIn.popup;

  qvtest::ChooseInOptionsMenu(run, texts, *popup, "Quorvel", 1);  // About Quorvel
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run.WaitForWindow("About Quorvel")) << "no About window: " << run.Failure("about");
  const bool versioned = texts.WaitFor([](const qvtest::AccessibleTexts::Texts& shown) {
    for (const auto& text : shown) {
      if (text.window == "About Quorvel" && text.name.find("Version") != std::string::npos) return true;
    }
    return false;
  });
  std::string picture = run.Step("about");
  EXPECT_TRUE(versioned) << "no version in the About window: " << picture << "\n" << texts.Last();
  CloseWindowTitled(run, "About Quorvel");

  popup = PopupAgain(run, signedIn.tray);
  ASSERT_TRUE(popup) << run.Failure("popup-again");
  qvtest::ChooseInOptionsMenu(run, texts, *popup, "Preferences...");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(run.WaitForWindow("Preferences")) << "no preferences window: " << run.Failure("preferences");
  run.Step("preferences");
  CloseWindowTitled(run, "Preferences");

  popup = PopupAgain(run, signedIn.tray);
  ASSERT_TRUE(popup) << run.Failure("popup-again");
  qvtest::ChooseInOptionsMenu(run, texts, *popup, "Quorvel", 3);  // Check for Updates
  if (HasFatalFailure()) return;
  // A copy installed below a folder that others can change (a tree under
  // /tmp) is told that it cannot upgrade itself before anything is asked.
  const bool told = texts.WaitFor([](const qvtest::AccessibleTexts::Texts& shown) {
    return std::any_of(shown.begin(), shown.end(), [](const auto& text) {
      return text.name == "Your version is up to date." ||
             text.name.rfind("This copy of Quorvel cannot upgrade itself: ", 0) == 0;
    });
  });
  picture = run.Step("up-to-date");
  ASSERT_TRUE(told) << "no answer to the check: " << picture << "\n" << texts.Last() << run.Log();
  const auto message = run.desktop().ViewableWindows().back();
  run.desktop().Focus(message.window);
  run.desktop().PressKey(kReturn);
  EXPECT_TRUE(run.WaitFor([&] {
    const auto windows = run.desktop().ViewableWindows();
    return std::none_of(windows.begin(), windows.end(), [&](const auto& window) { return window.window == message.window; });
  })) << "the message stayed after OK: " << run.Failure("answered");
}

}  // namespace
