// The application's parts put together: the manager with the core start and
// its model events, the tray item, the main menu, the hot keys, the desktop
// notifications, the shell, the life-cycle delegate, and the URL cache and
// session cookie jar of its network managers. The entry point makes
// one; whole-application tests make one against the test server. Main
// thread, after the QApplication and the main loop; settings and key
// registry must outlive it.
#pragma once

#include <QUrl>
#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

#include "app/agent/QVAgentService.h"
#include "app/clip/QVClipScreenManager.h"
#include "app/desktop/QVHotKeys.h"
#include "app/http/QVAppNetwork.h"
#include "app/http/QVCookieJarStore.h"
#include "app/meet/QVMeetPluginUpgradeController.h"
#include "app/notify/QVDBusNotificationServer.h"
#include "app/notify/QVUserNotificationCenter.h"
#include "app/record/QVRecordScreenManager.h"
#include "app/record/QVScreenCaptures.h"
#include "app/settings/QVPreferencesAgentService.h"
#include "app/shell/QVAppDelegate.h"
#include "app/shell/QVAppManager.h"
#include "app/shell/QVAppNotificationDelegate.h"
#include "app/shell/QVDesktopShell.h"
#include "app/shell/QVLoginStandIn.h"
#include "app/shell/QVMainMenu.h"
#include "app/shell/QVModelEvents.h"
#include "app/shell/QVTrayStatusItem.h"
#include "app/transfer/QVTransferParts.h"
#include "app/upgrade/QVAutoUpgradeController.h"
#include "app/upgrade/QVUpgradeWindows.h"
#include "platform/NetworkReachability.h"
#include "platform/services/LibsecretStore.h"

class QVCoreStart;
class SettingsStore;

class QVAppAssembly {
 public:
  struct Options {
    // Signed in by the login stand-in once a run, unless the core's start
    // restored a user from the cache (none: nobody).
    QVLoginStandIn::Account account;
    bool acceptBadCertificates = false;
    std::string downloadsPath;
    // The web windows; none until set.
    QVWebContent* webContent = nullptr;
    // The file agent's access code and the Google authorisation; none: the
    // Secret Service.
    SecretStore* secrets = nullptr;
    // Opens the login window's pages (forgot password, Google sign-in); none:
    // the desktop's browser.
    std::function<void(const QUrl& url)> loginBrowser;
    // Where this computer's machine id is read; none: the system's files.
    std::optional<std::vector<std::string>> machineIdFiles;
    // Stores that hold the session cookies besides the network cookie jar
    // (the web profile's); they must outlive the assembly.
    std::vector<QVCookieStore*> cookieStores;
    // Makes the model wrapper's reachability monitors; none: the kernel's
    // links for the configured server.
    NetworkReachability::Factory reachability;
  };

  // A platform interface the application reaches, and the class of the
  // object behind it here.
  struct Seam {
    const char* name;
    std::type_index held;
  };

  QVAppAssembly(SettingsStore& settings, QVHotKeyRegistry& keyGrabs, Options options);
  // The core goes first, before the parts its reports reach.
  ~QVAppAssembly();
  QVAppAssembly(const QVAppAssembly&) = delete;
  QVAppAssembly& operator=(const QVAppAssembly&) = delete;

  QVAppManager& manager() { return manager_; }
  QVAgentService& agent() { return agent_; }
  QVAppDelegate& delegate() { return delegate_; }
  QVTrayStatusItem& statusItem() { return statusItem_; }
  QVMainMenu& mainMenu() { return mainMenu_; }
  QVAppCookieJar& cookieJar() { return network_.cookieJar(); }
  QVAppNetwork& network() { return network_; }
  QVUserNotificationCenter& notifications() { return notifications_; }
  // Every platform seam the application reaches through an interface of
  // ours, each looked up (or made, for those made per use) as the running
  // application does.
  std::vector<Seam> seams();

 private:
  // The application manager as the upgrade driver reports to it.
  class UpgradeReports final : public QVAutoUpgradeControllerDelegate {
   public:
    explicit UpgradeReports(QVAppManager& manager) : manager_(manager) {}
    void autoUpgradeControllerNeedUpdate(bool) override { manager_.autoUpgradeNeedUpdate(); }
    void autoUpgradeControllerUpgradeFailed(const std::string&) override { manager_.autoUpgradeFailed(); }

   private:
    QVAppManager& manager_;
  };

  // The preferences window, on the parts it shows and drives.
  QVPreferencesWindowController* makePreferences();

  SettingsStore& settings_;
  QVHotKeyRegistry& keyGrabs_;
  QVTransferParts transfers_;
  QVClipScreenManager capture_;
  QVRecordScreenManager recordings_;
  QVScreenCaptures captures_{capture_, recordings_};
  LibsecretStore secretService_;
  SecretStore* secrets_;
  QVAgentService agent_;
  QVPreferencesAgentService preferencesAgent_;
  QVAppManager manager_;
  QVTrayStatusItem statusItem_;
  QVMainMenu mainMenu_;
  QVHotKeys hotKeys_;
  QVAppDelegate delegate_;
  QVDBusNotificationServer notificationServer_;
  QVUserNotificationCenter notifications_;
  QVAppNotificationDelegate notificationDelegate_;
  UpgradeReports upgradeReports_{manager_};
  QVUpgradeWindows upgradeWindows_;
  QVAutoUpgradeController upgrade_;
  QVMeetPluginUpgradeController pluginUpgrade_{QVMeetPluginSetup::forRunningApplication()};
  QVDesktopShell shell_;
  QVAppNetwork network_;
  QVCookieJarStore cookieStore_;
  std::shared_ptr<QVCoreStart> core_;
  QVModelEvents events_;
};
