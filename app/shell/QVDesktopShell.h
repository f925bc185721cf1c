// The shell's parts as far as they are built: modal questions, the menu-bar
// logo, the hot keys, desktop notifications, ring windows, upgrades, the
// About window, the server settings, the preferences window, the meeting
// plug-in's silent check, quitting. Main thread; the item, hot keys,
// notification centre, upgrade driver and plug-in upgrade must outlive it.
#pragma once

#include <QPointer>
#include <functional>

#include "app/settings/QVPreferencesWindowController.h"
#include "app/shell/QVAppShellParts.h"
#include "app/shell/QVCrashCatcher.h"
#include "app/shell/QVRecentWindows.h"

class QVAutoUpgradeController;
class QVMeetPluginUpgradeController;
class QVHotKeys;
class QVMainMenu;
class QVStatusItem;
class QVUserNotificationCenter;

class QVDesktopShell final : public QVShellParts {
 public:
  // shouldTerminate: asks the user's leave to quit (the questions of the
  // application's life); true quits.
  // makeRing: a ring window for a record.
  // restartCore: the core starts again (the server settings were saved).
  using MakeRing = std::function<std::unique_ptr<QVMeetRingWindow>(const QVNotificationUserInfoModel&)>;
  QVDesktopShell(QVStatusItem& statusItem, QVHotKeys& hotKeys, QVUserNotificationCenter& notifications,
                 MakeRing makeRing, QVAutoUpgradeController& upgrade, QVMeetPluginUpgradeController& pluginUpgrade,
                 std::function<bool()> shouldTerminate, std::function<void()> restartCore)
      : statusItem_(statusItem),
        hotKeys_(hotKeys),
        notifications_(notifications),
        makeRing_(std::move(makeRing)),
        upgrade_(upgrade),
        pluginUpgrade_(pluginUpgrade),
        shouldTerminate_(std::move(shouldTerminate)),
        restartCore_(std::move(restartCore)) {}

  std::unique_ptr<QVMeetRingWindow> makeRingWindow(const QVNotificationUserInfoModel& model) override;
  int64_t askModal(const std::string& message, const std::vector<std::string>& buttons,
                   const std::string& informative) override;
  void afterOpenQuestions(std::function<void()> work) override;
  bool bringLastUsedWindowForward() override;
  // One preferences window while it is open, made by makePreferences (it
  // deletes itself when closed).
  void setMakePreferences(std::function<QVPreferencesWindowController*()> makePreferences) {
    makePreferences_ = std::move(makePreferences);
  }
  QVPreferencesWindowController* preferences() const { return preferences_; }
  void showPreferences() override;
  void closePreferences() override;
  void showAboutWindow() override;
  void showServerSettingWindow() override;
  void startAutoUpgrade() override;
  void startManualUprgade() override;
  void autoCheckPluginUpgrade() override;
  void setupShortcuts() override;
  // The tray's tooltip carries the count, set with the menu logo.
  void updateDockBadgeWithUnreadFeedCount(int64_t) override {}
  void updateMenuLogo(int64_t unreadCount, bool inMeet) override;
  // The main menu's Log Out item, once there is a menu.
  void setMainMenu(QVMainMenu* menu) { mainMenu_ = menu; }
  void setLogoutMenuTitle(const std::string& title) override;
  void customizedWordsChanged() override;
  void setNotificationsSilent(bool silent) override;
  void createNotificationFromIsdk(const Json::Value& push) override;
  void enableCrashCatcher() override { QVCrashCatcher::enableCrashCatcher(); }
  std::string archiveLastCrashReport() override { return QVCrashCatcher::archiveLastCrashReport(); }
  std::vector<std::string> unsentCrashReports() override { return QVCrashCatcher::unsentCrashReports(); }
  void crashReportSent(const std::string& path) override { QVCrashCatcher::crashReportSent(path); }
  // Quits when the user agrees.
  void terminate() override;

 private:
  QVStatusItem& statusItem_;
  QVHotKeys& hotKeys_;
  QVUserNotificationCenter& notifications_;
  MakeRing makeRing_;
  QVAutoUpgradeController& upgrade_;
  QVMeetPluginUpgradeController& pluginUpgrade_;
  std::function<bool()> shouldTerminate_;
  std::function<void()> restartCore_;
  std::function<QVPreferencesWindowController*()> makePreferences_;
  QPointer<QVPreferencesWindowController> preferences_;
  QVMainMenu* mainMenu_ = nullptr;
  QVRecentWindows recentWindows_;
};
