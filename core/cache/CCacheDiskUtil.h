// The core's file-system layer for the disk cache and resource files. No
// operation lets an exception out: existence tests and listings answer false,
// sizes 0 or the largest value, and copy, replace and remove answer a return
// code, each failure with a log line. Called on the core's main thread.
#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <list>
#include <string>

class CCacheDiskUtil {
 public:
  // Return codes of CopyFile, ReplaceFile and RemoveFile.
  static constexpr int kSuccess = 0;
  static constexpr int kFailed = -1;        // source missing, or a standard exception
  static constexpr int kOtherFailure = -2;  // any other exception

  // "root" is the folder of the keyed layout that LoadDiskCache reads.
  explicit CCacheDiskUtil(std::string root) : m_root(std::move(root)) {}

  // The whole file of the key in the bucket; false when it cannot be opened or read.
  bool LoadDiskCache(const std::string& key, const std::string& bucket, std::string& data) const;

  // root/bucket/<up to three levels of two characters of the key>/key, with
  // ".tmp" appended to the key for a file being written. Empty when the key
  // or the bucket is no safe path component.
  static std::string MakeObjectPath(const std::string& root, const std::string& key,
                                    const std::string& bucket, bool tmp);
  // "ab/cd/ef/abcdef12" for the key "abcdef12".
  static std::string MakeRelativeObjectPath(const std::string& key);
  // Whether a name from outside (a key, an id, a bucket) can be used as one
  // file or folder name that stays inside its folder: not empty, not ".", no
  // "/", no "..", no NUL.
  static bool IsSafePathComponent(const std::string& name);

  // The size of a file; 0 for an empty path; the largest value when the file
  // cannot be opened, which the disk cache reads as "above any limit".
  static uint64_t GetFileLength(const std::string& path);
  // True when the path exists, whatever its kind. A missing path is logged as
  // a warning.
  static bool SafeFileExists(const std::string& path);
  static bool SafeFileExists(const boost::filesystem::path& path);
  // Appends every entry that is not a folder (links to folders are not
  // followed); false when the folder cannot be listed.
  static bool GetFiles(const std::string& folder, std::list<boost::filesystem::path>& files, bool recursive);

  // Makes "to" a hard link to "from" where it can, else a copy of it. An
  // existing "to" is removed first and missing parent folders are created:
  // every destination the core names lies inside its own cache.
  static int CopyFile(const std::string& from, const std::string& to);
  // Renames "from" over "to" in one step.
  static int ReplaceFile(const std::string& from, const std::string& to);
  static int RemoveFile(const std::string& path);

 private:
  std::string m_root;
};
