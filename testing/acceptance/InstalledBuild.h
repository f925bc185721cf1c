// The build as a user installs it: `cmake --install` of the build folder into
// a temporary prefix (a space in its name, as prefixes may have), done once
// per test process on first use, kept for its tests and removed when it ends,
// however it ends.
#pragma once

#include <string>

namespace qvtest {

struct InstalledBuild {
  // The prefix, with bin/quorvel, lib/quorvel/ and share/ below it.
  std::string prefix;
  // cmake's exit status (0: installed) and what it printed.
  int status = -1;
  std::string output;

  std::string Program() const { return prefix + "/bin/quorvel"; }
  static const InstalledBuild& Get();
};

}  // namespace qvtest
