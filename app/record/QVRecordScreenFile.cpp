#include "app/record/QVRecordScreenFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::optional<QVRecordScreenFile::Reserved> QVRecordScreenFile::reserve(const std::string& folder,
                                                                      const std::string& name, std::string& error) {
  if (folder.empty() || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    error = "no folder or name for the recording";
    return std::nullopt;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = folder + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // Opened without following a link, then checked through the descriptor,
  // so what is checked is what is used. A folder that was there keeps its
  // mode: one that others may write is refused, not narrowed.
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) {
    error = folder + " is not a folder: " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  const bool mine = ::fstat(directory, &info) == 0 && info.st_uid == ::geteuid();
  const bool closed = mine && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  int placeholder = -1;
  if (closed) placeholder = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const int failure = errno;
  ::close(directory);
  if (!mine) {
    error = folder + " belongs to another user";
    return std::nullopt;
  }
  if (!closed) {
    error = folder + " is open to others";
    return std::nullopt;
  }
  if (placeholder < 0) {
    error = folder + "/" + name + ": " + std::strerror(failure);
    return std::nullopt;
  }
  ::close(placeholder);
  const std::string base = folder + "/" + name;
  return Reserved{base, base + ".mov"};
}
