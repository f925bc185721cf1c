/*
 * Fills the controller's setup for the running application: the working folder and plug-in root
 * lie in the user's application data, the rest comes from the application's own upgrade setup.
 */
#include "app/meet/QVMeetPluginUpgradeController.h"

#include "app/config/QVAppPaths.h"
#include "app/upgrade/QVUpgradeSession.h"

QVMeetPluginSetup QVMeetPluginSetup::forRunningApplication() {
  // The application's upgrade knows the server, the installation and its key.
  const QVUpgradeSetup upgrade = QVUpgradeSetup::forRunningApplication();
  const std::string data = QVAppPaths::applicationSupportPath() + "/" + QVAppPaths::appDisplayName();
  // isApplicationAlive stays empty, so the controller looks through the running processes itself.
  QVMeetPluginSetup setup;
  setup.domainUrl = upgrade.domainUrl;
  setup.workingFolder = data + "/tmp";
  setup.pluginRoot = data + "/plugin";
  setup.builtInPluginFolders = {upgrade.installationPath + "/plugins"};
  setup.publicKeyPath = upgrade.publicKeyPath;
  return setup;
}
