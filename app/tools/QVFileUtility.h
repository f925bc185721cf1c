// The application's plain file-system functions: its own folders, folders and
// files under free names, links into the binders folder, file times and sizes,
// file-type tests by extension and the extension-to-MIME table. None throws: a
// failure is false, none, 0 or an unchanged value, plus a log line.
// Paths are absolute UTF-8 paths unless said otherwise.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

class QVFileUtility {
 public:
  // The user's home folder: $HOME, or the password database's entry when HOME
  // is unset or empty ("/" when there is none either).
  static std::string RealHomeDirectory();
  // Home + "KoBindersFolder"; built on first call and held.
  static const std::string& bindersFolderPath();
  // Home + ".Quorvel", created when missing.
  static std::string getAppDataFolder();
  static bool removeAppDataFolder();
  static std::string getFullPathWithRoot(const std::string& root, const std::string& path);

  static bool createDirectory(const std::string& path);
  static bool deleteDirectory(const std::string& path);
  static bool removeFilePath(const std::string& path);
  static bool renameDirectory(const std::string& from, const std::string& to);
  static bool moveFilePath(const std::string& from, const std::string& to);
  static bool copyFilePath(const std::string& from, const std::string& to);
  static bool moveFilePathToSpecifiedPath(const std::string& from, const std::string& to) {
    return renameDirectory(from, to);
  }
  // An empty settings file named after the item in the data folder; none when
  // no free name could be made within kMaxNumberedNames tries.
  static std::optional<std::string> getCreatedSharedItemIniFile(const std::string& name);
  static std::optional<std::string> createUniqueItemInBindersFolder(const std::string& name, bool isFolder);

  // A link to path in the binders folder; none for a path inside that folder
  // or when no free link name could be made within kMaxNumberedNames tries.
  static std::optional<std::string> createLinkOnAllMyPCFolder(const std::string& path);
  // Removes the item; true in every case.
  static bool removeLinkOnAllMyPCFolder(const std::string& path);
  static bool setFolerIconByFolderPath(const std::string& iconPath, const std::string& folderPath);

  static bool isFileExist(const std::string& path);
  static bool isDirectoryPath(const std::string& path);
  static bool isSymbolicLinkPath(const std::string& path);
  static bool isRegularFileAttributes(const struct stat& attributes) { return S_ISREG(attributes.st_mode); }
  static bool isDirectoryAttributes(const struct stat& attributes) { return S_ISDIR(attributes.st_mode); }
  static bool isSymbolicLinkAttributes(const struct stat& attributes) { return S_ISLNK(attributes.st_mode); }
  // Block and character special files.
  static bool isDeviceAttributes(const struct stat& attributes) {
    return S_ISBLK(attributes.st_mode) || S_ISCHR(attributes.st_mode);
  }
  static bool isFileReadable(const std::string& path);
  static bool hasIllegalNameCharacters(const std::optional<std::string>& name);
  static bool isHiddenPath(const std::string& path);
  static int32_t visibleItemCountAtPath(const std::string& folder);
  static uint64_t fileSizeAtPath(const std::string& path);
  static int64_t folderSizeAtPath(const std::string& folder);
  static std::string convertBackslashToSlash(std::string text);
  static std::string convertSlashToBackslash(std::string text);
  // The IPv4 address of the default route's interface; "error" when none.
  static std::string getLocalIPAddress();

  static bool setFilePathLastModification(const std::string& path, uint64_t seconds);
  static bool setFilePathCreateTime(const std::string& path, uint64_t seconds);
  static uint64_t getFilePathLastModification(const std::string& path);
  static uint64_t getFilePathCreateTime(const std::string& path);

  static bool moveFilePathToSpecifiedFlag(const std::string& path, const std::string& flag);
  static bool moveFilePathToConflict(const std::string& path) { return moveFilePathToSpecifiedFlag(path, ".conflict"); }

  static std::string mimeTypeForExtension(const std::string& extension);
  static bool isVideoFileType(const std::string& extension);
  static bool isOtherVideoFileType(const std::string& extension);
  static bool isAudioFileType(const std::string& extension);
  static bool isPdfFileType(const std::string& extension);
  static bool isFlashFileType(const std::string& extension);
  static bool isHtmlFileType(const std::string& extension);
  static bool isRtfFileType(const std::string& extension);
  static bool isEmlFileType(const std::string& extension);
  static bool isTextFileType(const std::string& extension);
  static bool isImageFileType(const std::string& extension);
  static bool isPreviewableFileType(const std::string& extension);
  static bool isOfficeFileType(const std::string& extension);

  // How many numbered names the two creation loops try before they give up
  // (a folder that cannot be written would otherwise keep them going for ever).
  static constexpr int kMaxNumberedNames = 1000;

  // Name parts as the free-name rules use them: the extension after the last
  // dot of the last component (none for ".profile"), and the path without it.
  static std::string pathExtension(const std::string& path);
  static std::string deletingPathExtension(const std::string& path);
  static std::string lastPathComponent(const std::string& path);
  static std::string appendingPathComponent(const std::string& path, const std::string& component);
};
