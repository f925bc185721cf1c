/*
 * Writes a file only once its name has passed as a single path component and its folder has been
 * made private.
 */
#include "model/common/QVPrivateFile.h"

#include <filesystem>
#include <system_error>

#include "model/common/QVPrivateFolder.h"
#include "platform/PrivateFiles.h"

std::optional<std::string> QVPrivateFile::write(const std::string& folder, const std::string& name,
                                                const std::string& bytes) {
  // Tested before the folder is made, so a bad name creates nothing.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return std::nullopt;
  if (!QVPrivateFolder::make(folder)) return std::nullopt;
  const std::string path = (std::filesystem::path(folder) / name).string();
  if (!PrivateFiles::writeFile(path, bytes, false)) return std::nullopt;
  return path;
}

void QVPrivateFile::remove(const std::string& path) {
  std::error_code error;
  // With an error_code a failure doesn't throw; it is dropped here.
  std::filesystem::remove(path, error);
}
