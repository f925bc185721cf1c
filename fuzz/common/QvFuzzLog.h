// The log a harness writes, for the promise that no secret of the input
// reaches it: the harness marks where its log ($XDG_STATE_HOME/Quorvel) ends
// before an input, and after it looks for the secrets it put into the input
// in what was written since. Header-only; main thread.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/common/QvFuzzCheck.h"

namespace qvfuzz {

class LogWatch {
 public:
  // The log of this process, which the tracing library (loaded at start,
  // QvFuzzTracer.cpp) writes.
  LogWatch() {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    const std::string folder =
        state && *state == '/' ? std::string(state) : std::string(home ? home : "") + "/.local/state";
    path_ = folder + "/Quorvel/qvmeet-app." + std::to_string(getpid()) + ".log";
    QV_FUZZ_CHECK(!Fresh().empty(), "the harness writes a log");
  }

  // What was logged since the last call (the log may have been rotated to
  // "<name>.1" in between).
  std::string Fresh() {
    std::string fresh;
    if (Size(path_) < seen_) {
      fresh = Read(path_ + ".1", seen_);
      seen_ = 0;
    }
    const std::string current = Read(path_, seen_);
    seen_ += current.size();
    return fresh + current;
  }

  // Stops the program when the log since the last call holds a secret.
  void CheckNoSecrets(const std::vector<std::string>& secrets) {
    const std::string fresh = Fresh();
    for (const std::string& secret : secrets) {
      const size_t at = fresh.find(secret);
      if (at == std::string::npos) continue;
      const size_t start = fresh.rfind('\n', at);
      const size_t end = fresh.find('\n', at);
      const size_t begin = start == std::string::npos ? 0 : start + 1;
      std::fprintf(stderr, "logged: %s\n",
                   fresh.substr(begin, end == std::string::npos ? end : end - begin).c_str());
      QV_FUZZ_CHECK(false, "no secret of the input is logged");
    }
  }

 private:
  static size_t Size(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<size_t>(info.st_size) : 0;
  }
  // The file from offset on; empty when it is shorter.
  static std::string Read(const std::string& path, size_t offset) {
    std::ifstream in(path, std::ios::binary);
    if (!in.seekg(static_cast<std::streamoff>(offset))) return std::string();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string path_;
  size_t seen_ = 0;
};

}  // namespace qvfuzz
