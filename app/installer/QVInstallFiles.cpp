/*
 * Stateless file primitives over raw descriptors, streams and std::filesystem, which report failed
 * I/O through the return value instead of throwing.
 */
#include "app/installer/QVInstallFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/QvTracerClient.h"

std::optional<std::string> QVInstallFiles::readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  // An empty file sets the fail bit on bytes, not on in, so it yields an empty string and not
  // none.
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return bytes.str();
}

bool QVInstallFiles::writeNewFile(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    // An interrupted write is retried; a short one moves the offset on, so 6 of 10 bytes written
    // leaves 4 for the next round.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  // close can still report a failed write, so its result counts too.
  const bool closed = close(fd) == 0;
  return closed && written == bytes.size();
}

bool QVInstallFiles::removeFileAtPath(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) QV_LOG_ERROR("Could not remove old files. Error:%s", error.message().c_str());
  return !error;
}

bool QVInstallFiles::isSingleComponent(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}
