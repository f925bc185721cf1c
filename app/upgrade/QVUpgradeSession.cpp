#include "QVUpgradeSession.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QNetworkAccessManager>
#include <QStringDecoder>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PrivilegedTask.h"
#include "QVFileDownload.h"
#include "QVPackageSignature.h"
#include "QVPrivateFolder.h"
#include "QVVersionCompare.h"
#include "QvTracerClient.h"
#include "ShellTask.h"
#include "ZipFileRender.h"
#include "uikit/QVDigest.h"
#include "uikit/QVLocalizedString.h"
#include "uikit/QVStringExtension.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Copies the new installation beside the old one and swaps them by rename, so
// a failed copy leaves the old one whole. $1 the unpacked installation, $2 the
// installation replaced. The only part that may need administrator rights.
constexpr char kInstallScript[] =
    "set -e\n"
    "stage=$(mktemp -d -- \"$2.upgrade-XXXXXX\")\n"
    "cp -R -- \"$1\" \"$stage/new\"\n"
    "mv -- \"$2\" \"$stage/old\"\n"
    "mv -- \"$stage/new\" \"$2\"\n"
    "rm -Rf -- \"$stage\"";

// Starts $2 once the process $1 has ended.
constexpr char kRestartScript[] = "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; exec \"$2\"";

std::optional<std::string> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool RemovePath(const std::string& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) QV_LOG_ERROR("Could not remove old files. Error:%s", error.message().c_str());
  return !error;
}

// A name the server may use to pick one unpacked entry: one path component.
bool IsSingleComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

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

// Runs argv as this user and waits; its exit status, or -1.
int RunAndWait(std::vector<std::string> argv) {
  std::vector<char*> words;
  for (std::string& word : argv) words.push_back(word.data());
  words.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, words[0], nullptr, nullptr, words.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

// A session ending without an install (put off, or the application quits)
// leaves no unpacked copy in the cache.
QVUpgradeSession::~QVUpgradeSession() { removeUnpacked(); }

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

void QVUpgradeSession::removeUnpacked() {
  if (!unpackFolder_.empty()) RemovePath(unpackFolder_);
  unpackFolder_.clear();
  unpackedBundle_.clear();
}

// ---- check ----

void QVUpgradeSession::checkForUpdate() {
  setState(kChecking);
  const QUrl url(QString::fromStdString(setup_.domainUrl() + "/client/mac/" + kConfigFileName));
  const std::string configFilePath = workingPath(kConfigFileName);
  RemovePath(configFilePath);
  RemovePath(workingPath(kPackageFileName));
  RemovePath(workingPath(std::string(kPackageFileName) + kSignatureSuffix));
  removeUnpacked();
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
  const std::optional<std::string> bytes = ReadBytes(configFilePath);
  RemovePath(configFilePath);
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding runs when its result is taken.
  if (bytes) QString(utf8.decode(QByteArrayView(bytes->data(), static_cast<qsizetype>(bytes->size()))));
  if (!bytes || utf8.hasError()) {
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
  const std::string signaturePath = packagePath + kSignatureSuffix;
  RemovePath(packagePath);
  RemovePath(signaturePath);
  if (!sessionManager_) sessionManager_ = std::make_unique<QNetworkAccessManager>();
  auto progress = [this](int64_t received, int64_t total) {
    const float fraction = total > 0 ? static_cast<float>(received) / static_cast<float>(total) : 0;
    if (fraction <= 0) return;
    QV_LOG_INFO("package download: %f", fraction);
    delegate_.upgradeSessionDidChangeProgress(*this, fraction);
  };
  QVFileDownload::start(*sessionManager_, QUrl(url), packagePath, progress,
                        [this, url, signaturePath](const std::string& error) {
                          if (!error.empty()) return packageArrived(error);
                          // A missing signature is found by the verification.
                          QVFileDownload::start(*sessionManager_, QUrl(url + kSignatureSuffix), signaturePath,
                                                nullptr, [this](const std::string&) { packageArrived(std::string()); });
                        });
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
  const std::string signaturePath = packagePath + kSignatureSuffix;
  // Read once: the bytes checked are the bytes unpacked.
  const std::optional<std::string> bytes = ReadBytes(packagePath);
  const std::optional<std::string> signature = ReadBytes(signaturePath);
  RemovePath(packagePath);
  RemovePath(signaturePath);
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
  // The signed message binds the package to the version it is offered as, so
  // an old signed package cannot come back under a newer version number.
  if (!signature ||
      !QVPackageSignature::verify(configString("version") + "\n" + *bytes, *signature, setup_.publicKeyPath)) {
    QV_LOG_ERROR("the package's signature does not verify");
    return false;
  }
  const std::string appName = configString("app_name");
  if (!IsSingleComponent(appName)) {
    QV_LOG_ERROR("refused application name [%s]", appName.c_str());
    return false;
  }
  return unpackVerified(*bytes, appName);
}

bool QVUpgradeSession::unpackVerified(const std::string& bytes, const std::string& appName) {
  removeUnpacked();
  std::string folder = workingPath("unpack-XXXXXX");
  if (!mkdtemp(folder.data())) {
    QV_LOG_ERROR("can't make an unpack folder in [%s]", setup_.workingFolder.c_str());
    return false;
  }
  unpackFolder_ = folder;
  const std::string archive = folder + "/" + kPackageFileName;
  const std::string content = folder + "/content";
  bool ok = false;
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    ok = static_cast<bool>(out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) &&
         static_cast<bool>(out.flush());
  }
  std::error_code error;
  ok = ok && fs::create_directory(content, error) && ZipFileRender::unzipFile(archive, content);
  if (!ok) QV_LOG_ERROR("Unzip file failed! file [%s] to folder:[%s]", archive.c_str(), content.c_str());
  RemovePath(archive);
  // The application's folder must be the archive's sole top entry.
  size_t entries = 0;
  for (auto it = fs::directory_iterator(content, error); ok && !error && it != fs::end(it); it.increment(error)) {
    ++entries;
  }
  const fs::path bundle = fs::path(content) / appName;
  if (ok && (error || entries != 1 || !fs::is_directory(fs::symlink_status(bundle, error)))) {
    QV_LOG_ERROR("the package holds no sole folder [%s]", appName.c_str());
    ok = false;
  }
  if (!ok) {
    removeUnpacked();
    return false;
  }
  unpackedBundle_ = bundle.string();
  return true;
}

// ---- install ----

void QVUpgradeSession::installUpdate() {
  QV_LOG_INFO("install update");
  setState(kInstalling);
  if (unpackedBundle_.empty() || !runInstall(unpackedBundle_)) return;
  removeUnpacked();
  startNewProgramWhenEnded();
  setState(kInstallStarted);
  delegate_.upgradeSessionDidFinishUpdate(*this, true);
  if (setup_.endRunningApplication) setup_.endRunningApplication();
}

bool QVUpgradeSession::runInstall(const std::string& newBundle) {
  QV_LOG_INFO("srcPath=%s,dstPath=%s,tmpPath=%s", newBundle.c_str(), setup_.installationPath.c_str(),
              setup_.workingFolder.c_str());
  const std::vector<std::string> arguments = {"-c", kInstallScript, "", newBundle, setup_.installationPath};
  if (canAccessMainBundlePath()) {
    std::vector<std::string> argv = {"/bin/sh"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int status = RunAndWait(argv);
    QV_LOG_INFO("script returned:\n%d", status);
    if (status == 0) return true;
    delegate_.upgradeSessionDidFail(*this, -1, QVLocalizedString(kInstallFailed));
    return false;
  }
  // Only the copy and swap run as administrator; the new program starts as the user.
  if (PrivilegedTask::launchWithRootPrivilege("/bin/sh", arguments)) return true;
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
