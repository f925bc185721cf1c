#include "platform/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr mode_t kGroupAndOthers = S_IRWXG | S_IRWXO;

// Makes path and the levels above it that are missing, each 0700.
bool MakeLevels(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  if (errno != ENOENT || !path.has_relative_path() || path.parent_path() == path) return false;
  return MakeLevels(path.parent_path()) && (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST);
}

// The status of the folder at path, read through a descriptor opened without
// following a link; false (errno set) when path is no folder or a link.
bool FolderStatus(const std::string& path, struct stat* status) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool read = ::fstat(fd, status) == 0;
  ::close(fd);
  return read;
}

// This user's, and neither the group nor others may write it.
bool ClosedToOthers(const struct stat& status) {
  return status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

bool PrivateFiles::makeFolder(const std::string& path) {
  if (path.empty() || !MakeLevels(fs::path(path).lexically_normal())) return false;
  struct stat status {};
  if (!FolderStatus(path, &status)) return false;
  if (!ClosedToOthers(status)) {
    errno = EACCES;
    return false;
  }
  return true;
}

bool PrivateFiles::isClosedFolder(const std::string& path) {
  struct stat status {};
  return FolderStatus(path, &status) && ClosedToOthers(status);
}

bool PrivateFiles::isPrivateFolder(const std::string& path) {
  struct stat status {};
  return FolderStatus(path, &status) && status.st_uid == ::geteuid() && (status.st_mode & 07777) == 0700;
}

bool PrivateFiles::writeFile(const std::string& path, std::string_view bytes, bool sync) {
  const std::string temporary = path + ".tmp";
  // A leftover of a write that broke off may be wider than 0600: made anew.
  ::unlink(temporary.c_str());
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes) && (!sync || ::fdatasync(fd) == 0);
  if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

bool PrivateFiles::narrow(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || status.st_uid != ::geteuid() ||
      (status.st_mode & kGroupAndOthers) == 0 || !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode))) {
    return false;
  }
  // The owner's bits stay: a program stays one, a folder stays open to its owner.
  return ::chmod(path.c_str(), status.st_mode & S_IRWXU) == 0;
}

bool PrivateFiles::copyFile(const std::string& source, const std::string& target) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat status {};
  const std::string temporary = target + ".tmp";
  ::unlink(temporary.c_str());
  const int out = ::fstat(in, &status) == 0 && S_ISREG(status.st_mode)
                      ? ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                      : -1;
  bool copied = out >= 0;
  std::string buffer(1 << 20, '\0');
  while (copied) {
    const ssize_t read = ::read(in, buffer.data(), buffer.size());
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) {
      copied = read == 0;
      break;
    }
    copied = WriteAll(out, std::string_view(buffer.data(), static_cast<size_t>(read)));
  }
  ::close(in);
  if (out < 0) return false;
  if (::close(out) != 0 || !copied || ::rename(temporary.c_str(), target.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

int PrivateFiles::tighten(const std::string& root) {
  struct stat top {};
  if (root.empty() || ::lstat(root.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) return 0;
  int narrowed = narrow(root) ? 1 : 0;
  std::error_code error;
  // Links to folders are not entered (the iterator's default).
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    if (narrow(it->path())) ++narrowed;
  }
  return narrowed;
}
