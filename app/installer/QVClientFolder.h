// The client's own folder, <prefix>/lib/quorvel: the program, its libraries,
// the upgrade key, the upgrade helper, the version file and the install
// manifest that lists every file the folder holds. An upgrade replaces this
// folder and nothing else: only when it holds a valid manifest, never when
// the package manager owns it, and the old folder goes by its manifest, never
// by a recursive delete. No Qt: the upgrade helper runs this as the
// administrator.
#pragma once

#include <optional>
#include <string>
#include <vector>

class QVClientFolder {
 public:
  // How an upgrade may replace the folder.
  enum class Way {
    kAsUser,           // the folder and the one holding it are the user's to write
    kAsAdministrator,  // installed for self-upgrade (the marker) where only the administrator can
                       // change it: through pkexec and the helper
    kOthersCanChange,  // installed for self-upgrade, but somebody other than the administrator can
                       // change the folder or one above it: never installed into as the administrator
    kPackageManaged,   // dpkg knows the folder: the package manager upgrades it
    kNoManifest,       // not our installation (no manifest, or one naming a path outside it)
    kNotPermitted,     // neither writable nor marked
  };

  // First line of the manifest; then one relative path a line.
  static constexpr char kManifestHeader[] = "# quorvel install manifest 1";
  static constexpr char kManifestName[] = "install-manifest";
  // Present when `cmake --install` set the folder up for self-upgrade.
  static constexpr char kMarkerName[] = "self-upgrade";
  static constexpr char kHelperName[] = "quorvel-upgrade-helper";
  static constexpr char kKeyName[] = "upgrade-key.pem";
  // One line: the version of the client the folder holds.
  static constexpr char kVersionName[] = "version";

  // The manifest's paths (files and links, relative to folder); none when the
  // manifest is missing, has another header, or any entry is empty, absolute,
  // has an empty, "." or ".." component, or names the manifest or the marker.
  static std::optional<std::vector<std::string>> readManifest(const std::string& folder);
  // The first line of the folder's version file; none when it is missing or
  // the line is empty.
  static std::optional<std::string> readVersion(const std::string& folder);
  // The administrator's process (root) takes kAsUser only where it could
  // take kAsAdministrator.
  static Way upgradeWay(const std::string& folder);
  // The first folder on the way from "/" down to folder (itself included)
  // that others than the administrator can change (QvChangeableByOthers with
  // root's folders alone trusted); none when only the administrator can, so
  // that a path checked as root stays what it was.
  static std::optional<std::string> changeableByOthers(const std::string& folder);
  // Whether changeableByOthers finds nothing; else logs what it found.
  static bool isAdministratorsAlone(const std::string& folder);
  // Whether the folder holds the self-upgrade marker (a plain file).
  static bool isMarked(const std::string& folder);
  // Whether dpkg lists the folder as a path of an installed package.
  static bool isPackageManaged(const std::string& folder);
  // dpkg's query program; tests point it at a stand-in.
  static std::string& dpkgQueryPath();

  // Puts a copy of newFolder in place of folder: the copy is made beside it,
  // the two are swapped by rename, then the old folder is removed by its
  // manifest. newFolder must hold a manifest that lists exactly its files;
  // folder must hold a valid manifest. The marker carries over. False, with
  // folder as it was, when a check, the copy or the swap fails; a leftover
  // of the old folder (a file its manifest does not list) stays beside it
  // and is logged. As the administrator, only a folder nobody else can
  // change (changeableByOthers): the copy and the swap are made beside it.
  static bool replace(const std::string& folder, const std::string& newFolder);
  // Removes the files folder's manifest lists, the manifest, the marker, then
  // the folders that became empty and folder itself. False when anything
  // stays.
  static bool removeByManifest(const std::string& folder);
};
