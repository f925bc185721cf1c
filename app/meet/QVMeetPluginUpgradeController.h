// Keeps the native meeting application and the browser plug-in it carries
// installed and current for the user: reads the plug-in configuration from the
// server, and when the plug-in or that version is not installed downloads the
// signed package, verifies it, unpacks it privately, puts the application in
// place under the plug-in root and links its plug-in into the root's plug-in
// folder. Silent when the user comes online; with the progress window for a
// caller that waits (a meeting window, a page joining audio). Nothing on this
// system loads the plug-in: the layout is kept for the pages that ask for it.
// Main thread.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/meet/QVMeetPluginConfig.h"
#include "app/web/QVWebServices.h"

class QVAppNetworkManager;
class QVManualUpgradeProgressWindowController;

// Where the controller works and installs. Tests point every field at a
// temporary home.
struct QVMeetPluginSetup {
  // The server's base URL, read at each check.
  std::function<std::string()> domainUrl;
  // The private working folder (made 0700 at each check): the configuration,
  // the package and its unpacked copy.
  std::string workingFolder;
  // The plug-in's root: the installed application and the plug-in links.
  std::string pluginRoot;
  // Plug-in folders of the running installation, searched after the root's.
  std::vector<std::string> builtInPluginFolders;
  // The PEM Ed25519 public key that signs packages, installed read-only with
  // the application.
  std::string publicKeyPath;
  // Whether the native meeting application runs; none: a process whose
  // program lies in the installed application.
  std::function<bool()> isApplicationAlive;

  // The running application's: $XDG_DATA_HOME/<display name>/tmp and
  // .../plugin, the installation's key.
  static QVMeetPluginSetup forRunningApplication();
};

class QVMeetPluginUpgradeController final : public QVMeetPluginUpgrade {
 public:
  using Completion = std::function<void(const std::optional<std::string>& error)>;

  explicit QVMeetPluginUpgradeController(QVMeetPluginSetup setup);
  ~QVMeetPluginUpgradeController() override;
  QVMeetPluginUpgradeController(const QVMeetPluginUpgradeController&) = delete;
  QVMeetPluginUpgradeController& operator=(const QVMeetPluginUpgradeController&) = delete;

  // A silent check; joins one under way.
  void autoCheckPluginUpgrade();
  // A check whose end (an error, or none) reaches completion once, posted to
  // the main loop; a check under way takes the completion on, besides the
  // ones already waiting.
  void checkPluginUpgradeWithCompletion(Completion completion) override;

  bool isUpgradeing() const { return isUpgradeing_; }
  // Made at first use.
  QVManualUpgradeProgressWindowController& pluginProgressWindow();

  // The installed layout below the plug-in root: the application in a fixed
  // folder, the plug-in links in "Internet Plug-Ins".
  std::string applicationPath() const;
  std::string pluginLinkFolder() const;
  static constexpr char kApplicationFolder[] = "application";
  static constexpr char kLinkFolder[] = "Internet Plug-Ins";
  static constexpr char kLinkName[] = "bQuorvelApplicationPlugin.plugin";
  // Fixed names in the working folder: nothing the server sends names a file.
  static constexpr char kConfigFileName[] = "config.json";
  static constexpr char kPackageFileName[] = "package.zip";
  static constexpr char kServerConfigName[] = "QuorvelApp_config.json";

  // The progress window's text: "<the organisation's word for Meet> Plugin
  // Upgrading".
  static std::string progressText();
  // Whether a process of this system runs a program that lies in folder.
  static bool processRunsFrom(const std::string& folder);

 private:
  void startUpgrade();
  void downloadConfigFile();
  void configFileArrived(const std::string& error);
  void downloadNewPackage();
  void packageProgress(double fraction);
  void packageArrived(const std::string& error);
  // None when installed (or left alone while the application runs); else the error.
  std::optional<std::string> installPackage();
  std::string pluginBundleName() const;
  bool linkPlugin();
  bool isApplicationAlive() const;
  // Ends the check: every waiting completion gets error, once.
  void finish(const std::optional<std::string>& error);

  QVMeetPluginSetup setup_;
  bool isUpgradeing_ = false;
  std::vector<Completion> completions_;
  std::unique_ptr<QVAppNetworkManager> sessionManager_;
  std::optional<QVMeetPluginConfig> config_;
  std::unique_ptr<QVManualUpgradeProgressWindowController> pluginProgressWindow_;
  // Posted completions are dropped with the controller.
  QObject postContext_;
};
