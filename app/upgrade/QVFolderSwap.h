// Puts a new folder in place of an installed one: copies it beside the
// installed one, then swaps the two by rename, so a failed copy leaves the
// installed one whole; the old one is removed last. A shell script run as
// the user, for a folder of the user's own: its temporary folder is made
// beside the target and reached again by path, which is safe only where
// nobody else can write (as the administrator, QVClientFolder::replace).
#pragma once

#include <string>
#include <vector>

class QVFolderSwap {
 public:
  static constexpr char kShell[] = "/bin/sh";
  // The shell's arguments that put source in place of target (target may be
  // missing: a first install).
  static std::vector<std::string> arguments(const std::string& source, const std::string& target);
  // Runs them as this user and waits; the script's exit status, -1 when it
  // could not run.
  static int runAsUser(const std::string& source, const std::string& target);
};
