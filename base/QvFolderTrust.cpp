#include "base/QvFolderTrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace {

// A folder of root's or user's that neither its group nor others may write,
// or, where sticky ones pass, that has the sticky bit.
bool IsTrustedFolder(int fd, uid_t user, bool stickyPasses) {
  struct stat status {};
  return fd >= 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) &&
         (status.st_uid == 0 || status.st_uid == user) &&
         ((status.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (stickyPasses && (status.st_mode & S_ISVTX) != 0));
}

std::optional<std::string> FirstUntrustedFolder(const std::string& folder, uid_t user, bool stickyPasses) {
  const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  if (!path.is_absolute()) return folder;
  std::vector<std::string> parts;
  for (const std::filesystem::path& part : path.relative_path()) {
    if (!part.empty()) parts.push_back(part.string());
  }
  std::filesystem::path reached = "/";
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // The folder itself never passes for its sticky bit: others could add
  // to what it holds.
  for (size_t next = 0; IsTrustedFolder(fd, user, stickyPasses && next < parts.size()); ++next) {
    if (next == parts.size()) {
      close(fd);
      return std::nullopt;
    }
    reached /= parts[next];
    const int below = openat(fd, parts[next].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = below;
  }
  if (fd >= 0) close(fd);
  return reached.string();
}

}  // namespace

std::optional<std::string> QvChangeableByOthers(const std::string& folder, uid_t user) {
  return FirstUntrustedFolder(folder, user, false);
}

std::optional<std::string> QvReplaceableByOthers(const std::string& folder, uid_t user) {
  return FirstUntrustedFolder(folder, user, true);
}
