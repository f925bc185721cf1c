// File helpers the upgrades and the upgrade helper share: whole reads, logged
// removals and the test of a name the server may use to pick one entry. No Qt:
// the helper that runs as the administrator links it. Any thread.
#pragma once

#include <optional>
#include <string>

class QVInstallFiles {
 public:
  // The file's bytes; none when it cannot be read.
  static std::optional<std::string> readBytes(const std::string& path);
  // Writes bytes to a new file at path (mode 0600, never through a link);
  // false when it exists or a write fails.
  static bool writeNewFile(const std::string& path, const std::string& bytes);
  // Removes what lies at path (a folder with its content); true also when
  // nothing was there. A failure is logged ("Could not remove old files").
  // Only for folders this program made itself.
  static bool removeFileAtPath(const std::string& path);
  // One path component: not empty, no "/", no NUL, not "." or "..".
  static bool isSingleComponent(const std::string& name);
};
