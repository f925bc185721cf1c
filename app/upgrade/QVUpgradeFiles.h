// File helpers the upgrades share: whole reads, logged removals and the test
// of a name the server may use to pick one entry. Any thread.
#pragma once

#include <optional>
#include <string>

class QVUpgradeFiles {
 public:
  // The file's bytes; none when it cannot be read.
  static std::optional<std::string> readBytes(const std::string& path);
  // The file's bytes when they are UTF-8 text; none when unreadable or not.
  static std::optional<std::string> readText(const std::string& path);
  // Removes what lies at path (a folder with its content); true also when
  // nothing was there. A failure is logged ("Could not remove old files").
  static bool removeFileAtPath(const std::string& path);
  // One path component: not empty, no "/", no NUL, not "." or "..".
  static bool isSingleComponent(const std::string& name);
};
