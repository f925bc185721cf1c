// The application: one instance per user (claimed before anything is built;
// a later start hands its URL to the running one and ends with 0), the core started against the server that
// QV_SERVER_DOMAIN names ("host:port") or the configured one, the user states
// applied by the application manager, the menu-bar item on the tray and the
// main menu, the login window while signed out, and the server's pages in web
// windows. With QV_ACCOUNT_EMAIL a stand-in takes the login window's place
// and signs in the account of QV_ACCOUNT_EMAIL and QV_ACCOUNT_PASSWORD once
// per run (QV_LOGIN_REPORTS_FINISHED=1: as the login view does, telling the manager
// first, so that no timeline opens). QV_ACCEPT_BAD_CERTIFICATES=1 lets the
// client accept certificates it cannot verify, and plain HTTP and web socket,
// from a server on the loopback address (the test server).
// QV_MAIN_LOOP_PROBE=1 logs how long the main thread keeps input waiting
// (desktop/QVMainLoopProbe.h), for the bench. Without one of its modules
// (the tracing and transport libraries, the web windows' module) nothing
// starts: standard error, the log and the login window say which, the start
// lets its instance name go (a later start runs as a first start), and the
// program ends with 1 once that window is closed, however it is closed.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/config/QVAppPaths.h"
#include "app/desktop/QVHugePageHeap.h"
#include "app/desktop/QVMainLoopProbe.h"
#include "app/desktop/QVSingleInstance.h"
#include "app/desktop/QVTerminationSignals.h"
#include "app/desktop/QtMainLoop.h"
#include "app/shell/QVAppManager.h"
#include "app/shell/QVProductionAssembly.h"
#include "app/uikit/QVWindowPlacement.h"
#include "app/web/QVWebWindows.h"
#include "base/QvTracerClient.h"
#include "base/QvTracerEntryPoints.h"
#include "core/net/TransportWrapper.h"
#include "platform/PrivateFiles.h"

namespace {

struct ModuleFailure {
  std::string module;
  // Where it was looked for and what the dynamic loader said.
  std::string detail;
};

// The first module that cannot be loaded, loading the libraries now. The
// web windows' module is opened for the first web window (it costs half a
// second): here it only has to be there.
std::optional<ModuleFailure> MissingModule() {
  if (const char* tracer = CQvtracerLoadFailure()) return ModuleFailure{kQvTracerLibraryName, tracer};
  const auto* transport = quorvel::internal_sdk_core::TransportWrapper::GetInstance();
  if (!transport->IsLoaded()) return ModuleFailure{"libqvtp.so", transport->LoadFailure()};
  const std::string web = QVWebWindows::modulePath();
  if (access(web.c_str(), R_OK) != 0) {
    return ModuleFailure{
        QVWebWindows::kLibraryName,
        std::string(QVWebWindows::kLibraryName) + " cannot be read: " + web + ": " + std::strerror(errno)};
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  QVHugePageHeap::restart(argv);
  // The client's own folders are the user's alone before anything of the
  // start uses them (the lock, the settings, the cache); what lies below
  // them is narrowed later, off the main thread (QVProductionAssembly).
  for (const std::string& folder : QVAppPaths::privateFolders()) PrivateFiles::narrow(folder);
  const std::string url = argc > 1 ? argv[1] : std::string();
  std::optional<QVSingleInstance> instance;
  instance.emplace(QVSingleInstance::userSocketName(
      QFile::decodeName(QByteArray::fromStdString(QVAppPaths::appStatePath()))));
  const QVSingleInstance::Claim claim = instance->claim(url);
  if (claim == QVSingleInstance::Claim::kHandedOff) return 0;
  if (claim == QVSingleInstance::Claim::kNoAnswer) return 1;

  QV_LOG_INFO("Quorvel Desktop starting");
  const std::optional<ModuleFailure> missing = MissingModule();
  if (missing) {
    std::fprintf(stderr, "quorvel: cannot start: %s\n", missing->detail.c_str());
    QV_LOG_ERROR("cannot start: %s", missing->detail.c_str());
    // The lock goes at once: a later start (once the user installed again)
    // runs as a first start instead of handing over to this one, which only
    // shows why it failed until its window is closed.
    instance.reset();
  }

  QApplication application(argc, argv);
  QApplication::setOrganizationName("Quorvel");
  QApplication::setApplicationName("Quorvel");
  // The tray item keeps the application alive without windows.
  QApplication::setQuitOnLastWindowClosed(false);
  QVWindowPlacement::install();
  // Later starts' messages wait in the socket until the parts are built.
  if (instance && claim == QVSingleInstance::Claim::kRunning) instance->listen();
  std::unique_ptr<QVMainLoopProbe> probe;
  if (std::getenv("QV_MAIN_LOOP_PROBE")) probe = std::make_unique<QVMainLoopProbe>();
  QVTerminationSignals terminationSignals;
  MainLoop::Install(std::make_shared<QtMainLoop>());
  int code = 0;
  {
    QVProductionAssembly assembly;
    QVAppAssembly& app = assembly.app();
    // Quit, the desktop's session ending and SIGTERM all come here.
    QObject::connect(&application, &QApplication::aboutToQuit, &application,
                     [&assembly] { assembly.terminate(); });
    std::unique_ptr<QVUserStoryWindow> failed;
    if (missing) {
      // Nothing is started, so nothing waits for what cannot come.
      QVAppManager::Parts& parts = app.manager().parts();
      parts.statusItem->setEnable(false);
      failed = parts.makeLoginWindow();
      failed->showStartFailure(
          QObject::tr("Quorvel cannot start: %1 could not be loaded. Please install Quorvel again.")
              .arg(QString::fromStdString(missing->module)));
    } else {
      app.manager().setUp();
      // This start's own link goes first; like every link it waits until the
      // user is signed in and online.
      if (!url.empty()) app.delegate().handleGetURLEvent(url);
      instance->setReceiver([&app](const std::string& message) {
        if (message.empty()) {
          app.delegate().applicationShouldHandleReopen();
        } else {
          app.delegate().handleGetURLEvent(message);
        }
      });
    }
    code = QApplication::exec();
    // A start without its modules has failed, however it ends.
    if (missing) code = 1;
    // A start from now on waits for the lock instead.
    if (instance) instance->stopListening();
  }
  MainLoop::Install(nullptr);
  QV_LOG_INFO("Quorvel Desktop ending");
  return code;
}
