// test-label: acceptance
// test-timeout: 300
// The organisation's own word for a meeting, in the user's language (en_US,
// set as a desktop session sets it), shows in the File menu of the popup
// window after a sign-in through the login window while the timeline's web
// window is open (the web engine running, which resets ICU's process
// default), and the word the organisation changes to shows there next.
#include <gtest/gtest.h>

#include <string>

#include "testing/ScopedEnvironment.h"
#include "testing/acceptance/AccessibleTexts.h"
#include "testing/acceptance/QuorvelRun.h"

namespace {

constexpr uint32_t kEscape = 0xff1b;  // XK_Escape

// The File menu of the popup window's bar opened, and true once an item of
// that name shows in it (the step's picture then); the menu is closed again
// either way.
bool FileMenuShows(qvtest::QuorvelRun& run, qvtest::AccessibleTexts& texts,
                   const qvtest::QuorvelRun::Window& popup, const std::string& item,
                   const std::string& step, bool onlyTheWordChanged = false) {
  const QRect frame(popup.frame.x, popup.frame.y, popup.frame.width, popup.frame.height);
  if (!texts.Click("File", {}, frame)) return false;
  const bool shown = texts.WaitFor([&](const qvtest::AccessibleTexts::Texts& all) {
    for (const auto& text : all) {
      if (text.role == "menu item" && text.name == item) return true;
    }
    return false;
  });
  // The picture once the menu shows the word (a failure takes its own). A
  // word that changed in an open menu is too few pixels for a step's change:
  // the item's accessible name is what shows it.
  if (shown) onlyTheWordChanged ? run.StepOfSameScreen(step) : run.Step(step);
  run.desktop().PressKey(kEscape);
  return shown;
}

TEST(OrganisationWords, TheFileMenuSaysTheOrganisationsWordWithAWebWindowOpen) {
  qvtest::ScopedEnvironment locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) locale.Set(name, "en_US.UTF-8");
  locale.Set("LANGUAGE", "en_US");
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  run.UseWindowManager();
  ASSERT_TRUE(run.Start(QV_SOURCE_DIR "/testing/server/fixtures/orgwords.textproto"))
      << run.Failure("login-window");
  ASSERT_TRUE(run.SignIn()) << "not online: " << run.Failure("typed");
  const auto web =
      run.WaitForWindow("Quorvel", [](const auto& window) { return !qvtest::QuorvelRun::IsPopup(window); });
  ASSERT_TRUE(web) << "no web window: " << run.Failure("no-web-window");
  const auto popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup);
  ASSERT_TRUE(popup) << "no popup window: " << run.Failure("signed-in");
  // The web window stays open, out of the way; the agent's set-up window goes.
  if (const auto agent = run.WaitForWindow("Remote Agent")) run.desktop().CloseWindow(agent->window);
  run.desktop().Minimise(web->window);
  run.Step("web-window-minimised");

  EXPECT_TRUE(FileMenuShows(run, texts, *popup, "Huddle...", "file-menu"))
      << "no Huddle... in the File menu: " << run.Failure("file-menu") << texts.Last();

  const std::string group =
      "id: 'G_WORDS' type: GROUP_TYPE_ORG revision: 4 "
      R"(tags { sequence: 1 revision: 4 name: 'W_Meet' string_value: '{\"en\":\"Rally\"}' })";
  ASSERT_EQ(run.server().Control(
                "POST", "/push",
                R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA object { group { )" + group + R"( } }"})"),
            200);
  EXPECT_TRUE(run.WaitFor([&] { return FileMenuShows(run, texts, *popup, "Rally...", "file-menu-changed", true); }))
      << "no Rally... in the File menu: " << run.Failure("file-menu-changed") << texts.Last();
}

}  // namespace
