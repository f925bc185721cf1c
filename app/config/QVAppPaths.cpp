/*
 * Works out the application's names, versions and folders, and judges whether a program is
 * installed and who can change it. The base folders come from the XDG variables or the home
 * directory, and the application's own folders are built on them by appending the display name or
 * the bundle identifier. Nothing is kept between calls, so a changed environment shows at once,
 * and the folder getters create nothing.
 */
#include "app/config/QVAppPaths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "app/installer/QVClientFolder.h"
#include "app/tools/QVFileUtility.h"
#include "base/QvFolderTrust.h"
#include "base/QvModule.h"
#include "base/QvProgramFile.h"

namespace {

std::string XdgFolder(const char* variable, const char* belowHome) {
  const char* value = std::getenv(variable);
  // An unset, empty or relative value falls back to the folder below home. The XDG rules call for
  // absolute paths, and a relative one would depend on the current directory.
  if (value && value[0] == '/') return value;
  return QVFileUtility::appendingPathComponent(QVFileUtility::RealHomeDirectory(), belowHome);
}

}  // namespace

std::string QVAppPaths::appDisplayName() { return displayNameFromBundleName(QV_APP_DISPLAY_NAME); }

std::string QVAppPaths::displayNameFromBundleName(const std::string& name) {
  const size_t dot = name.find('.');
  // Only a name with exactly one dot is cut: "Name.app" gives "Name", while "Name" and "a.b.c"
  // stay whole. A name that starts with its only dot gives an empty string.
  if (dot == std::string::npos || name.find('.', dot + 1) != std::string::npos) return name;
  return name.substr(0, dot);
}

std::string QVAppPaths::appNameWithPlatform() { return appDisplayName() + " Mac"; }
std::string QVAppPaths::appShortVersion() { return QV_APP_SHORT_VERSION; }
std::string QVAppPaths::appBuildVersion() { return QV_APP_BUILD_VERSION; }

std::string QVAppPaths::sdkAppString() {
  return appNameWithPlatform() + "/" + appShortVersion() + "/" + appBuildVersion();
}

std::string QVAppPaths::userDataPath() { return applicationSupportPath() + "/" + appDisplayName() + "/User"; }

std::string QVAppPaths::appStatePath() { return statePath() + "/" + appDisplayName(); }

std::vector<std::string> QVAppPaths::privateFolders() {
  // The first folder also holds userDataPath, which lies below it. The caches appear twice, once
  // under the display name and once under the bundle identifier.
  return {applicationSupportPath() + "/" + appDisplayName(), configPath() + "/" + appDisplayName(),
          appStatePath(), cachesPath() + "/" + appDisplayName(), cachesPath() + "/" + kBundleIdentifier};
}

std::string QVAppPaths::documentsPath() {
  // The user's folder list (user-dirs.dirs) below the configuration folder.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty()) return documents.toStdString();
  return QVFileUtility::appendingPathComponent(QVFileUtility::RealHomeDirectory(), "Documents");
}

std::string QVAppPaths::applicationSupportPath() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string QVAppPaths::cachesPath() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }
std::string QVAppPaths::configPath() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string QVAppPaths::statePath() { return XdgFolder("XDG_STATE_HOME", ".local/state"); }

std::string QVAppPaths::documentsPathWithName(const std::string& name) {
  return QVFileUtility::appendingPathComponent(documentsPath(), name);
}

std::string QVAppPaths::tmpPathWithName(const std::string& name) {
  return QVFileUtility::appendingPathComponent(tmpFolderPath(), name);
}

std::string QVAppPaths::homeTmpPath() {
  return QVFileUtility::appendingPathComponent(QVFileUtility::RealHomeDirectory(), ".tmp");
}

std::string QVAppPaths::executablePath() {
  return QvProgramPath();
}

bool QVAppPaths::isInstalledInApplications() { return isInstalledProgram(executablePath()); }

// A program counts as installed when the manifest in its own folder lists its file name. Without a
// readable manifest, or under a name that is not listed, the answer is no.
bool QVAppPaths::isInstalledProgram(const std::string& program) {
  const std::filesystem::path path(program);
  const std::optional<std::vector<std::string>> manifest =
      QVClientFolder::readManifest(path.parent_path().string());
  return manifest && std::find(manifest->begin(), manifest->end(), path.filename().string()) != manifest->end();
}

std::optional<std::string> QVAppPaths::changeableByOthers(const std::string& program, uid_t user) {
  // Resolves "." and ".." in the text alone, without following links, so that parent_path below
  // climbs real components.
  const std::filesystem::path path = std::filesystem::path(program).lexically_normal();
  // A program that is gone is as safe as what is left of its path: only who
  // can change that can put a program there.
  std::filesystem::path left = path;
  struct stat status {};
  while (left.has_relative_path() && ::lstat(left.c_str(), &status) != 0 && errno == ENOENT) left = left.parent_path();
  // If /opt/a/prog is asked for and /opt/a is missing, the loop has climbed to /opt, and that is
  // what gets judged. An error other than ENOENT stops the climb where it occurs.
  if (left != path) return QvChangeableByOthers(left.string(), user);
  if (std::optional<std::string> folder = QvChangeableByOthers(path.parent_path().string(), user)) {
    return folder;
  }
  // The folder is the two's alone: nobody else can swap the file meanwhile.
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      (status.st_uid != 0 && status.st_uid != user) || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    // A failed lstat or anything but a regular file ends here too, a symbolic link included, since
    // lstat does not follow it. Doubt therefore counts as changeable. Otherwise the owner must be
    // root or the user, with no write permission for group or others.
    return path.string();
  }
  return std::nullopt;
}

std::string QVAppPaths::clientFolder() { return QvClientFolderPath(); }

std::string QVAppPaths::desktopFilePath() {
  // Goes up two levels, so a client folder /opt/x/lib/app leads to /opt/x/share/applications. A
  // trailing slash would use up one of the two steps.
  const std::filesystem::path prefix = std::filesystem::path(clientFolder()).parent_path().parent_path();
  return (prefix / "share/applications/quorvel.desktop").string();
}
