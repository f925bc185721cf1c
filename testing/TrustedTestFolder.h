// A folder of the test's own that nobody but this user and the
// administrator can change, on the whole way to it (QvChangeableByOthers):
// the test's own (MakeTempDir) where the build tree lies in such a place.
// Else, as for a build tree below /tmp, whose every folder others may add
// to: for the administrator, one on a file system of the process's own over
// /mnt, in a mount namespace of its own that its children share, which others
// may read as they would the build tree; for a user, one made in the home
// folder and removed when the process ends, however it ends. Empty, with the
// reason in why, where none is so. Call it from the test's main thread
// before it starts the threads or children that are to see the folder.
#pragma once

#include <pwd.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/QvFolderTrust.h"
#include "testing/ChildOfTest.h"
#include "testing/QvPeerProcess.h"

namespace qvtest {

// /mnt, empty and the process's own, or empty where it cannot be had.
inline const std::string& OwnMountFolder() {
  static const std::string folder = [] {
    const bool own = geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
                     mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                     mount("quorvel-test", "/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0;
    return std::string(own ? "/mnt" : "");
  }();
  return folder;
}

// Whether every folder on the way to folder lets any user search it.
inline bool OthersCanReach(const std::filesystem::path& folder) {
  for (std::filesystem::path way = folder;; way = way.parent_path()) {
    struct stat status {};
    if (stat(way.c_str(), &status) != 0 || !(status.st_mode & S_IXOTH)) return false;
    if (way == way.root_path()) return true;
  }
}

// With othersReach, only a folder that any user can reach as well (one the
// test hands to another user, whose access() checks no capability helps).
inline std::string TrustedTestFolder(const std::string& name, std::string* why = nullptr, bool othersReach = false) {
  const auto accepted = [othersReach](const std::string& folder) {
    return !QvChangeableByOthers(folder, geteuid()) && (!othersReach || OthersCanReach(folder));
  };
  const std::string own = MakeTempDir(name);
  if (accepted(own)) return own;
  if (!OwnMountFolder().empty()) {
    std::string folder = OwnMountFolder() + "/" + name + "-XXXXXX";
    if (mkdtemp(folder.data()) && chmod(folder.c_str(), 0755) == 0) return folder;
  }
  const passwd* user = getpwuid(geteuid());
  const std::string home = user && user->pw_dir ? user->pw_dir : "";
  if (home.empty() || !accepted(home)) {
    if (why) *why = "others can change (or cannot reach) " + own + " and the home folder " + home;
    return {};
  }
  std::string folder = home + "/.quorvel-test-" + name + "-XXXXXX";
  if (!mkdtemp(folder.data()) || (othersReach && chmod(folder.c_str(), 0755) != 0) ||
      !RemoveWhenThisProcessEnds(folder)) {
    if (why) *why = "no folder of the test's own in " + home;
    return {};
  }
  return folder;
}

// A plain program (0755) in <a trusted test folder>/lib/quorvel, as an
// installation's, that launch at login accepts; empty, with why, as above.
inline std::string TrustedTestProgram(const std::string& name, std::string* why = nullptr) {
  const std::string folder = TrustedTestFolder(name, why);
  if (folder.empty()) return {};
  const std::filesystem::path program = std::filesystem::path(folder) / "lib/quorvel/quorvel";
  std::filesystem::create_directories(program.parent_path());
  std::ofstream(program) << "#!/bin/sh\n";
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  return program.string();
}

}  // namespace qvtest
