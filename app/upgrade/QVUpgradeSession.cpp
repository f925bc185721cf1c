#include "QVUpgradeSession.h"

#include <signal.h>
#include <unistd.h>

#include <QNetworkAccessManager>
#include <filesystem>

#include "PrivilegedTask.h"
#include "QVFileDownload.h"
#include "QVFolderSwap.h"
#include "QVPackageSignature.h"
#include "common/QVPrivateFolder.h"
#include "QVUpgradeFiles.h"
#include "QVVersionCompare.h"
#include "QvTracerClient.h"
#include "ShellTask.h"
#include "uikit/QVDigest.h"
#include "uikit/QVLocalizedString.h"
#include "uikit/QVStringExtension.h"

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
    return used == value.asString().size() ? std::optional<double>(number) : std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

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
  state_ = state;
  delegate_.upgradeSessionDidChangeState(*this, state);
}

std::string QVUpgradeSession::workingPath(const std::string& name) const {
  return setup_.workingFolder + "/" + name;
}

std::string QVUpgradeSession::configString(const char* key) const {
  if (!configContent_ || !(*configContent_)[key].isString()) return std::string();
  return (*configContent_)[key].asString();
}

// ---- check ----

void QVUpgradeSession::checkForUpdate() {
  setState(kChecking);
  const QUrl url(QString::fromStdString(setup_.domainUrl() + "/client/mac/" + kConfigFileName));
  const std::string configFilePath = workingPath(kConfigFileName);
  QVUpgradeFiles::removeFileAtPath(configFilePath);
  QVUpgradeFiles::removeFileAtPath(workingPath(kPackageFileName));
  QVUpgradeFiles::removeFileAtPath(workingPath(std::string(kPackageFileName) + QVFileDownload::kSignatureSuffix));
  unpacked_.remove();
  sessionManager_ = std::make_unique<QNetworkAccessManager>();
  QVFileDownload::start(
      *sessionManager_, url, configFilePath, [](int64_t received, int64_t) {
        QV_LOG_INFO("version file: %lld bytes", static_cast<long long>(received));
      },
      [this](const std::string& error) { configFileArrived(error); });
}

void QVUpgradeSession::configFileArrived(const std::string& error) {
  const std::string configFilePath = workingPath(kConfigFileName);
  std::error_code exists;
  if (!error.empty() || !fs::exists(configFilePath, exists)) {
    QV_LOG_INFO("no version file: %s", error.c_str());
    delegate_.upgradeSessionDownloadFailed(*this, error);
    return;
  }
  const std::optional<std::string> bytes = QVUpgradeFiles::readText(configFilePath);
  QVUpgradeFiles::removeFileAtPath(configFilePath);
  if (!bytes) {
    QV_LOG_ERROR("HttpConnection read tarnelver.txt failed!");
    // Answered, so the driver does not stay upgrading until the next start.
    delegate_.upgradeSessionNeedUpdate(*this, false);
    return;
  }
  configContent_.reset();
  const std::optional<Json::Value> json = QVStringExtension::JSONValue(*bytes);
  if (json && json->isObject() && (*json)["MacOSKoAgent"].isObject()) configContent_ = (*json)["MacOSKoAgent"];
  const bool need = configContent_ && isNeedUpgrade();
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
  QVUpgradeFiles::removeFileAtPath(packagePath);
  QVUpgradeFiles::removeFileAtPath(packagePath + QVFileDownload::kSignatureSuffix);
  if (!sessionManager_) sessionManager_ = std::make_unique<QNetworkAccessManager>();
  auto progress = [this](int64_t received, int64_t total) {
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
  if (unzipPackage()) {
    setState(kReadyToInstall);
    delegate_.upgradeSessionWantsToInstallUpdate(*this, configString("version"));
  } else {
    QV_LOG_ERROR("unzip Package failed!");
    delegate_.upgradeSessionDidFail(*this, -1, kZipFailed);
  }
}

// ---- verification and unpacking ----

bool QVUpgradeSession::unzipPackage() {
  const std::string packagePath = workingPath(kPackageFileName);
  const std::string signaturePath = packagePath + QVFileDownload::kSignatureSuffix;
  // Read once: the bytes checked are the bytes unpacked.
  const std::optional<std::string> bytes = QVUpgradeFiles::readBytes(packagePath);
  const std::optional<std::string> signature = QVUpgradeFiles::readBytes(signaturePath);
  QVUpgradeFiles::removeFileAtPath(packagePath);
  QVUpgradeFiles::removeFileAtPath(signaturePath);
  if (!bytes || !configContent_) {
    QV_LOG_ERROR("no package at [%s]", packagePath.c_str());
    return false;
  }
  const std::optional<int64_t> size = IntegerOf((*configContent_)["size"]);
  if (!size || *size != static_cast<int64_t>(bytes->size())) {
    QV_LOG_ERROR("Version size doesn't match! downloaded [%zu], in verion.txt [%lld]", bytes->size(),
                 static_cast<long long>(size.value_or(-1)));
    return false;
  }
  const std::optional<std::string> md5 = QVDigest::dataMD5String(bytes);
  if (!md5) {
    QV_LOG_ERROR("get file MD5 file!");
    return false;
  }
  if (*md5 != configString("md5")) {
    QV_LOG_ERROR("MD5 doesn't match! downloaded [%s], in version.txt [%s]", md5->c_str(),
                 configString("md5").c_str());
    return false;
  }
  if (!QVPackageSignature::verifyPackage(configString("version"), *bytes, signature, setup_.publicKeyPath)) {
    return false;
  }
  return unpacked_.unpack(setup_.workingFolder, *bytes, configString("app_name"));
}

// ---- install ----

void QVUpgradeSession::installUpdate() {
  QV_LOG_INFO("install update");
  setState(kInstalling);
  if (unpacked_.bundle().empty() || !runInstall(unpacked_.bundle())) return;
  unpacked_.remove();
  startNewProgramWhenEnded();
  setState(kInstallStarted);
  delegate_.upgradeSessionDidFinishUpdate(*this, true);
  if (setup_.endRunningApplication) setup_.endRunningApplication();
}

bool QVUpgradeSession::runInstall(const std::string& newBundle) {
  QV_LOG_INFO("srcPath=%s,dstPath=%s,tmpPath=%s", newBundle.c_str(), setup_.installationPath.c_str(),
              setup_.workingFolder.c_str());
  if (canAccessMainBundlePath()) {
    const int status = QVFolderSwap::runAsUser(newBundle, setup_.installationPath);
    QV_LOG_INFO("script returned:\n%d", status);
    if (status == 0) return true;
    delegate_.upgradeSessionDidFail(*this, -1, QVLocalizedString(kInstallFailed));
    return false;
  }
  // Only the copy and swap run as administrator; the new program starts as the user.
  if (PrivilegedTask::launchWithRootPrivilege(QVFolderSwap::kShell,
                                             QVFolderSwap::arguments(newBundle, setup_.installationPath))) {
    return true;
  }
  delegate_.upgradeSessionDidFail(*this, -1, QVLocalizedString(kRootRefused));
  return false;
}

void QVUpgradeSession::startNewProgramWhenEnded() {
  const std::string program = setup_.installationPath + "/bin/quorvel";
  if (!ShellTask::spawnDetached({"/bin/sh", "-c", kRestartScript, "", std::to_string(setup_.runningProcessId), program}))
    QV_LOG_ERROR("can't start [%s]", program.c_str());
}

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
