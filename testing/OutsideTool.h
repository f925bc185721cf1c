// Runs an outside program (openssl, base64, Python, ...) from a test through
// the shell, with the given bytes on its standard input, and returns what it
// wrote on its standard output. Test code only.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qvtest {

struct ToolResult {
  int status = -1;  // the exit status, -1 when the program did not end normally
  std::string output;
};

// The text as one single-quoted shell word.
inline std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline ToolResult RunTool(const std::string& command, const std::string& input = std::string()) {
  ToolResult result;
  // In TMPDIR, with the rest of the test's temporary files.
  std::string input_path = (std::filesystem::temp_directory_path() / "qv-tool-input-XXXXXX").string();
  const int fd = mkstemp(input_path.data());
  if (fd < 0) return result;
  const bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(fd);
  FILE* pipe = written ? popen(("(" + command + ") < " + ShellQuote(input_path)).c_str(), "r") : nullptr;
  if (pipe) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) result.output.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  unlink(input_path.c_str());
  return result;
}

}  // namespace qvtest
