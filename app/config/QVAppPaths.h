// The application's names, versions and folders. Every call reads the
// environment anew, so a test that points HOME (or an XDG variable) elsewhere
// moves every folder with it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

class QVAppPaths {
 public:
  // The build's display name, "Quorvel".
  static std::string appDisplayName();
  // A bundle name of the form "name.ext" gives "name"; any other is answered whole.
  static std::string displayNameFromBundleName(const std::string& name);
  static std::string appNameWithPlatform();
  static std::string appShortVersion();
  static std::string appBuildVersion();
  // appNameWithPlatform/appShortVersion/appBuildVersion: the name given to the core.
  static std::string sdkAppString();

  // The name of the URL cache's folder below the cache folder.
  static constexpr char kBundleIdentifier[] = "org.quorvel.Quorvel";
  // The client's own folders under the user's folders, each the user's
  // alone: its data (the core's cache, property lists, the calendar), its
  // settings, its logs, the upgrade's working folder and its URL cache.
  static std::vector<std::string> privateFolders();

  // $XDG_STATE_HOME/Quorvel: the logs, and the single-instance lock when the
  // runtime folder will not do.
  static std::string appStatePath();
  // $XDG_DATA_HOME/Quorvel/User: the core's cache folder.
  static std::string userDataPath();
  static std::string documentsPath();
  // $XDG_DATA_HOME, $XDG_CACHE_HOME, $XDG_CONFIG_HOME and $XDG_STATE_HOME, each
  // below the home folder when unset or not absolute.
  static std::string applicationSupportPath();
  static std::string cachesPath();
  static std::string configPath();
  static std::string statePath();
  static std::string libraryPath() { return applicationSupportPath(); }
  static std::string tmpFolderPath() { return "/tmp"; }
  static std::string documentsPathWithName(const std::string& name);
  static std::string tmpPathWithName(const std::string& name);
  static std::string homeTmpPath();

  // Whether the running executable is an installed client's, whatever the
  // prefix: isInstalledProgram of its path. A run from the build tree is not.
  static bool isInstalledInApplications();
  // Whether program lies in an installation folder of the client: a folder
  // whose install manifest lists it.
  static bool isInstalledProgram(const std::string& program);
  // The first folder on the way to program, or program itself, that somebody
  // other than user and the administrator can change (another's, or one its
  // group or others may write, or no folder or plain file where one should
  // be); none when only the two can. A program that is gone is judged by the
  // part of its path that is left.
  static std::optional<std::string> changeableByOthers(const std::string& program, uid_t user);
  // The running program's file, also when it was started through the
  // dynamic loader (QvProgramPath).
  static std::string executablePath();
  // The client's own folder, whatever its name (<prefix>/lib/quorvel as
  // installed, reached through the <prefix>/bin/quorvel link): the folder its
  // modules load from, found by the one rule of QvClientFolderPath.
  static std::string clientFolder();
  // The desktop entry that declares the URL schemes:
  // <prefix>/share/applications/quorvel.desktop, two folders above the
  // client's folder.
  static std::string desktopFilePath();
};
