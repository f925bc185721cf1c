// Files the model hands to the core or to a caller that only this user may
// read: written into a folder of mode 0700 as mode 0600, through a temporary
// name and a rename, so that no reader sees half a file. Any thread.
#pragma once

#include <optional>
#include <string>

class QVPrivateFile {
 public:
  // Writes bytes to folder/name, making the folder private as QVPrivateFolder
  // does; the path, or absent when the folder or the file cannot be written.
  // name must be a single path component.
  static std::optional<std::string> write(const std::string& folder, const std::string& name, const std::string& bytes);
  // Removes the file; nothing when it is gone already.
  static void remove(const std::string& path);
};
