/*
 * Keeps the names of downloaded files in one property list, newest first. Nothing is cached: each
 * change reads the list from disk, edits it and writes it back whole. fetchFileList turns the
 * names into completed task records for display.
 */
#include "app/transfer/QVPlistFileManager.h"

#include <algorithm>
#include <filesystem>

#include "app/config/QVAppPaths.h"
#include "app/transfer/QVDownloadTask.h"
#include "base/QvTracerClient.h"
#include "platform/PrivateFiles.h"
#include "platform/services/PropertyList.h"

// The folder is made up front because later writes go into it; a failure is only logged.
QVPlistFileManager::QVPlistFileManager(std::string plistPath) : plistPath_(std::move(plistPath)) {
  const std::string folder = std::filesystem::path(plistPath_).parent_path().string();
  if (!PrivateFiles::makeFolder(folder)) QV_LOG_INFO("download list: no private folder [%s]", folder.c_str());
}

QVPlistFileManager& QVPlistFileManager::sharedInstance() {
  static QVPlistFileManager manager(QVAppPaths::applicationSupportPath() + "/" + QVAppPaths::appDisplayName() +
                                    "/Plist/DownloadFileList.plist");
  return manager;
}

std::optional<std::vector<std::string>> QVPlistFileManager::fileNames() const {
  return PropertyList::readStrings(plistPath_);
}

std::optional<std::vector<std::shared_ptr<QVDownloadTask>>> QVPlistFileManager::fetchFileList() const {
  if (!std::filesystem::exists(plistPath_)) return std::nullopt;
  std::vector<std::shared_ptr<QVDownloadTask>> records;
  // A missing file gives no list at all, while one that cannot be read gives an empty list.
  for (const std::string& name : fileNames().value_or(std::vector<std::string>{})) {
    records.push_back(QVDownloadTask::completedRecord(name));
  }
  return records;
}

void QVPlistFileManager::addToFileListWithFileName(const std::string& name) {
  std::vector<std::string> names;
  if (std::filesystem::exists(plistPath_)) {
    std::optional<std::vector<std::string>> present = fileNames();
    // An existing list that cannot be read is left as it is; going on would replace it with this
    // one name.
    if (!present) return;
    if (std::find(present->begin(), present->end(), name) != present->end()) return;
    names = std::move(*present);
  }
  // Adding "c" to [b, a] gives [c, b, a]; adding "a" again returned above and keeps its place.
  names.insert(names.begin(), name);
  if (!PropertyList::writeStrings(plistPath_, names)) QV_LOG_INFO("download list: cannot write the list");
}

void QVPlistFileManager::deleteFromFileListWithFileName(const std::string& name) {
  std::optional<std::vector<std::string>> names = fileNames();
  if (!names || names->empty()) return;
  // Removes every equal entry. Deleting the last name leaves an empty list on disk, not a missing
  // file.
  std::erase(*names, name);
  if (!PropertyList::writeStrings(plistPath_, *names)) QV_LOG_INFO("download list: cannot write the list");
}

void QVPlistFileManager::deleteDownloadFileList() {
  const std::optional<std::vector<std::string>> names = fileNames();
  if (!names || names->empty()) return;
  std::error_code error;
  // Removes the list alone, not the downloaded files; an error is ignored.
  std::filesystem::remove(plistPath_, error);
}
