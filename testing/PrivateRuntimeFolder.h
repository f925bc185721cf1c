// A runtime folder of the program's own under CTest, unless one was given:
// without it the sound library makes a folder in TMPDIR for each test's
// settings and leaves it there, and Qt makes and keeps one shared by all
// (runtime-<user> in TMPDIR). Short and in TMPDIR, as sockets go there;
// removed when the program ends, however it ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "ChildOfTest.h"

namespace qvtest {

inline void UsePrivateRuntimeFolder() {
  if (std::getenv("XDG_RUNTIME_DIR") || !std::getenv("QV_TEST_HOME")) return;
  std::error_code error;
  std::string path = (std::filesystem::temp_directory_path(error) / "qv-runtime-XXXXXX").string();
  if (error || !mkdtemp(path.data())) return;
  if (!RemoveWhenThisProcessEnds(path)) std::cerr << path << " is left behind: no remover started\n";
  setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
}

}  // namespace qvtest
