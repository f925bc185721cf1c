#include "common/QVPrivateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/QVLog.h"

bool QVPrivateFolder::make(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  struct stat info {};
  if (error || lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      chmod(path.c_str(), 0700) != 0) {
    QVMODEL_LOG_FAILED("can't make the private folder [%s]", path.c_str());
    return false;
  }
  return true;
}
