// The web-content manager with fake windows: which window shows a route,
// meeting windows per session key, meeting reports (hidden at once, closed 3
// seconds later on the test clock, leave told after the last meeting), the
// close question with the owner from a fake binder list, bringing windows
// back, and meeting links opened with credentials only for the server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "app/web/QVWebContentManager.h"
#include "testing/ScopedEnvironment.h"
#include "testing/fakes/FakeWebServices.h"
#include "testing/fakes/TestClock.h"

namespace {

// Records its calls in a log shared by the windows of a test, so the order across windows can be
// compared, and keeps the url, visibility and state for the assertions. close() reports to the
// owner, which is what takes the window off the manager's list.
class FakeWindow final : public QVWebContentWindow {
 public:
  FakeWindow(QVWebContentWindowControllerDelegate& owner, std::vector<std::string>& log) : owner(owner), log(log) {}
  QVWebMeetState& meetState() override { return state; }
  std::string pageUrl() const override { return url; }
  void showWindow() override {
    visible = true;
    log.push_back("show");
  }
  void setShowToolbar(bool show) override { toolbar = show; }
  void loadPageWithUrl(const std::string& u) override {
    url = u;
    storage.reset();
    log.push_back("load " + u);
  }
  void loadPageWithURLRequest(const std::string& u, const std::optional<std::string>& s) override {
    loadPageWithUrl(u);
    storage = s;
  }
  void redirectToUrl(const std::string& u) override {
    url = u;
    log.push_back("redirect " + u);
  }
  void reload() override { log.push_back("reload"); }
  void close() override {
    log.push_back("close");
    // The owner erases this window from its list here, which can destroy it, so no member may be
    // used afterwards.
    owner.webContentWindowControllerWillCloseWinodow(*this);
  }
  void orderOut() override {
    visible = false;
    log.push_back("order out");
  }
  bool isVisible() const override { return visible; }
  void makeKeyAndOrderFront() override { log.push_back("front"); }
  void miniaturize() override {}
  void deminiaturize() override {}
  void hideDownloadFileListSegmentedControl() override { log.push_back("hide downloads"); }

  QVWebContentWindowControllerDelegate& owner;
  std::vector<std::string>& log;
  QVWebMeetState state;
  std::string url;
  std::optional<std::string> storage;
  bool visible = false;
  bool toolbar = false;
};

// Keeps the manager's reports in order as short strings, such as "enter K1" then "ring K1", so a
// test can compare the whole sequence.
class RecordingDelegate final : public QVWebContentManagerDelegate {
 public:
  void webContentManagerDidEnterMeet(const std::string& key) override { events.push_back("enter " + key); }
  void webContentManagerDidLeaveMeet(const std::string& key) override { events.push_back("leave " + key); }
  void webContentManagerDidDidBecomeKey() override { events.push_back("key"); }
  void closeRingWindowWithSessinKey(const std::string& key) override { events.push_back("ring " + key); }
  std::vector<std::string> events;
};

constexpr char kRoutes[] = "https://srv.test:8080/latest/#";

class WebContentManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Matches the host in kRoutes. The manager is a member and already constructed by now, so the
    // domain only has to be in place before a test opens its first route.
    environment_.Set("QV_SERVER_DOMAIN", "srv.test:8080");
    clock_->Install();
  }
  void TearDown() override {
    clock_->Uninstall();
    environment_.Restore();
  }

  qvtest::ScopedEnvironment environment_;

  // The cast holds because this fixture's factory makes nothing but FakeWindow. Indexes follow the
  // order of creation and move down when an earlier window closes.
  FakeWindow& window(size_t i) { return static_cast<FakeWindow&>(*manager_.workWindowControllers().at(i)); }
  // A window whose page reported status with key.
  void Report(FakeWindow& w, uint32_t status, const std::string& key) {
    const bool entering = status == QVWebMeetStatusStart || status == QVWebMeetStatusJoin;
    // The state is set before the report because the manager reads isInMeet while handling it.
    // Leaving empties the key in the state, yet the manager is still told which meeting it was.
    w.state = {entering, status, entering ? key : std::string()};
    manager_.webContentWindowControllerMeetStatusChange(w, status, key);
  }

  std::shared_ptr<qvtest::TestClock> clock_ = std::make_shared<qvtest::TestClock>();
  // The windows hold a reference to this log and the manager's callbacks use owned_. Members are
  // destroyed in reverse order, so both must stay declared before manager_.
  std::vector<std::string> log_;
  std::map<std::string, bool> owned_;
  qvfake::FakeWebServiceSet fakes_;
  RecordingDelegate delegate_;
  QVWebContentManager manager_{delegate_, fakes_.services(),
                               [this](QVWebContentWindowControllerDelegate& owner) {
                                 return std::make_shared<FakeWindow>(owner, log_);
                               },
                               [this](const std::string& key) { return owned_[key]; }};
};

TEST_F(WebContentManagerTest, RoutesShareTheNormalWindow) {
  manager_.openTimeline();
  ASSERT_EQ(manager_.activeWindowCount(), 1u);
  EXPECT_TRUE(window(0).toolbar);
  EXPECT_EQ(window(0).state.meetStatus, QVWebMeetStatusNone);
  EXPECT_EQ(window(0).url, std::string(kRoutes) + "/timeline?header=1&type=agent");
  manager_.openPage("B1", 7);
  manager_.openBoard("B2");
  EXPECT_EQ(manager_.activeWindowCount(), 1u);
  EXPECT_EQ(window(0).url, std::string(kRoutes) + "/timeline/B2?type=agent");
  // redirectToUrl shows the window before each redirect, so the log ends with the page's redirect,
  // a show and the board's redirect. The third entry from the end is therefore the page's.
  EXPECT_EQ(log_.at(log_.size() - 3), std::string("redirect ") + kRoutes + "/timeline/B1/7?type=agent&seq=7");
}

TEST_F(WebContentManagerTest, MeetingWindowsPerSessionKey) {
  manager_.startMeet();
  manager_.startMeet();
  ASSERT_EQ(manager_.activeWindowCount(), 2u);
  EXPECT_FALSE(window(0).toolbar);
  EXPECT_EQ(window(0).state.meetStatus, QVWebMeetStatusStart);
  EXPECT_EQ(fakes_.plugin.checks, 2);

  // Before its page reports, a meeting window is the normal window.
  manager_.openTimeline();
  EXPECT_EQ(manager_.activeWindowCount(), 2u);
  // Window 0 is the first whose isInMeet is still false, so the timeline replaces its start page
  // and no third window is made.
  EXPECT_EQ(window(0).url, std::string(kRoutes) + "/timeline?header=1&type=agent");

  manager_.joinMeetWithSessionKey("K1");
  ASSERT_EQ(manager_.activeWindowCount(), 3u);
  Report(window(2), QVWebMeetStatusJoin, "K1");
  // The report put K1 in the third window's state, so this second join only shows that window. No
  // new report follows, and the delegate's events stay at one enter and one ring.
  manager_.joinMeetWithSessionKey("K1");
  EXPECT_EQ(manager_.activeWindowCount(), 3u);
  EXPECT_EQ(manager_.meetWindowControllerForSessionKey("K1"), &window(2));
  EXPECT_EQ(manager_.meetWindowControllerForSessionKey("K2"), nullptr);
  EXPECT_EQ(delegate_.events, (std::vector<std::string>{"enter K1", "ring K1"}));

  // A failed plug-in check is shown and the window opens all the same.
  fakes_.plugin.error = "broken";
  manager_.startMeetWithEmail("a@x.test");
  EXPECT_EQ(manager_.activeWindowCount(), 4u);
  EXPECT_EQ(fakes_.desktop.messages, std::vector<std::string>{"Upgrading Failed: error : broken"});
}

TEST_F(WebContentManagerTest, LeavingHidesAtOnceAndClosesThreeSecondsLater) {
  manager_.joinMeetWithSessionKey("A");
  manager_.joinMeetWithSessionKey("B");
  Report(window(0), QVWebMeetStatusJoin, "A");
  Report(window(1), QVWebMeetStatusStart, "B");
  EXPECT_TRUE(manager_.isBingInMeet());

  Report(window(0), QVWebMeetStatusLeave, "A");
  EXPECT_FALSE(window(0).visible);
  EXPECT_EQ(manager_.activeWindowCount(), 2u);
  // One millisecond short of the 3 seconds the window is hidden but still listed; the next
  // millisecond runs the close, which removes it through its owner.
  clock_->Advance(std::chrono::milliseconds(2999));
  EXPECT_EQ(manager_.activeWindowCount(), 2u);
  clock_->Advance(std::chrono::milliseconds(1));
  EXPECT_EQ(manager_.activeWindowCount(), 1u);
  // B is still in its meeting: no leave yet.
  EXPECT_EQ(delegate_.events, (std::vector<std::string>{"enter A", "ring A", "enter B", "ring B"}));

  // A's window is gone, so index 0 is now B's. With no window left in a meeting, this report is
  // the one that gives the delegate its leave.
  Report(window(0), QVWebMeetStatusLeaveAsEnded, "B");
  EXPECT_EQ(fakes_.desktop.messages, std::vector<std::string>{"Meet End: Meet ended."});
  EXPECT_EQ(delegate_.events.back(), "leave B");
  clock_->Advance(std::chrono::seconds(3));
  EXPECT_EQ(manager_.activeWindowCount(), 0u);
}

// Each case puts window 0 in meeting K and tries to close it. The starter has a single window,
// which stays visible with its status unchanged. The owner and the joiner have a second window, so
// theirs is hidden and its status becomes End or Leave. Cancel changes neither the page nor the
// state.
TEST_F(WebContentManagerTest, CloseQuestion) {
  const struct {
    const char* name;
    uint32_t status;
    bool owner;
    int64_t answer;
    size_t windows;
    const char* question;
    const char* route;  // loaded after the answer, or null
    uint32_t after;
  } cases[] = {
      {"starter ends", QVWebMeetStatusStart, false, 1000, 1, "Do you want to end your Meet?", "api.endMeet/K",
       QVWebMeetStatusStart},
      {"owner ends", QVWebMeetStatusJoin, true, 1000, 2, "Do you want to end your Meet?", "api.endMeet/K",
       QVWebMeetStatusEnd},
      {"joiner leaves", QVWebMeetStatusJoin, false, 1000, 2, "Do you want to leave the Meet?", "api.leaveMeet/K",
       QVWebMeetStatusLeave},
      {"cancel", QVWebMeetStatusJoin, false, 1001, 2, "Do you want to leave the Meet?", nullptr,
       QVWebMeetStatusJoin},
  };
  for (const auto& c : cases) {
    // The cases share one manager, so the windows of the previous case must go first, or window(0)
    // would be an old one.
    manager_.closeAllWindow();
    log_.clear();
    fakes_.desktop.questions.clear();
    owned_["K"] = c.owner;
    fakes_.desktop.answer = c.answer;
    for (size_t i = 0; i < c.windows; ++i) manager_.startMeet();
    FakeWindow& w = window(0);
    w.state = {true, c.status, "K"};
    w.visible = true;
    EXPECT_FALSE(manager_.webContentWindowControllerShouldCloseWinodow(w)) << c.name;
    EXPECT_EQ(fakes_.desktop.questions, std::vector<std::string>{c.question}) << c.name;
    EXPECT_EQ(fakes_.desktop.questionButtons.back().size(), 2u) << c.name;
    if (c.route) {
      EXPECT_EQ(w.url, std::string(kRoutes) + c.route) << c.name;
    } else {
      EXPECT_EQ(w.url, std::string(kRoutes) + "/api.startMeet?header=1&type=agent") << c.name;
    }
    EXPECT_EQ(w.state.meetStatus, c.after) << c.name;
    // Hidden at once only when another window stays.
    EXPECT_EQ(w.visible, !(c.route && c.windows > 1)) << c.name;
  }
}

TEST_F(WebContentManagerTest, WindowsOutsideAMeetingCloseWithoutAQuestion) {
  manager_.startMeet();
  EXPECT_TRUE(manager_.webContentWindowControllerShouldCloseWinodow(window(0)));
  // In a meeting but without a session key: no end or leave route can be built, so this window
  // also closes without asking.
  window(0).state = {true, QVWebMeetStatusStart, ""};
  EXPECT_TRUE(manager_.webContentWindowControllerShouldCloseWinodow(window(0)));
  EXPECT_TRUE(fakes_.desktop.questions.empty());
}

TEST_F(WebContentManagerTest, ShowContentWindows) {
  manager_.showContentWindows();
  ASSERT_EQ(manager_.activeWindowCount(), 1u);
  EXPECT_EQ(window(0).url, std::string(kRoutes) + "/timeline?header=1&type=agent");

  manager_.startMeet();
  manager_.startMeet();
  window(1).state = {false, QVWebMeetStatusLeave, ""};
  window(0).visible = false;
  window(2).visible = true;
  log_.clear();
  manager_.showContentWindows();
  // Window 0 is hidden and gets shown, window 1 has left its meeting and is skipped, and window 2
  // is already visible and comes to the front.
  EXPECT_EQ(log_, (std::vector<std::string>{"show", "front"}));

  // Only windows in a meeting: the timeline opens anew.
  for (size_t i = 0; i < 3; ++i) window(i).state = {true, QVWebMeetStatusJoin, "K"};
  // With the three windows in a meeting, no normal one is left and a fourth is made. It is also
  // the only one told to hide its download list below.
  manager_.showContentWindows();
  EXPECT_EQ(manager_.activeWindowCount(), 4u);
  manager_.hideDownloadFileListSegmentedControl();
  EXPECT_EQ(log_.back(), "hide downloads");
}

// A meeting link goes to the browser with the credentials only when it and
// the page asking are of the server's origin.
TEST_F(WebContentManagerTest, MeetingLinksCarryCredentialsOnlyForTheServer) {
  manager_.openTimeline();
  FakeWindow& w = window(0);
  manager_.webContentWindowControllerStartOrJoinMeetWithUrl(w, "https://evil.example/m?x=1");
  EXPECT_EQ(fakes_.desktop.meetBrowser, std::vector<std::string>{"https://evil.example/m?x=1"});
  // Now the link is the server's but the page asking is not. One matching origin is not enough, so
  // the URL still goes out unchanged.
  w.url = "https://evil.example/";
  manager_.webContentWindowControllerStartOrJoinMeetWithUrl(w, "https://srv.test:8080/m?x=1");
  EXPECT_EQ(fakes_.desktop.meetBrowser.back(), "https://srv.test:8080/m?x=1");
  w.url = "https://srv.test:8080/latest/";
  manager_.webContentWindowControllerStartOrJoinMeetWithUrl(w, "https://srv.test:8080/m?x=1");
  // Only the start is compared, since the user id and token after it come from the configuration.
  EXPECT_EQ(fakes_.desktop.meetBrowser.back().rfind("https://srv.test:8080/m?x=1&c_user=", 0), 0u);
}

}  // namespace
