// The upgrade driver's rules against a scripted session and recorded windows:
// what each session message shows, asks or tells the application manager.
#include <gtest/gtest.h>

#include "app/upgrade/QVAutoUpgradeController.h"

namespace {

// A session that records what the driver asks of it.
class ScriptedSession final : public QVUpgradeSession {
 public:
  // The list of calls belongs to the test, so it goes on unbroken when a manual check replaces the
  // session with a new one.
  ScriptedSession(QVUpgradeSessionDelegate& delegate, std::vector<std::string>& calls)
      : QVUpgradeSession(QVUpgradeSetup(), delegate), calls_(calls) {}
  void checkForUpdate() override {
    calls_.push_back("check");
    // Leaving kIdle matters: the driver starts an automatic check only from there.
    state_ = kChecking;
  }
  void installUpdate() override {
    calls_.push_back("install");
    state_ = kInstallStarted;
  }
  void cancelUpdate() override {
    calls_.push_back("cancel");
    state_ = kIdle;
  }
  int state() const override { return state_; }
  std::optional<std::string> installRefusal() const override { return refusal_; }
  // Public so that a test can set the stages no call here leads to, above all kReadyToInstall.
  int state_ = kIdle;
  // Every session of the driver says so (the installation is the same).
  static inline std::optional<std::string> refusal_;

 private:
  std::vector<std::string>& calls_;
};

// Plays both the windows and the application manager, so that one list holds what each was told,
// in the order it happened.
class RecordedViews final : public QVUpgradeViews, public QVAutoUpgradeControllerDelegate {
 public:
  // Follows the show, hide and failure calls, since the driver asks this before it opens or hides
  // the window; a "hide" is therefore recorded only after something was shown.
  bool isProgressWindowVisible() const override { return visible; }
  void showProgressWindow() override {
    visible = true;
    shown.push_back("window");
  }
  void hideProgressWindow() override {
    visible = false;
    shown.push_back("hide");
  }
  // A whole percentage keeps the expected text short: 0.25 is recorded as "progress 25".
  void setProgress(double fraction) override { shown.push_back("progress " + std::to_string(int(fraction * 100))); }
  void showProgressFailure(const std::string& message) override {
    visible = true;
    shown.push_back("failure " + message);
  }
  // Answers at once, so the driver has acted on the button by the time the callback returns.
  int64_t askToInstall(const std::string& text) override {
    shown.push_back("ask " + text);
    return answer;
  }
  void showModalMessage(const std::string& message, const std::string& title) override {
    shown.push_back("message " + message + " / " + title);
  }
  void autoUpgradeControllerNeedUpdate(bool) override { shown.push_back("manager: need update"); }
  void autoUpgradeControllerUpgradeFailed(const std::string& description) override {
    shown.push_back("manager: failed " + description);
  }

  bool visible = false;
  int64_t answer = 1000;
  std::vector<std::string> shown;
};

class QVAutoUpgradeDriver : public ::testing::Test {
 protected:
  // The factory runs while controller_ is being constructed and hands out a reference to calls_.
  // The controller is therefore the last member: what it refers to is built before it and
  // destroyed after it.
  QVAutoUpgradeDriver()
      : controller_([this](QVUpgradeSessionDelegate& d) { return std::make_unique<ScriptedSession>(d, calls_); },
                    views_, views_,
                    QVUpgradeEnvironment{"Quorvel", "1.5", [this] { return skip_; },
                                         [this](const std::string& v) { skip_ = v; }, [this] { return busy_; }}) {}

  // The cast holds because the fixture's factory makes nothing but ScriptedSession. Ask again
  // after a manual check, which may have replaced the session.
  ScriptedSession& session() { return static_cast<ScriptedSession&>(*controller_.upgradeSession()); }

  std::vector<std::string> calls_;
  // Equal to the running version, so at first no newer version counts as skipped.
  std::string skip_ = "1.5";
  bool busy_ = false;
  RecordedViews views_;
  QVAutoUpgradeController controller_;
};

using Strings = std::vector<std::string>;

// An installation that never upgrades itself (the package manager's) is not
// checked: the user who asks is told why, the automatic check says nothing.
TEST_F(QVAutoUpgradeDriver, AnInstallationThatNeverUpgradesItselfIsNotChecked) {
  // Static because the manual start puts the question to a session it has just made, which a value
  // set on the old one would not reach.
  ScriptedSession::refusal_ = "Quorvel was installed by the system's package manager, which also upgrades it.";
  controller_.startAutoUpgrade();
  controller_.startManualUprgade();
  ScriptedSession::refusal_.reset();
  // The one call comes from the manual start, which cancels the old session before it asks the new
  // one for its refusal. The automatic start returns without calling anything recorded.
  EXPECT_EQ(calls_, Strings{"cancel"});
  EXPECT_EQ(views_.shown,
            Strings{"message Quorvel was installed by the system's package manager, which also upgrades it. / Quorvel"});
  EXPECT_FALSE(controller_.isUpgrading());
}

TEST_F(QVAutoUpgradeDriver, AutomaticPromptAnswers) {
  const struct {
    const char* what;
    // 1000 and 1001 are kInstall and kRemindLater; 1002 is neither, so the driver takes it as a
    // wish to skip the version.
    int64_t answer;
    std::string offered;
    bool busy;
    Strings calls;  // after the check
    std::string skip;
    bool asked;
  } cases[] = {
      {"install", 1000, "2.0", false, {"install"}, "1.5", true},
      {"remind me later", 1001, "2.0", false, {"cancel"}, "1.5", true},
      {"skip this version", 1002, "2.0", false, {}, "2.0", true},
      {"screen recording", 1000, "2.0", true, {}, "1.5", false},
      {"not newer than running", 1000, "1.5", false, {}, "1.5", false},
  };
  for (const auto& c : cases) {
    calls_.clear();
    views_.shown.clear();
    skip_ = "1.5";
    busy_ = c.busy;
    views_.answer = c.answer;
    // All rows share one controller, and the row before may have left the session ready or
    // installing, where an automatic start would not check.
    session().state_ = QVUpgradeSession::kIdle;
    controller_.startAutoUpgrade();
    ASSERT_EQ(calls_, Strings{"check"}) << c.what;
    // Set by hand, as the scripted check never gets this far; updatePackage(true) would refuse to
    // install in any other state.
    session().state_ = QVUpgradeSession::kReadyToInstall;
    controller_.upgradeSessionWantsToInstallUpdate(session(), c.offered);
    // Drops the "check" asserted above, so that what is left can be compared with the row's calls.
    calls_.erase(calls_.begin());
    EXPECT_EQ(calls_, c.calls) << c.what;
    EXPECT_EQ(skip_, c.skip) << c.what;
    const Strings asked = {"ask Quorvel " + c.offered + " is available, do you want to install the updates now?"};
    EXPECT_EQ(views_.shown, c.asked ? asked : Strings{}) << c.what;
    // Holds for every row, because the driver clears the flag before it decides whether to ask.
    EXPECT_FALSE(controller_.isUpgrading()) << c.what;
  }
}

TEST_F(QVAutoUpgradeDriver, ManualCheckEnds) {
  // Each row: a manual check, then one session message; what the user and
  // the application manager are shown.
  const struct {
    const char* what;
    std::function<void(QVAutoUpgradeController&, QVUpgradeSession&)> message;
    Strings shown;
    Strings calls;  // the old session is cancelled first
  } cases[] = {
      {"up to date", [](auto& c, auto& s) { c.upgradeSessionNeedUpdate(s, false); },
       {"message Your version is up to date. / Quorvel"}, {"cancel", "check"}},
      {"newer version", [](auto& c, auto& s) { c.upgradeSessionNeedUpdate(s, true); },
       {"manager: need update"}, {"cancel", "check"}},
      {"no version file", [](auto& c, auto& s) { c.upgradeSessionDownloadFailed(s, "404"); },
       {"failure Upgrade failed!", "manager: failed 404"}, {"cancel", "check", "cancel"}},
      {"download error", [](auto& c, auto& s) {
         // The first message leaves the run going, the second opens the window, and the third must
         // end in a failure, although an update had already been announced.
         c.upgradeSessionNeedUpdate(s, true);
         c.upgradeSessionDidChangeProgress(s, 0.5);
         c.upgradeSessionDownloadFailed(s, "cut");
       },
       {"manager: need update", "window", "progress 50", "failure Upgrade failed!", "manager: failed cut"},
       {"cancel", "check", "cancel"}},
      {"zip failed", [](auto& c, auto& s) { c.upgradeSessionDidFail(s, -1, "zip file failed"); },
       {"failure Upgrade failed!", "manager: failed zip file failed"}, {"cancel", "check", "cancel"}},
      {"package ready", [](auto& c, auto& s) { c.upgradeSessionWantsToInstallUpdate(s, "2.0"); }, {},
       {"cancel", "check", "install"}},
  };
  for (const auto& c : cases) {
    // Each row gets its own controller, so its calls begin with the cancel of the session made at
    // construction. Views and calls are declared first because the controller refers to them until
    // it is destroyed.
    RecordedViews views;
    std::vector<std::string> calls;
    QVAutoUpgradeController controller(
        [&calls](QVUpgradeSessionDelegate& d) { return std::make_unique<ScriptedSession>(d, calls); }, views, views,
        QVUpgradeEnvironment{"Quorvel", "1.5", [] { return std::string("1.5"); }, [](const std::string&) {},
                             [] { return false; }});
    controller.startManualUprgade();
    EXPECT_TRUE(controller.isUpgrading()) << c.what;
    c.message(controller, *controller.upgradeSession());
    EXPECT_EQ(views.shown, c.shown) << c.what;
    EXPECT_EQ(calls, c.calls) << c.what;
    // Looks at the last entry, not at any: the "download error" row also tells the manager of an
    // update, but a failure follows, so its run is over.
    const bool downloading = !c.shown.empty() && c.shown.back() == "manager: need update";
    EXPECT_EQ(controller.isUpgrading(), downloading) << c.what;
  }
}

TEST_F(QVAutoUpgradeDriver, ManualPressWhileAutomaticRunsOrPackageWaits) {
  controller_.startAutoUpgrade();
  // Kept to show that the manual press takes over this session instead of replacing it.
  QVUpgradeSession* automatic = controller_.upgradeSession();
  controller_.startManualUprgade();
  // The running check goes on, now towards the user; no second check.
  EXPECT_EQ(controller_.upgradeSession(), automatic);
  EXPECT_EQ(calls_, Strings{"check"});
  EXPECT_TRUE(controller_.isManual());
  controller_.upgradeSessionDidChangeProgress(session(), 0.25);
  session().state_ = QVUpgradeSession::kReadyToInstall;
  controller_.upgradeSessionWantsToInstallUpdate(session(), "2.0");
  // No "ask" appears although the check began as an automatic one: by the time the package is
  // ready the run is manual, so it is installed straight away.
  EXPECT_EQ(views_.shown, (Strings{"window", "progress 25", "hide"}));
  EXPECT_EQ(calls_, (Strings{"check", "install"}));

  // A package left waiting (skipped) is installed by the next manual press.
  calls_.clear();
  views_.answer = 1002;
  session().state_ = QVUpgradeSession::kIdle;
  // Makes the run automatic again, so the next message leads to the question and its answer 1002,
  // which leaves the session uncancelled.
  controller_.startAutoUpgrade();
  controller_.upgradeSessionWantsToInstallUpdate(session(), "2.0");
  session().state_ = QVUpgradeSession::kReadyToInstall;
  controller_.startManualUprgade();
  // There is no "cancel" between the two: a ready package is installed from the session that holds
  // it.
  EXPECT_EQ(calls_, (Strings{"check", "install"}));
  // An automatic check starts only from idle.
  controller_.startAutoUpgrade();
  // The install above left the session at kInstallStarted, so the count stays at two.
  EXPECT_EQ(calls_.size(), 2u);
}

}  // namespace
