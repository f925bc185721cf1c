// One run of the application's self-upgrade: fetches the version file from
// the server, decides whether the version offered is newer, downloads the
// package with its detached signature, checks size, MD5 and signature,
// unpacks it privately and installs it in place of the client's own folder
// (QVClientFolder): as the user when the folder is the user's, else through
// pkexec and the upgrade helper, which checks its own copy again, but only
// where nobody but the administrator can change the folder or one above it.
// The upgrade driver creates it and is its only delegate. Main thread.
#pragma once

#include <sys/types.h>

#include <functional>
#include <json/value.h>
#include <memory>
#include <optional>
#include <string>

#include "app/installer/QVUnpackedPackage.h"

class QVAppNetworkManager;
class QVUpgradeSession;

// What the session tells its driver; the first argument is always the session.
class QVUpgradeSessionDelegate {
 public:
  virtual ~QVUpgradeSessionDelegate() = default;
  // Every assignment of the state, also of the same value.
  virtual void upgradeSessionDidChangeState(QVUpgradeSession& session, int state) = 0;
  // The version file was judged (or arrived unreadable: false).
  virtual void upgradeSessionNeedUpdate(QVUpgradeSession& session, bool need) = 0;
  virtual void upgradeSessionDidChangeProgress(QVUpgradeSession& session, double fraction) = 0;
  // The package is verified and unpacked (state 3).
  virtual void upgradeSessionWantsToInstallUpdate(QVUpgradeSession& session, const std::string& version) = 0;
  // Code -1: the package failed its checks or unpacking ("zip file failed"),
  // or the install could not run.
  virtual void upgradeSessionDidFail(QVUpgradeSession& session, int code, const std::string& description) = 0;
  // The install was started.
  virtual void upgradeSessionDidFinishUpdate(QVUpgradeSession& session, bool finished) = 0;
  // The version file or the package did not arrive.
  virtual void upgradeSessionDownloadFailed(QVUpgradeSession& session, const std::string& description) = 0;
};

// Where a session works and what it installs over. Tests point every field at
// a temporary installation.
struct QVUpgradeSetup {
  // The server's base URL, read at each check.
  std::function<std::string()> domainUrl;
  // The private working folder (made 0700 by the session).
  std::string workingFolder;
  // The client's own folder (<prefix>/lib/quorvel): the program, its
  // libraries, the key, the upgrade helper and the install manifest.
  std::string installationPath;
  // The PEM Ed25519 public key that signs packages, installed read-only with
  // the application.
  std::string publicKeyPath;
  std::string runningVersion;
  // What "deploymentTarget" is compared with: the build's system level.
  double systemVersion = 0;
  std::function<std::string()> skipVersion;
  // The process the install ends, and how; the new program starts once it is gone.
  pid_t runningProcessId = 0;
  std::function<void()> endRunningApplication;

  // The running application's: $XDG_CACHE_HOME/<display name>/Upgrade, the
  // folder the executable lies in (a link to it resolved), its key there.
  static QVUpgradeSetup forRunningApplication();
};

class QVUpgradeSession {
 public:
  enum State { kIdle = 0, kChecking = 1, kDownloading = 2, kReadyToInstall = 3, kInstalling = 4, kInstallStarted = 5 };

  // None when the working folder cannot be made private. "delegate" must
  // outlive the session.
  static std::unique_ptr<QVUpgradeSession> create(QVUpgradeSetup setup, QVUpgradeSessionDelegate& delegate);
  virtual ~QVUpgradeSession();
  QVUpgradeSession(const QVUpgradeSession&) = delete;
  QVUpgradeSession& operator=(const QVUpgradeSession&) = delete;

  virtual void checkForUpdate();
  void downloadNewPackage();
  virtual void installUpdate();
  // Back to idle; a running download is not stopped.
  virtual void cancelUpdate();

  // The version test on the last version object read.
  bool isNeedUpgrade() const;
  // Size, MD5 and signature of the downloaded package, then the private unpack.
  // The detached Ed25519 signature signs the offered version as the version
  // file states it, a line feed, then the package bytes.
  bool unzipPackage();
  // Whether the installation and the folder holding it are writable by this user.
  bool canAccessMainBundlePath() const;
  // Why this installation never upgrades itself (the user is told so when he
  // asks); none when it may.
  virtual std::optional<std::string> installRefusal() const;

  virtual int state() const { return state_; }
  bool isManualUpgrade() const { return isManualUpgrade_; }
  void setIsManualUpgrade(bool manual) { isManualUpgrade_ = manual; }
  const std::optional<Json::Value>& configContent() const { return configContent_; }

  // Fixed names in the working folder: nothing the server sends names a file.
  static constexpr char kConfigFileName[] = "tarnelver.txt";
  static constexpr char kPackageFileName[] = "package.zip";
  static constexpr char kZipFailed[] = "zip file failed";
  static constexpr char kRootRefused[] = "Get root privilege failed!";
  static constexpr char kInstallFailed[] = "Upgrade failed!";
  static constexpr char kPackageManaged[] =
      "%@ was installed by the system's package manager, which also upgrades it.";
  static constexpr char kCannotUpgradeItself[] = "This copy of %@ cannot upgrade itself.";
  // With the first folder of the client's path that others can change.
  static constexpr char kOthersCanChange[] =
      "This copy of %@ cannot upgrade itself: %@ can be changed by others than the administrator. Install it into a "
      "folder of your own, or where only the administrator can write.";

 protected:
  QVUpgradeSession(QVUpgradeSetup setup, QVUpgradeSessionDelegate& delegate);

 private:
  void setState(int state);
  void configFileArrived(const std::string& error);
  void packageArrived(const std::string& error);
  bool runInstall();
  bool runHelper();
  void startNewProgramWhenEnded();
  std::string workingPath(const std::string& name) const;
  std::string configString(const char* key) const;

  QVUpgradeSetup setup_;
  QVUpgradeSessionDelegate& delegate_;
  int state_ = kIdle;
  bool isManualUpgrade_ = false;
  std::unique_ptr<QVAppNetworkManager> sessionManager_;
  std::optional<Json::Value> configContent_;
  // The last package verified, unpacked; a session ending without an install
  // (put off, or the application quits) leaves no unpacked copy in the cache.
  QVUnpackedPackage unpacked_;
  // Its bytes and signature, handed to the upgrade helper, which checks them again.
  std::string verifiedPackage_;
  std::optional<std::string> verifiedSignature_;
};
