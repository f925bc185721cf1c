// A folder only its owner may enter (0700), for files others must neither
// read nor plant: upgrade downloads, crash files, pictures handed to the core.
#pragma once

#include <string>

class QVPrivateFolder {
 public:
  // Creates path (and the folders above it, each 0700) when missing and
  // makes it 0700 (PrivateFiles::makeFolder). False when it cannot be made,
  // is a link or no folder, or belongs to another user.
  static bool make(const std::string& path);
};
