// A folder of the harness process's own, removed at exit: fuzzing workers run
// side by side. It lies in QV_FUZZ_TMPDIR, else in TMPDIR (/tmp without
// either), so that what a harness killed at its time limit or ended by a
// crash leaves goes with the folder its runner removes: scripts/test names
// one in memory (/dev/shm) for the fuzz tests and the sanitizers' replay, as
// a harness writes files for every input. Header-only.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace qvfuzz {

// The folder "<prefix>-XXXXXX", made on the first call; later calls give the
// same one whatever their prefix.
inline const std::filesystem::path& OwnFolder(const char* prefix) {
  static const std::filesystem::path folder = [prefix] {
    const char* tmp = std::getenv("QV_FUZZ_TMPDIR");
    if (!tmp || !*tmp) tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return std::filesystem::path(pattern);
  }();
  // Registered once the path is made, so that it runs before the path's
  // destructor (exit handlers and static destructors run in reverse order).
  static const bool removed_at_exit = std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }) == 0;
  (void)removed_at_exit;
  return folder;
}

// Points TMPDIR, and the runtime folder, at the folder of OwnFolder(prefix):
// what the code under test makes there by itself (a fake core's cache, the
// GUI library's runtime-<user>) goes with the process. Called before anything
// reads them.
inline void KeepTemporaryFilesInOwnFolder(const char* prefix) {
  const std::string folder = OwnFolder(prefix).string();
  setenv("TMPDIR", folder.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

}  // namespace qvfuzz
