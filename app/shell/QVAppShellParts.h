// What the application manager uses of the shell's other parts: the
// web-content manager with its windows, the meeting ring windows, and the
// windows, menus, hot keys, upgrades, crash capture and notifications that
// it starts or updates. Each part implements its interface; tests give fakes.
// Main thread.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The owner of the web-application windows.
class QVWebContent {
 public:
  virtual ~QVWebContent() = default;
  virtual void openTimeline() = 0;
  virtual void startMeet() = 0;
  virtual void openBoard(const std::string& binderId) = 0;
  virtual void openToDo(const std::string& binderId, int64_t sequence) = 0;
  virtual void openPage(const std::string& binderId, int64_t sequence) = 0;
  virtual void openFeed(const std::string& binderId, int64_t sequence) = 0;
  virtual void openTeam(const std::string& teamId) = 0;
  virtual void startChatWithEmail(const std::string& email) = 0;
  virtual void startMeetWithEmail(const std::string& email) = 0;
  virtual void joinMeetWithSessionKey(const std::string& sessionKey) = 0;
  // A meeting runs in one of the windows.
  virtual bool isBingInMeet() const = 0;
  virtual void closeAllWindow() = 0;
  virtual void showContentWindows() = 0;
  virtual void hideDownloadFileListSegmentedControl() = 0;
};

// What a desktop notification carries, read back when it is clicked; a ring
// window shows one.
struct QVNotificationUserInfoModel {
  static constexpr uint64_t kTypeIsdk = 0;  // a push of the core
  static constexpr uint64_t kTypeWeb = 1;   // a page's request
  QVNotificationUserInfoModel() = default;
  QVNotificationUserInfoModel(std::string binderId, std::string sessionKey)
      : binderId(std::move(binderId)), sessionKey(std::move(sessionKey)) {}
  std::string binderId;
  std::string sessionKey;
  uint64_t type = kTypeIsdk;
  // The push's kind ("action-loc-key"), meeting name, alert body and
  // arguments; empty for a page's request.
  std::string actionKey;
  std::string meetName;
  std::string body;
  std::vector<std::string> args;
};

// One incoming-meeting ring window.
class QVMeetRingWindow {
 public:
  virtual ~QVMeetRingWindow() = default;
  virtual void showMeetRingWindow() = 0;
  virtual void closeMeetRingWindow() = 0;
  virtual void orderFront() = 0;
};

// The rest of the shell, as the manager drives it.
class QVShellParts {
 public:
  virtual ~QVShellParts() = default;
  // A ring window for the record, not shown yet.
  virtual std::unique_ptr<QVMeetRingWindow> makeRingWindow(const QVNotificationUserInfoModel& model) = 0;
  // A modal question with its buttons and, when not empty, the informative
  // text under it (shown as plain text); the first button answers 1000.
  virtual int64_t askModal(const std::string& message, const std::vector<std::string>& buttons,
                           const std::string& informative) = 0;
  // The preferences window, made on first use; closing it drops it.
  virtual void showPreferences() = 0;
  virtual void closePreferences() = 0;
  // A new About or server-settings window each time.
  virtual void showAboutWindow() = 0;
  virtual void showServerSettingWindow() = 0;
  virtual void startAutoUpgrade() = 0;
  virtual void startManualUprgade() = 0;
  virtual void autoCheckPluginUpgrade() = 0;
  // The global hot keys, registered as the preferences name them.
  virtual void setupShortcuts() = 0;
  virtual void updateDockBadgeWithUnreadFeedCount(int64_t count) = 0;
  virtual void updateMenuLogo(int64_t unreadCount, bool inMeet) = 0;
  virtual void setLogoutMenuTitle(const std::string& title) = 0;
  // Desktop notifications: quiet while a meeting runs; a push to show.
  virtual void setNotificationsSilent(bool silent) = 0;
  virtual void createNotificationFromIsdk(const Json::Value& push) = 0;
  // Crash capture on; the previous run's crash file, archived, or empty.
  virtual void enableCrashCatcher() = 0;
  virtual std::string archiveLastCrashReport() = 0;
  virtual void terminate() = 0;
};
