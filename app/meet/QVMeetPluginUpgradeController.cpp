/*
 * Runs one check at a time as a chain of callbacks: fetch the configuration, compare it with what
 * is installed, fetch the package, then install and link it. Each step either starts the next or
 * ends in finish, which clears isUpgradeing_ and answers the waiting completions. While that flag
 * is set, new callers join the check under way, so a path that skipped finish would block later
 * checks. The package steps rely on config_ and sessionManager_, which the configuration steps
 * set.
 */
#include "app/meet/QVMeetPluginUpgradeController.h"

#include <QTimer>
#include <algorithm>
#include <filesystem>

#include "app/config/QVLocalizedCustomize.h"
#include "app/http/QVAppNetwork.h"
#include "app/http/QVAppNetworkManager.h"
#include "app/installer/QVInstallFiles.h"
#include "app/installer/QVPackageSignature.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"
#include "app/upgrade/QVFileDownload.h"
#include "app/upgrade/QVFolderSwap.h"
#include "app/upgrade/QVManualUpgradeProgressWindowController.h"
#include "app/upgrade/QVUpgradeFiles.h"
#include "app/upgrade/QVUpgradeSession.h"
#include "base/QvTracerClient.h"
#include "model/common/QVPrivateFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr char kConfigReadFailed[] = "HttpConnection read QuorvelApp_config.json failed!";
constexpr char kNoWorkingFolder[] = "can't create tmp save folder in user's application path.";
// The places a plug-in link may have been left under.
constexpr const char* kLinkNames[] = {"aQuorvelApplicationPlugin.plugin", "bQuorvelApplicationPlugin.plugin",
                                      "cQuorvelApplicationPlugin.plugin", "dQuorvelApplicationPlugin.plugin"};

}  // namespace

QVMeetPluginUpgradeController::QVMeetPluginUpgradeController(QVMeetPluginSetup setup) : setup_(std::move(setup)) {}

// Defined here because the header only declares the network manager and window classes, and
// unique_ptr needs the full types to delete them.
QVMeetPluginUpgradeController::~QVMeetPluginUpgradeController() = default;

std::string QVMeetPluginUpgradeController::applicationPath() const {
  return setup_.pluginRoot + "/" + kApplicationFolder;
}

std::string QVMeetPluginUpgradeController::pluginLinkFolder() const {
  return setup_.pluginRoot + "/" + kLinkFolder;
}

QVManualUpgradeProgressWindowController& QVMeetPluginUpgradeController::pluginProgressWindow() {
  if (!pluginProgressWindow_) pluginProgressWindow_ = std::make_unique<QVManualUpgradeProgressWindowController>();
  return *pluginProgressWindow_;
}

void QVMeetPluginUpgradeController::autoCheckPluginUpgrade() {
  if (!isUpgradeing_) startUpgrade();
}

void QVMeetPluginUpgradeController::checkPluginUpgradeWithCompletion(Completion completion) {
  // Stored before the check starts, because startUpgrade can reach finish within this call and
  // finish answers only the completions already listed. An empty completion is not stored, so on
  // its own it leaves the check silent.
  if (completion) completions_.push_back(std::move(completion));
  if (!isUpgradeing_) startUpgrade();
}

void QVMeetPluginUpgradeController::finish(const std::optional<std::string>& error) {
  isUpgradeing_ = false;
  // Tests the pointer instead of calling pluginProgressWindow(), which would create a window just
  // to close it.
  if (pluginProgressWindow_) pluginProgressWindow_->closeWindowWithCompletion(nullptr);
  std::vector<Completion> waiting;
  // Empties the member list first, so each completion is answered once and a check started by one
  // of them collects its own list.
  waiting.swap(completions_);
  for (Completion& completion : waiting) {
    // Posted, not called directly: a completion may start a new check, which replaces
    // sessionManager_, and that must not happen while a download callback is still running.
    // postContext_ ties the post to the controller's lifetime.
    QTimer::singleShot(0, &postContext_, [completion = std::move(completion), error] { completion(error); });
  }
}

bool QVMeetPluginUpgradeController::isApplicationAlive() const {
  return setup_.isApplicationAlive ? setup_.isApplicationAlive() : processRunsFrom(applicationPath());
}

bool QVMeetPluginUpgradeController::processRunsFrom(const std::string& folder) {
  std::error_code error;
  // The "exe" links under /proc give resolved paths, so the folder is resolved too. The weak form
  // accepts a folder that does not exist yet, as before the first installation.
  const fs::path root = fs::weakly_canonical(folder, error);
  if (error) return false;
  // The closing slash keeps a folder "/r/applic" from matching a program in "/r/application/bin".
  const std::string prefix = root.string() + "/";
  for (auto it = fs::directory_iterator("/proc", error); !error && it != fs::end(it); it.increment(error)) {
    const std::string pid = it->path().filename().string();
    // Only entries named with digits alone are processes; others, such as "self", are skipped.
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    // Kept apart from error, which the loop's condition tests: one unreadable process must not end
    // the search.
    std::error_code unreadable;  // another user's process, or one that just ended
    const fs::path program = fs::read_symlink(it->path() / "exe", unreadable);
    if (!unreadable && program.string().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// ---- check ----

void QVMeetPluginUpgradeController::startUpgrade() {
  // Not a failure: the completions get no error, and nothing is fetched or changed.
  if (isApplicationAlive()) {
    QV_LOG_INFO("Quorvel application is alive, quit upgrade");
    return finish(std::nullopt);
  }
  if (!QVPrivateFolder::make(setup_.workingFolder)) {
    QV_LOG_ERROR("%s", kNoWorkingFolder);
    return finish(std::string(kNoWorkingFolder));
  }
  // Set before the download starts, so that callers arriving while it runs join this check.
  isUpgradeing_ = true;
  downloadConfigFile();
}

void QVMeetPluginUpgradeController::downloadConfigFile() {
  const QUrl url(QString::fromStdString(setup_.domainUrl() + "/client/native/" + kServerConfigName));
  const std::string configFilePath = setup_.workingFolder + "/" + kConfigFileName;
  // A file left by an earlier check must not be read as this one's answer.
  QVInstallFiles::removeFileAtPath(configFilePath);
  // Each check gets a new manager, which the package download then uses as well.
  sessionManager_ = std::make_unique<QVAppNetworkManager>();
  QVAppNetwork::attach(*sessionManager_);
  QVFileDownload::start(
      *sessionManager_, url, configFilePath, [](int64_t received, int64_t) {
        QV_LOG_INFO("plug-in configuration: %lld bytes", static_cast<long long>(received));
      },
      [this](const std::string& error) { configFileArrived(error); });
}

void QVMeetPluginUpgradeController::configFileArrived(const std::string& error) {
  // An empty string means that the download succeeded.
  if (!error.empty()) {
    QV_LOG_ERROR("%s %s", kConfigReadFailed, error.c_str());
    return finish(error);
  }
  const std::string configFilePath = setup_.workingFolder + "/" + kConfigFileName;
  const std::optional<std::string> text = QVUpgradeFiles::readText(configFilePath);
  // Removed as soon as it is read, so none of the exits below leaves it behind.
  QVInstallFiles::removeFileAtPath(configFilePath);
  if (!text) {
    QV_LOG_ERROR("%s", kConfigReadFailed);
    return finish(std::string(kConfigReadFailed));
  }
  config_ = QVMeetPluginConfig::parseConfig(*text);
  // The link folder goes first because the search skips a name it has already seen: the user's own
  // link wins over a built-in plug-in of the same name.
  std::vector<std::string> pluginFolders = {pluginLinkFolder()};
  pluginFolders.insert(pluginFolders.end(), setup_.builtInPluginFolders.begin(), setup_.builtInPluginFolders.end());
  // A configuration that does not parse ends the check like an up-to-date one, without an error.
  // The test for it must come first, as config_ is then empty.
  if (!config_ || !config_->isNeedUpgrade(pluginFolders, applicationPath() + "/Contents/Info.plist")) {
    QV_LOG_INFO("needn't upgrade");
    return finish(std::nullopt);
  }
  downloadNewPackage();
}

// ---- package ----

void QVMeetPluginUpgradeController::downloadNewPackage() {
  // The server's names only form the URL.
  std::string url = setup_.domainUrl() + "/client/native/";
  // With folder "f" and package "p.zip" the path ends in "native/f/p.zip"; with no folder it is
  // "native/p.zip", without a doubled slash.
  if (!config_->downloadFolder.empty()) url += config_->downloadFolder + "/";
  url += config_->applicationPkg;
  const std::string packagePath = setup_.workingFolder + "/" + kPackageFileName;
  QVInstallFiles::removeFileAtPath(packagePath);
  // The old signature goes too, so that it cannot be paired with the new package.
  QVInstallFiles::removeFileAtPath(packagePath + QVFileDownload::kSignatureSuffix);
  QVFileDownload::startWithSignature(
      *sessionManager_, QUrl(QString::fromStdString(url)), packagePath,
      [this](int64_t received, int64_t total) {
        // Gives 0.25 for 50 of 200 bytes, and 0 while the total is unknown, which also avoids
        // dividing by zero.
        packageProgress(total > 0 ? static_cast<double>(received) / static_cast<double>(total) : 0);
      },
      [this](const std::string& error) { packageArrived(error); });
}

void QVMeetPluginUpgradeController::packageProgress(double fraction) {
  // A silent check shows nothing.
  if (completions_.empty()) return;
  QVManualUpgradeProgressWindowController& window = pluginProgressWindow();
  // Progress arrives many times, but the window is shown and given its text only when it is not
  // visible. A caller who joins a silent check sees it from the next report on.
  if (!window.isWindowVisible()) {
    window.showWindowWithAnimation();
    window.showMessage(QString::fromStdString(progressText()));
  }
  window.setProgress(fraction);
}

std::string QVMeetPluginUpgradeController::progressText() {
  return QVStringExtension::stringWithFormat(QVLocalizedString("%@ Plugin Upgrading"),
                                            {QVLocalizedCustomize::localizedStringWithName("Meet")});
}

void QVMeetPluginUpgradeController::packageArrived(const std::string& error) {
  if (!error.empty()) {
    QV_LOG_ERROR("download plug-in package with error: %s", error.c_str());
    return finish(error);
  }
  // The install runs to its end within this call, so the flag stays set until the result is known.
  finish(installPackage());
}

// Takes the downloaded files to an installed, linked application. The order matters: read, check
// the signature, unpack, swap, link; an early return before the swap leaves the installed
// application as it was.
std::optional<std::string> QVMeetPluginUpgradeController::installPackage() {
  const std::string packagePath = setup_.workingFolder + "/" + kPackageFileName;
  const std::string signaturePath = packagePath + QVFileDownload::kSignatureSuffix;
  QV_LOG_INFO("pkg path [%s] app [%s]", packagePath.c_str(), config_->applicationName.c_str());
  // Read once: the bytes checked are the bytes unpacked.
  const std::optional<std::string> bytes = QVInstallFiles::readBytes(packagePath);
  // May be empty when there is no signature file; verifyPackage is given it either way and
  // decides.
  const std::optional<std::string> signature = QVInstallFiles::readBytes(signaturePath);
  QVInstallFiles::removeFileAtPath(packagePath);
  QVInstallFiles::removeFileAtPath(signaturePath);
  // Asked again because the application may have been started during the download, and its folder
  // must not be replaced while it runs. This too ends without an error, and a later check can try
  // again.
  if (isApplicationAlive()) {
    QV_LOG_INFO("Application alive now, quit insatll package");
    return std::nullopt;
  }
  QVUnpackedPackage unpacked;
  // Evaluated left to right: the bytes must exist before they are used, and nothing is unpacked
  // until the signature is accepted. The version is part of the signature check, so a package
  // signed for 0.9 is refused when the configuration offers it as 1.0. All three failures give the
  // caller the same error.
  if (!bytes ||
      !QVPackageSignature::verifyPackage(config_->applicationVersion, *bytes, signature, setup_.publicKeyPath) ||
      !unpacked.unpack(setup_.workingFolder, *bytes, config_->applicationName)) {
    QV_LOG_ERROR("install package can't be unzipped.");
    return std::string(QVUpgradeSession::kZipFailed);
  }
  std::error_code error;
  fs::create_directories(setup_.pluginRoot, error);
  if (error || QVFolderSwap::runAsUser(unpacked.bundle(), applicationPath()) != 0) {
    QV_LOG_ERROR("copy package to install path failed.");
    return QVLocalizedString(QVUpgradeSession::kInstallFailed);
  }
  // Comes after the swap because the plug-in is looked up inside the application now in place.
  if (!linkPlugin()) return QVLocalizedString(QVUpgradeSession::kInstallFailed);
  return std::nullopt;
}

// Finds the folder in the installed application's Frameworks whose property list gives the
// configured plug-in name; empty when none does, also when Frameworks cannot be read.
std::string QVMeetPluginUpgradeController::pluginBundleName() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(applicationPath() + "/Contents/Frameworks", error)) {
    // is_directory follows links, so links are excluded separately and only real folders count.
    if (entry.is_directory(error) && !entry.is_symlink(error)) names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting makes the choice the same each time if several bundles
  // carry the name.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    // A bundle without a name gives an empty optional, which never equals a string, not even an
    // empty one.
    if (QVMeetPluginConfig::webPluginName(applicationPath() + "/Contents/Frameworks/" + name) == config_->pluginName) {
      return name;
    }
  }
  return std::string();
}

bool QVMeetPluginUpgradeController::linkPlugin() {
  const std::string name = pluginBundleName();
  // Checked before any link is removed, so the old links survive when no plug-in is found.
  if (name.empty()) {
    QV_LOG_ERROR("the application holds no plug-in [%s]", config_->pluginName.c_str());
    return false;
  }
  const fs::path folder = pluginLinkFolder();
  // Clears all four names, since the installed test accepts any of them. kLinkName is among them
  // and has to go, because creating a link over an existing one fails.
  for (const char* link : kLinkNames) QVInstallFiles::removeFileAtPath((folder / link).string());
  const fs::path source = fs::path(applicationPath()) / "Contents" / "Frameworks" / name;
  const fs::path link = folder / kLinkName;
  QV_LOG_INFO("sourceFile=[%s], dstFile=[%s]", source.c_str(), link.c_str());
  std::error_code error;
  fs::create_directories(folder, error);
  // The link holds the path in the fixed application folder, so it stays valid when a later
  // version with the same bundle name is swapped in.
  if (!error) fs::create_directory_symlink(source, link, error);
  if (error) QV_LOG_ERROR("can't link the plug-in: %s", error.message().c_str());
  return !error;
}
