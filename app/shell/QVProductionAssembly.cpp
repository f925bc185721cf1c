#include "QVProductionAssembly.h"

#include <QStandardPaths>
#include <cstdlib>
#include <string>

#include "web/QVWebWindows.h"

namespace {

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : std::string();
}

QVAppAssembly::Options EnvironmentOptions() {
  QVAppAssembly::Options options;
  options.account = {Environment("QV_ACCOUNT_EMAIL"), Environment("QV_ACCOUNT_PASSWORD"),
                     Environment("QV_LOGIN_REPORTS_FINISHED") == "1"};
  options.acceptBadCertificates = Environment("QV_ACCEPT_BAD_CERTIFICATES") == "1";
  options.downloadsPath = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
  options.cookieStores = {&QVWebWindows::cookies()};
  return options;
}

}  // namespace

QVProductionAssembly::QVProductionAssembly()
    : app_(settings_, keyGrabs_, EnvironmentOptions()), web_(app_.manager(), app_.notifications()) {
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
