// Puts a new folder in place of an installed one: copies it beside the
// installed one, then swaps the two by rename, so a failed copy leaves the
// installed one whole; the old one is removed last. A shell script, so that
// it can also run with administrator rights (PrivilegedTask) when the
// installation is not the user's to write.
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
