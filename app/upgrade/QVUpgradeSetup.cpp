#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>

#include "app/config/QVAgentInformation.h"
#include "app/config/QVAppPaths.h"
#include "app/config/QVConfigureManager.h"
#include "app/installer/QVClientFolder.h"
#include "app/upgrade/QVUpgradeSession.h"

namespace {

// The system level this build runs on; a package whose "deploymentTarget" is
// higher needs a newer build of the application first.
constexpr double kSystemVersion = 1;

}  // namespace

QVUpgradeSetup QVUpgradeSetup::forRunningApplication() {
  const std::filesystem::path installation = QVAppPaths::clientFolder();
  QVUpgradeSetup setup;
  setup.domainUrl = [] { return QVConfigureManager::domainUrl(); };
  setup.workingFolder = QVAppPaths::cachesPath() + "/" + QVAppPaths::appDisplayName() + "/Upgrade";
  setup.installationPath = installation.string();
  setup.publicKeyPath = (installation / QVClientFolder::kKeyName).string();
  setup.runningVersion = QVAppPaths::appShortVersion();
  setup.systemVersion = kSystemVersion;
  setup.skipVersion = [] { return QVAgentInformation::sharedInfomation().skipVersion(); };
  setup.runningProcessId = getpid();
  // An orderly quit: the event loop ends and the application shuts down as on any quit.
  setup.endRunningApplication = [] { QCoreApplication::quit(); };
  return setup;
}
