// Free names in a folder and the names of a screen recording's files.
#pragma once

#include <string>

class QVNameUtility {
 public:
  // folder/name when nothing is there, else the first free "base (n).ext".
  static std::string uniqueFilePathInFolder(const std::string& folder, const std::string& name);
  // Documents/recording <local date and time>.mov.
  static std::string recordingMoviePath();
  // Free names in the temporary folder.
  static std::string recordingImagePath();
  static std::string recordingThumbnailPath();
  static std::string recordingMultipartPath();
  static std::string recordingPngPath();
};
