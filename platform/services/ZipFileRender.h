// Packs and unpacks zip archives (minizip).
#pragma once

#include <string>

class ZipFileRender {
 public:
  // Unpacks every entry into folder, replacing files there. False when the
  // archive does not open or an entry fails: an entry that does not unpack
  // whole, or whose name is absolute, climbs with "..", or is a link. Nothing
  // is ever written outside folder.
  static bool unzipFile(const std::string& archive, const std::string& folder);
  // Writes the contents of folder (its files and folders, not the folder
  // itself; links are left out) into a new archive at archive, through a
  // temporary file beside it, mode 0600 from the start (it holds a user's
  // files). False when the folder is no folder or a write fails; nothing is
  // left at archive then.
  static bool zipFolder(const std::string& folder, const std::string& archive);
  // Whether an entry name stays inside the folder it is unpacked into.
  static bool isSafeEntryName(const std::string& name);
};
