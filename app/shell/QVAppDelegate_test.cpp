// The application's life-cycle rules against fakes: the URL grammar and its
// query dictionary, the question before a meeting link joins, links kept
// until the user is online and asked about once each, in turn, the quit
// answers, the hand-off restoration, and the developer-tools switch.
#include <algorithm>

#include <gtest/gtest.h>

#include "app/desktop/QVUserActicvityManager.h"
#include "app/shell/QVAppDelegate.h"
#include "app/shell/QVAppManager.h"
#include "platform/PlainMainLoop.h"
#include "platform/services/DesktopWorkspace.h"
#include "platform/services/MemorySettingsStore.h"
#include "testing/fakes/FakeAppParts.h"

namespace {

using qvfake::CallLog;
using qvfake::FakeAppParts;

class QVAppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override { fakes_.core.userState = QVAppManager::kUserStateOnline; }
  void TearDown() override { MainLoop::Install(nullptr); }
  // What was posted to the loop runs (the loop installed first).
  void RunPosted() {
    if (!loop_) MainLoop::Install(loop_ = std::make_shared<PlainMainLoop>());
    loop_->Post([this] { loop_->Quit(); });
    loop_->Run();
  }
  // The questions asked and the meetings joined since the last Take.
  CallLog QuestionsAndJoins() {
    CallLog kept;
    for (const std::string& call : fakes_.Take()) {
      if (call.rfind("shell.ask", 0) == 0 || call.rfind("web.join", 0) == 0) kept.push_back(call);
    }
    return kept;
  }
  void ChangeUserState(uint64_t state) {
    fakes_.core.userState = state;
    manager_.chanageUserState(state);
  }
  std::shared_ptr<PlainMainLoop> loop_;
  FakeAppParts fakes_;
  QVAppManager manager_{fakes_.parts()};
  QVAppDelegate delegate_{manager_, {"quorvel", "quorvelsso"}};
};

TEST(QVAppDelegateQuery, Dictionary) {
  using Query = std::map<std::string, std::string>;
  const struct {
    const char* url;
    Query query;
  } cases[] = {
      {"quorvel://?action=meetlist&boardid=B1&sessionKey=K1",
       {{"action", "meetlist"}, {"boardid", "B1"}, {"sessionKey", "K1"}}},
      {"quorvel://?sessionKey=K1&sessionKey=K2", {{"sessionKey", "K2"}}},  // the later one wins
      {"quorvel://host/path?a=%20b&c", {{"a", "%20b"}}},                   // not decoded; "c" has no "="
      {"quorvel://?a=1=2#frag", {{"a", "1=2"}}},
      {"quorvel://no-query", {}},
      {"quorvel://?", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(QVAppDelegate::queryDictionary(c.url), c.query) << c.url;
  EXPECT_EQ(QVAppDelegate::schemeOf("QuorVel://x"), "quorvel");
  EXPECT_EQ(QVAppDelegate::schemeOf("no scheme"), "");
  EXPECT_EQ(QVAppDelegate::schemeOf("1abc://x"), "");
}

TEST_F(QVAppDelegateTest, MeetingLinksAskBeforeJoining) {
  // The question names the meeting: its topic when the user has it, else its id.
  fakes_.core.meetTopics = {{"K1", "Budget <b>review</b>"}};
  const std::string question = "shell.ask Do you want to join the Meet? [Join] [Cancel] (Budget <b>review</b>)";
  const std::string unknown = "shell.ask Do you want to join the Meet? [Join] [Cancel] (Meet ID: K2)";
  const struct {
    const char* url;
    int64_t answer;
    CallLog calls;
  } cases[] = {
      {"quorvel://?action=meetlist&boardid=B1&sessionKey=K1",
       1000,
       {question, "web.joinMeetWithSessionKey K1"}},
      {"QUORVEL://?action=meetlist&sessionKey=K1&sessionKey=K2",
       1000,
       {unknown, "web.joinMeetWithSessionKey K2"}},
      {"quorvelsso://x?action=meetlist&sessionKey=K1", 1000, {question, "web.joinMeetWithSessionKey K1"}},
      {"quorvel://?action=meetlist&sessionKey=K1", 1001, {question}},  // declined
      {"quorvel://?action=meetlist&sessionKey=K2", 1001, {unknown}},
      {"quorvel://?action=MeetList&sessionKey=K1", 1000, {}},
      {"quorvel://?action=meetlist", 1000, {}},
      {"quorvel://?sessionKey=K1", 1000, {}},
      // Another application's or a web page's link never reaches a meeting.
      {"https://evil.example/?action=meetlist&sessionKey=K1", 1000, {}},
      {"mailto:x?action=meetlist&sessionKey=K1", 1000, {}},
  };
  for (const auto& c : cases) {
    fakes_.shell.answer = c.answer;
    delegate_.handleGetURLEvent(c.url);
    EXPECT_EQ(fakes_.Take(), c.calls) << c.url;
  }
}

TEST_F(QVAppDelegateTest, LinksWaitUntilOnlineAndAreAskedOnceEachInTurn) {
  RunPosted();  // the loop installed
  const auto asked = [](const char* key) {
    return "shell.ask Do you want to join the Meet? [Join] [Cancel] (Meet ID: " + std::string(key) + ")";
  };
  // The start's own link and a handed-over one come before sign-in; the
  // signed-in user's restored session is offline first.
  fakes_.core.userState = QVAppManager::kUserStateNone;
  delegate_.handleGetURLEvent("quorvel://?action=meetlist&sessionKey=K0");
  delegate_.handleGetURLEvent("quorvel://?action=meetlist&sessionKey=K1");
  delegate_.handleGetURLEvent("quorvel://?action=other&sessionKey=K9");  // not a link to keep
  fakes_.core.userState = QVAppManager::kUserStateOffline;
  manager_.chanageUserState(QVAppManager::kUserStateOffline);
  RunPosted();
  EXPECT_EQ(QuestionsAndJoins(), CallLog{});
  EXPECT_EQ(delegate_.pendingLinkCount(), 2u);

  // Online: asked once each, in the order they came; a link handed over
  // while a question is open waits for it.
  fakes_.shell.answers = {1000, 1001, 1000};
  fakes_.shell.whileAsking = [&] { delegate_.handleGetURLEvent("quorvel://?action=meetlist&sessionKey=K2"); };
  fakes_.core.userState = QVAppManager::kUserStateOnline;
  manager_.chanageUserState(QVAppManager::kUserStateOnline);
  EXPECT_EQ(QuestionsAndJoins(), CallLog{}) << "asked inside the core's report";
  RunPosted();
  EXPECT_EQ(QuestionsAndJoins(), (CallLog{asked("K0"), "web.joinMeetWithSessionKey K0", asked("K1"), asked("K2"),
                                          "web.joinMeetWithSessionKey K2"}));
  // The state repeated after a network recovery asks nothing again.
  manager_.chanageUserState(QVAppManager::kUserStateOnline);
  RunPosted();
  EXPECT_EQ(QuestionsAndJoins(), CallLog{});
  EXPECT_EQ(delegate_.pendingLinkCount(), 0u);
}

// A link handed over while another question of the application is open (the
// quit question, the log-out question) is asked only once that one was
// answered, so that an answer never meets the other question; after a
// log-out, only once a user is signed in and online again, never over the
// login window.
TEST_F(QVAppDelegateTest, ALinkWaitsWhileAnotherQuestionIsOpen) {
  const std::string link = "shell.ask Do you want to join the Meet? [Join] [Cancel] (Meet ID: K1)";
  const CallLog joined = {link, "web.joinMeetWithSessionKey K1"};
  const std::string logOutQuestion = "shell.ask Do you want to end your Meet? [Log Out] [Cancel]";
  const struct {
    const char* name;
    std::function<void()> ask;
    std::string question;
    int64_t answer;
    // After the answer: what the link still waits for, and only then the
    // link is asked about.
    std::function<void()> waitedFor;
  } cases[] = {
      {"quit", [&] { EXPECT_FALSE(delegate_.applicationShouldTerminate()); },
       "shell.ask Do you want to end your Meet? [Quit] [Cancel]", QVAppDelegate::kSecondButton, nullptr},
      {"log out, Cancel", [&] { manager_.userLogout(); }, logOutQuestion, QVAppDelegate::kSecondButton, nullptr},
      // The server refused the log-out: the user stays, and is asked.
      {"log out refused", [&] { manager_.userLogout(); }, logOutQuestion, QVAppDelegate::kFirstButton,
       [&] { fakes_.profile->logoutDone(false); }},
      // Signed out: nothing is asked while the login window shows, also
      // when a network recovery repeats the state; the next user online is.
      {"log out", [&] { manager_.userLogout(); }, logOutQuestion, QVAppDelegate::kFirstButton,
       [&] {
         fakes_.profile->logoutDone(true);
         RunPosted();
         EXPECT_EQ(QuestionsAndJoins(), CallLog{}) << "asked before the state came";
         for (int report = 0; report < 2; ++report) {
           ChangeUserState(QVAppManager::kUserStateNone);
           RunPosted();
           EXPECT_EQ(QuestionsAndJoins(), CallLog{}) << "asked while nobody is signed in";
         }
         EXPECT_EQ(delegate_.pendingLinkCount(), 1u);
         ChangeUserState(QVAppManager::kUserStateOnline);
       }},
  };
  for (const auto& c : cases) {
    ChangeUserState(QVAppManager::kUserStateOnline);  // a profile to log out with
    RunPosted();
    fakes_.Take();
    fakes_.webContent.inMeet = true;
    fakes_.shell.answers = {c.answer, QVAppDelegate::kFirstButton};
    fakes_.shell.whileAsking = [&] {
      delegate_.handleGetURLEvent("quorvel://?action=meetlist&sessionKey=K1");
    };
    c.ask();
    CallLog calls = fakes_.Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), c.question), 1) << c.name;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), link), 0) << c.name << ": asked over the other question";
    RunPosted();
    if (c.waitedFor) {
      EXPECT_EQ(QuestionsAndJoins(), CallLog{}) << c.name << ": asked before the log-out's end";
      c.waitedFor();
      RunPosted();
    }
    EXPECT_EQ(QuestionsAndJoins(), joined) << c.name;
  }
}

// The server ends the session while a link's question is open: Join joins
// nothing, and the link waits for the next user online.
TEST_F(QVAppDelegateTest, ALinkAnsweredAfterTheUserLeftWaitsForTheNextUser) {
  RunPosted();  // the loop installed
  fakes_.shell.whileAsking = [&] { ChangeUserState(QVAppManager::kUserStateNone); };
  delegate_.handleGetURLEvent("quorvel://?action=meetlist&sessionKey=K1");
  const std::string link = "shell.ask Do you want to join the Meet? [Join] [Cancel] (Meet ID: K1)";
  EXPECT_EQ(QuestionsAndJoins(), CallLog{link});
  EXPECT_EQ(delegate_.pendingLinkCount(), 1u);
  ChangeUserState(QVAppManager::kUserStateOnline);
  RunPosted();
  EXPECT_EQ(QuestionsAndJoins(), (CallLog{link, "web.joinMeetWithSessionKey K1"}));
  EXPECT_EQ(delegate_.pendingLinkCount(), 0u);
}

// The quit questions: the last answer decides. Whenever the application is
// to end its web windows close first, as the application closes them (a
// meeting window asked by the quit would ask again and refuse); the uploads
// are cancelled only when it ends.
TEST_F(QVAppDelegateTest, QuitAnswers) {
  const std::string transfers =
      "shell.ask Upload or download file is in progress, Do you want to quit? [Quit] [Cancel]";
  const std::string meeting = "shell.ask Do you want to end your Meet? [Quit] [Cancel]";
  const std::string closed = "web.closeAllWindow";
  const struct {
    uint64_t state;
    bool uploading, inMeet;
    std::vector<int64_t> answers;  // in the order asked
    bool quits;
    CallLog calls;
  } cases[] = {
      {0, true, true, {}, true, {closed}},  // not online: never asked
      {1, true, true, {}, true, {closed}},
      {2, false, false, {}, true, {closed}},
      {2, true, false, {1000}, true, {transfers, closed}},
      // "Quit, then Cancel": everything keeps running.
      {2, true, false, {1001}, false, {transfers}},
      {2, true, true, {1000, 1001}, false, {transfers, meeting}},
      // "Cancel, then Quit": quits.
      {2, true, true, {1001, 1000}, true, {transfers, meeting, closed}},
      {2, false, true, {1002}, true, {meeting, closed}},  // another code leaves the answer
  };
  for (const auto& c : cases) {
    fakes_.core.userState = c.state;
    fakes_.transfers.uploading = c.uploading;
    fakes_.webContent.inMeet = c.inMeet;
    fakes_.shell.answers.assign(c.answers.begin(), c.answers.end());
    const std::string name =
        std::to_string(c.state) + (c.uploading ? " uploading" : "") + (c.inMeet ? " in meeting" : "");
    EXPECT_EQ(delegate_.applicationShouldTerminate(), c.quits) << name;
    EXPECT_EQ(fakes_.Take(), c.calls) << name;
    EXPECT_EQ(fakes_.transfers.uploading, c.uploading) << name << ": an upload ended before the application";
  }
  fakes_.transfers.uploading = true;
  delegate_.applicationWillTerminate();
  const CallLog calls = fakes_.Take();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "transfers.cancelAllUploadTasks"), 1);
  EXPECT_FALSE(fakes_.transfers.uploading);
}

// Records what it was asked to open.
class OpenedUrls final : public DesktopWorkspace {
 public:
  std::vector<std::string> opened;
  bool isAppInstalled(const std::string&) const override { return false; }
  bool openUrlWithApp(const std::string&, const std::string&) override { return false; }
  bool openUrl(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
};

TEST_F(QVAppDelegateTest, HandedOffMeetings) {
  const struct {
    std::map<std::string, std::string> userInfo;
    std::vector<std::string> opened;
    CallLog calls;
  } cases[] = {
      {{{"sessionKey", "K1"}, {"sessionWebURL", "https://meet.quorvel.com/#meet/abc"}},
       {"https://meet.quorvel.com/#meet/abc"},
       {}},
      {{{"sessionWebURL", "HTTP://meet.quorvel.com/1"}}, {"HTTP://meet.quorvel.com/1"}, {}},
      {{{"sessionKey", "K1"}, {"sessionWebURL", ""}}, {}, {"web.joinMeetWithSessionKey K1"}},
      {{{"sessionKey", "K1"}}, {}, {"web.joinMeetWithSessionKey K1"}},
      // Only web links: no other handler is started from a handed-off URL.
      {{{"sessionKey", "K1"}, {"sessionWebURL", "file:///etc/passwd"}}, {}, {}},
      {{{"sessionKey", "K1"}, {"sessionWebURL", "quorvel://?action=x"}}, {}, {}},
  };
  for (const auto& c : cases) {
    OpenedUrls workspace;
    DesktopWorkspace::install(&workspace);
    delegate_.handleMeetActivity(c.userInfo);
    DesktopWorkspace::install(nullptr);
    EXPECT_EQ(workspace.opened, c.opened);
    EXPECT_EQ(fakes_.Take(), c.calls);
  }
}

TEST_F(QVAppDelegateTest, MeetHandOffRegisteredForTheDelegatesLife) {
  QVUserActicvityManager activities;
  QVUserActivity incoming;
  incoming.activityType = QVAppDelegate::kMeetHandOffType;
  incoming.userInfo = {{"sessionKey", "K7"}};
  {
    QVAppDelegate delegate(manager_, {"quorvel"});
    delegate.registerMeetHandOff(activities);
    activities.qv_handleRestorationWithActivity(incoming);
    EXPECT_EQ(fakes_.Take(), (CallLog{"web.joinMeetWithSessionKey K7"}));
  }
  EXPECT_EQ(activities.activity(QVAppDelegate::kMeetHandOffType), nullptr);
  activities.qv_handleRestorationWithActivity(incoming);
  EXPECT_TRUE(fakes_.Take().empty());
}

TEST_F(QVAppDelegateTest, Activation) {
  manager_.showMeetRingWindowWithModel({"b1", "k1"});
  fakes_.Take();
  delegate_.applicationDidBecomeActive();
  EXPECT_EQ(fakes_.Take(), CallLog{"ring.orderFront b1/k1#1"});
}

// A second start brings the user's window forward in every user and network
// state: the login window while signed out; signed in, the window the user
// was in last, else the popup (its window without a tray host, which no
// content window may cover); online with the network up the content windows
// come too, as the Main Window item shows them.
TEST_F(QVAppDelegateTest, ASecondStartAlwaysBringsTheUsersWindowForward) {
  manager_.chanageUserState(QVAppManager::kUserStateNone);  // the login window made
  const CallLog reopened = {"web.showContentWindows", "capture.showUploadWindowsToFront",
                            "transfers.showUploadWindowToFront", "item.presentPopover"};
  const struct {
    uint64_t state;
    int network;
    bool trayless, windowUsed;
    CallLog calls;
  } cases[] = {
      {QVAppManager::kUserStateNone, 2, false, true, {"login.showWindow"}},
      {QVAppManager::kUserStateNone, 0, true, false, {"login.showWindow"}},
      {QVAppManager::kUserStateOffline, 0, false, true, {"shell.lastUsedWindowForward"}},
      {QVAppManager::kUserStateOffline, 0, false, false, {"item.presentPopover"}},
      {QVAppManager::kUserStateOffline, 0, true, false, {"item.presentWithoutTray"}},
      {QVAppManager::kUserStateOnline, 0, false, true, {"shell.lastUsedWindowForward"}},
      {QVAppManager::kUserStateOnline, 0, false, false, {"item.presentPopover"}},
      {QVAppManager::kUserStateOnline, 0, true, false, {"item.presentWithoutTray"}},
      {QVAppManager::kUserStateOnline, 2, false, true, {"shell.lastUsedWindowForward"}},
      {QVAppManager::kUserStateOnline, 2, false, false, reopened},
      {QVAppManager::kUserStateOnline, 2, true, false, {"item.presentWithoutTray"}},
  };
  for (const auto& c : cases) {
    fakes_.core.userState = c.state;
    fakes_.core.network = c.network;
    fakes_.statusItem.trayless = c.trayless;
    fakes_.shell.windowUsed = c.windowUsed;
    fakes_.Take();
    delegate_.applicationShouldHandleReopen();
    CallLog calls = fakes_.Take();
    // What the meeting ring windows do is theirs.
    std::erase_if(calls, [](const std::string& call) { return call.rfind("ring.", 0) == 0; });
    EXPECT_EQ(calls, c.calls) << "state " << c.state << ", network " << c.network
                              << (c.trayless ? ", no tray" : "") << (c.windowUsed ? ", a window used" : "");
  }
}

// The Main Window item and the popup's keep their rule: only online with
// the network up do they show anything but the popup window.
TEST_F(QVAppDelegateTest, TheMainWindowItemActsOnlyOnlineWithTheNetworkUp) {
  const struct {
    uint64_t state;
    int network;
    bool shows;
  } cases[] = {{QVAppManager::kUserStateNone, 2, false},
               {QVAppManager::kUserStateOffline, 2, false},
               {QVAppManager::kUserStateOnline, 0, false},
               {QVAppManager::kUserStateOnline, 2, true}};
  for (const auto& c : cases) {
    fakes_.core.userState = c.state;
    fakes_.core.network = c.network;
    fakes_.Take();
    manager_.applicationReOpen();
    const CallLog calls = fakes_.Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "web.showContentWindows"), c.shows ? 1 : 0)
        << "state " << c.state << ", network " << c.network;
  }
}

TEST(QVAppDelegateSettings, DeveloperToolsOnlyWhenAsked) {
  MemorySettingsStore settings;
  EXPECT_FALSE(QVAppDelegate::developerExtrasEnabled(settings));
  settings.setBool(QVAppDelegate::kDeveloperExtrasKey, true);
  EXPECT_TRUE(QVAppDelegate::developerExtrasEnabled(settings));
}

}  // namespace
