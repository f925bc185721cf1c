// Test support for the tracing library: child processes (a test program runs
// one of its own disabled tests in a child, with its own environment) and the
// log files that the library, loaded by the client, writes for a process.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/ChildOfTest.h"

extern char** environ;

namespace qvtest {

using EnvOverrides = std::vector<std::pair<std::string, std::string>>;

struct ChildResult {
  pid_t pid = -1;
  int status = -1;  // as waitpid reports it; -1 when it could not run or was killed after the time-out
};

inline std::string SelfPath() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// Runs program with args and this process's environment changed by env; kills
// it after timeout. The child ends with the test (see ChildOfTest.h).
inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                            const EnvOverrides& env,
                            std::chrono::seconds timeout = std::chrono::seconds(60)) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : env) replaced |= entry.compare(0, name.size() + 1, name + "=") == 0;
    if (!replaced) environment.push_back(entry);
  }
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  ChildResult result;
  result.pid = StartChild(program.c_str(), argv.data(), envp.data());
  if (result.pid < 0) return result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (waitpid(result.pid, &result.status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(result.pid, SIGKILL);
      waitpid(result.pid, nullptr, 0);
      result.status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return result;
}

// Runs the disabled test "Suite.DISABLED_Name" of program (this test program
// by default) in a child process.
inline ChildResult RunChildTest(const std::string& test, const EnvOverrides& env,
                                const std::string& program = SelfPath()) {
  return RunChild(program, {"--gtest_filter=" + test, "--gtest_also_run_disabled_tests"}, env);
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  return names;
}

// This process's state home, as the library finds it.
inline std::string StateHome() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && *state == '/') return state;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.local/state";
}

// The log folder for a state home (by default this process's).
inline std::string LogFolder(const std::string& stateHome = StateHome()) {
  return stateHome + "/Quorvel";
}

// The application log of process pid: the previous generation, then the current one.
inline std::string ReadAppLog(pid_t pid = getpid(), const std::string& folder = LogFolder()) {
  std::string name = folder + "/qvmeet-app." + std::to_string(pid) + ".log";
  return ReadFile(name + ".1") + ReadFile(name);
}

// How often the text shows in this process's application log so far: a
// count taken before an event, to wait for the event's line.
inline size_t CountInAppLog(const std::string& text) {
  const std::string log = ReadAppLog();
  size_t count = 0;
  for (size_t at = 0; (at = log.find(text, at)) != std::string::npos; at += text.size()) ++count;
  return count;
}

// The lines of text split at '\n' (each keeps its '\r').
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace qvtest
