// The application manager against fakes of the core, the profile and every
// window and service it drives: the user-state machine per state and on
// repeats, the online guard of the open actions, ring-window bookkeeping,
// the log-out questions and answers, the Downloads folder handler, the
// upload limit and services from their answers.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/config/QVAgentInformation.h"
#include "app/config/QVConfigureManager.h"
#include "app/config/QVLocalizedCustomize.h"
#include "app/shell/QVAppManager.h"
#include "platform/MainLoop.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/fakes/FakeConfigureProfile.h"
#include "testing/server/QvTestLoop.h"

namespace {

using qvfake::CallLog;
using qvfake::FakeAppParts;

// Keeps delayed tasks until the test runs them.
class HeldMainLoop final : public MainLoop {
 public:
  void Post(Task task) override { delayed_.push_back(std::move(task)); }
  void PostDelayed(std::chrono::milliseconds delay, Task task) override {
    delays_.push_back(delay);
    delayed_.push_back(std::move(task));
  }
  TimerId StartTimer(std::chrono::milliseconds, Task) override { return 0; }
  void CancelTimer(TimerId) override {}
  void RunAll() {
    std::vector<Task> tasks = std::exchange(delayed_, {});
    for (Task& task : tasks) task();
  }
  // The task held longest: of equal delays, the one that falls due first.
  void RunFirst() {
    ASSERT_FALSE(delayed_.empty());
    Task task = std::move(delayed_.front());
    delayed_.erase(delayed_.begin());
    task();
  }
  std::vector<std::chrono::milliseconds> delays_;

 private:
  std::vector<Task> delayed_;
};

class QVAppManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::Install(loop_);
    QVConfigureManager::sharedInstance().resetConfiguration();
  }
  void TearDown() override {
    MainLoop::Install(nullptr);
    QVConfigureManager::sharedInstance().resetConfiguration();
  }
  // The core reports state.
  void Report(uint64_t state) {
    fakes_.core.userState = state;
    manager_.chanageUserState(state);
  }

  std::shared_ptr<HeldMainLoop> loop_ = std::make_shared<HeldMainLoop>();
  FakeAppParts fakes_;
  QVAppManager manager_{fakes_.parts()};
};

// ---- the state machine ----

const CallLog kOnlineSteps = {
    "shell.customizedWords", "profile.fetchUserCap", "profile.fetchGlobalServices", "item.setEnable YES", "item.stopRefresh",
    "popup.reload",         "popup.cleanupSearch",
};
const CallLog kSignedOutSteps = {
    "capture.reset",          "agent.closeSetUpWindow",
    "shell.closePreferences", "web.closeAllWindow",
    "item.setEnable NO",      "shell.dockBadge 0",
    "popup.cleanup",          "item.updateText '' status_logo_blackTemplate",
    "login.showWindow",       "shell.logoutTitle Log Out",
    "agent.clearAll",         "transfers.deleteDownloadFileList",
    "shell.customizedWords",
};

CallLog Join(CallLog first, const CallLog& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST_F(QVAppManagerTest, EachStateAndItsRepeat) {
  fakes_.agent.token = "t";
  fakes_.agent.name = "desk";
  fakes_.agent.password = "pw";
  const CallLog online = Join(kOnlineSteps, {"shell.autoCheckPluginUpgrade", "shell.setupShortcuts",
                                              "shell.logoutTitle Logout Ada Lovelace..."});
  // The windows come in a later turn; again without a sign-out between, no
  // timeline.
  const CallLog firstWindows = {"web.openTimeline", "agent.startAgent desk pw"};
  const CallLog againWindows = {"agent.startAgent desk pw"};
  const struct {
    uint64_t state;
    CallLog calls;
    CallLog later = {};
  } steps[] = {
      {QVAppManager::kUserStateNone, kSignedOutSteps},
      {QVAppManager::kUserStateOffline,
       {"shell.customizedWords", "login.close", "item.updateText '' status_logo_blackTemplate"}},
      {QVAppManager::kUserStateOnline, online, firstWindows},
      {QVAppManager::kUserStateOnline, online, againWindows},
      {7, {}},
      {QVAppManager::kUserStateOffline,
       {"shell.customizedWords", "item.updateText '' status_logo_blackTemplate"}},  // no login window open
      {QVAppManager::kUserStateNone, kSignedOutSteps},
      // The login window of the last sign-out stays and shows again.
      {QVAppManager::kUserStateNone, kSignedOutSteps},
  };
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    // Signing out forgets the agent; it is configured again for each step.
    fakes_.agent.token = "t";
    fakes_.agent.name = "desk";
    fakes_.agent.password = "pw";
    Report(s.state);
    EXPECT_EQ(fakes_.Take(), s.calls);
    loop_->RunAll();
    EXPECT_EQ(fakes_.Take(), s.later);
  }
  EXPECT_EQ(fakes_.profilesMade, 2);
  EXPECT_EQ(fakes_.loginWindowsMade, 2);
  EXPECT_FALSE(manager_.isUserLogin());
  EXPECT_TRUE(fakes_.agent.token.empty());
  EXPECT_TRUE(fakes_.agent.name.empty());
}

// The core repeats "signed out" after every network recovery: the window the
// user types into stays until the user signs in; the next sign-out gets a
// new one.
// The organisation's words, in en_US: read with the profile at sign-in, again
// on each change of the organisation, forgotten at sign-out; each time the
// texts built with them are told.
TEST_F(QVAppManagerTest, TheOrganisationsWordsFollowSignInItsChangesAndSignOut) {
  // The key of en_US, which the desktop's locale gives (tested on its own):
  // this process's locale is the test's.
  QVLocalizedCustomize::sharedInstance().currentLocalKey = "en";
  std::map<std::string, std::string> tags = {{"W_Meet", R"({"en": "Huddle"})"}};
  std::function<void()> orgUpdated;
  QVConfigureManager& facade = QVConfigureManager::sharedInstance();
  facade.setProfileFactory([&](std::function<void()> updated) {
    orgUpdated = std::move(updated);
    return std::make_unique<qvfake::FakeConfigureProfile>(tags);
  });
  fakes_.webContent.inMeet = true;
  const auto told = [this] {
    const CallLog calls = fakes_.Take();
    return std::count(calls.begin(), calls.end(), "shell.customizedWords");
  };

  Report(QVAppManager::kUserStateOnline);
  EXPECT_EQ(told(), 1);
  EXPECT_EQ(manager_.logoutQuestion(false), "Do you want to end your Huddle?");
  tags["W_Meet"] = R"({"en": "Rally"})";
  orgUpdated();
  loop_->RunAll();
  EXPECT_EQ(told(), 1);
  EXPECT_EQ(manager_.logoutQuestion(false), "Do you want to end your Rally?");
  Report(QVAppManager::kUserStateNone);
  EXPECT_EQ(told(), 1);
  EXPECT_EQ(manager_.logoutQuestion(false), "Do you want to end your Meet?");
  // The profile is gone: its late report changes nothing.
  orgUpdated();
  loop_->RunAll();
  EXPECT_EQ(told(), 0);
  EXPECT_EQ(manager_.logoutQuestion(false), "Do you want to end your Meet?");

  facade.setProfileFactory(nullptr);
  QVLocalizedCustomize::sharedInstance().currentLocalKey.reset();
}

TEST_F(QVAppManagerTest, OneLoginWindowWhileSignedOut) {
  Report(QVAppManager::kUserStateNone);
  QVUserStoryWindow* const first = manager_.userStoryWindowController();
  ASSERT_NE(first, nullptr);
  first->close();  // the user hid it
  Report(QVAppManager::kUserStateNone);
  Report(QVAppManager::kUserStateNone);
  EXPECT_EQ(manager_.userStoryWindowController(), first);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(fakes_.loginWindowsMade, 1);
  Report(QVAppManager::kUserStateOffline);
  Report(QVAppManager::kUserStateNone);
  EXPECT_EQ(fakes_.loginWindowsMade, 2);
}

TEST_F(QVAppManagerTest, TimelineOpensOnlyForARestoredSession) {
  // Signed in through a login view first: no timeline.
  Report(QVAppManager::kUserStateNone);
  manager_.userStoryLoginFinished();
  fakes_.Take();
  Report(QVAppManager::kUserStateOnline);
  loop_->RunAll();
  EXPECT_EQ(std::count(fakes_.log.begin(), fakes_.log.end(), "web.openTimeline"), 0);
  // Restored at start: offline, then online, opens it once.
  FakeAppParts restored;
  QVAppManager manager(restored.parts());
  restored.core.userState = QVAppManager::kUserStateOffline;
  manager.chanageUserState(QVAppManager::kUserStateOffline);
  restored.core.userState = QVAppManager::kUserStateOnline;
  manager.chanageUserState(QVAppManager::kUserStateOnline);
  manager.chanageUserState(QVAppManager::kUserStateOnline);
  loop_->RunAll();
  EXPECT_EQ(std::count(restored.log.begin(), restored.log.end(), "web.openTimeline"), 1);
}

TEST_F(QVAppManagerTest, SetUpWindowUnlessTheAgentIsKnownOrTheWindowDisabled) {
  QVAgentInformation& information = QVAgentInformation::sharedInfomation();
  const struct {
    std::string token, name;
    bool disabled;
    std::string call;  // empty: neither
  } cases[] = {
      {"t", "desk", false, "agent.startAgent desk "},
      {"t", "", false, "agent.showSetUpWindow"},
      {"", "desk", false, "agent.showSetUpWindow"},
      {"", "", true, ""},
  };
  for (const auto& c : cases) {
    fakes_.agent.token = c.token;
    fakes_.agent.name = c.name;
    information.setDisableRemoteAgentWindow(c.disabled);
    Report(QVAppManager::kUserStateOnline);
    loop_->RunAll();
    const CallLog calls = fakes_.Take();
    const bool started = std::count(calls.begin(), calls.end(), "agent.startAgent desk ") > 0;
    const bool offered = std::count(calls.begin(), calls.end(), "agent.showSetUpWindow") > 0;
    EXPECT_EQ(started, c.call == "agent.startAgent desk ") << c.token << "/" << c.name;
    EXPECT_EQ(offered, c.call == "agent.showSetUpWindow") << c.token << "/" << c.name;
  }
  information.remDisableRemoteAgentWindow();
}

TEST_F(QVAppManagerTest, UploadLimitAndServicesFromTheirAnswers) {
  const struct {
    std::optional<Json::Value> cap;
    uint64_t limit;
  } caps[] = {
      {std::nullopt, 100000000},  // failed
      {Json::Value(Json::objectValue), 100000000},
      {Json::Value(), 100000000},
  };
  for (const auto& c : caps) EXPECT_EQ(QVAppManager::userCapFrom(c.cap), static_cast<int64_t>(c.limit));
  Json::Value cap;
  cap["client_max_body_size"] = 0;
  EXPECT_EQ(QVAppManager::userCapFrom(cap), 100000000);
  cap["client_max_body_size"] = 52428800;
  EXPECT_EQ(QVAppManager::userCapFrom(cap), 52428800);
  cap["client_max_body_size"] = "52428800";
  EXPECT_EQ(QVAppManager::userCapFrom(cap), 52428800);

  Json::Value services(Json::arrayValue);
  const char* rows[][2] = {
      {"zoom", "Zoom"}, {"box", ""}, {"", "Nameless"}, {"drive", "Drive"}, {"zoom", "Zoom 2"}};
  for (const auto& row : rows) {
    Json::Value service;
    service["name"] = row[0];
    service["displayName"] = row[1];
    services.append(service);
  }
  services.append("not an object");
  const std::map<std::string, std::string> expected = {{"drive", "Drive"}, {"zoom", "Zoom 2"}};
  EXPECT_EQ(QVAppManager::servicesInfo(services), expected);
  EXPECT_TRUE(QVAppManager::servicesInfo(Json::Value()).empty());

  // Through state 2: both land where the shell reads them.
  fakes_.cap = cap;
  fakes_.services = services;
  Report(QVAppManager::kUserStateOnline);
  EXPECT_EQ(QVAgentInformation::sharedInfomation().userCap(), 52428800u);
  EXPECT_EQ(QVConfigureManager::sharedInstance().globalServicesInfo(), expected);
  // A failed services request stores an empty dictionary.
  fakes_.services = Json::Value();
  Report(QVAppManager::kUserStateOnline);
  EXPECT_TRUE(QVConfigureManager::sharedInstance().globalServicesInfo().empty());
}

// ---- the open actions' guard ----

TEST_F(QVAppManagerTest, OpenActionsOnlyWhileOnline) {
  const struct {
    const char* name;
    std::function<void(QVAppManager&)> act;
    std::string call;
  } actions[] = {
      {"openTimeline", [](QVAppManager& m) { m.openTimeline(); }, "web.openTimeline"},
      {"openMeetModule", [](QVAppManager& m) { m.openMeetModule(); }, "web.startMeet"},
      {"clipFullScreen", [](QVAppManager& m) { m.clipFullScreen(); }, "web.startMeet"},
      {"openTopic", [](QVAppManager& m) { m.openTopicWithBinderId("B1"); }, "web.openBoard B1"},
      {"openToDo", [](QVAppManager& m) { m.openToDoWithBoardId("B1", 7); }, "web.openToDo B1 7"},
      {"openPage", [](QVAppManager& m) { m.openPageWithBoardId("B1", 8); }, "web.openPage B1 8"},
      {"openFeed", [](QVAppManager& m) { m.openFeedWithBoardId("B1", -1); }, "web.openFeed B1 -1"},
      {"openTeam", [](QVAppManager& m) { m.openTeamWithTeamId("T1"); }, "web.openTeam T1"},
      {"startChat", [](QVAppManager& m) { m.startChatWithEmail("a@b.c"); }, "web.startChatWithEmail a@b.c"},
      {"startMeet", [](QVAppManager& m) { m.startMeetWithEmail("a@b.c"); }, "web.startMeetWithEmail a@b.c"},
      {"joinMeet", [](QVAppManager& m) { m.joinMeetWithSessionKey("K"); }, "web.joinMeetWithSessionKey K"},
      {"notification board", [](QVAppManager& m) { m.openMainWinowWithBoardId("B2"); }, "web.openBoard B2"},
  };
  for (const uint64_t state :
       {QVAppManager::kUserStateNone, QVAppManager::kUserStateOffline, QVAppManager::kUserStateOnline}) {
    fakes_.core.userState = state;
    for (const auto& a : actions) {
      a.act(manager_);
      const CallLog expected = state == QVAppManager::kUserStateOnline ? CallLog{a.call} : CallLog{};
      EXPECT_EQ(fakes_.Take(), expected) << a.name << " in state " << state;
    }
    EXPECT_EQ(manager_.openTimeline(), state == QVAppManager::kUserStateOnline);
    EXPECT_EQ(manager_.openTopicWithBinderId("B"), state == QVAppManager::kUserStateOnline);
    // The notification's own timeline request has no guard.
    fakes_.Take();
    manager_.userNotificationCenterOpenTimeline();
    EXPECT_EQ(fakes_.Take(), CallLog{"web.openTimeline"});
  }
  // Not guarded: capture, upload, windows.
  fakes_.core.userState = QVAppManager::kUserStateNone;
  manager_.clipRectangleScreen();
  manager_.recordScreen();
  manager_.uploadFile();
  manager_.openPreferences();
  manager_.showAboutWindow();
  EXPECT_EQ(fakes_.Take(),
            (CallLog{"capture.startCapture", "capture.startRecordScreen", "transfers.uploadFile",
                     "shell.showPreferences", "shell.showAboutWindow"}));
}

TEST_F(QVAppManagerTest, ReopenNeedsOnlineAndTheNetwork) {
  const struct {
    uint64_t state, network;
    bool shows;
  } cases[] = {{2, 2, true}, {2, 1, true}, {2, 0, false}, {1, 2, false}, {0, 2, false}};
  for (const auto& c : cases) {
    fakes_.core.userState = c.state;
    fakes_.core.network = c.network;
    manager_.applicationReOpen();
    const CallLog shown = {"web.showContentWindows", "capture.showUploadWindowsToFront",
                           "transfers.showUploadWindowToFront"};
    EXPECT_EQ(fakes_.Take(), c.shows ? shown : CallLog{}) << c.state << "/" << c.network;
  }
}

TEST_F(QVAppManagerTest, SequenceOfANotificationOpensItsBinder) {
  fakes_.core.userState = QVAppManager::kUserStateOnline;
  fakes_.statusItem.binderIds = {{12, "B12"}};
  manager_.openConversationWithBoardSquence(Json::Value("12"));
  manager_.openConversationWithBoardSquence(Json::Value(12));
  EXPECT_EQ(fakes_.Take(), (CallLog{"web.openBoard B12", "web.openBoard B12"}));
}

// ---- ring windows ----

TEST_F(QVAppManagerTest, RingWindowsPerBinderAndKey) {
  fakes_.core.userState = QVAppManager::kUserStateOnline;
  manager_.showMeetRingWindowWithModel({"b1", "k1"});
  manager_.showMeetRingWindowWithModel({"b1", "k1"});  // already shown
  manager_.showMeetRingWindowWithModel({"b2", "k1"});  // another binder: a second one
  EXPECT_EQ(fakes_.Take(), (CallLog{"ring.show b1/k1#1", "ring.show b2/k1#2"}));
  EXPECT_EQ(loop_->delays_, (std::vector<std::chrono::milliseconds>(2, std::chrono::seconds(30))));
  // Declining closes the newest with the key only.
  manager_.meetRingDecline("k1");
  EXPECT_EQ(fakes_.Take(), CallLog{"ring.close b2/k1#2"});
  manager_.showMeetRingWindow();
  EXPECT_EQ(fakes_.Take(), CallLog{"ring.orderFront b1/k1#1"});
  // Both timeouts fall due: the first closes the one left, the second finds none.
  loop_->RunAll();
  EXPECT_EQ(fakes_.Take(), CallLog{"ring.close b1/k1#1"});
  EXPECT_EQ(manager_.ringWindowCount(), 0u);
  // While the meeting was entered from a device, nothing rings.
  manager_.setIsEnterMeetFromDevice(true);
  manager_.showMeetRingWindowWithModel({"b3", "k3"});
  EXPECT_TRUE(fakes_.Take().empty());
}

TEST_F(QVAppManagerTest, ACallAfterADismissRingsItsOwnTime) {
  fakes_.core.userState = QVAppManager::kUserStateOnline;
  manager_.showMeetRingWindowWithModel({"b1", "k1"});
  manager_.meetRingDecline("k1");  // Dismiss, Escape or the window manager's close
  manager_.showMeetRingWindowWithModel({"b1", "k1"});  // the same meeting calls again
  EXPECT_EQ(fakes_.Take(), (CallLog{"ring.show b1/k1#1", "ring.close b1/k1#1", "ring.show b1/k1#2"}));
  // The first call's limit falls due: the second call's window stays.
  loop_->RunFirst();
  EXPECT_TRUE(fakes_.Take().empty());
  EXPECT_EQ(manager_.ringWindowCount(), 1u);
  // Its own limit closes it.
  loop_->RunFirst();
  EXPECT_EQ(fakes_.Take(), CallLog{"ring.close b1/k1#2"});
  EXPECT_EQ(manager_.ringWindowCount(), 0u);
}

TEST_F(QVAppManagerTest, JoiningOfflineClosesTheRingButOpensNothing) {
  fakes_.core.userState = QVAppManager::kUserStateOffline;
  manager_.showMeetRingWindowWithModel({"b1", "k1"});
  fakes_.Take();
  manager_.meetRingAccept("k1");
  EXPECT_EQ(fakes_.Take(), CallLog{"ring.close b1/k1#1"});
}

TEST_F(QVAppManagerTest, RingTimeoutAfterTheManagerIsGone) {
  {
    QVAppManager manager(fakes_.parts());
    manager.showMeetRingWindowWithModel({"b1", "k1"});
  }
  fakes_.Take();
  loop_->RunAll();
  EXPECT_TRUE(fakes_.Take().empty());
}

// ---- log out ----

TEST_F(QVAppManagerTest, LogOutQuestionsAndAnswers) {
  Report(QVAppManager::kUserStateOnline);
  const std::string buttons = " [Log Out] [Cancel]";
  const struct {
    bool uploading, downloading, inMeet;
    int64_t answer;
    CallLog calls;
  } cases[] = {
      {false, false, false, 1001, {"shell.ask Are you sure you want to Log Out?" + buttons}},
      {false,
       false,
       false,
       1000,
       {"shell.ask Are you sure you want to Log Out?" + buttons, "transfers.cancelAllUploadTasks",
        "agent.unregisterAgent", "profile.logout"}},
      {false, false, true, 1001, {"shell.ask Do you want to end your Meet?" + buttons}},
      // Only a download: the transfer question, and the download stays.
      {false,
       true,
       true,
       1000,
       {"shell.ask Upload or download file is in progress, Do you want to quit?" + buttons,
        "transfers.cancelAllUploadTasks", "agent.unregisterAgent", "profile.logout"}},
      {true,
       false,
       false,
       1001,
       {"shell.ask Upload or download file is in progress, Do you want to quit?" + buttons}},
  };
  for (const auto& c : cases) {
    fakes_.Take();
    fakes_.transfers.uploading = c.uploading;
    fakes_.transfers.downloading = c.downloading;
    fakes_.webContent.inMeet = c.inMeet;
    fakes_.shell.answer = c.answer;
    manager_.userLogout();
    EXPECT_EQ(fakes_.Take(), c.calls);
    EXPECT_EQ(fakes_.transfers.downloading, c.downloading);
  }
  // The popup's Log Out: a download alone asks the plain question.
  fakes_.transfers.uploading = false;
  fakes_.transfers.downloading = true;
  fakes_.webContent.inMeet = false;
  fakes_.shell.answer = 1001;
  manager_.statusItemPopupLogout();
  EXPECT_EQ(fakes_.Take(),
            (CallLog{"item.hidePopover", "shell.ask Are you sure you want to Log Out?" + buttons}));
  fakes_.transfers.uploading = true;
  manager_.statusItemPopupLogout();
  EXPECT_EQ(fakes_.Take(),
            (CallLog{"item.hidePopover",
                     "shell.ask Upload or download file is in progress, Do you want to quit?" + buttons}));
}

// ---- Downloads folder ----

TEST_F(QVAppManagerTest, DownloadsFolderKeepsOnlyFilesThatAreThere) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qv-downloads-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "folder.pdf");  // a folder of a listed name
  std::ofstream(folder / "kept.txt") << "x";
  std::ofstream(folder / "renamed-new.txt") << "x";
  FakeAppParts fakes;
  QVAppManager manager(fakes.parts(folder.string()));
  const std::vector<QVDownloadRecord> list = {{"kept.txt", true},
                                              {"deleted.txt", true},
                                              {"renamed.txt", true},
                                              {"folder.pdf", true},
                                              {"running.zip", false}};
  fakes.transfers.fileList = list;
  fakes.transfers.downloadTasks = 1;
  manager.downloadsFolderDidChange(3);  // neither deleted nor written
  EXPECT_TRUE(fakes.Take().empty());
  manager.downloadsFolderDidChange(QVAppManager::kFileDeleted);
  EXPECT_EQ(fakes.Take(),
            (CallLog{"transfers.deleteFromFileList deleted.txt", "transfers.deleteFromFileList renamed.txt",
                     "transfers.deleteFromFileList folder.pdf"}));
  // At start every missing name goes, completed or not.
  fakes.transfers.fileList = list;
  manager.checkDownloadFileList();
  EXPECT_EQ(fakes.Take().size(), 4u);
  // Nothing left and no task: the download control goes.
  fakes.transfers.fileList = std::vector<QVDownloadRecord>{{"gone.txt", true}};
  fakes.transfers.downloadTasks = 0;
  manager.downloadsFolderDidChange(QVAppManager::kFileWritten);
  EXPECT_EQ(fakes.Take(), (CallLog{"transfers.deleteFromFileList gone.txt", "web.hideDownloadControl"}));
  std::filesystem::remove_all(folder);
}

// A new account's Downloads folder is made (the user's alone) and watched;
// gone and back, it is watched again.
TEST(QVAppManagerDownloads, TheFolderIsMadeAndWatchedAgainWhenItComesBack) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("qv-home-" + std::to_string(getpid()));
  const std::filesystem::path folder = home / "Downloads";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  qvtest::QvTestLoop loop;
  FakeAppParts fakes;
  {
    QVAppManager manager(fakes.parts(folder.string()));
    manager.setUp();
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    const auto pruned = [&fakes](const char* name) {
      const CallLog log = fakes.Take();
      return std::find(log.begin(), log.end(), std::string("transfers.deleteFromFileList ") + name) != log.end();
    };
    fakes.transfers.fileList = std::vector<QVDownloadRecord>{{"first.txt", true}};
    std::ofstream(folder / "other.txt") << "x";
    EXPECT_TRUE(loop.RunUntil([&] { return pruned("first.txt"); }, std::chrono::seconds(5)));

    std::filesystem::remove_all(folder);
    loop.RunFor(std::chrono::milliseconds(300));  // the deletion is seen
    std::filesystem::create_directories(folder);
    fakes.transfers.fileList = std::vector<QVDownloadRecord>{{"second.txt", true}};
    // Once it is watched again, a file written there is heard.
    int written = 0;
    EXPECT_TRUE(loop.RunUntil(
        [&] {
          std::ofstream(folder / ("new-" + std::to_string(++written) + ".txt")) << "x";
          return pruned("second.txt");
        },
        std::chrono::seconds(5)));
  }
  std::filesystem::remove_all(home);
}

// ---- start, end and restart ----

TEST_F(QVAppManagerTest, SetUpCleanupAndReset) {
  FakeAppParts fakes;
  QVAppManager::Parts parts = fakes.parts();
  parts.startCore = [&fakes] { fakes.log.push_back("core.start"); };
  parts.stopCore = [&fakes] { fakes.log.push_back("core.stop"); };
  fakes.transfers.fileList = std::vector<QVDownloadRecord>{{"gone.txt", true}};
  QVAppManager manager(std::move(parts));
  manager.setUp();
  EXPECT_EQ(fakes.Take(), (CallLog{"core.start", "transfers.deleteFromFileList gone.txt",
                                   "shell.enableCrashCatcher", "shell.startAutoUpgrade"}));
  fakes.core.userState = QVAppManager::kUserStateOnline;
  manager.chanageUserState(QVAppManager::kUserStateOnline);
  ASSERT_NE(manager.userProfileModel(), nullptr);
  fakes.Take();
  manager.reset();
  EXPECT_EQ(manager.userProfileModel(), nullptr);
  EXPECT_EQ(fakes.Take(), (CallLog{"core.stop", "capture.reset", "core.start"}));
}

// ---- pushes, meetings, crash files, upgrades ----

TEST_F(QVAppManagerTest, PushesMeetingsCrashesAndUpgrades) {
  manager_.didReceiveNotification("not json");
  manager_.didReceiveNotification(R"({"a": 1, "b": 2})");
  EXPECT_EQ(fakes_.Take(), CallLog{"shell.notification 2"});
  manager_.webContentManagerDidEnterMeet("k");
  manager_.webContentManagerDidLeaveMeet("k");
  EXPECT_EQ(fakes_.Take(),
            (CallLog{"shell.menuLogo 0 inMeet", "shell.silent YES", "shell.menuLogo 0", "shell.silent NO"}));
  // The crash is archived at set-up; it goes up once signed in (below).
  fakes_.shell.crashFile = "/proc/self/status";
  fakes_.shell.unsentCrashFiles = {"/proc/self/status"};
  manager_.setUpCrashCatcher();
  EXPECT_EQ(fakes_.Take(), (CallLog{"shell.enableCrashCatcher"}));
  fakes_.core.userState = QVAppManager::kUserStateOnline;
  manager_.autoUpgradeNeedUpdate();
  manager_.autoUpgradeFailed();
  EXPECT_EQ(fakes_.Take(),
            (CallLog{"item.setEnable NO", "capture.reset", "agent.closeSetUpWindow", "shell.closePreferences",
                     "web.closeAllWindow", "shell.dockBadge 0", "item.setEnable YES", "web.openTimeline"}));
  manager_.userStoryBeginLogin();
  manager_.userStoryLoginCancle();
  EXPECT_EQ(fakes_.Take(), (CallLog{"item.startRefresh", "shell.terminate"}));
}

// The archived crash reports go up when the run is first online, once: the
// server took one (its file goes), refused the other (it stays for the next
// run); neither goes again at a reconnect of the same run.
TEST_F(QVAppManagerTest, ArchivedCrashReportsGoUpOnceARunWhenOnline) {
  const auto crashes = [this] {
    CallLog found;
    for (const std::string& call : fakes_.Take()) {
      if (call.find("rash") != std::string::npos) found.push_back(call);
    }
    return found;
  };
  fakes_.shell.unsentCrashFiles = {"/c/taken", "/c/refused"};
  manager_.setUpCrashCatcher();
  Report(QVAppManager::kUserStateOffline);
  loop_->RunAll();
  EXPECT_EQ(crashes(), CallLog{"shell.enableCrashCatcher"});
  Report(QVAppManager::kUserStateOnline);
  loop_->RunAll();
  EXPECT_EQ(crashes(),
            (CallLog{"core.uploadCrashReportFile /c/taken", "core.uploadCrashReportFile /c/refused"}));
  ASSERT_EQ(fakes_.core.crashUploads.size(), 2u);
  fakes_.core.crashUploads[0](true);
  fakes_.core.crashUploads[1](false);
  EXPECT_EQ(crashes(), CallLog{"shell.crashReportSent /c/taken"});
  Report(QVAppManager::kUserStateNone);
  Report(QVAppManager::kUserStateOnline);
  loop_->RunAll();
  EXPECT_EQ(crashes(), CallLog{});
}

}  // namespace
