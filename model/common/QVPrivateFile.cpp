#include "common/QVPrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/QVPrivateFolder.h"

namespace {

// Writes all of bytes to a new file of mode 0600; false when any of it fails.
bool WriteNew(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool closed = ::close(fd) == 0;
  return closed && written == bytes.size();
}

}  // namespace

std::optional<std::string> QVPrivateFile::write(const std::string& folder, const std::string& name,
                                                const std::string& bytes) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  if (!QVPrivateFolder::make(folder)) return std::nullopt;
  const std::string path = (std::filesystem::path(folder) / name).string();
  const std::string part = path + ".part";
  if (!WriteNew(part, bytes) || std::rename(part.c_str(), path.c_str()) != 0) {
    ::unlink(part.c_str());
    return std::nullopt;
  }
  return path;
}

void QVPrivateFile::remove(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
}
