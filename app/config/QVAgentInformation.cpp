/*
 * Keeps a few settings both in members and in the settings store; the setters for the remote-agent
 * window and the start-up mode write the two together. Construction is not passive: it may remove
 * an autostart entry, writes settings and applies the start-up mode. For an installed program that
 * mode leads through toggleLaunchAtStartup, which asks launchAtLoginBlock before it enables
 * anything.
 */
#include "app/config/QVAgentInformation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <unicode/locid.h>

#include "app/config/QVAppPaths.h"
#include "app/tools/QVFileUtility.h"
#include "app/tools/QVSystemInfo.h"
#include "base/QvTracerClient.h"
#include "platform/services/DesktopUrlSchemes.h"
#include "platform/services/QtSettingsStore.h"
#include "platform/services/XdgAutostart.h"

// The first call runs the constructor with all its effects. The store and the autostart object are
// declared first because information keeps references to them, and statics are destroyed in
// reverse order.
QVAgentInformation& QVAgentInformation::sharedInfomation() {
  static QtSettingsStore settings;
  static XdgAutostart autostart(QVAppPaths::appDisplayName(), "quorvel.desktop");
  static QVAgentInformation information(settings, autostart, QVAppPaths::isInstalledInApplications(),
                                        QVAppPaths::executablePath());
  return information;
}

namespace {

// Where somebody other than this user and the administrator can change
// program (none when nobody can); such a program must not run at login.
std::optional<std::string> ChangeableByOthers(const std::string& program) {
  return QVAppPaths::changeableByOthers(program, geteuid());
}

// The permission bits of what lies at path, for the log; 0 when nothing does.
unsigned PermissionBits(const std::string& path) {
  struct stat status {};
  // lstat looks at a symbolic link itself, not its target. The mask drops the file type and keeps
  // the set-id and sticky bits with the permissions.
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

}  // namespace

QVAgentInformation::QVAgentInformation(SettingsStore& settings, LaunchAtLogin& launchAtLogin, bool installed,
                                       std::string program)
    : settings_(settings), launchAtLogin_(launchAtLogin), installed_(installed), program_(std::move(program)) {
  // An entry of any copy whose folder others can change would run what they
  // put there at every login.
  if (const std::optional<std::string> started = launchAtLogin_.program()) {
    if (const std::optional<std::string> changeable = ChangeableByOthers(*started)) {
      QV_LOG_ERROR("launch at login removed: others can change [%s] on the way to [%s]", changeable->c_str(),
                   started->c_str());
      launchAtLogin_.disable();
    }
  }
  setDisableRemoteAgentWindow(settings_.boolValue(kDisableAgentKey));
  // The key's presence, not its value, marks a later start. The stored mode is then applied again,
  // so for an installed program the autostart entry is enabled or disabled anew at each start.
  if (settings_.contains(kFirstInstallKey)) {
    setPreferenceStartupMode(static_cast<int32_t>(settings_.integerValue(kStartupModeKey)));
  } else {
    // The first start turns launch at login on.
    settings_.setString(kFirstInstallKey, "1");
    setPreferenceStartupMode(1);
  }
  version_ = QVAppPaths::appShortVersion();
}

void QVAgentInformation::remDisableRemoteAgentWindow() {
  // The setter writes the key, so the removal has to come after it; the other way round the key
  // would be back in the store.
  setDisableRemoteAgentWindow(false);
  settings_.remove(kDisableAgentKey);
}

void QVAgentInformation::remPreferencesStartupMode() {
  // The first-install key stays, so the next start reads the stored mode instead of turning launch
  // at login on as a first start does.
  setPreferenceStartupMode(0);
  settings_.remove(kStartupModeKey);
}

void QVAgentInformation::setDisableRemoteAgentWindow(bool disable) {
  disableRemoteAgentWindow_ = disable;
  settings_.setBool(kDisableAgentKey, disable);
}

void QVAgentInformation::setPreferenceStartupMode(int32_t mode) {
  preferenceStartupMode_ = mode;
  settings_.setInteger(kStartupModeKey, mode);
  // A run from the build tree leaves the autostart entry alone.
  if (installed_) toggleLaunchAtStartup(mode == 1);
}

std::string QVAgentInformation::skipVersion() {
  if (const std::optional<std::string> stored = settings_.stringValue(kSkipVersionKey)) return *stored;
  // Stored once, the version no longer follows the running one: after an upgrade this still
  // answers the old version until setSkipVersion changes it.
  settings_.setString(kSkipVersionKey, QVAppPaths::appShortVersion());
  return QVAppPaths::appShortVersion();
}

void QVAgentInformation::setSkipVersion(const std::string& version) { settings_.setString(kSkipVersionKey, version); }

std::string QVAgentInformation::getUserAgent() const {
  return "Quorvel Desktop/" + QVAppPaths::appShortVersion() + " (" + QVSystemInfo::osTypeString() + "; " +
         QVSystemInfo::systemNameAndVersion() + "; " + icu::Locale::getDefault().getName() + ")";
}

std::optional<std::string> QVAgentInformation::logFilePath() const {
  // The tracing library's log of this process.
  const std::string path = QVAppPaths::statePath() + "/Quorvel/qvmeet-app." + std::to_string(getpid()) + ".log";
  if (!QVFileUtility::isFileExist(path)) return std::nullopt;
  return path;
}

std::optional<QVAgentInformation::LaunchAtLoginBlock> QVAgentInformation::launchAtLoginBlock() const {
  // The folder is asked about first, so when both are changeable only the folder is reported.
  // Nothing is cached: the answer can differ from call to call as permissions change.
  if (std::optional<std::string> folder = launchAtLogin_.refusingFolder()) {
    return LaunchAtLoginBlock{LaunchAtLoginBlock::kAutostartFolder, std::move(*folder)};
  }
  if (std::optional<std::string> changeable = ChangeableByOthers(program_)) {
    return LaunchAtLoginBlock{LaunchAtLoginBlock::kProgram, std::move(*changeable)};
  }
  return std::nullopt;
}

void QVAgentInformation::toggleLaunchAtStartup(bool on) {
  if (!installed_) return;
  if (on) {
    if (const std::optional<LaunchAtLoginBlock> block = launchAtLoginBlock()) {
      if (block->kind == LaunchAtLoginBlock::kAutostartFolder) {
        QV_LOG_ERROR("no launch at login: others can change the autostart folder [%s] (mode %04o)",
                     block->path.c_str(), PermissionBits(block->path));
      } else {
        QV_LOG_ERROR("no launch at login: others can change the program [%s] (mode %04o) on the way to [%s]",
                     block->path.c_str(), PermissionBits(block->path), program_.c_str());
      }
      // Falls through to disable, so an entry written earlier goes as well. The stored mode
      // remains 1, and a later start tries again.
      on = false;
    }
  }
  const bool done = on ? launchAtLogin_.enable(program_) : launchAtLogin_.disable();
  if (!done) QV_LOG_ERROR("could not turn launch at login %s", on ? "on" : "off");
}

// Answers from the autostart entry, not from preferenceStartupMode_; the two differ when an entry
// was refused or the program is not installed.
bool QVAgentInformation::isLaunchAtStartup() const { return launchAtLogin_.isEnabled(); }

std::map<std::string, std::string> QVAgentInformation::qvSchemes() {
  return DesktopUrlSchemes::read(QVAppPaths::desktopFilePath());
}

// The desktop entry is read anew at each call, and a name it does not hold gives an empty string.
std::string QVAgentInformation::appUrlScheme() { return qvSchemes()["QuorvelScheme"]; }

std::string QVAgentInformation::ssoLoginUrlScheme() { return qvSchemes()["SSoLoginScheme"]; }
