// File-type, size, cache-name and type-icon rules of the import and page code.
#pragma once

#include <cstdint>
#include <string>

class TsfCommUtilitys {
 public:
  static bool isSupportFiletypeInQuorvelImporting(const std::string& /*extension*/) { return true; }
  static bool isSupportFiletypeInQuorvelPageResource(const std::string& extension);
  // 1 to kMaxImportSize bytes.
  static bool isSupportFileSizeInQuorvelImporting(uint64_t size) { return size >= 1 && size <= kMaxImportSize; }
  // md5("path_rev_date") or md5("path_size") with the path's lower-case
  // extension, so a cached copy of the same revision is found again.
  static std::string getUniqueCachedTempFilePath(const std::string& path, const std::string& revision,
                                                 const std::string& lastModifiedDate);
  static std::string getUniqueCachedTempFilePathOfSize(const std::string& path, uint64_t size);
  static bool isSameFileInLocal(const std::string& path);
  static bool removeLocalFile(const std::string& path);
  // The name of the type icon among the application's images.
  static std::string getTypeIconByFileExtension(const std::string& extension);
  static std::string getTypeIconByDriver() { return "driver.png"; }
  static std::string getTypeIconByFolder() { return "folder.png"; }

  static constexpr uint64_t kMaxImportSize = 100000000;
};
