/*
 * Carries one client upgrade through its steps: fetch a JSON version file, compare versions,
 * download the package with its signature, check and unpack it, then install. Up to the unpacking
 * each step leads to the next from a download's callback; the run then waits for installUpdate().
 * configContent_ carries the offer from the version file into the later steps, and the checked
 * bytes stay in memory for an install that needs the administrator. Progress and results go to
 * delegate_, and a failed step leaves state_ at that step's value.
 */
#include "app/upgrade/QVUpgradeSession.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "app/config/QVAppPaths.h"
#include "app/http/QVAppNetwork.h"
#include "app/http/QVAppNetworkManager.h"
#include "app/installer/QVClientFolder.h"
#include "app/installer/QVInstallFiles.h"
#include "app/installer/QVPackageCheck.h"
#include "app/installer/QVUpgradeHelper.h"
#include "app/installer/QVVersionCompare.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"
#include "app/upgrade/QVFileDownload.h"
#include "app/upgrade/QVUpgradeFiles.h"
#include "base/QvTracerClient.h"
#include "model/common/QVPrivateFolder.h"
#include "platform/services/PrivilegedTask.h"
#include "platform/services/ShellTask.h"

namespace fs = std::filesystem;

namespace {

// Starts $2 once the process $1 has ended.
constexpr char kRestartScript[] = "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\"";

// A JSON number or numeric text; none for anything else.
std::optional<double> NumberOf(const Json::Value& value) {
  if (value.isNumeric()) return value.asDouble();
  if (!value.isString()) return std::nullopt;
  try {
    size_t used = 0;
    const double number = std::stod(value.asString(), &used);
    // The number must use up the whole text: "10.15" gives 10.15, while "10.15 beta" stops early
    // and gives none.
    return used == value.asString().size() ? std::optional<double>(number) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// A whole number or its text, none for anything else: "1024" gives 1024, but "1024 KB" gives none,
// as only 4 of its 7 characters are used. Text beyond the range throws and also ends as none.
std::optional<int64_t> IntegerOf(const Json::Value& value) {
  if (value.isInt64()) return value.asInt64();
  if (!value.isString()) return std::nullopt;
  try {
    size_t used = 0;
    const int64_t number = std::stoll(value.asString(), &used);
    return used == value.asString().size() ? std::optional<int64_t>(number) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::unique_ptr<QVUpgradeSession> QVUpgradeSession::create(QVUpgradeSetup setup, QVUpgradeSessionDelegate& delegate) {
  // The folder comes first because the session's downloads are saved in it. Without it the caller
  // gets null and the delegate is not called.
  if (!QVPrivateFolder::make(setup.workingFolder)) {
    QV_LOG_ERROR("can't create tmp save folder in user's application path.");
    return nullptr;
  }
  return std::unique_ptr<QVUpgradeSession>(new QVUpgradeSession(std::move(setup), delegate));
}

QVUpgradeSession::QVUpgradeSession(QVUpgradeSetup setup, QVUpgradeSessionDelegate& delegate)
    : setup_(std::move(setup)), delegate_(delegate) {}

QVUpgradeSession::~QVUpgradeSession() = default;

void QVUpgradeSession::setState(int state) {
  // Stored before the delegate is told, so a delegate that asks the session back during the call
  // meets the new state.
  state_ = state;
  delegate_.upgradeSessionDidChangeState(*this, state);
}

std::string QVUpgradeSession::workingPath(const std::string& name) const {
  return setup_.workingFolder + "/" + name;
}

std::string QVUpgradeSession::configString(const char* key) const {
  // An entry that is missing or is not text reads as empty, so callers have one case to test for.
  if (!configContent_ || !(*configContent_)[key].isString()) return std::string();
  return (*configContent_)[key].asString();
}

// ---- check ----

void QVUpgradeSession::checkForUpdate() {
  setState(kChecking);
  const QUrl url(QString::fromStdString(setup_.domainUrl() + "/client/mac/" + kConfigFileName));
  const std::string configFilePath = workingPath(kConfigFileName);
  // Leftovers of an earlier run go first: configFileArrived() looks for the file on disk, and an
  // old one could pass for a new answer.
  QVInstallFiles::removeFileAtPath(configFilePath);
  QVInstallFiles::removeFileAtPath(workingPath(kPackageFileName));
  QVInstallFiles::removeFileAtPath(workingPath(std::string(kPackageFileName) + QVFileDownload::kSignatureSuffix));
  unpacked_.remove();
  sessionManager_ = std::make_unique<QVAppNetworkManager>();
  QVAppNetwork::attach(*sessionManager_);
  QVFileDownload::start(
      *sessionManager_, url, configFilePath, [](int64_t received, int64_t) {
        QV_LOG_INFO("version file: %lld bytes", static_cast<long long>(received));
      },
      [this](const std::string& error) { configFileArrived(error); });
}

// Ends the check with one of two answers: upgradeSessionDownloadFailed when no file came,
// otherwise upgradeSessionNeedUpdate, followed by the package's download when that answer is true.
void QVUpgradeSession::configFileArrived(const std::string& error) {
  const std::string configFilePath = workingPath(kConfigFileName);
  // With an error_code exists() does not throw; a path that cannot be examined counts as missing.
  std::error_code exists;
  if (!error.empty() || !fs::exists(configFilePath, exists)) {
    QV_LOG_INFO("no version file: %s", error.c_str());
    delegate_.upgradeSessionDownloadFailed(*this, error);
    return;
  }
  const std::optional<std::string> bytes = QVUpgradeFiles::readText(configFilePath);
  QVInstallFiles::removeFileAtPath(configFilePath);
  if (!bytes) {
    QV_LOG_ERROR("HttpConnection read tarnelver.txt failed!");
    // Answered, so the driver does not stay upgrading until the next start.
    delegate_.upgradeSessionNeedUpdate(*this, false);
    return;
  }
  // The former offer is dropped before the new text is parsed, so a malformed answer leaves no
  // offer at all and need becomes false.
  configContent_.reset();
  const std::optional<Json::Value> json = QVStringExtension::JSONValue(*bytes);
  if (json && json->isObject() && (*json)["MacOSKoAgent"].isObject()) configContent_ = (*json)["MacOSKoAgent"];
  const bool need = configContent_ && isNeedUpgrade();
  // The delegate hears the answer before downloadNewPackage() changes the state to kDownloading.
  delegate_.upgradeSessionNeedUpdate(*this, need);
  if (need) {
    downloadNewPackage();
  } else {
    QV_LOG_INFO("needn't upgrade");
  }
}

bool QVUpgradeSession::isNeedUpgrade() const {
  const std::string offered = configString("version");
  const std::string running = setup_.runningVersion;
  if (offered.empty() || running.empty()) return false;
  // A missing or unreadable target counts as 0, which holds back no system version of 0 or more.
  const double target = NumberOf((*configContent_)["deploymentTarget"]).value_or(0);
  if (target > setup_.systemVersion) {
    QV_LOG_INFO("deployment Version issue!,deployment target = %f", target);
    return false;
  }
  if (QVVersionCompare::compare(running, offered) >= 0) return false;
  if (isManualUpgrade_) return true;
  return QVVersionCompare::compare(setup_.skipVersion(), offered) < 0;
}

// ---- download ----

void QVUpgradeSession::downloadNewPackage() {
  QV_LOG_INFO("download new package");
  setState(kDownloading);
  // The name only forms the URL, as one path component.
  const QString url = QString::fromStdString(setup_.domainUrl() + "/client/mac/") +
                      QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(configString("name"))));
  const std::string packagePath = workingPath(kPackageFileName);
  QVInstallFiles::removeFileAtPath(packagePath);
  QVInstallFiles::removeFileAtPath(packagePath + QVFileDownload::kSignatureSuffix);
  // The manager made by checkForUpdate() is used again; one is made here only when there is none.
  if (!sessionManager_) {
    sessionManager_ = std::make_unique<QVAppNetworkManager>();
    QVAppNetwork::attach(*sessionManager_);
  }
  auto progress = [this](int64_t received, int64_t total) {
    // An unknown total gives 0 instead of a division by zero, and 0 is not reported. 512 of 2048
    // bytes gives 0.25.
    const float fraction = total > 0 ? static_cast<float>(received) / static_cast<float>(total) : 0;
    if (fraction <= 0) return;
    QV_LOG_INFO("package download: %f", fraction);
    delegate_.upgradeSessionDidChangeProgress(*this, fraction);
  };
  QVFileDownload::startWithSignature(*sessionManager_, QUrl(url), packagePath, progress,
                                     [this](const std::string& error) { packageArrived(error); });
}

void QVUpgradeSession::packageArrived(const std::string& error) {
  if (!error.empty()) {
    QV_LOG_ERROR("download new app package with error: %s", error.c_str());
    delegate_.upgradeSessionDownloadFailed(*this, error);
    return;
  }
  // The state becomes kReadyToInstall only after the package has been checked and unpacked.
  // Nothing is installed yet: the delegate is told the version and decides when to go on.
  if (unzipPackage()) {
    setState(kReadyToInstall);
    delegate_.upgradeSessionWantsToInstallUpdate(*this, configString("version"));
  } else {
    QV_LOG_ERROR("unzip Package failed!");
    // One message stands for a missing file, a failed check and a failed unpacking, since
    // unzipPackage() returns only false for each.
    delegate_.upgradeSessionDidFail(*this, -1, kZipFailed);
  }
}

// ---- verification and unpacking ----

bool QVUpgradeSession::unzipPackage() {
  const std::string packagePath = workingPath(kPackageFileName);
  const std::string signaturePath = packagePath + QVFileDownload::kSignatureSuffix;
  // Read once: the bytes checked are the bytes unpacked.
  const std::optional<std::string> bytes = QVInstallFiles::readBytes(packagePath);
  const std::optional<std::string> signature = QVInstallFiles::readBytes(signaturePath);
  // Both files go whatever the check will say; from here on the package is held in memory.
  QVInstallFiles::removeFileAtPath(packagePath);
  QVInstallFiles::removeFileAtPath(signaturePath);
  if (!bytes || !configContent_) {
    QV_LOG_ERROR("no package at [%s]", packagePath.c_str());
    return false;
  }
  // A size that is missing or not a whole number becomes -1, which is no possible byte count.
  const QVPackageOffer offer{configString("version"), IntegerOf((*configContent_)["size"]).value_or(-1),
                             configString("md5")};
  // The order matters: the check comes first and its failure ends the condition, so bytes that did
  // not pass never reach unpack().
  if (!QVPackageCheck::verify(*bytes, signature, offer, setup_.publicKeyPath) ||
      !unpacked_.unpack(setup_.workingFolder, *bytes, configString("app_name"))) {
    return false;
  }
  // Kept for runHelper(), which has to write the package out again.
  verifiedPackage_ = *bytes;
  verifiedSignature_ = signature;
  return true;
}

// ---- install ----

void QVUpgradeSession::installUpdate() {
  QV_LOG_INFO("install update");
  setState(kInstalling);
  // When runInstall() returns false it has already told the delegate why.
  if (unpacked_.bundle().empty() || !runInstall()) return;
  unpacked_.remove();
  verifiedPackage_.clear();
  // The shell that waits for this process must be started while the process still runs, so asking
  // the application to end comes last.
  startNewProgramWhenEnded();
  setState(kInstallStarted);
  delegate_.upgradeSessionDidFinishUpdate(*this, true);
  if (setup_.endRunningApplication) setup_.endRunningApplication();
}

bool QVUpgradeSession::runInstall() {
  QV_LOG_INFO("srcPath=%s,dstPath=%s,tmpPath=%s", unpacked_.bundle().c_str(), setup_.installationPath.c_str(),
              setup_.workingFolder.c_str());
  // A refusal is settled before anything in the installed folder is touched. After that the folder
  // is replaced directly if this user can write there, and otherwise through the helper.
  if (const std::optional<std::string> refusal = installRefusal()) {
    delegate_.upgradeSessionDidFail(*this, -1, *refusal);
    return false;
  }
  if (canAccessMainBundlePath()) {
    if (QVClientFolder::replace(setup_.installationPath, unpacked_.bundle())) return true;
    delegate_.upgradeSessionDidFail(*this, -1, QVLocalizedString(kInstallFailed));
    return false;
  }
  return runHelper();
}

// The helper gets the verified bytes anew in the private working folder and
// checks its own copy of them; the new program starts as the user.
bool QVUpgradeSession::runHelper() {
  QVUpgradeHelper::Request request;
  request.package = workingPath(kPackageFileName);
  request.signature = request.package + QVFileDownload::kSignatureSuffix;
  // The size is counted from the bytes about to be written, not taken from the version file again.
  request.offer = {configString("version"), static_cast<int64_t>(verifiedPackage_.size()), configString("md5")};
  request.topName = configString("app_name");
  QVInstallFiles::removeFileAtPath(request.package);
  QVInstallFiles::removeFileAtPath(request.signature);
  const bool written = QVInstallFiles::writeNewFile(request.package, verifiedPackage_) &&
                       QVInstallFiles::writeNewFile(request.signature, verifiedSignature_.value_or(std::string()));
  int status = -1;
  // If either file could not be written the helper is not launched, and status stays -1.
  const bool ran = written && PrivilegedTask::launchWithRootPrivilege(
                                  setup_.installationPath + "/" + QVClientFolder::kHelperName, request.arguments(),
                                  &status);
  // Removed after success and failure alike, before the outcome is reported.
  QVInstallFiles::removeFileAtPath(request.package);
  QVInstallFiles::removeFileAtPath(request.signature);
  if (ran) return true;
  // A user who was not authorised gets a different message from one whose install failed.
  const bool refused = status == PrivilegedTask::kNotAuthorized || status == PrivilegedTask::kAuthenticationFailed;
  delegate_.upgradeSessionDidFail(*this, -1, QVLocalizedString(refused ? kRootRefused : kInstallFailed));
  return false;
}

// Gives the text to show when this folder cannot be upgraded from here, and none when it can. The
// switch has no default, so a compiler can warn when a new Way is not handled; the two ways that
// break share the general text at the end.
std::optional<std::string> QVUpgradeSession::installRefusal() const {
  const std::string name = QVAppPaths::appDisplayName();
  switch (QVClientFolder::upgradeWay(setup_.installationPath)) {
    case QVClientFolder::Way::kAsUser:
    case QVClientFolder::Way::kAsAdministrator:
      return std::nullopt;
    case QVClientFolder::Way::kPackageManaged:
      return QVStringExtension::stringWithFormat(QVLocalizedString(kPackageManaged), {name});
    case QVClientFolder::Way::kOthersCanChange:
      // Names the path that others can change, or the installed folder itself when no such path is
      // returned.
      return QVStringExtension::stringWithFormat(
          QVLocalizedString(kOthersCanChange),
          {name, QVClientFolder::changeableByOthers(setup_.installationPath).value_or(setup_.installationPath)});
    case QVClientFolder::Way::kNoManifest:
    case QVClientFolder::Way::kNotPermitted:
      break;
  }
  return QVStringExtension::stringWithFormat(QVLocalizedString(kCannotUpgradeItself), {name});
}

void QVUpgradeSession::startNewProgramWhenEnded() {
  const std::string program = setup_.installationPath + "/quorvel";
  // kill -0 sends no signal and only tests whether the process exists. The detached shell asks
  // every 0.2 seconds, so the new program starts after the old one has gone; the word after the
  // script is its $0.
  if (!ShellTask::spawnDetached({"/bin/sh", "-c", kRestartScript, "", std::to_string(setup_.runningProcessId), program}))
    QV_LOG_ERROR("can't start [%s]", program.c_str());
}

// Asks for write and search rights on the parent too, because putting another folder under the
// same name changes the parent's entries. False does not end the install: runInstall() then turns
// to the helper.
bool QVUpgradeSession::canAccessMainBundlePath() const {
  const std::string parent = fs::path(setup_.installationPath).parent_path().string();
  QV_LOG_INFO("try create tmp file [%s]", parent.c_str());
  if (access(setup_.installationPath.c_str(), W_OK | X_OK) == 0 && access(parent.c_str(), W_OK | X_OK) == 0) return true;
  QV_LOG_ERROR("can't do operation on application dir, so can't auto update version");
  return false;
}

void QVUpgradeSession::cancelUpdate() {
  QV_LOG_INFO("cancel update");
  setState(kIdle);
}
