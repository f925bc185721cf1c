// The persisted list of the names of files downloaded into the user's
// Downloads folder: an XML property list whose root is an array of names,
// newest first, each name once. A list file that cannot be read as such an
// array is left alone. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVDownloadTask;

class QVPlistFileManager {
 public:
  // The list at path; its folder is created when missing.
  explicit QVPlistFileManager(std::string plistPath);

  // $XDG_DATA_HOME/<display name>/Plist/DownloadFileList.plist.
  static QVPlistFileManager& sharedInstance();

  const std::string& plistPath() const { return plistPath_; }

  // One completed record per entry, in file order; none without a list file.
  std::optional<std::vector<std::shared_ptr<QVDownloadTask>>> fetchFileList() const;
  // The entries; none without a readable list file.
  std::optional<std::vector<std::string>> fileNames() const;
  void addToFileListWithFileName(const std::string& name);
  // Removes every entry equal to name.
  void deleteFromFileListWithFileName(const std::string& name);
  // Deletes a list file that holds at least one entry.
  void deleteDownloadFileList();

 private:
  std::string plistPath_;
};
