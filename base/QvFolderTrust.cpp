#include "base/QvFolderTrust.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// What lets others than user and the administrator change what the folder
// opened as fd holds (error: why it could not be opened), in words to follow
// its path; empty for a folder of root's or user's that neither its group nor
// others may write, or, where sticky ones pass, that has the sticky bit.
std::string WhyUntrusted(int fd, int error, uid_t user, bool stickyPasses) {
  if (fd < 0) {
    return error == ENOTDIR ? "is a link or no folder"
                            : "cannot be opened (" + std::system_category().message(error) + ")";
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) return "cannot be read (" + std::system_category().message(errno) + ")";
  if (!S_ISDIR(status.st_mode)) return "is no folder";
  if (status.st_uid != 0 && status.st_uid != user) return "belongs to user " + std::to_string(status.st_uid);
  const mode_t writers = status.st_mode & (S_IWGRP | S_IWOTH);
  if (writers == 0 || (stickyPasses && (status.st_mode & S_ISVTX) != 0)) return {};
  if (writers == S_IWGRP) return "may be changed by its group";
  return writers == S_IWOTH ? "may be changed by others" : "may be changed by its group and by others";
}

std::optional<std::string> FirstUntrustedFolder(const std::string& folder, uid_t user, bool stickyPasses,
                                                std::string* why) {
  const std::filesystem::path path = std::filesystem::path(folder).lexically_normal();
  if (!path.is_absolute()) {
    if (why) *why = "is a relative path";
    return folder;
  }
  std::vector<std::string> parts;
  for (const std::filesystem::path& part : path.relative_path()) {
    if (!part.empty()) parts.push_back(part.string());
  }
  std::filesystem::path reached = "/";
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  int error = errno;
  for (size_t next = 0;; ++next) {
    // The folder itself never passes for its sticky bit: others could add
    // to what it holds.
    std::string untrusted = WhyUntrusted(fd, error, user, stickyPasses && next < parts.size());
    if (!untrusted.empty()) {
      if (fd >= 0) close(fd);
      if (why) *why = std::move(untrusted);
      return reached.string();
    }
    if (next == parts.size()) {
      close(fd);
      return std::nullopt;
    }
    reached /= parts[next];
    const int below = openat(fd, parts[next].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    error = errno;
    close(fd);
    fd = below;
  }
}

}  // namespace

std::optional<std::string> QvChangeableByOthers(const std::string& folder, uid_t user, std::string* why) {
  return FirstUntrustedFolder(folder, user, false, why);
}

std::optional<std::string> QvReplaceableByOthers(const std::string& folder, uid_t user, std::string* why) {
  return FirstUntrustedFolder(folder, user, true, why);
}
