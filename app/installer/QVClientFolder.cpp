/*
 * Works out how an installed client folder may be upgraded, and replaces or removes such a folder
 * by the file list in its manifest. upgradeWay, replace and removeByManifest go no further when
 * readManifest yields nothing. replace builds the new installation in a stage folder beside the
 * old one, exchanges the two by renames, then hands the old one to removeByManifest, which leaves
 * files the manifest does not list. The marker file belongs to the installation, and upgradeWay
 * wants it before it answers kAsAdministrator.
 */
#include "app/installer/QVClientFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "app/installer/QVInstallFiles.h"
#include "base/QvFolderTrust.h"
#include "base/QvTracerClient.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// A NUL is refused because c_str() would end the path there and unlink would hit another file. The
// manifest and the marker are no entries: removeByManifest takes them away itself, after the
// listed files.
bool IsConfinedEntry(const std::string& entry) {
  if (entry.empty() || entry.front() == '/' || entry.find('\0') != std::string::npos) return false;
  size_t start = 0;
  // The bound is <= so that a trailing slash is noticed: "a/" gives "a" and then an empty last
  // part, while "a" ends the loop with start at 2, past its size of 1.
  while (start <= entry.size()) {
    const size_t end = std::min(entry.find('/', start), entry.size());
    if (!QVInstallFiles::isSingleComponent(entry.substr(start, end - start))) return false;
    start = end + 1;
  }
  return entry != QVClientFolder::kManifestName && entry != QVClientFolder::kMarkerName;
}

// The files and links below folder, relative, without the manifest and the marker.
std::optional<std::set<std::string>> FilesBelow(const fs::path& folder) {
  std::set<std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error)) {
    // The link itself is examined, so a link to a folder counts as one entry and is not entered.
    // Empty folders leave no trace in the result, and a socket, pipe or device voids it.
    const fs::file_status status = it->symlink_status(error);
    if (error) break;
    if (fs::is_directory(status)) continue;
    if (!fs::is_regular_file(status) && !fs::is_symlink(status)) return std::nullopt;
    const std::string relative = it->path().lexically_relative(folder).string();
    if (relative != QVClientFolder::kManifestName && relative != QVClientFolder::kMarkerName) files.insert(relative);
  }
  if (error) return std::nullopt;
  return files;
}

bool Writable(const fs::path& folder) { return access(folder.c_str(), W_OK | X_OK) == 0; }

}  // namespace

std::string& QVClientFolder::dpkgQueryPath() {
  static std::string path = "dpkg-query";
  return path;
}

// A manifest with only its header gives an empty list, which is not a failure. One bad line, a
// blank one included, voids the whole manifest, so no caller acts on part of a list.
std::optional<std::vector<std::string>> QVClientFolder::readManifest(const std::string& folder) {
  std::ifstream in(fs::path(folder) / kManifestName, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kManifestHeader) return std::nullopt;
  std::vector<std::string> entries;
  while (std::getline(in, line)) {
    if (!IsConfinedEntry(line)) {
      QV_LOG_ERROR("the install manifest of [%s] names a path outside it", folder.c_str());
      return std::nullopt;
    }
    entries.push_back(line);
  }
  return entries;
}

std::optional<std::string> QVClientFolder::readVersion(const std::string& folder) {
  std::ifstream in(fs::path(folder) / kVersionName, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
  return line;
}

bool QVClientFolder::isPackageManaged(const std::string& folder) {
  std::vector<std::string> words = {dpkgQueryPath(), "--search", "--", folder};
  std::vector<char*> argv;
  // argv points into the strings of words, which must stay unchanged until the spawn has returned.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without dpkg there is no package manager to own the folder.
  if (spawned != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The order of the tests matters: a package-managed folder is reported as such even where the user
// could write. The parent must be writable too, since replace renames the folder there. For root,
// a folder others can change falls through to the marker: kOthersCanChange with one, kNotPermitted
// without.
QVClientFolder::Way QVClientFolder::upgradeWay(const std::string& folder) {
  if (!readManifest(folder)) return Way::kNoManifest;
  if (isPackageManaged(folder)) return Way::kPackageManaged;
  const bool othersCanChange = changeableByOthers(folder).has_value();
  // The administrator may write anywhere, but replaces only what nobody else can change.
  if (Writable(folder) && Writable(fs::path(folder).parent_path()) && (geteuid() != 0 || !othersCanChange)) {
    return Way::kAsUser;
  }
  if (!isMarked(folder)) return Way::kNotPermitted;
  return othersCanChange ? Way::kOthersCanChange : Way::kAsAdministrator;
}

std::optional<std::string> QVClientFolder::changeableByOthers(const std::string& folder) {
  return QvChangeableByOthers(folder, 0);
}

bool QVClientFolder::isAdministratorsAlone(const std::string& folder) {
  const std::optional<std::string> changeable = changeableByOthers(folder);
  if (changeable) {
    QV_LOG_ERROR("[%s] can be changed by others than the administrator: nothing is installed into [%s] as root",
                 changeable->c_str(), folder.c_str());
  }
  return !changeable;
}

// A link under the marker's name does not count, and a missing marker is simply false.
bool QVClientFolder::isMarked(const std::string& folder) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(fs::path(folder) / kMarkerName, error));
}

bool QVClientFolder::removeByManifest(const std::string& folder) {
  const std::optional<std::vector<std::string>> entries = readManifest(folder);
  if (!entries) return false;
  const fs::path root(folder);
  std::set<fs::path, std::greater<>> folders;
  for (const std::string& entry : *entries) {
    // unlink never follows a link, and a folder in the manifest's place stays.
    if (unlink((root / entry).c_str()) != 0 && errno != ENOENT) {
      QV_LOG_ERROR("can't remove [%s] of the old installation", entry.c_str());
    }
    // "a/b/c" adds "a/b" and "a", then stops at the empty path. An absolute entry would never get
    // there, "/" being its own parent; IsConfinedEntry has refused those.
    for (fs::path up = fs::path(entry).parent_path(); !up.empty(); up = up.parent_path()) folders.insert(up);
  }
  unlink((root / kMarkerName).c_str());
  unlink((root / kManifestName).c_str());
  // Deepest first (reverse order puts "a/b" before "a"); rmdir removes only empty folders.
  for (const fs::path& below : folders) rmdir((root / below).c_str());
  if (rmdir(folder.c_str()) != 0) {
    QV_LOG_ERROR("the old installation [%s] holds files its manifest does not list; left there", folder.c_str());
    return false;
  }
  return true;
}

bool QVClientFolder::replace(const std::string& folder, const std::string& newFolder) {
  const std::optional<std::vector<std::string>> listed = readManifest(newFolder);
  const std::optional<std::set<std::string>> present = FilesBelow(newFolder);
  // The sets must match both ways, whatever the order or repeats: an unlisted new file would
  // survive a later removeByManifest. The old folder needs its manifest for the same removal at
  // the end.
  if (!readManifest(folder) || !listed || !present ||
      std::set<std::string>(listed->begin(), listed->end()) != *present) {
    QV_LOG_ERROR("refused to replace [%s]: a manifest is missing or does not list the new files", folder.c_str());
    return false;
  }
  // The copy and the swap are made beside the folder: as the administrator,
  // only where nobody else can change them.
  if (geteuid() == 0 && !isAdministratorsAlone(folder)) return false;
  const fs::path target(folder);
  // mkdtemp fills in the X's within stage itself: "/opt/client" gets something like
  // "/opt/.client-upgrade-a1B2c3". Sharing the parent lets the swap be plain renames.
  std::string stage = (target.parent_path() / ("." + target.filename().string() + "-upgrade-XXXXXX")).string();
  if (!mkdtemp(stage.data())) {
    QV_LOG_ERROR("can't make a folder beside [%s]", folder.c_str());
    return false;
  }
  const fs::path staged = fs::path(stage) / "new";
  const fs::path old = fs::path(stage) / "old";
  std::error_code error;
  fs::copy(newFolder, staged, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  // The marker is the installation's, not the package's: it carries over.
  std::error_code marker;
  // FilesBelow skips the marker, so a package carrying one passes the check above; it must not
  // mark an installation that had none.
  fs::remove(staged / kMarkerName, marker);
  if (!error && fs::exists(fs::symlink_status(target / kMarkerName, marker))) {
    std::ofstream(staged / kMarkerName).flush();
  }
  // Nobody but the owner writes into the installation.
  for (auto it = fs::recursive_directory_iterator(staged, error); !error && it != fs::end(it); it.increment(error)) {
    // Links are skipped because fs::permissions would follow them and change their targets. A file
    // of mode 0664 becomes 0644.
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::group_write | fs::perms::others_write,
                                           fs::perm_options::remove, error);
  }
  // The iterator does not visit staged itself, and mkdtemp's 0700 applies only to the folder
  // around it.
  if (!error) fs::permissions(staged, fs::perms(0755), error);
  if (error || rename(folder.c_str(), old.c_str()) != 0) {
    QV_LOG_ERROR("can't put the new installation beside [%s]", folder.c_str());
    QVInstallFiles::removeFileAtPath(stage);
    return false;
  }
  if (rename(staged.c_str(), folder.c_str()) != 0) {
    QV_LOG_ERROR("can't swap in the new installation at [%s]", folder.c_str());
    // The stage is deleted only once the old installation is back in place; otherwise it holds the
    // sole copy of it.
    if (rename(old.c_str(), folder.c_str()) == 0) QVInstallFiles::removeFileAtPath(stage);
    return false;
  }
  // The swap has succeeded by now, so leftovers do not change the result: unlisted files stay
  // under "old" in the stage, which goes only when empty.
  if (removeByManifest(old.string())) rmdir(stage.c_str());
  return true;
}
