// Whether somebody other than this user and the administrator could change
// what lies at a path: a folder on the way there that the group or others
// may write (the sticky /tmp among them), or one of another user's. A
// program there must not start at login, so a build tree below /tmp gets no
// autostart entry: the tests that expect one start a program of
// TrustedTestFolder.h instead.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace qvtest {

inline std::optional<std::string> OpenToOthers(const std::string& path) {
  for (std::filesystem::path at = std::filesystem::absolute(path).parent_path();; at = at.parent_path()) {
    struct stat info {};
    if (stat(at.c_str(), &info) == 0 &&
        ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (info.st_uid != 0 && info.st_uid != geteuid()))) {
      return at.string();
    }
    if (at == at.root_path()) return std::nullopt;
  }
}

}  // namespace qvtest
