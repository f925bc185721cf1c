// The application's central controller: it applies the user states that the
// core reports (login window while signed out, the item enabled and the
// timeline once online), is the one place through which every menu, popup,
// notification, hot key and web window opens a binder, page, to-do, feed,
// team, chat or meeting (only while online), keeps the incoming-meeting ring
// windows, asks before logging out, and cleans the downloaded-file list.
// Main thread only. The parts it drives must outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/QVAppCore.h"
#include "app/shell/QVAppNeighbours.h"
#include "app/shell/QVAppShellParts.h"

class MonitorFileChangeHelp;

class QVAppManager final : public QVUserStoryLoginReports, public QVRemoteAgentReports {
 public:
  static constexpr uint64_t kUserStateNone = 0;
  static constexpr uint64_t kUserStateOffline = 1;
  static constexpr uint64_t kUserStateOnline = 2;
  static constexpr int64_t kFirstButton = 1000;
  // A ring window closes this long after it was shown.
  static constexpr int kRingTimeoutSeconds = 30;
  // Folder monitor change kinds the Downloads handler acts on.
  static constexpr int kFileDeleted = 1;
  static constexpr int kFileWritten = 2;
  static constexpr char kStatusLogoImage[] = "status_logo_blackTemplate";

  struct Parts {
    QVAppCore* core = nullptr;  // none until the core runs
    std::function<std::shared_ptr<QVAppProfile>()> makeProfile;
    std::function<std::unique_ptr<QVUserStoryWindow>()> makeLoginWindow;
    QVStatusItem* statusItem = nullptr;
    QVWebContent* webContent = nullptr;  // none until set up
    QVTransfers* transfers = nullptr;
    QVScreenCapture* capture = nullptr;
    QVRemoteAgentService* agent = nullptr;
    QVShellParts* shell = nullptr;
    // The Downloads folder.
    std::string downloadsPath;
    // Start the core (which reports the user state back), and drop it.
    std::function<void()> startCore;
    std::function<void()> stopCore;
  };

  explicit QVAppManager(Parts parts);
  ~QVAppManager() override;

  // The start-up steps, each once and in this order: the core starts (a
  // signed-out start shows the login window from here), the Downloads folder
  // is watched and its list cleaned, crash capture starts and sends the last
  // crash, automatic upgrades start.
  void setUp();
  // At the application's end: the core and the profile go, a recording ends.
  void cleanup();
  // The server settings changed: the core starts again with them.
  void reset();

  Parts& parts() { return parts_; }
  void setCore(QVAppCore* core) { parts_.core = core; }
  void setWebContent(QVWebContent* webContent) { parts_.webContent = webContent; }

  // ---- user state ----
  void chanageUserState(uint64_t state);
  // Signed in and online (state 2): the only state that opens and joins.
  bool isOnline() const;
  // Told after each online state is applied, and when the server refused a
  // log-out, later on the main loop (never inside the core's report); an
  // empty one stops it.
  void setOnlineListener(std::function<void()> listener) { onlineListener_ = std::move(listener); }
  bool isUserLogin() const { return isUserLogin_; }
  bool isEnterMeetFromDevice() const { return isEnterMeetFromDevice_; }
  void setIsEnterMeetFromDevice(bool value) { isEnterMeetFromDevice_ = value; }
  QVAppProfile* userProfileModel() const { return userProfileModel_.get(); }
  QVUserStoryWindow* userStoryWindowController() const { return userStoryWindow_.get(); }

  // ---- open and start actions (dropped unless online) ----
  bool openTimeline();
  void openMeetModule();
  void clipFullScreen() { openMeetModule(); }
  bool openTopicWithBinderId(const std::string& binderId);
  void openToDoWithBoardId(const std::string& binderId, int64_t sequence);
  void openPageWithBoardId(const std::string& binderId, int64_t sequence);
  void openFeedWithBoardId(const std::string& binderId, int64_t sequence);
  void openTeamWithTeamId(const std::string& teamId);
  void startChatWithEmail(const std::string& email);
  void startMeetWithEmail(const std::string& email);
  // Closes the meeting's ring window in any state; joins only online.
  void joinMeetWithSessionKey(const std::string& sessionKey);
  void clipRectangleScreen();
  void recordScreen();
  void uploadFile();
  void openPreferences();
  void startUpgrade();
  void showAboutWindow();
  void showServerSettingWindow();
  // Online with the network up: the windows forward; then, without a tray
  // host, the popup (or the login window) in any state.
  void applicationReOpen();
  bool isBeingInMeet() const;

  // ---- log out: asks, and on "Log Out" cancels the uploads, unregisters
  // the agent and sends the request ----
  void userLogout() { logout(true); }
  // The popup's Log Out: hides the popover; a running download alone does
  // not ask the transfer question there.
  void statusItemPopupLogout();
  // The question asked now; downloads count as transfers when asked so.
  std::string logoutQuestion(bool downloadsCount) const;
  // The log-out request, once the user agreed to it (the menus' and
  // Preferences' Log Out).
  void sendLogout();
  // A log-out was sent and neither the signed-out state nor the server's
  // refusal came yet: the user is leaving.
  bool isLoggingOut() const { return loggingOut_; }

  // ---- ring windows ----
  void showMeetRingWindowWithModel(const QVNotificationUserInfoModel& model);
  void closeRingWindowWithSessinKey(const std::string& sessionKey);
  void showMeetRingWindow();
  size_t ringWindowCount() const { return ringWindows_.size(); }

  // ---- set-up steps ----
  void closeAllOpendWindow();
  // The folder monitor's handler.
  void downloadsFolderDidChange(int changeKind);
  void checkDownloadFileList();
  void setUpCrashCatcher();
  // The archived crash reports go up, once a run, when it is first online:
  // the upload needs the signed-in session. Those the server took are
  // removed; the others wait for the next run.
  void sendCrashReports();
  void didReceiveNotification(const std::string& json);

  // ---- callbacks of the login views, profile, web content, notifications,
  // agent, ring windows, preferences and upgrade driver ----
  void userStoryLoginFinished() override { isUserLogin_ = true; }
  void userStoryBeginLogin() override;
  void userStoryLoginCancle() override;
  void userProfileModelUserUpdate();
  void acceptBinderWithId(const std::string& binderId);
  void declineBinderWithId(const std::string& binderId);
  void openMainWinowWithBoardId(const std::string& binderId) { openTopicWithBinderId(binderId); }
  void userNotificationCenterOpenTimeline();
  void openConversationWithBoardSquence(const Json::Value& sequence);
  void webContentManagerDidEnterMeet(const std::string& sessionKey);
  void webContentManagerDidLeaveMeet(const std::string& sessionKey);
  void webContentManagerDidBecomeKey();
  void agentStartSuccess(const std::string& uniqueId) override;
  void agentStartFailed(int code, const std::string& message) override;
  void agentUnregisterSuccess(const std::string& uniqueId) override;
  void agentUnregisterFailed(int code, const std::string& message) override;
  void meetRingAccept(const std::string& sessionKey) { joinMeetWithSessionKey(sessionKey); }
  void meetRingDecline(const std::string& sessionKey) { closeRingWindowWithSessinKey(sessionKey); }
  void autoUpgradeNeedUpdate();
  void autoUpgradeFailed();

  // The dictionary of name -> display name that the services' list makes.
  static std::map<std::string, std::string> servicesInfo(const Json::Value& services);
  // The upload limit that a capability answer gives.
  static int64_t userCapFrom(const std::optional<Json::Value>& cap);

 private:
  // Makes the folder (0700) unless it is there.
  static void createDownloadsFolder(const std::string& path);
  // Watches the Downloads folder, or while it is missing its parent, so that
  // it is watched again when it comes back.
  void watchDownloadsFolder();

  // A profile for the signed-in user and the organisation's words with it.
  void startConfiguration();
  // The organisation's words read anew and shown where they were built in.
  void loadCustomizedWords();
  void applyOnline();
  // The timeline on the first online state, and the agent: started, or its
  // set-up window shown.
  void openOnlineWindows(bool firstOnline);
  void applyOffline();
  // again: the state was signed out already.
  void applySignedOut(bool again);
  void closeLoginWindow();
  void logout(bool downloadsCount);
  void fetchUserCapAndServices();
  // Removes the listed names whose file is gone; only completed records
  // when onlyCompleted.
  void pruneDownloadFileList(bool onlyCompleted);

  struct Ring {
    QVNotificationUserInfoModel model;
    std::unique_ptr<QVMeetRingWindow> window;
    uint64_t id = 0;  // what its own time limit closes
  };
  void closeRing(std::vector<Ring>::iterator ring);

  Parts parts_;
  bool isEnterMeetFromDevice_ = false;
  bool isUserLogin_ = false;
  bool signedOut_ = false;  // the last known state applied
  bool loggingOut_ = false;
  bool crashReportsSent_ = false;
  std::shared_ptr<QVAppProfile> userProfileModel_;
  std::unique_ptr<QVUserStoryWindow> userStoryWindow_;
  std::vector<Ring> ringWindows_;  // oldest first
  uint64_t lastRingId_ = 0;
  std::unique_ptr<MonitorFileChangeHelp> fileMonitor_;
  // The Downloads folder's parent, while the folder is missing.
  std::unique_ptr<MonitorFileChangeHelp> parentMonitor_;
  std::function<void()> onlineListener_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
