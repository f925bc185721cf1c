// Free names in a folder.
#pragma once

#include <string>

class QVNameUtility {
 public:
  // folder/name when nothing is there, else the first free "base (n).ext".
  static std::string uniqueFilePathInFolder(const std::string& folder, const std::string& name);
};
