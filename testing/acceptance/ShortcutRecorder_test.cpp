// test-label: acceptance
// test-timeout: 400
// Global shortcuts leave the user in control. In Preferences → Shortcuts a
// recorder records only while the user is in it: Escape there cancels, and
// after a click away Escape reaches other windows and starts nothing; a plain
// letter is refused with a message; Ctrl+Alt+1 is kept and starts a screen
// recording from the desktop; a combination another program holds is refused
// with a message. A start with Escape, Ctrl+C and Ctrl+W stored as shortcuts
// (as older versions let the user store them) grabs none of them, says so in
// its log, the keys keep working in other windows, and Preferences shows the
// three fields empty with the reasons. The application's own Ctrl+W and
// every program's Ctrl+C are refused, each with its message (Ctrl+W then
// closes nothing), the message goes when Tab leaves the field, and Tab
// through the page records in no field.
#include <xcb/xcb.h>

#include <X11/keysym.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/QvTracerTesting.h"
#include "testing/acceptance/PopupTimeline.h"
#include "testing/acceptance/WebWindowSteps.h"

namespace {

constexpr char kRecordHotKey[] = "hot key values.recordScreen pressed";

// The settings file of the run's application.
std::string SettingsPath(qvtest::QuorvelRun& run) {
  return run.Home() + "/config/Quorvel/Quorvel.conf";
}

// The line "key=value" of the settings file; empty when the key is not there.
std::string StoredLine(qvtest::QuorvelRun& run, const std::string& key) {
  const std::string settings = qvtest::ReadFile(SettingsPath(run));
  const size_t at = settings.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  return settings.substr(at + 1, settings.find('\n', at + 1) - at - 1);
}

// A window of another program, away from the application's.
uint32_t OtherProgramsWindow(qvtest::QuorvelRun& run) {
  return run.desktop().MapWindow(900, 650, 100, 100, 0x336633);
}

// How many lines of the run's log match.
size_t LogLines(qvtest::QuorvelRun& run, const std::regex& line) {
  const std::string log = run.Log();
  return static_cast<size_t>(std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator()));
}

// How often a recorder stopped recording so far (its log tells): the keys
// pressed after it stopped go to other windows again.
size_t RecorderStops(qvtest::QuorvelRun& run) {
  static const std::regex stopped("shortcut recorder [^\n]* stopped");
  return LogLines(run, stopped);
}

// Clicks the recorder and waits until it records, which is when it holds
// the keyboard: a chord pressed before that goes to whoever grabbed it.
bool StartRecording(qvtest::QuorvelRun& run, qvtest::AccessibleTexts& texts, const std::string& name) {
  const std::regex records("shortcut recorder " + name + " records");
  const size_t before = LogLines(run, records);
  return texts.Click(name, "Preferences") && run.WaitFor([&] { return LogLines(run, records) > before; });
}

// Presses the key in the recorder that records and waits until it stopped.
bool PressToStop(qvtest::QuorvelRun& run, uint32_t keysym) {
  const size_t stops = RecorderStops(run);
  run.desktop().PressKey(keysym);
  return run.WaitFor([&] { return RecorderStops(run) > stops; });
}

// The message of the Shortcuts page names the combination.
bool Refused(qvtest::AccessibleTexts& texts, const std::string& message) {
  return texts.WaitFor([&](const qvtest::AccessibleTexts::Texts& shown) {
    return qvtest::AccessibleTexts::Find(shown, message, "Preferences") != nullptr;
  });
}

// Preferences chosen in the open popup's options menu, its window given the
// keyboard (no window manager here does) and its Shortcuts page shown.
void ShowShortcutsPage(qvtest::PopupRun& signedIn, std::optional<qvtest::QuorvelRun::Window>* preferences) {
  qvtest::QuorvelRun& run = signedIn.run;
  qvtest::AccessibleTexts& texts = signedIn.texts;
  qvtest::ChooseInOptionsMenu(run, texts, *signedIn.popup, "Preferences...");
  if (::testing::Test::HasFatalFailure()) return;
  *preferences = run.WaitForWindow("Preferences");
  ASSERT_TRUE(*preferences) << "no preferences window: " << run.Failure("preferences");
  run.desktop().Focus((*preferences)->window);
  ASSERT_TRUE(texts.Click("Shortcuts", "Preferences")) << run.Failure("preferences") << texts.Last();
  ASSERT_TRUE(texts.WaitForName("Record Screen Clip", "Preferences")) << run.Failure("shortcuts") << texts.Last();
  run.Step("shortcuts");
}

// Signed in, the popup opened, then the Shortcuts page.
void OpenShortcutsPage(qvtest::PopupRun& signedIn, std::optional<qvtest::QuorvelRun::Window>* preferences) {
  signedIn.Open();
  if (::testing::Test::HasFatalFailure()) return;
  ShowShortcutsPage(signedIn, preferences);
}

TEST(ShortcutRecorder, RecordsOnlyWhileFocusedAndRefusesWhatWouldTrapTheUser) {
  qvtest::PopupRun signedIn;
  std::optional<qvtest::QuorvelRun::Window> preferences;
  OpenShortcutsPage(signedIn, &preferences);
  if (HasFatalFailure()) return;
  qvtest::QuorvelRun& run = signedIn.run;
  qvtest::AccessibleTexts& texts = signedIn.texts;

  // In the recorder, Escape cancels; a click away, then Escape on the
  // desktop reaches the window there and starts nothing.
  ASSERT_TRUE(StartRecording(run, texts, "Record Screen Clip")) << run.Failure("recorder") << texts.Last();
  ASSERT_TRUE(PressToStop(run, XK_Escape)) << "Escape did not end the recording: " << run.Failure("escape");
  run.desktop().ClickAt(950, 700);
  const uint32_t other = OtherProgramsWindow(run);
  const bool reached = run.desktop().KeyReaches(other, XK_Escape);
  std::string picture = run.Step("escape-on-the-desktop");
  EXPECT_TRUE(reached) << "Escape did not reach another window: " << picture;
  EXPECT_EQ(StoredLine(run, "recordScreen"), "") << picture;
  EXPECT_EQ(run.Log().find(kRecordHotKey), std::string::npos) << picture;
  run.desktop().DestroyWindow(other);

  // A plain letter is refused with a message, and the recorder records on.
  run.desktop().Focus(preferences->window);
  ASSERT_TRUE(StartRecording(run, texts, "Record Screen Clip")) << run.Failure("recorder") << texts.Last();
  run.desktop().PressKey('a');
  picture = run.Step("letter");
  EXPECT_TRUE(Refused(texts, "A cannot be a shortcut: use Ctrl, Alt or Super with a key, or a function key."))
      << picture << "\n" << texts.Last();
  EXPECT_EQ(StoredLine(run, "recordScreen"), "") << picture;

  // Ctrl+Alt+1 is kept, and starts a recording from the desktop.
  const size_t stops = RecorderStops(run);
  qvtest::PressChord(run, {XK_Control_L, XK_Alt_L, XK_1});
  const bool kept = run.WaitFor([&] {
    return RecorderStops(run) > stops && StoredLine(run, "recordScreen") == "recordScreen=Ctrl+Alt+1";
  });
  picture = run.Step("ctrl-alt-1");
  ASSERT_TRUE(kept) << "not stored: " << picture << "\n" << qvtest::ReadFile(SettingsPath(run));
  EXPECT_TRUE(texts.WaitForFieldText("Ctrl+Alt+1", "Preferences")) << picture << "\n" << texts.Last();

  // Another program holds Ctrl+Alt+2: refused with a message.
  ASSERT_TRUE(run.desktop().GrabKey(XK_2, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
  ASSERT_TRUE(StartRecording(run, texts, "Upload File")) << run.Failure("recorder") << texts.Last();
  qvtest::PressChord(run, {XK_Control_L, XK_Alt_L, XK_2});
  picture = run.Step("held-elsewhere");
  EXPECT_TRUE(Refused(texts, "Ctrl+Alt+2 is used by another program. Choose another shortcut."))
      << picture << "\n" << texts.Last();
  EXPECT_EQ(StoredLine(run, "uploadFile"), "") << picture;
  ASSERT_TRUE(PressToStop(run, XK_Escape)) << "Escape did not end the recording: " << run.Failure("escape");

  // The kept one works from anywhere: the recording's overlay covers the screen.
  const uint32_t elsewhere = OtherProgramsWindow(run);
  run.desktop().Focus(elsewhere);
  qvtest::PressChord(run, {XK_Control_L, XK_Alt_L, XK_1});
  const bool recording = qvtest::WaitForScreenCovered(run);
  picture = run.Step("recording", {.ofTheScreen = true});
  EXPECT_TRUE(recording) << "no recording from Ctrl+Alt+1: " << picture << "\n" << run.Log();
  EXPECT_NE(run.Log().find(kRecordHotKey), std::string::npos) << picture;
}

TEST(ShortcutRecorder, RefusesTheApplicationsAndTheEditingKeysAndTabRecordsNothing) {
  qvtest::PopupRun signedIn;
  std::optional<qvtest::QuorvelRun::Window> preferences;
  OpenShortcutsPage(signedIn, &preferences);
  if (HasFatalFailure()) return;
  qvtest::QuorvelRun& run = signedIn.run;
  qvtest::AccessibleTexts& texts = signedIn.texts;

  const struct {
    std::vector<uint32_t> chord;
    const char* message;
  } refused[] = {
      {{XK_Control_L, XK_w}, "Ctrl+W is a key of this application's menus. Choose another shortcut."},
      {{XK_Control_L, XK_c}, "Ctrl+C is an editing key of every program. Choose another shortcut."},
  };
  ASSERT_TRUE(StartRecording(run, texts, "Upload File")) << run.Failure("recorder") << texts.Last();
  for (const auto& chord : refused) {
    qvtest::PressChord(run, chord.chord);
    const bool told = Refused(texts, chord.message);
    const std::string picture = run.Step("refused");
    EXPECT_TRUE(told) << picture << "\n" << texts.Last();
    EXPECT_EQ(StoredLine(run, "uploadFile"), "") << picture;
  }
  EXPECT_TRUE(run.desktop().WindowTitled("Preferences")) << "Ctrl+W closed the window";
  // Tab leaves the field, and the message goes with it.
  ASSERT_TRUE(PressToStop(run, XK_Tab)) << "Tab did not end the recording: " << run.Failure("tab");
  const bool gone = texts.WaitFor([&](const qvtest::AccessibleTexts::Texts& shown) {
    return !qvtest::AccessibleTexts::Find(shown, refused[1].message, "Preferences");
  });
  std::string picture = run.Step("left");
  EXPECT_TRUE(gone) << "the refusal stayed: " << picture << "\n" << texts.Last();

  // Tab goes through the fields and records in none: the click that
  // follows is the only recording that starts.
  static const std::regex records("shortcut recorder [^\n]* records");
  const size_t before = LogLines(run, records);
  for (int field = 0; field < 6; ++field) run.desktop().PressKey(XK_Tab);
  ASSERT_TRUE(StartRecording(run, texts, "Capture Screen")) << run.Failure("recorder") << texts.Last();
  picture = run.Step("tabbed");
  EXPECT_EQ(LogLines(run, records), before + 1) << "Tab started a recording: " << picture << "\n"
                                                << run.Log();
  ASSERT_TRUE(PressToStop(run, XK_Escape)) << "Escape did not end the recording: " << run.Failure("escape");
}

TEST(ShortcutRecorder, StoredShortcutsTheRecorderRefusesAreNotGrabbedAtStart) {
  qvtest::PopupRun signedIn;
  signedIn.Open();
  if (HasFatalFailure()) return;
  qvtest::QuorvelRun& run = signedIn.run;
  ASSERT_EQ(run.Quit(), 0) << run.Log();
  // What older versions stored for three of the shortcuts.
  const struct {
    const char* keyPath;
    const char* stored;
    std::vector<uint32_t> chord;
  } stored[] = {
      {"recordScreen", "Esc", {XK_Escape}},
      {"clipScreen", "Ctrl+C", {XK_Control_L, XK_c}},
      {"uploadFile", "Ctrl+W", {XK_Control_L, XK_w}},
  };
  std::string lines;
  for (const auto& s : stored) lines += std::string(s.keyPath) + "=" + s.stored + "\n";
  std::string settings = qvtest::ReadFile(SettingsPath(run));
  const std::string section = "[General]\n";
  const size_t general = settings.find(section);
  if (general == std::string::npos) {
    settings = section + lines + "\n" + settings;
  } else {
    settings.insert(general + section.size(), lines);
  }
  std::ofstream(SettingsPath(run)) << settings;

  // Signed in again from what it kept: the hot keys are set up, and grab none.
  ASSERT_TRUE(run.Restart());
  for (const auto& s : stored) {
    const std::string ignored =
        std::string("hot key values.") + s.keyPath + ": stored combination \"" + s.stored + "\" ignored";
    EXPECT_TRUE(run.WaitFor([&] { return run.Log().find(ignored) != std::string::npos; })) << ignored << "\n"
                                                                                            << run.Log();
  }
  const uint32_t other = OtherProgramsWindow(run);
  for (const auto& s : stored) EXPECT_TRUE(run.desktop().ChordReaches(other, s.chord)) << s.stored;
  std::string picture = run.Step("keys-elsewhere");
  EXPECT_EQ(run.Log().find(kRecordHotKey), std::string::npos) << picture;
  // Nobody holds them: another program may take them.
  EXPECT_TRUE(run.desktop().GrabKey(XK_Escape, 0)) << picture;
  EXPECT_TRUE(run.desktop().GrabKey(XK_c, XCB_MOD_MASK_CONTROL)) << picture;
  EXPECT_TRUE(run.desktop().GrabKey(XK_w, XCB_MOD_MASK_CONTROL)) << picture;
  run.desktop().DestroyWindow(other);

  // Preferences shows the three fields empty and says why, field by field.
  const bool opened = run.WaitFor(
      [&] {
        if (!run.desktop().WindowTitled("Quorvel")) signedIn.tray.Activate();
        signedIn.popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup, std::chrono::seconds(4));
        return signedIn.popup.has_value();
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(opened) << "no popup: " << run.Failure("popup");
  std::optional<qvtest::QuorvelRun::Window> preferences;
  ShowShortcutsPage(signedIn, &preferences);
  if (HasFatalFailure()) return;
  const bool told = Refused(
      signedIn.texts,
      "Capture Screen: Ctrl+C is an editing key of every program. Choose another shortcut.\n"
      "Record Screen Clip: Esc cannot be a shortcut: use Ctrl, Alt or Super with a key, or a function key.\n"
      "Upload File: Ctrl+W is a key of this application's menus. Choose another shortcut.");
  // The page showed so from its first picture.
  picture = run.StepOfSameScreen("shown-empty");
  EXPECT_TRUE(told) << picture << "\n" << signedIn.texts.Last();
  for (const auto& s : stored) {
    EXPECT_FALSE(signedIn.texts.WaitForFieldText(s.stored, "Preferences", std::chrono::seconds(1))) << picture;
    EXPECT_EQ(StoredLine(run, s.keyPath), std::string(s.keyPath) + "=" + s.stored) << "kept until another is recorded";
  }
}

}  // namespace
