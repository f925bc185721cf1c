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
// (desktop/QVMainLoopProbe.h), for the bench.
#include <QApplication>
#include <QFile>
#include <cstdlib>
#include <memory>
#include <string>

#include "PrivateFiles.h"
#include "QvTracerClient.h"
#include "config/QVAppPaths.h"
#include "desktop/QVHugePageHeap.h"
#include "desktop/QVMainLoopProbe.h"
#include "desktop/QVSingleInstance.h"
#include "desktop/QVTerminationSignals.h"
#include "desktop/QtMainLoop.h"
#include "shell/QVProductionAssembly.h"
#include "uikit/QVWindowPlacement.h"

int main(int argc, char* argv[]) {
  QVHugePageHeap::restart(argv);
  // The client's own folders are the user's alone before anything of the
  // start uses them (the lock, the settings, the cache); what lies below
  // them is narrowed later, off the main thread (QVProductionAssembly).
  for (const std::string& folder : QVAppPaths::privateFolders()) PrivateFiles::narrow(folder);
  const std::string url = argc > 1 ? argv[1] : std::string();
  QVSingleInstance instance(QVSingleInstance::userSocketName(
      QFile::decodeName(QByteArray::fromStdString(QVAppPaths::appStatePath()))));
  const QVSingleInstance::Claim claim = instance.claim(url);
  if (claim == QVSingleInstance::Claim::kHandedOff) return 0;
  if (claim == QVSingleInstance::Claim::kNoAnswer) return 1;

  QApplication application(argc, argv);
  QApplication::setOrganizationName("Quorvel");
  QApplication::setApplicationName("Quorvel");
  // The tray item keeps the application alive without windows.
  QApplication::setQuitOnLastWindowClosed(false);
  QVWindowPlacement::install();
  // Later starts' messages wait in the socket until the parts are built.
  if (claim == QVSingleInstance::Claim::kRunning) instance.listen();

  QV_LOG_INFO("Quorvel Desktop starting");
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
    app.manager().setUp();
    // This start's own link goes first; like every link it waits until the
    // user is signed in and online.
    if (!url.empty()) app.delegate().handleGetURLEvent(url);
    instance.setReceiver([&app](const std::string& message) {
      if (message.empty()) {
        app.delegate().applicationShouldHandleReopen();
      } else {
        app.delegate().handleGetURLEvent(message);
      }
    });
    code = QApplication::exec();
    // A start from now on waits for the lock instead.
    instance.stopListening();
  }
  MainLoop::Install(nullptr);
  QV_LOG_INFO("Quorvel Desktop ending");
  return code;
}
