#include "app/shell/QVProductionAssembly.h"

#include <QStandardPaths>
#include <QThreadPool>
#include <cstdlib>
#include <string>

#include "app/config/QVAppPaths.h"
#include "app/config/QVConfigureManager.h"
#include "app/web/QVWebWindows.h"
#include "base/QvTracerClient.h"
#include "platform/PrivateFiles.h"

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : std::string();
}

QVAppAssembly::Options EnvironmentOptions() {
  QVAppAssembly::Options options;
  options.account = {Environment("QV_ACCOUNT_EMAIL"), Environment("QV_ACCOUNT_PASSWORD"),
                     Environment("QV_LOGIN_REPORTS_FINISHED") == "1"};
  options.acceptBadCertificates = QVConfigureManager::badCertificatesAccepted();
  options.downloadsPath = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
  options.cookieStores = {&QVWebWindows::cookies()};
  return options;
}

// What an older run left open to the group or others below the client's own
// folders becomes the user's alone; everything made from now on is made so.
// The folders themselves were narrowed first thing (main.cpp), so nobody
// else reaches what lies below meanwhile. Off the main thread: the core's
// cache may hold many files.
void TightenPrivateFolders() {
  QThreadPool::globalInstance()->start([folders = QVAppPaths::privateFolders()] {
    int narrowed = 0;
    for (const std::string& folder : folders) narrowed += PrivateFiles::tighten(folder);
    QV_LOG_INFO("private folders checked: %d entries narrowed to the user's alone", narrowed);
  });
}

}  // namespace

QVProductionAssembly::QVProductionAssembly()
    : app_(settings_, keyGrabs_, EnvironmentOptions()), web_(app_.manager(), app_.notifications()) {
  TightenPrivateFolders();
  app_.manager().setWebContent(&web_.contentManager());
}

QVProductionAssembly::~QVProductionAssembly() {
  web_.contentManager().closeAllWindow();
  app_.manager().setWebContent(nullptr);
}

void QVProductionAssembly::terminate() {
  app_.delegate().applicationWillTerminate();
  web_.contentManager().closeAllWindow();
  app_.manager().setWebContent(nullptr);
}
