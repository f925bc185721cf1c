// What the application manager uses of the shell's other parts: the
// web-content manager with its windows (web/QVWebContent.h), the meeting ring
// windows (notify/QVMeetRingWindow.h), and the windows, menus, hot keys,
// upgrades, crash capture and notifications that it starts or updates. Each
// part implements its interface; tests give fakes. Main thread.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/meet/QVMeetRingWindow.h"
#include "app/notify/QVNotificationModels.h"
#include "app/web/QVWebContent.h"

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
  // Runs work once no question of the application is open (its own, a web
  // window's): at once when none is, else after the last one was answered.
  virtual void afterOpenQuestions(std::function<void()> work) = 0;
  // The window the user was in last, when one is still shown (minimised
  // too), comes forward: true; false when there is none.
  virtual bool bringLastUsedWindowForward() = 0;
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
  // The organisation's words changed: the texts built with them before (the
  // Meet menu item) show the new ones.
  virtual void customizedWordsChanged() = 0;
  // Desktop notifications: quiet while a meeting runs; a push to show.
  virtual void setNotificationsSilent(bool silent) = 0;
  virtual void createNotificationFromIsdk(const Json::Value& push) = 0;
  // Crash capture on; the previous run's crash file, archived, or empty.
  virtual void enableCrashCatcher() = 0;
  virtual std::string archiveLastCrashReport() = 0;
  // The archived crash files the server has not taken yet; the server took one.
  virtual std::vector<std::string> unsentCrashReports() = 0;
  virtual void crashReportSent(const std::string& path) = 0;
  virtual void terminate() = 0;
};
