/*
 * Makes the application's objects and joins them into one working whole. The initialiser list
 * builds the members, handing later ones references to earlier ones; the constructor's body then
 * closes the circles, filling in the manager's parts that themselves need the manager. After that,
 * control runs mostly through callbacks that capture the assembly: the manager asks for login
 * windows, profiles and core starts, the shell for the preferences window. Some of the wiring is
 * process-wide, such as the reachability factory and the configuration facade's profile factory,
 * and the destructor withdraws those two.
 */
#include "app/shell/QVAppAssembly.h"

#include <QAction>
#include <QApplication>
#include <pwd.h>
#include <unistd.h>
#include <QKeySequence>

#include "app/agent/QVAgentFolderTable.h"
#include "app/agent/QVAgentUniqueId.h"
#include "app/config/QVAgentInformation.h"
#include "app/config/QVAppPaths.h"
#include "app/config/QVConfigureManager.h"
#include "app/config/QVLocalizedCustomize.h"
#include "app/desktop/QVAppGeneralManager.h"
#include "app/desktop/QVUserActicvityManager.h"
#include "app/login/QVUserStoryModelServices.h"
#include "app/login/QVUserStoryWindowController.h"
#include "app/meet/QVMeetRingCallers.h"
#include "app/record/QVRecorderPlatform.h"
#include "app/shell/QVAppProfileModel.h"
#include "app/shell/QVConfigureProfileModel.h"
#include "app/shell/QVCoreStart.h"
#include "app/shell/QVProxySettings.h"
#include "app/transfer/QVDownloadQueue.h"
#include "app/transfer/QVPlistFileManager.h"
#include "app/transfer/QVUploadFileWindowController.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/member/QVCurrentUser.h"
#include "platform/services/DesktopWorkspace.h"
#include "platform/services/LaunchAtLogin.h"
#include "platform/services/LinuxNetworkReachability.h"
#include "platform/services/Microphone.h"
#include "platform/services/MovieWriter.h"
#include "platform/services/ProxyResolver.h"
#include "platform/services/WindowServer.h"

namespace {

// Holds only what exists before the manager does. The status item, shell, core and factories
// depend on the manager, so the constructor's body adds them later through parts(). The pointers
// stay owned by the assembly or, for the web content, by its caller.
QVAppManager::Parts ManagerParts(QVTransfers& transfers, QVScreenCapture& capture,
                                 QVRemoteAgentService& agent, const QVAppAssembly::Options& options) {
  QVAppManager::Parts parts;
  parts.transfers = &transfers;
  parts.capture = &capture;
  parts.agent = &agent;
  parts.webContent = options.webContent;
  parts.downloadsPath = options.downloadsPath;
  return parts;
}

// Each hot key's action, mirrored on its menu item.
std::map<std::string, QVHotKeys::Target> HotKeyTargets(QVAppManager& manager, QVMainMenu& menu) {
  // Pairs a manager method with a menu item. The two closures keep references to the manager and
  // the menu, so the targets may outlive this function but not those two objects.
  const auto target = [&manager, &menu](void (QVAppManager::*action)(), QVMainMenu::Item item) {
    return QVHotKeys::Target{
        [&manager, action] { (manager.*action)(); },
        [&menu, item](const std::string& combination) {
          // An empty combination gives an empty key sequence, which leaves the menu item without a
          // shortcut.
          menu.item(item)->setShortcut(QKeySequence(QString::fromStdString(combination)));
        }};
  };
  return {{QVHotKeys::kClipScreen, target(&QVAppManager::clipRectangleScreen, QVMainMenu::kCaptureScreen)},
          {QVHotKeys::kRecordScreen, target(&QVAppManager::recordScreen, QVMainMenu::kRecordScreen)},
          {QVHotKeys::kUploadFile, target(&QVAppManager::uploadFile, QVMainMenu::kUploadFile)},
          {QVHotKeys::kMeet, target(&QVAppManager::openMeetModule, QVMainMenu::kMeet)}};
}

// Puts the network jar ahead of the stores from the options: with one web store given, the result
// is the jar, then that store. The list is taken by value, so the options keep theirs, and it
// holds bare pointers that must stay valid as long as their user.
std::vector<QVCookieStore*> CookieStores(QVCookieStore& jar, std::vector<QVCookieStore*> others) {
  others.insert(others.begin(), &jar);
  return others;
}

// Ring windows on the user's binder list, each watching its meeting's join
// status.
QVDesktopShell::MakeRing MakeRing(QVMeetRingWindowControllerDelegate& delegate) {
  // Keeps the delegate by reference for every ring window made later. The assembly declares the
  // delegate before the shell that stores this function, so the shell is destroyed first.
  return [&delegate](const QVNotificationUserInfoModel& model) -> std::unique_ptr<QVMeetRingWindow> {
    QVMeetRingParts parts;
    parts.findCaller = &QVMeetRingCallers::fromBinderList;
    parts.makeStatusModel = &QVMeetRingCallers::watchJoinStatus;
    return std::make_unique<QVMeetRingWindowController>(model, &delegate, parts);
  };
}

// Collects the schemes and drops the names they are listed under; a scheme that several names
// share appears once.
std::set<std::string> OwnSchemes() {
  std::set<std::string> schemes;
  for (const auto& [name, scheme] : QVAgentInformation::qvSchemes()) schemes.insert(scheme);
  return schemes;
}

// The upgrade question waits while a recording is set up or running.
QVUpgradeEnvironment UpgradeEnvironment(const QVRecordScreenManager& recordings) {
  // The name and version are copied once, but the skipped version and the recording state are
  // functions, so the upgrade code gets their values at the moment it asks. The recordings object
  // must outlive it.
  QVAgentInformation& information = QVAgentInformation::sharedInfomation();
  return QVUpgradeEnvironment{QVAppPaths::appDisplayName(), QVAppPaths::appShortVersion(),
                              [&information] { return information.skipVersion(); },
                              [&information](const std::string& version) { information.setSkipVersion(version); },
                              [&recordings] { return recordings.isWorking(); }};
}

}  // namespace

// Members are built in the order the header declares them, not the order written here. Those
// absent from this list, such as captures_, upgradeReports_ and network_, have their initialisers
// in the header or are default-made, and rely on that order too: manager_ takes captures_, so
// captures_ must stay declared above it. The options are only read here; the body moves some of
// their fields out afterwards.
QVAppAssembly::QVAppAssembly(SettingsStore& settings, QVHotKeyRegistry& keyGrabs, Options options)
    : settings_(settings),
      keyGrabs_(keyGrabs),
      transfers_(QVDownloadQueue::sharedInstance(), QVPlistFileManager::sharedInstance()),
      capture_([](const QImage& image) -> std::unique_ptr<QVImageUploadWindow> {
        return QVUploadFileWindowController::initWithImage(image, QVUploadFileWindowController::Services::standard());
      }),
      recordings_(QVRecorderPlatform::applicationServices(
          [](const std::string& movie, bool saveToLocal) -> std::unique_ptr<QVVideoUploadWindow> {
            return QVUploadFileWindowController::initWithVideo(movie, saveToLocal,
                                                               QVUploadFileWindowController::Services::standard());
          })),
      secrets_(options.secrets ? options.secrets : &secretService_),
      agent_(settings, *secrets_,
             QVAgentUniqueId::registrationId(settings,
                                             options.machineIdFiles.value_or(QVAgentUniqueId::machineIdFiles()))),
      preferencesAgent_(agent_, QVAgentInformation::sharedInfomation()),
      manager_(ManagerParts(transfers_, captures_, agent_, options)),
      statusItem_(manager_),
      mainMenu_(manager_,
                [this] {
                  // The core pointer is set in the constructor's body, after the menu is made.
                  // Asked before that, the menu hears that nobody is signed in.
                  const QVAppCore* core = manager_.parts().core;
                  return core ? core->currentUserState() : QVAppManager::kUserStateNone;
                }),
      hotKeys_(keyGrabs, settings, HotKeyTargets(manager_, mainMenu_), mainMenu_.keyCombinations()),
      delegate_(manager_, OwnSchemes()),
      notificationServer_(QDBusConnection::sessionBus()),
      notifications_(notificationServer_),
      notificationDelegate_(manager_),
      upgrade_([](QVUpgradeSessionDelegate& reports) {
                 return QVUpgradeSession::create(QVUpgradeSetup::forRunningApplication(), reports);
               },
               upgradeWindows_, upgradeReports_, UpgradeEnvironment(recordings_)),
      shell_(statusItem_, hotKeys_, notifications_, MakeRing(notificationDelegate_), upgrade_, pluginUpgrade_,
             [this] { return delegate_.applicationShouldTerminate(); }, [this] { manager_.reset(); }),
      cookieStore_(network_.cookieJar()),
      core_(std::make_shared<QVCoreStart>(statusItem_, options.acceptBadCertificates)),
      events_(manager_, *core_, statusItem_, CookieStores(cookieStore_, options.cookieStores)) {
  NetworkReachability::installFactory(options.reachability ? std::move(options.reachability)
                                                           : LinuxNetworkReachability::factoryForServer([] {
                                                               return QUrl(QString::fromStdString(
                                                                               QVConfigureManager::domainUrl()))
                                                                   .host()
                                                                   .toStdString();
                                                             }));
  // No check for an application sandbox precedes these: the variable that
  // marks one is set only by the other system's store sandbox, which nothing
  // on Linux runs this program in.
  mainMenu_.localizeMenus();
  delegate_.registerMeetHandOff(QVUserActicvityManager::sharedManager());
  // From here to the notification delegate, objects that need each other get their second link.
  // The core was made before its events, the agent before the manager and the notification server
  // before its centre, so none of them could take the other in its constructor.
  core_->setEvents(&events_);
  agent_.setAppManager(&manager_);
  notificationServer_.setCenter(&notifications_);
  notifications_.setDelegate(&notificationDelegate_);
  statusItem_.setClearNotifications([this] { notifications_.clearNotifications(); });
  statusItem_.setMainMenu(&mainMenu_);
  shell_.setMainMenu(&mainMenu_);
  // Switching to the application brings its meeting ring windows forward.
  QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, &mainMenu_,
                   [this](Qt::ApplicationState state) {
                     // The menu is the connection's context object, so the connection ends when
                     // the menu is destroyed. Without one it would last as long as the application
                     // object and call into an assembly that is gone.
                     if (state == Qt::ApplicationActive) delegate_.applicationDidBecomeActive();
                   });
  // The process's URL cache and session serve every manager of the
  // application (the web engine's HTTP cache stays off); a download goes past
  // the cache, and a body too large for it is not held.
  QVAppNetwork::setShared(&network_);
  // The download queue was already fetched when transfers_ was built, before network_ existed, so
  // these two long-lived managers are given the network explicitly. Managers made later attach to
  // the shared one.
  network_.install(QVAppGeneralManager::sharedInstance().network());
  network_.install(QVDownloadQueue::sharedInstance().network());

  // A reference to the manager's own parts, not a copy: what is set below takes effect in the
  // manager. It has to be complete before the manager's setUp() runs, which the caller starts
  // after construction.
  QVAppManager::Parts& parts = manager_.parts();
  parts.statusItem = &statusItem_;
  parts.shell = &shell_;
  parts.core = core_.get();
  parts.makeProfile = [this] { return QVAppProfileModel::make(manager_); };
  // The configuration facade reads the signed-in user's profile (token,
  // organisation tags) through the profile model.
  QVConfigureManager::sharedInstance().setProfileFactory(&QVConfigureProfileModel::make);
  auto account = std::make_shared<QVLoginStandIn::Account>(std::move(options.account));
  parts.makeLoginWindow = [this, account, settings = &settings, secrets = secrets_,
                           browser = std::move(options.loginBrowser)]() -> std::unique_ptr<QVUserStoryWindow> {
    // A named account signs itself in once (scripts and tests); else the
    // user signs in through the login window.
    if (account->email.empty()) {
      // Looks the core up at each call instead of keeping its pointer, and answers 0 while there
      // is none.
      auto networkState = [this]() -> uint64_t {
        const QVAppCore* core = manager_.parts().core;
        return core ? core->networkState() : 0;
      };
      auto services = std::make_unique<QVUserStoryModelServices>(networkState, *settings, *secrets);
      // Copied, not moved: the factory can be asked for another login window after a log-out, and
      // that one needs the browser too.
      services->browser = browser;
      services->cache = &network_.cache();
      return std::make_unique<QVUserStoryWindowController>(manager_, std::move(services));
    }
    return std::make_unique<QVLoginStandIn>(manager_, account, [this] { return core_->isConnected(); });
  };
  parts.startCore = [this, account] {
    core_->setupBinderSDK();
    // A user restored from the cache is the run's one use of the named
    // account: after a log-out the user stays signed out.
    if (core_->currentUserState() != QVAppManager::kUserStateNone) *account = QVLoginStandIn::Account();
  };
  // The destructor cleans up the core as well, so a core stopped through here goes through
  // cleanup() again there.
  parts.stopCore = [this] { core_->cleanup(); };
  shell_.setMakePreferences([this] { return makePreferences(); });
}

// The objects made here just to learn their class are destroyed on return; the result keeps only
// type indexes and literal names.
std::vector<QVAppAssembly::Seam> QVAppAssembly::seams() {
  // Dereferencing gives the class of the actual object, not of the interface. A null pointer is
  // listed as void, because typeid on a dereferenced null pointer to a polymorphic type throws.
  const auto of = [](const auto* made) -> std::type_index {
    return made ? std::type_index(typeid(*made)) : std::type_index(typeid(void));
  };
  const std::unique_ptr<NetworkReachability> reachability = NetworkReachability::create();
  const std::unique_ptr<WindowServer> windowServer = capture_.makeWindowServer();
  const QVCaptureScreenSession::Platform recorder = QVRecorderPlatform::make();
  const std::unique_ptr<Microphone> microphone = recorder.microphone();
  const std::unique_ptr<MovieWriter> movieWriter = recorder.writer(std::string());
  const QVConfigureProfileFactory& makeProfile = QVConfigureManager::sharedInstance().profileFactory();
  // Without a profile factory there is no profile, and the entry is listed as void.
  const std::unique_ptr<QVConfigureProfile> profile = makeProfile ? makeProfile(nullptr) : nullptr;
  return {
      {"reachability", of(reachability.get())},
      {"workspace", of(&DesktopWorkspace::shared())},
      {"settings", of(&settings_)},
      {"secrets", of(secrets_)},
      {"proxies", of(&QVProxySettings::shared().resolver())},
      {"notification server", of(&notifications_.server())},
      {"window server", of(windowServer.get())},
      {"hot keys", of(&keyGrabs_)},
      {"microphone", of(microphone.get())},
      {"movie writer", of(movieWriter.get())},
      {"launch at login", of(&QVAgentInformation::sharedInfomation().launchAtLogin())},
      {"status item", of(manager_.parts().statusItem)},
      {"web content", of(manager_.parts().webContent)},
      {"configuration profile", of(profile.get())},
  };
}

// The callbacks capture the assembly and its members, so the window must not outlive them.
QVPreferencesWindowController* QVAppAssembly::makePreferences() {
  QVAgentInformation& information = QVAgentInformation::sharedInfomation();
  QVPreferencesWindowController::Parts parts;
  parts.agent = &preferencesAgent_;
  parts.currentUser = [] {
    QVPreferencesWindowController::User user;
    // getpwuid returns null when the user id has no entry, and otherwise points to storage that a
    // later call may overwrite, so the name is copied at once.
    const passwd* account = getpwuid(getuid());
    user.loginName = account && account->pw_name ? account->pw_name : "";
    const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
    // With no model or nobody signed in, name and email stay empty and only the login name is
    // filled in.
    if (const auto& current = wrapper ? wrapper->currentUser() : nullptr) {
      user.name = current->name();
      user.email = current->email();
    }
    return user;
  };
  // The callback gets an empty path both when nobody is signed in, in which case it runs before
  // this function returns, and when the fetch yields no path. The error itself is not passed on.
  parts.fetchProfilePicturePath = [](std::function<void(const std::string&)> done) {
    const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
    const auto current = wrapper ? wrapper->currentUser() : nullptr;
    if (!current) return done(std::string());
    // The largest picture.
    current->fetchProfilePicturePathWithType(
        2, [done](const QVErrorOpt&, const std::optional<std::string>& path) { done(path.value_or(std::string())); });
  };
  parts.uploadIsRunning = [this] { return transfers_.uploadIsRunning(); };
  parts.cancelAllUploadTasks = [this] { transfers_.cancelAllUploadTasks(); };
  parts.isInMeet = [this] { return manager_.isBeingInMeet(); };
  parts.meetWord = [] { return QVLocalizedCustomize::localizedStringWithName("Meet"); };
  parts.logout = [this] { manager_.sendLogout(); };
  parts.askModal = [this](const std::string& question, const std::vector<std::string>& buttons) {
    return shell_.askModal(question, buttons, std::string());
  };
  // Read once, when the window is made; the start-up values below are asked for again at each
  // call.
  parts.installed = information.installed();
  parts.launchAtLoginBlock = [&information] { return information.launchAtLoginBlock(); };
  parts.startupMode = [&information] { return information.preferenceStartupMode(); };
  parts.setStartupMode = [&information](int32_t mode) { information.setPreferenceStartupMode(mode); };
  parts.storedShortcut = [this](const std::string& keyPath) { return hotKeys_.stored(keyPath); };
  parts.setShortcut = [this](const std::string& keyPath, const std::string& combination) {
    return hotKeys_.change(keyPath, combination);
  };
  parts.chooseFolders = [] { return QVAgentFolderTable::chooseFolders(QApplication::activeWindow(), "Choose"); };
  auto* window = new QVPreferencesWindowController(std::move(parts));
  // The window has no parent and deletes itself when closed, so whoever receives the pointer must
  // neither delete it nor use it after the close.
  window->setAttribute(Qt::WA_DeleteOnClose);
  preferencesAgent_.setWindow(window);
  return window;
}

// Runs while all members still exist; they are destroyed after it, in reverse order of
// declaration.
QVAppAssembly::~QVAppAssembly() {
  // The profile goes while the core it unsubscribes from is still there.
  QVConfigureManager& configure = QVConfigureManager::sharedInstance();
  configure.resetConfiguration();
  // Withdrawn after the reset and before the core's cleanup, so that no new profile can be made on
  // a core that is shutting down.
  configure.setProfileFactory(nullptr);
  // Done here rather than left to the members' destruction, so that the status item, the manager
  // and the events are still there for what the core reports while it stops.
  core_->cleanup();
  // The installed factory is process-wide and would otherwise outlast the assembly. Tests make
  // several assemblies in one process, each installing its own.
  NetworkReachability::installFactory(nullptr);
}
