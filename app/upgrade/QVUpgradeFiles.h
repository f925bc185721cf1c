// The upgrades' read of a text file the server sent. Any thread.
#pragma once

#include <optional>
#include <string>

class QVUpgradeFiles {
 public:
  // The file's bytes when they are UTF-8 text; none when unreadable or not.
  static std::optional<std::string> readText(const std::string& path);
};
