// A TMPDIR and a runtime folder of the program's own under CTest. Whatever a
// test makes in TMPDIR (its folders, a sound library's settings, Qt's
// runtime-<user>) then goes when the program ends, however it ends, and two
// runs on one machine, of two checkouts or two users, never share a file.
// The runtime folder is short and in that TMPDIR, as sockets go there; it
// replaces one the environment gave (the runner's session's), in which the
// sound library's client would make its pulse/ and Qt its sockets.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "testing/ChildOfTest.h"

namespace qvtest {

inline void UsePrivateTestFolders() {
  if (!std::getenv("QV_TEST_HOME")) return;
  std::error_code error;
  std::string tmp = (std::filesystem::temp_directory_path(error) / "qv-test-XXXXXX").string();
  if (error || !mkdtemp(tmp.data())) {
    std::cerr << "no TMPDIR of the program's own: " << tmp << '\n';
    return;
  }
  if (!RemoveWhenThisProcessEnds(tmp)) std::cerr << tmp << " is left behind: no remover started\n";
  setenv("TMPDIR", tmp.c_str(), 1);
  const std::string runtime = tmp + "/run";
  if (mkdir(runtime.c_str(), 0700) == 0) {
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  } else {
    std::cerr << "no runtime folder of the program's own: " << runtime << '\n';
  }
}

}  // namespace qvtest
