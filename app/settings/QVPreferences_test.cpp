// test-label: gui
// The preferences window on the offscreen platform with a fake agent: the
// rules of the bottom buttons, window heights and the Update button as
// tables; launch at login through a real autostart entry, and the box
// disabled with its reason where no entry can be written; Link with an empty
// name; the folder modes, and the folder choice this window and the set-up
// window open on; Log Out's question; unlink; the shortcut recorders: only
// once clicked or Enter pressed in them (Tab goes through them recording
// nothing, and takes the refusal text along), Escape, Backspace, the hot
// keys' refusals shown (the application's own keys and every program's
// editing keys among them), a recorded shortcut stored in the form the hot
// keys read, and stored ones the hot keys leave ungrabbed shown empty with
// the reason.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/agent/QVSetUpAgentWindowController.h"
#include "app/config/QVAgentInformation.h"
#include "app/config/QVAppPaths.h"
#include "app/desktop/QVHotKeys.h"
#include "app/settings/QVPreferencesWindowController.h"
#include "app/settings/QVShortcutRecorder.h"
#include "platform/services/MemorySettingsStore.h"
#include "platform/services/SecretStore.h"
#include "platform/services/XdgAutostart.h"
#include "testing/OpenToOthers.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TrustedTestFolder.h"
#include "testing/WidgetTexts.h"

namespace {

using Rules = QVPreferencesRules;
using Folders = std::vector<QVRemoteAgent::Folder>;

// Registered while the file's statics are initialised, before any test runs. googletest owns the
// environment from then on, so nothing here may delete it. Widgets can only be built while a
// QApplication exists, which is why the fixture below depends on it.
const auto* const kPreferencesApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVPreferences_test"));

// The agent manager and its stored settings, recording each request.
class FakePreferencesAgent final : public QVPreferencesAgent {
 public:
  // What the window reads. Tests set these before Open() so that the first display already shows
  // them. No request below changes registered, agentName or code: a test plays the manager's
  // answer by calling the window's agentManager... methods itself.
  bool registered = false;
  std::optional<std::string> agentName;
  std::optional<std::string> code;
  Folders storedFolders;
  // True here, so a plain fixture opens on all folders. The real agent differs: with the flag
  // unset and no folder stored, both windows open on specific folders, as the first case of
  // BothWindowsOpenOnTheSameFolderChoice shows.
  bool allFolders = true;
  // One string for each request, in the order made. The fixture also adds the upload cancelling
  // and the logout here, so a single comparison checks the order between the agent and the rest of
  // the application.
  std::vector<std::string> requests;

  bool isRegistered() const override { return registered; }
  std::optional<std::string> name() const override { return agentName; }
  std::optional<std::string> accessCode() const override { return code; }
  // The brackets keep an empty access code visible: Link without a code reads "start ada's
  // computer []". Nothing is started and registered stays as it was.
  void startAgent(const std::string& name, const std::string& accessCode) override {
    requests.push_back("start " + name + " [" + accessCode + "]");
  }
  void updatePassward(const std::string& accessCode) override { requests.push_back("code [" + accessCode + "]"); }
  void updateName(const std::string& name) override { requests.push_back("name " + name); }
  // Leaves registered as it is, so a window opened after an unlink in the same test still finds a
  // linked agent unless the test resets the flag.
  void unregisterAgent() override { requests.push_back("unregister"); }
  Folders folders() const override { return storedFolders; }
  bool selectedAllFolder() const override { return allFolders; }
  // Changes the state as well as recording the request, so a window opened later reads the choice
  // back.
  void setSelectedAllFolder(bool all) override {
    allFolders = all;
    requests.push_back(all ? "all on" : "all off");
  }
  // Records only the count, so storing an empty list reads "folders 0". removeFolders() leaves the
  // same empty list but another string, which lets a test tell the two ways of emptying it apart.
  void setFolders(const Folders& folders) override {
    storedFolders = folders;
    requests.push_back("folders " + std::to_string(folders.size()));
  }
  void removeFolders() override {
    storedFolders.clear();
    requests.push_back("remove folders");
  }
  // Only recorded: the name, the code and the folders held here survive it. UnlinkAndUpdate relies
  // on this when it opens its second window.
  void clearAll() override { requests.push_back("clear"); }
};

TEST(QVPreferencesRulesTable, TabButtonsAndHeights) {
  struct Case {
    Rules::Tab tab;
    bool registered;
    Rules::TabState state;
  };
  // Registration changes the titles on the Remote Agent tab alone; the height depends on the tab
  // only. An empty title stands for a hidden button, as TabsSetButtonsAndHeights checks on the
  // real window.
  const Case cases[] = {
      {Rules::kMyAccount, false, {"", "Log Out", 256}},
      {Rules::kMyAccount, true, {"", "Log Out", 256}},
      {Rules::kRemoteAgent, true, {"Unlink Computer", "Update", 506}},
      {Rules::kRemoteAgent, false, {"", "Link", 506}},
      {Rules::kShortcuts, true, {"", "", 276}},
  };
  for (const Case& c : cases) {
    const Rules::TabState state = Rules::tabState(c.tab, c.registered);
    EXPECT_EQ(state.leftTitle, c.state.leftTitle) << c.tab << c.registered;
    EXPECT_EQ(state.rightTitle, c.state.rightTitle) << c.tab << c.registered;
    EXPECT_EQ(state.height, c.state.height) << c.tab << c.registered;
  }
}

// Two rules that look alike but part on missing values and on an empty name. Each row gives both
// answers for the same fields, so a change that merges the rules fails here.
TEST(QVPreferencesRulesTable, FieldsAgainstTheAgent) {
  const std::nullopt_t none = std::nullopt;
  struct Case {
    const char* name;
    const char* code;
    Rules::Agent agent;
    bool differOnTab;
    bool enabledWhileEditing;
  };
  // Take the typed name "" with code "1234" against the agent "pc" and "1234": the fields differ,
  // so the first answer is true, yet the second is false because an update needs a name. An empty
  // code field equals a stored empty code under both rules, but a missing code only under the
  // first.
  const Case cases[] = {
      {"pc", "1234", {"pc", "1234"}, false, false},
      {"pc2", "1234", {"pc", "1234"}, true, true},
      {"pc", "12345", {"pc", "1234"}, true, true},
      {"", "1234", {"pc", "1234"}, true, false},  // no name, no update
      // A missing code equals an empty field on the tab, never while editing.
      {"pc", "", {"pc", none}, false, true},
      // A missing name equals any field on the tab, never while editing.
      {"other", "1234", {none, "1234"}, false, true},
      {"pc", "", {"pc", ""}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.code);
    EXPECT_EQ(Rules::fieldsDifferFromAgent(c.name, c.code, c.agent), c.differOnTab);
    EXPECT_EQ(Rules::updateEnabledWhileEditing(c.name, c.code, c.agent), c.enabledWhileEditing);
  }
  // Built from the login name, not the full name: the fixture's user is Ada Lovelace with the
  // login "ada", and the window offers "ada's computer".
  EXPECT_EQ(Rules::defaultComputerName("ada"), "ada's computer");
}

// Opens the real window over a fake agent, while the launch at login settings and the hot keys are
// the real classes on an in-memory store. Refusals and stored values in these tests therefore come
// from the code the application runs, and only the desktop's grabs are simulated.
class QVPreferencesWindow : public ::testing::Test {
 protected:
  // information: the application's settings (by default the fixture's).
  std::unique_ptr<QVPreferencesWindowController> Open(QVAgentInformation* information = nullptr) {
    // The callbacks below keep this pointer, so an information passed in must outlive the window.
    // Tests declare it before the window, which is then destroyed first.
    if (!information) information = &information_;
    QVPreferencesWindowController::Parts parts;
    parts.agent = &agent_;
    parts.currentUser = [] { return QVPreferencesWindowController::User{"Ada Lovelace", "ada@example.test", "ada"}; };
    // Answers at once, inside the call, with an empty path: the user has no picture.
    parts.fetchProfilePicturePath = [](std::function<void(const std::string&)> done) { done(""); };
    parts.uploadIsRunning = [this] { return uploading_; };
    parts.cancelAllUploadTasks = [this] { agent_.requests.push_back("cancel uploads"); };
    parts.isInMeet = [] { return false; };
    parts.logout = [this] { agent_.requests.push_back("logout"); };
    // The check on the buttons runs for each question asked, so a new question with other buttons
    // fails here even when the test looks only at its text. The order matters, since the first
    // button is the one that answers 1000.
    parts.askModal = [this](const std::string& question, const std::vector<std::string>& buttons) {
      asked_.push_back(question);
      EXPECT_EQ(buttons, (std::vector<std::string>{"Log Out", "Cancel"}));
      return answer_;
    };
    // Copied when the window is built. Changing installed_ later affects the next Open(), not a
    // window already open.
    parts.installed = installed_;
    parts.launchAtLoginBlock = [information] { return information->launchAtLoginBlock(); };
    parts.startupMode = [information] { return information->preferenceStartupMode(); };
    parts.setStartupMode = [information](int32_t mode) { information->setPreferenceStartupMode(mode); };
    // Both shortcut callbacks go through the same hotKeys_, which works on settings_. A test can
    // thus put a value straight into the store, or read there what a recorder stored.
    parts.storedShortcut = [this](const std::string& keyPath) { return hotKeys_.stored(keyPath); };
    parts.setShortcut = [this](const std::string& keyPath, const std::string& combination) {
      return hotKeys_.change(keyPath, combination);
    };
    // Read when the window asks, so a test may fill chosen_ after Open(). Left empty, it plays a
    // cancelled folder dialog.
    parts.chooseFolders = [this] { return chosen_; };
    auto window = std::make_unique<QVPreferencesWindowController>(std::move(parts));
    // Without this, isVisible() would be false for every child widget, and the checks on hidden
    // and shown buttons would mean nothing.
    window->show();
    return window;
  }

  // Members are built in the order declared, and that order counts: the temporary folder exists
  // before the variable names it, and XDG_CONFIG_HOME is set before autostart_ and information_
  // are built. The autostart entry therefore lands below this folder and not in the configuration
  // of whoever runs the tests.
  std::string configHome_ = qvtest::MakeTempDir("preferences-config");
  qvtest::ScopedEnvironment environment_{{"XDG_CONFIG_HOME", configHome_}};
  FakePreferencesAgent agent_;
  // Shared by information_ and hotKeys_, so it must be declared before both.
  MemorySettingsStore settings_;
  XdgAutostart autostart_{"Quorvel", "quorvel-test.desktop"};
  bool installed_ = true;
  QVAgentInformation information_{settings_, autostart_, installed_};
  bool uploading_ = false;
  // Any answer but 1000 means the first button was not chosen; 1001 plays Cancel. A test that
  // wants the logout to go ahead sets 1000.
  int64_t answer_ = 1001;
  std::vector<std::string> asked_;
  std::optional<std::vector<std::string>> chosen_;
  // The desktop's grabs: another program holds Ctrl+Alt+H.
  struct Grabs final : QVHotKeyRegistry {
    // False means the desktop refused the grab. The callback is dropped, so no hot key fires in
    // these tests. Ctrl+Alt+M is accepted here however often it is asked for, so its refusal as a
    // duplicate must come from the hot keys themselves.
    bool registerHotKey(const std::string&, const std::string& combination, std::function<void()>) override {
      return combination != "Ctrl+Alt+H";
    }
    void unregisterHotKey(const std::string&) override {}
  } grabs_;
  // The application's own keys, as the main menu hands them over.
  QVHotKeys hotKeys_{grabs_,
                     settings_,
                     {{QVHotKeys::kClipScreen, {}},
                      {QVHotKeys::kMeet, {}},
                      {QVHotKeys::kRecordScreen, {}},
                      {QVHotKeys::kUploadFile, {}}},
                     {"Ctrl+Q", "Ctrl+W", "Ctrl+Shift+Z"}};
};

// An installation that nobody else can change, wherever the build tree lies.
TEST_F(QVPreferencesWindow, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
  // The helper answers an empty path when it cannot provide such a program and puts the reason in
  // why, which the assertion then prints.
  std::string why;
  const std::string program = qvtest::TrustedTestProgram("preferences-program", &why);
  ASSERT_FALSE(program.empty()) << why;
  // The first start of an installed application turns launch at login on.
  MemorySettingsStore settings;
  // Uses its own empty store, because the fixture's information_ has already been built over
  // settings_ as an installed application and this test needs a first start.
  QVAgentInformation information(settings, autostart_, true, program);
  ASSERT_TRUE(std::filesystem::exists(autostart_.entryPath()));
  auto window = Open(&information);
  ASSERT_TRUE(window->autoStartCheckBox()->isVisible());
  EXPECT_TRUE(window->autoStartCheckBox()->isEnabled());
  EXPECT_FALSE(window->autoStartReason()->isVisible());
  EXPECT_TRUE(window->autoStartCheckBox()->isChecked());
  // The first click unticks the box, which must remove the entry and store mode 0; the second
  // ticks it, which must write the entry and store mode 1. File and mode are checked together so
  // that they cannot drift apart.
  QTest::mouseClick(window->autoStartCheckBox(), Qt::LeftButton);
  EXPECT_FALSE(std::filesystem::exists(autostart_.entryPath()));
  EXPECT_EQ(information.preferenceStartupMode(), 0);
  QTest::mouseClick(window->autoStartCheckBox(), Qt::LeftButton);
  EXPECT_TRUE(std::filesystem::exists(autostart_.entryPath()));
  EXPECT_EQ(information.preferenceStartupMode(), 1);

  // Only the next window sees this. The box is hidden there, unlike the case of an installed
  // program without a possible entry, where it stays visible but disabled.
  installed_ = false;
  EXPECT_FALSE(Open()->autoStartCheckBox()->isVisible()) << "not installed: no check box";
}

// A umask of 002 makes the autostart folder 0775, and a copy of the program
// may lie where others can change it: no entry is written, and the box says
// so, whatever mode is stored (which stays as it was).
TEST_F(QVPreferencesWindow, LaunchAtLoginIsDisabledWithItsReasonWhereNoEntryCanBeWritten) {
  namespace fs = std::filesystem;
  // The folder below XDG_CONFIG_HOME where entries go. The test creates it itself in order to
  // choose its mode.
  const std::string autostart = configHome_ + "/autostart";
  const std::string openFolder = qvtest::MakeTempDir("preferences-open-program");
  const std::string openProgram = openFolder + "/quorvel";
  std::ofstream(openProgram) << "#!/bin/sh\n";
  // Modes are set in a separate step because those given at creation are cut by the umask, while
  // these apply exactly. The stream above is a temporary, so the program file is already written
  // and closed here.
  fs::permissions(openProgram, fs::perms(0755));
  fs::permissions(openFolder, fs::perms(0775));
  // The reason names the first folder on the way from the root that others
  // can change: the one made open here, unless the tree lies below another
  // (a checkout in /tmp).
  std::string firstOpen = *qvtest::OpenToOthers(openProgram);
  while (const auto higher = qvtest::OpenToOthers(firstOpen)) firstOpen = *higher;
  // Masked to 07777, the mode has at most four octal digits, so eight bytes are enough with the
  // terminator. The folder made above gives "0775"; a sticky folder open to everyone gives "1777".
  char firstOpenMode[8];
  std::snprintf(firstOpenMode, sizeof firstOpenMode, "%04o",
                static_cast<unsigned>(fs::status(firstOpen).permissions()) & 07777u);
  // Each case has its own obstacle. The second sets the autostart folder to 0700, so its reason
  // can only come from the program. The text for the user names the path alone, while the log line
  // adds the mode.
  const struct {
    const char* name;
    fs::perms autostartMode;
    std::string program;
    std::string reason;
    std::string logged;
  } cases[] = {
      {"a 0775 autostart folder", fs::perms(0775), QVAppPaths::executablePath(),
       "Nothing can start at login: others can change the autostart folder " + autostart + ".",
       "no launch at login: others can change the autostart folder [" + autostart + "] (mode 0775)"},
      {"a program in a 0775 folder", fs::perms(0700), openProgram,
       "Nothing can start at login: others can change the program at " + firstOpen + ".",
       "no launch at login: others can change the program [" + firstOpen + "] (mode " + firstOpenMode + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Does nothing when the folder is left over from the case before, so the mode must be set
    // again on the next line each time.
    fs::create_directories(autostart);
    fs::permissions(autostart, c.autostartMode);
    // The next start, with launch at login on.
    settings_.setInteger(QVAgentInformation::kStartupModeKey, 1);
    // Built after the folder's mode and the stored mode are in place, since building it plays the
    // application's start. The check that follows expects that start to have written no entry.
    QVAgentInformation information(settings_, autostart_, true, c.program);
    EXPECT_FALSE(std::filesystem::exists(autostart_.entryPath()));
    auto window = Open(&information);
    EXPECT_TRUE(window->autoStartCheckBox()->isVisible());
    EXPECT_FALSE(window->autoStartCheckBox()->isEnabled());
    EXPECT_FALSE(window->autoStartCheckBox()->isChecked()) << "nothing starts at login";
    EXPECT_TRUE(window->autoStartReason()->isVisible());
    EXPECT_EQ(window->autoStartReason()->text().toStdString(), c.reason);
    // The box shows what happens at login, the stored mode what the user wanted, and here they
    // differ: unticked against 1. The mode is checked through the information and in the store
    // itself, so that neither can hide a change in the other.
    EXPECT_EQ(information.preferenceStartupMode(), 1) << "the stored mode stays";
    EXPECT_EQ(settings_.integerValue(QVAgentInformation::kStartupModeKey), 1);
    // Polled for up to five seconds, because the line may reach the log file after the constructor
    // has returned. On failure the whole log is printed.
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return qvtest::ReadAppLog().find(c.logged) != std::string::npos; }, 5000))
        << qvtest::ReadAppLog();
  }
}

TEST_F(QVPreferencesWindow, TabsSetButtonsAndHeights) {
  // Set before Open(), because the name and the code are expected in their fields while the window
  // still shows its first tab.
  agent_.registered = true;
  agent_.agentName = "Ada's box";
  agent_.code = "1234";
  auto window = Open();
  EXPECT_EQ(window->height(), 256);
  EXPECT_FALSE(window->leftButton()->isVisible());
  EXPECT_EQ(window->rightButton()->text(), "Log Out");
  EXPECT_EQ(window->agentNewNameTextField()->text(), "Ada's box");
  EXPECT_EQ(window->passwardTextField()->text(), "1234");

  window->tabView()->setCurrentIndex(Rules::kRemoteAgent);
  EXPECT_EQ(window->height(), 506);
  EXPECT_TRUE(window->leftButton()->isVisible());
  EXPECT_EQ(window->leftButton()->text(), "Unlink Computer");
  EXPECT_EQ(window->rightButton()->text(), "Update");
  EXPECT_FALSE(window->rightButton()->isEnabled()) << "unchanged fields";
  // One typed character makes the name differ from the stored one, which is enough to enable
  // Update. Emptying the field disables it again, although an empty name differs too.
  QTest::keyClick(window->agentNewNameTextField(), Qt::Key_X);
  EXPECT_TRUE(window->rightButton()->isEnabled());
  window->agentNewNameTextField()->selectAll();
  QTest::keyClick(window->agentNewNameTextField(), Qt::Key_Backspace);
  EXPECT_FALSE(window->rightButton()->isEnabled()) << "an empty name";

  window->tabView()->setCurrentIndex(Rules::kShortcuts);
  EXPECT_EQ(window->height(), 276);
  EXPECT_FALSE(window->leftButton()->isVisible());
  EXPECT_FALSE(window->rightButton()->isVisible());
  window->tabView()->setCurrentIndex(Rules::kMyAccount);
  EXPECT_EQ(window->height(), 256);
  EXPECT_EQ(window->rightButton()->text(), "Log Out");
}

TEST_F(QVPreferencesWindow, LinkWithAnEmptyNameStartsUnderTheDefaultName) {
  auto window = Open();
  EXPECT_EQ(window->agentNewNameTextField()->text(), "ada's computer");
  window->tabView()->setCurrentIndex(Rules::kRemoteAgent);
  EXPECT_FALSE(window->leftButton()->isVisible());
  EXPECT_EQ(window->rightButton()->text(), "Link");
  // Removes the default name offered on opening, so the name in the request below must be filled
  // in by Link itself and not taken from the field.
  window->agentNewNameTextField()->clear();
  QTest::mouseClick(window->rightButton(), Qt::LeftButton);
  // The folder choice is stored before the agent starts. The empty access code is passed on and
  // does not stop the link.
  EXPECT_EQ(agent_.requests, (std::vector<std::string>{"all on", "start ada's computer []"}));
  // Link stays disabled while the request is under way, so a second click cannot start the agent
  // twice.
  EXPECT_FALSE(window->rightButton()->isEnabled());

  // The fake still answers false to isRegistered(). The window must therefore switch to Unlink
  // Computer and Update on the strength of this call alone.
  window->agentManagerStartAgentSuccess("ada's computer");
  EXPECT_EQ(window->leftButton()->text(), "Unlink Computer");
  EXPECT_TRUE(window->leftButton()->isVisible());
  EXPECT_EQ(window->rightButton()->text(), "Update");
  EXPECT_FALSE(window->rightButton()->isEnabled());
  EXPECT_EQ(window->agentNewNameTextField()->text(), "ada's computer");
}

TEST_F(QVPreferencesWindow, FolderModes) {
  agent_.registered = true;
  agent_.allFolders = false;
  agent_.storedFolders = {{"docs", "/home/ada/docs"}, {"pics", "/home/ada/pics"}};
  auto window = Open();
  EXPECT_TRUE(window->specificFoldersButtonCell()->isChecked());
  EXPECT_EQ(window->folderTableView()->rowCount(), 2);
  EXPECT_TRUE(window->addButton()->isEnabled());
  EXPECT_FALSE(window->removeButton()->isEnabled());
  window->folderTableView()->selectRow(0);
  EXPECT_TRUE(window->removeButton()->isEnabled());
  // A removal is stored at once, without a press on Update: of docs and pics only pics is left in
  // the agent.
  QTest::mouseClick(window->removeButton(), Qt::LeftButton);
  EXPECT_EQ(agent_.storedFolders, (Folders{{"pics", "/home/ada/pics"}}));
  // Both picked folders are added to the one that is left, which makes three rows. Each gets the
  // last part of its path as its name, so "/srv/c" is stored as "c".
  chosen_ = std::vector<std::string>{"/srv/a b", "/srv/c"};
  window->addButtonClick();
  EXPECT_EQ(window->folderTableView()->rowCount(), 3);
  EXPECT_EQ(agent_.storedFolders.back(), (QVRemoteAgent::Folder{"c", "/srv/c"}));
  agent_.requests.clear();
  // The last folder removed with "Specific folders" on removes the agent's folders.
  while (window->folderTableView()->rowCount() > 0) {
    // Row 0 each time, because the remaining rows move up after a removal. The loop ends after
    // three rounds with an empty table.
    window->folderTableView()->selectRow(0);
    window->removeButtonClick();
  }
  EXPECT_EQ(agent_.requests.back(), "remove folders");

  // False stands for an unregistration, not a stop.
  window->agentManagerUnlinkSuccess(false);  // back to a fresh state
  agent_.storedFolders = {{"x", "/x"}};
  window->specificFoldersButtonCell()->click();
  chosen_ = std::vector<std::string>{"/y"};
  window->addButtonClick();
  agent_.requests.clear();
  window->allFoldersButtonCell()->click();
  // Choosing all folders drops the list first and sets the flag after it. The empty list is stored
  // through setFolders here, unlike the removal of the last folder above, which asks for
  // removeFolders.
  EXPECT_EQ(agent_.requests, (std::vector<std::string>{"folders 0", "all on"}));
  EXPECT_TRUE(window->foldersContentArray().empty());
  EXPECT_FALSE(window->addButton()->isEnabled());
}

TEST_F(QVPreferencesWindow, LogOutAsksTheRightQuestion) {
  uploading_ = true;
  auto window = Open();
  QTest::mouseClick(window->rightButton(), Qt::LeftButton);
  EXPECT_EQ(asked_, (std::vector<std::string>{"Upload or download file is in progress, Do you want to quit?"}));
  EXPECT_TRUE(agent_.requests.empty()) << "Cancel leaves everything running";
  // The same window is asked again. The upload state is read at each click, so the question
  // changes without reopening.
  uploading_ = false;
  answer_ = 1000;
  QTest::mouseClick(window->rightButton(), Qt::LeftButton);
  EXPECT_EQ(asked_.back(), "Are you sure you want to Log Out?");
  // Uploads are cancelled and the agent is unregistered before the logout itself. The unregister
  // request is made even though this fake agent was not linked.
  EXPECT_EQ(agent_.requests, (std::vector<std::string>{"cancel uploads", "unregister", "logout"}));
}

TEST_F(QVPreferencesWindow, UnlinkAndUpdate) {
  agent_.registered = true;
  agent_.agentName = "box";
  agent_.code = "1234";
  auto window = Open();
  window->tabView()->setCurrentIndex(Rules::kRemoteAgent);
  // Unlink asks no question here and only sends the request. The fields stay and the button is
  // disabled until the manager answers; a failure enables it for another try.
  QTest::mouseClick(window->leftButton(), Qt::LeftButton);
  EXPECT_EQ(agent_.requests, (std::vector<std::string>{"unregister"}));
  EXPECT_FALSE(window->leftButton()->isEnabled());
  window->agentManagerUnlinkFailed("offline");
  EXPECT_TRUE(window->leftButton()->isEnabled());
  // True stands for a stop. The page goes back to what an unlinked computer shows: the default
  // name, no code, all folders and Link.
  window->agentManagerUnlinkSuccess(true);
  EXPECT_TRUE(window->passwardTextField()->text().isEmpty());
  EXPECT_EQ(window->agentNewNameTextField()->text(), "ada's computer");
  EXPECT_EQ(window->rightButton()->text(), "Link");
  EXPECT_TRUE(window->allFoldersButtonCell()->isChecked());
  EXPECT_EQ(agent_.requests.back(), "clear") << "a stop clears the stored settings";

  // Update with a new, empty access code: passed on as typed.
  auto second = Open();
  // The fake kept its name, code and registered flag through the unlink above, so this window
  // opens as linked, with "box" and "1234" in its fields.
  second->tabView()->setCurrentIndex(Rules::kRemoteAgent);
  EXPECT_FALSE(second->rightButton()->isEnabled());
  second->passwardTextField()->selectAll();
  QTest::keyClick(second->passwardTextField(), Qt::Key_Backspace);
  agent_.requests.clear();
  QTest::mouseClick(second->rightButton(), Qt::LeftButton);
  // The code goes first, then the name, and the name is sent although only the code was changed.
  EXPECT_EQ(agent_.requests, (std::vector<std::string>{"code []", "name box"}));
  EXPECT_FALSE(second->isVisible()) << "Update closes the window";
}

TEST_F(QVPreferencesWindow, ShortcutRecordersRecordOnlyOnceClickedAndShowRefusals) {
  // Written to the store after hotKeys_ was built, yet the window must show it: stored shortcuts
  // are looked up when asked for, not remembered from construction.
  settings_.setString("meet", "Ctrl+Alt+M");
  settings_.setString("recordScreen", "Esc");  // an older version's: ignored
  auto window = Open();
  window->tabView()->setCurrentIndex(Rules::kShortcuts);
  // The fields' order is not the order in which the fixture lists the hot keys: index 0 is
  // clipScreen, 1 recordScreen, 2 uploadFile and 3 meet.
  EXPECT_EQ(window->shortcutEdit(3)->text(), "Ctrl+Alt+M");
  EXPECT_EQ(window->shortcutEdit(1)->text(), "");
  QVShortcutRecorder* clip = window->shortcutEdit(0);
  // A missing entry reads "(none)", which no empty string could be mistaken for. Clearing a
  // shortcut must remove its entry, not store an empty one.
  const auto stored = [&] { return settings_.stringValue("clipScreen").value_or("(none)"); };
  // The stored Esc's line stays below what the recording says.
  const std::string escape = "Record Screen Clip: Esc cannot be a shortcut: use Ctrl, Alt or Super with a key, or a "
                             "function key.";
  // For an empty refusal this is the Esc line alone; otherwise the refusal comes first and the Esc
  // line below it, because the Esc line belongs to a field that is not recording.
  const auto shown = [&](const std::string& refusal) { return refusal.empty() ? escape : refusal + "\n" + escape; };
  EXPECT_EQ(window->shortcutMessage()->text().toStdString(), escape);

  // Keys that reach it without the focus record nothing.
  QTest::keyClick(clip, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(stored(), "(none)");
  EXPECT_FALSE(clip->isRecording());

  // The steps run in order on one field and build on each other, so a stored value is expected
  // again in the later steps until something replaces it. Inserting a step in between may change
  // what the following ones should expect.
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool recording;  // after the key
    std::string stored;
    std::string message;
  } steps[] = {
      {Qt::Key_Escape, Qt::NoModifier, false, "(none)", ""},
      {Qt::Key_A, Qt::NoModifier, true, "(none)",
       "A cannot be a shortcut: use Ctrl, Alt or Super with a key, or a function key."},
      {Qt::Key_A, Qt::ShiftModifier, true, "(none)",
       "Shift+A cannot be a shortcut: use Ctrl, Alt or Super with a key, or a function key."},
      {Qt::Key_H, Qt::ControlModifier | Qt::AltModifier, true, "(none)",
       "Ctrl+Alt+H is used by another program. Choose another shortcut."},
      {Qt::Key_M, Qt::ControlModifier | Qt::AltModifier, true, "(none)",
       "Ctrl+Alt+M is already another shortcut of this application."},
      // The application's own keys, and the editing keys of every program.
      {Qt::Key_W, Qt::ControlModifier, true, "(none)",
       "Ctrl+W is a key of this application's menus. Choose another shortcut."},
      {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, true, "(none)",
       "Ctrl+Shift+Z is a key of this application's menus. Choose another shortcut."},
      {Qt::Key_C, Qt::ControlModifier, true, "(none)",
       "Ctrl+C is an editing key of every program. Choose another shortcut."},
      {Qt::Key_S, Qt::ControlModifier, true, "(none)",
       "Ctrl+S is an editing key of every program. Choose another shortcut."},
      {Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, false, "Ctrl+Alt+C", ""},
      {Qt::Key_1, Qt::ControlModifier | Qt::AltModifier, false, "Ctrl+Alt+1", ""},
      {Qt::Key_Escape, Qt::NoModifier, false, "Ctrl+Alt+1", ""},  // cancelled: kept
      {Qt::Key_F7, Qt::NoModifier, false, "F7", ""},
      {Qt::Key_Backspace, Qt::NoModifier, false, "(none)", ""},
  };
  for (const auto& step : steps) {
    // A refused combination leaves the field recording, so the eight refusals from A to Ctrl+S
    // share one recording. After Escape, Backspace or an accepted shortcut it has ended and a new
    // click is needed.
    if (!clip->isRecording()) {
      QTest::mouseClick(clip, Qt::LeftButton);
      // Waited for instead of checked at once, since recording need not have begun when the click
      // returns. A key sent too early would be ignored and the step would fail for the wrong
      // reason.
      ASSERT_TRUE(qvtest::QtWaitFor([&] { return clip->isRecording(); }, 3000));
    }
    QTest::keyClick(clip, step.key, step.modifiers);
    const std::string name = QKeySequence(QKeyCombination(step.modifiers, step.key)).toString().toStdString();
    EXPECT_EQ(clip->isRecording(), step.recording) << name;
    EXPECT_EQ(stored(), step.stored) << name;
    EXPECT_EQ(window->shortcutMessage()->text().toStdString(), shown(step.message)) << name;
  }
  EXPECT_EQ(clip->text(), "");

  // A click elsewhere in the window ends the recording, the value kept.
  QTest::mouseClick(clip, Qt::LeftButton);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return clip->isRecording(); }, 3000));
  QTest::mouseClick(window->shortcutMessage(), Qt::LeftButton);
  EXPECT_FALSE(clip->isRecording());
  // Ctrl+Alt+2 is free and would have been stored by a field still recording, so the empty store
  // proves that the recording is over.
  QTest::keyClick(clip, Qt::Key_2, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(stored(), "(none)");
}

// Tab goes through the recorders, and past the last one, recording nothing;
// Enter in a field starts its recording, as a click does.
TEST_F(QVPreferencesWindow, TabMovesThroughTheShortcutsRecordingNothing) {
  auto window = Open();
  window->tabView()->setCurrentIndex(Rules::kShortcuts);
  // A widget has the keyboard focus only in the active window, and focusWidget() is what the rest
  // of this test goes by.
  QApplication::setActiveWindow(window.get());
  QVShortcutRecorder* first = window->shortcutEdit(0);
  first->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return first->hasFocus(); }, 3000));
  const auto recording = [&] {
    for (size_t i = 0; i < 4; ++i) {
      if (window->shortcutEdit(i)->isRecording()) return true;
    }
    return false;
  };
  EXPECT_FALSE(recording());
  for (size_t i = 1; i < 4; ++i) {
    // Sent to whichever widget has the focus, not to a fixed field, so the loop follows the real
    // tab order from the first field to the fourth.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->shortcutEdit(i)) << i;
    EXPECT_FALSE(recording()) << i;
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  // The cast gives null for another kind of widget and also when nothing has the focus; both mean
  // that Tab has left the recorders.
  EXPECT_FALSE(dynamic_cast<QVShortcutRecorder*>(QApplication::focusWidget()))
      << "Tab stayed in the recorders";
  EXPECT_FALSE(recording());
  window->shortcutEdit(2)->setFocus(Qt::BacktabFocusReason);
  QTest::keyClick(window->shortcutEdit(2), Qt::Key_Return);
  EXPECT_TRUE(window->shortcutEdit(2)->isRecording());
  // A refusal shows while the field records, and goes when Tab leaves it.
  QTest::keyClick(window->shortcutEdit(2), Qt::Key_A);
  EXPECT_EQ(window->shortcutMessage()->text().toStdString(),
            "A cannot be a shortcut: use Ctrl, Alt or Super with a key, or a function key.");
  // Tab is not offered as a combination while recording: it ends the recording, takes its refusal
  // away and moves on. No way out by keyboard would be left if it were recorded.
  QTest::keyClick(window->shortcutEdit(2), Qt::Key_Tab);
  EXPECT_FALSE(recording());
  EXPECT_EQ(QApplication::focusWidget(), window->shortcutEdit(3));
  EXPECT_EQ(window->shortcutMessage()->text().toStdString(), "");
  QTest::keyClick(window->shortcutEdit(3), Qt::Key_Return);
  EXPECT_TRUE(window->shortcutEdit(3)->isRecording());
  QTest::keyClick(window->shortcutEdit(3), Qt::Key_Escape);
  EXPECT_FALSE(recording());
}

// What an older version let the user store, and what the hot keys leave
// ungrabbed: the field shows none, and the page says why, field by field,
// until the user records another there.
TEST_F(QVPreferencesWindow, StoredShortcutsTheHotKeysRefuseShowEmptyWithTheReason) {
  // Written straight to the store, because the hot keys would refuse Ctrl+C and Ctrl+W if they
  // were set through the window.
  settings_.setString("clipScreen", "Ctrl+C");
  settings_.setString("uploadFile", "Ctrl+W");
  settings_.setString("meet", "Ctrl+Alt+M");
  auto window = Open();
  window->tabView()->setCurrentIndex(Rules::kShortcuts);
  EXPECT_EQ(window->shortcutEdit(0)->text(), "");
  EXPECT_EQ(window->shortcutEdit(2)->text(), "");
  EXPECT_EQ(window->shortcutEdit(3)->text(), "Ctrl+Alt+M");
  const std::string clipLine = "Capture Screen: Ctrl+C is an editing key of every program. Choose another shortcut.";
  const std::string uploadLine =
      "Upload File: Ctrl+W is a key of this application's menus. Choose another shortcut.";
  const auto message = [&] { return window->shortcutMessage()->text().toStdString(); };
  // The lines follow the order of the fields, so Capture Screen comes before Upload File. Record
  // Screen Clip has nothing stored and the fourth field's shortcut is accepted, so neither adds a
  // line.
  EXPECT_EQ(message(), clipLine + "\n" + uploadLine);

  // A refused one pressed while Upload File records shows in place of its
  // line, which comes back once the recording ends.
  QVShortcutRecorder* upload = window->shortcutEdit(2);
  QTest::mouseClick(upload, Qt::LeftButton);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return upload->isRecording(); }, 3000));
  QTest::keyClick(upload, Qt::Key_V, Qt::ControlModifier);
  // The refusal stands where the field's own line stood and carries no label. The other field's
  // line is not touched by this recording.
  EXPECT_EQ(message(), clipLine + "\nCtrl+V is an editing key of every program. Choose another shortcut.");
  QTest::keyClick(upload, Qt::Key_Escape);
  EXPECT_EQ(message(), clipLine + "\n" + uploadLine);
  // Neither the refusal nor Escape changes the store, even though the value kept there is one the
  // hot keys do not grab.
  EXPECT_EQ(settings_.stringValue("uploadFile"), "Ctrl+W");

  // Another recorded in its place replaces the stored one, and its line goes.
  QVShortcutRecorder* clip = window->shortcutEdit(0);
  QTest::mouseClick(clip, Qt::LeftButton);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return clip->isRecording(); }, 3000));
  // With Alt added it is no longer the editing key Ctrl+C, so the hot keys accept it.
  QTest::keyClick(clip, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(settings_.stringValue("clipScreen"), "Ctrl+Alt+C");
  EXPECT_EQ(clip->text(), "Ctrl+Alt+C");
  EXPECT_EQ(message(), uploadLine);
  // Cleared, the stored one goes too.
  QTest::mouseClick(upload, Qt::LeftButton);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return upload->isRecording(); }, 3000));
  QTest::keyClick(upload, Qt::Key_Backspace);
  EXPECT_FALSE(settings_.contains("uploadFile"));
  EXPECT_EQ(message(), "");
  // A new window reads the same.
  EXPECT_EQ(Open()->shortcutMessage()->text().toStdString(), "");
}

// One folder choice for the same settings in both windows that show it:
// nothing chosen yet opens on "Specific folders", the all-folders setting's
// default.
TEST_F(QVPreferencesWindow, BothWindowsOpenOnTheSameFolderChoice) {
  // All folders shows only when the flag is set and no folder is stored. In the last case both are
  // present and the stored folder wins, so "Specific folders" is checked.
  const struct {
    const char* name;
    Folders folders;
    std::optional<bool> allFolders;  // none: never set
    bool showsAll;
  } cases[] = {
      {"nothing chosen yet", {}, std::nullopt, false},
      {"all folders", {}, true, true},
      {"specific folders without one", {}, false, false},
      {"folders stored", {{"Work", "/home/ada/Work"}}, false, false},
      {"folders stored and the flag set", {{"Work", "/home/ada/Work"}}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new store for each case, so that "never set" really means an absent flag and nothing is
    // carried over from the case before.
    MemorySettingsStore stored;
    MemorySecretStore secrets;
    QVRemoteAgent remote(stored, secrets);
    if (c.allFolders) remote.setSelectedAllFolder(*c.allFolders);
    remote.setFolders(c.folders);
    // The fake gets what the real agent reads back, not the case's own values. Both windows thus
    // start from the same answers, the flag's default included.
    agent_.storedFolders = remote.folders();
    agent_.allFolders = remote.selectedAllFolder();
    QVSetUpAgentWindowController setUp(remote, {});
    const auto preferences = Open();
    EXPECT_EQ(setUp.allFoldersButtonCell()->isChecked(), c.showsAll);
    EXPECT_EQ(setUp.specificFoldersButtonCell()->isChecked(), !c.showsAll);
    EXPECT_EQ(preferences->allFoldersButtonCell()->isChecked(), c.showsAll);
    EXPECT_EQ(preferences->specificFoldersButtonCell()->isChecked(), !c.showsAll);
  }
}

TEST(QVShortcutRecorderKeys, WhatAKeyDoesWhileRecording) {
  using Action = QVShortcutRecorder::Action;
  // Escape, Backspace and Delete act on the recording only without a modifier: Shift+Esc and
  // Ctrl+Del are offered. A modifier alone waits for its key. The keypad flag is dropped, and
  // Backtab, which Qt reports for Shift+Tab, is written as Tab. An offer is not yet accepted: A on
  // its own is offered here and refused by the hot keys.
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    Action action;
    std::string combination;
  } cases[] = {
      {Qt::Key_Escape, Qt::NoModifier, Action::kCancel, ""},
      {Qt::Key_Backspace, Qt::NoModifier, Action::kClear, ""},
      {Qt::Key_Delete, Qt::NoModifier, Action::kClear, ""},
      {Qt::Key_Control, Qt::ControlModifier, Action::kWait, ""},
      {Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier, Action::kWait, ""},
      {Qt::Key_Meta, Qt::MetaModifier, Action::kWait, ""},
      {Qt::Key_1, Qt::ControlModifier | Qt::AltModifier, Action::kOffer, "Ctrl+Alt+1"},
      {Qt::Key_Escape, Qt::ShiftModifier, Action::kOffer, "Shift+Esc"},
      {Qt::Key_Delete, Qt::ControlModifier, Action::kOffer, "Ctrl+Del"},
      {Qt::Key_A, Qt::NoModifier, Action::kOffer, "A"},
      {Qt::Key_U, Qt::MetaModifier | Qt::KeypadModifier, Action::kOffer, "Meta+U"},
      {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, Action::kOffer, "Ctrl+Shift+Tab"},
      {Qt::Key_Q, Qt::ControlModifier, Action::kOffer, "Ctrl+Q"},
  };
  for (const auto& c : cases) {
    const QVShortcutRecorder::Verdict verdict = QVShortcutRecorder::verdict(c.key, c.modifiers);
    EXPECT_EQ(verdict.action, c.action) << c.key;
    EXPECT_EQ(verdict.combination, c.combination) << c.key;
  }
}

// Compared with an empty list instead of a count, so a failure prints the offending texts
// themselves.
TEST_F(QVPreferencesWindow, NoTextNamesThePlatform) {
  const auto window = Open();
  // Hidden pages too: every child widget's text.
  EXPECT_EQ(qvtest::TextsNaming(*window, "Mac"), std::vector<std::string>{});
}

}  // namespace
