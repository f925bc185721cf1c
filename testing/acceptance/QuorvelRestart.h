// The application of a run quit as the desktop ends its session (SIGTERM) and
// started again as the user starts it: the same program in the same home,
// bus, X server and against the same test server, which keeps its state.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "QuorvelRun.h"
#include "QvPeerProcess.h"

namespace qvtest {

class QuorvelRestart {
 public:
  explicit QuorvelRestart(QuorvelRun& run) : run_(run) {}

  // SIGTERM to the run's application; true once it ended within the time.
  // The run reaps it at its end.
  bool Quit(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const int pid = run_.Pid();
    // The program as started (its first argument): its executable's link in
    // /proc is closed to us, as the web engine makes the process undumpable.
    std::ifstream arguments("/proc/" + std::to_string(pid) + "/cmdline");
    if (!std::getline(arguments, program_, '\0') || program_.empty() || kill(pid, SIGTERM) != 0) return false;
    return QuorvelRun::WaitFor([pid] { return Ended(pid); }, timeout);
  }
  // The program that was quit, started again in the run's environment.
  bool Start() { return !program_.empty() && app_.Start({program_}); }
  int Pid() const { return app_.Pid(); }
  // The log of the second start so far.
  std::string Log() const {
    const char* home = std::getenv("HOME");
    std::ifstream file(std::string(home ? home : "") + "/state/Quorvel/qvmeet-app." + std::to_string(Pid()) +
                       ".log");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  // Exited and not yet reaped, or gone.
  static bool Ended(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t name = line.rfind(')');
    return name != std::string::npos && line.size() > name + 2 && line[name + 2] == 'Z';
  }

  QuorvelRun& run_;
  std::string program_;
  QvPeerProcess app_;
};

}  // namespace qvtest
