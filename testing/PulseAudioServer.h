// A private PulseAudio daemon with one null sink, reached through a socket in
// a fresh folder: the sink as the default sink (what is played lands in it)
// or its monitor as the default source (what is played into the sink is
// heard); or with no device at all, so nothing can be recorded. Sets
// PULSE_SERVER for the process; stopped when destroyed, and when the test
// program ends without destroying it (an abort, or a server kept to the end
// on purpose): a daemon left behind would hold the test's output open and
// CTest would wait for it until the time-out.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TestTime.h"

namespace qvtest {

class PulseAudioServer {
 public:
  enum class Default { kSink, kMonitorSource, kNoDevice };

  // False when the daemon did not come up within 5 seconds (times the factor).
  bool Start(const std::string& sink, Default role) {
    folder_ = MakeTempDir("pulse-" + sink);
    std::ofstream script(folder_ + "/server.pa");
    script << "load-module module-native-protocol-unix socket=" << folder_ << "/native auth-anonymous=1\n";
    if (role != Default::kNoDevice) {
      script << "load-module module-null-sink sink_name=" << sink << "\n"
             << (role == Default::kSink ? "set-default-sink " + sink
                                        : "set-default-source " + sink + ".monitor")
             << "\n";
    }
    script.close();
    if (!server_.Start({"setpriv", "--pdeathsig", "TERM", "env", "HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_,
                        "pulseaudio", "-n", "-F", folder_ + "/server.pa", "--daemonize=no", "--exit-idle-time=-1",
                        "--use-pid-file=no", "--log-target=stderr"})) {
      return false;
    }
    environment_.Set("PULSE_SERVER", "unix:" + folder_ + "/native");
    const std::filesystem::path socket = folder_ + "/native";
    for (int i = 0; i < ScaledMs(100) && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::filesystem::exists(socket);
  }

  // The daemon's folder, for the test's own files too.
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  ScopedEnvironment environment_;
  QvPeerProcess server_;
};

}  // namespace qvtest
