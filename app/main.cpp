// The application: one instance per user (a later start hands its URL to the
// running one and ends), the core started against the server that
// QV_SERVER_DOMAIN names ("host:port") or the configured one, the user states
// applied by the application manager, the menu-bar item on the tray and the
// main menu. Until the login window lands a stand-in takes its place; it signs
// in the account of QV_ACCOUNT_EMAIL and QV_ACCOUNT_PASSWORD once per run
// (QV_LOGIN_REPORTS_FINISHED=1: as the login view does, telling the manager
// first, so that no timeline opens). QV_ACCEPT_BAD_CERTIFICATES=1 lets the
// core accept certificates it cannot verify and plain HTTP (the test server).
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QNetworkCookieJar>
#include <QStandardPaths>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "QtSettingsStore.h"
#include "QvTracerClient.h"
#include "shell/QVAgentInformation.h"
#include "shell/QVAppDelegate.h"
#include "shell/QVAppManager.h"
#include "shell/QVAppPaths.h"
#include "shell/QVAppProfileModel.h"
#include "shell/QVCoreStart.h"
#include "shell/QVDesktopShell.h"
#include "shell/QVHotKeys.h"
#include "shell/QVLoginStandIn.h"
#include "shell/QVMainMenu.h"
#include "shell/QVModelEvents.h"
#include "shell/QVSingleInstance.h"
#include "shell/QVTrayStatusItem.h"
#include "shell/QtMainLoop.h"
#include "web/QVCookieJarStore.h"

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : std::string();
}

// Until their windows land: nothing is transferred, captured or shared, and
// no key is grabbed.
class NoTransfers final : public QVTransfers {
 public:
  bool uploadIsRunning() const override { return false; }
  void cancelAllUploadTasks() override {}
  bool downloadIsRunning() const override { return false; }
  size_t downloadTaskCount() const override { return 0; }
  std::optional<std::vector<QVDownloadRecord>> fetchFileList() const override { return std::nullopt; }
  void deleteFromFileListWithFileName(const std::string&) override {}
  void deleteDownloadFileList() override {}
  void uploadFile() override { QV_LOG_INFO("upload window: not built yet"); }
  void showUploadWindowToFront() override {}
};

class NoScreenCapture final : public QVScreenCapture {
 public:
  void startCapture() override { QV_LOG_INFO("screen clip: not built yet"); }
  void startRecordScreen() override { QV_LOG_INFO("screen recording: not built yet"); }
  void reset() override {}
  void showUploadWindowsToFront() override {}
};

class NoRemoteAgent final : public QVRemoteAgentService {
 public:
  std::string agentToken() const override { return std::string(); }
  std::string agentName() const override { return std::string(); }
  std::string passWord() const override { return std::string(); }
  void startAgent(const std::string&, const std::string&) override {}
  void unregisterAgent() override {}
  void clearAll() override {}
  void showSetUpWindow() override { QV_LOG_INFO("remote agent set-up: not built yet"); }
  void closeSetUpWindow() override {}
};

class NoKeyGrabs final : public QVHotKeyRegistry {
 public:
  bool registerHotKey(const std::string& identifier, const std::string&, std::function<void()>) override {
    QV_LOG_INFO("hot key %s: key grabs not built yet", identifier.c_str());
    return false;
  }
  void unregisterHotKey(const std::string&) override {}
};

std::set<std::string> OwnSchemes() {
  std::set<std::string> schemes;
  for (const auto& [name, scheme] : QVAgentInformation::qvSchemes()) schemes.insert(scheme);
  return schemes;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setOrganizationName("Quorvel");
  QApplication::setApplicationName("Quorvel");
  // The tray item keeps the application alive without windows.
  QApplication::setQuitOnLastWindowClosed(false);
  const std::string url = argc > 1 ? argv[1] : std::string();

  QVSingleInstance instance(QVSingleInstance::userSocketName());
  if (instance.handOff(url)) return 0;

  QV_LOG_INFO("Quorvel Desktop starting");
  auto loop = std::make_shared<QtMainLoop>();
  MainLoop::Install(loop);

  QtSettingsStore settings;
  QNetworkCookieJar cookieJar;
  QVCookieJarStore cookieStore(cookieJar);
  NoTransfers transfers;
  NoScreenCapture capture;
  NoRemoteAgent agent;
  NoKeyGrabs keyGrabs;

  QVAppManager::Parts parts;
  parts.transfers = &transfers;
  parts.capture = &capture;
  parts.agent = &agent;
  parts.downloadsPath = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
  QVAppManager manager(std::move(parts));

  QVTrayStatusItem statusItem(manager);
  QVMainMenu mainMenu(manager, [&manager] {
    const QVAppCore* core = manager.parts().core;
    return core ? core->currentUserState() : QVAppManager::kUserStateNone;
  });
  mainMenu.localizeMenus();
  const auto mirror = [&mainMenu](QVMainMenu::Item item) {
    return [&mainMenu, item](const std::string& combination) {
      mainMenu.item(item)->setShortcut(QKeySequence(QString::fromStdString(combination)));
    };
  };
  QVHotKeys hotKeys(
      keyGrabs, settings,
      {{QVHotKeys::kClipScreen,
        {[&manager] { manager.clipRectangleScreen(); }, mirror(QVMainMenu::kCaptureScreen)}},
       {QVHotKeys::kRecordScreen,
        {[&manager] { manager.recordScreen(); }, mirror(QVMainMenu::kRecordScreen)}},
       {QVHotKeys::kUploadFile, {[&manager] { manager.uploadFile(); }, mirror(QVMainMenu::kUploadFile)}},
       {QVHotKeys::kMeet, {[&manager] { manager.openMeetModule(); }, mirror(QVMainMenu::kMeet)}}});
  QVAppDelegate delegate(manager, OwnSchemes());
  QVDesktopShell shell(statusItem, hotKeys, [&delegate] { return delegate.applicationShouldTerminate(); });

  auto core = std::make_shared<QVCoreStart>(statusItem, Environment("QV_ACCEPT_BAD_CERTIFICATES") == "1");
  QVModelEvents events(manager, *core, statusItem, {&cookieStore});
  core->setEvents(&events);

  auto account = std::make_shared<QVLoginStandIn::Account>(
      QVLoginStandIn::Account{Environment("QV_ACCOUNT_EMAIL"), Environment("QV_ACCOUNT_PASSWORD"),
                              Environment("QV_LOGIN_REPORTS_FINISHED") == "1"});
  manager.parts().statusItem = &statusItem;
  manager.parts().shell = &shell;
  manager.parts().core = core.get();
  manager.parts().makeProfile = [&manager] { return QVAppProfileModel::make(manager); };
  manager.parts().makeLoginWindow = [&manager, account]() -> std::unique_ptr<QVUserStoryWindow> {
    return std::make_unique<QVLoginStandIn>(manager, account);
  };
  manager.parts().startCore = [&core] { core->setupBinderSDK(); };
  manager.parts().stopCore = [&core] { core->cleanup(); };

  instance.listen([&delegate](const std::string& message) {
    if (message.empty()) {
      delegate.applicationShouldHandleReopen();
    } else {
      delegate.handleGetURLEvent(message);
    }
  });
  QObject::connect(&application, &QApplication::aboutToQuit, &application, [&manager] { manager.cleanup(); });

  manager.setUp();
  if (!url.empty()) delegate.handleGetURLEvent(url);
  const int code = QApplication::exec();
  MainLoop::Install(nullptr);
  QV_LOG_INFO("Quorvel Desktop ending");
  return code;
}
