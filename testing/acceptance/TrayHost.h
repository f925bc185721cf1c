// The desktop's tray for an acceptance run: a StatusNotifier watcher and host
// of our own (testing/peers/status_notifier_watcher.py) on the run's private
// session bus. Started before the application, since Qt decides at its first
// tray icon whether the desktop's tray speaks StatusNotifier.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>

#include "testing/QvPeerProcess.h"
#include "testing/acceptance/QuorvelRun.h"

namespace qvtest {

class TrayHost {
 public:
  // The run's bus is up once the run is made; its application not yet started.
  explicit TrayHost(QuorvelRun&) {
    started_ = watcher_.Start({kPython, QV_SOURCE_DIR "/testing/peers/status_notifier_watcher.py"}, true) &&
               WaitForWord("ready", std::chrono::seconds(20));
  }

  // The watcher owns its name on the bus.
  bool started() const { return started_; }
  // The next item registered (the application's tray icon shows: a second
  // start registers anew); its service, empty when none came in time.
  std::string WaitForItem(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return item_ = watcher_.WaitForLine("registered ", timeout);
  }
  // A click on the last registered item's icon, as a tray host passes it on
  // (Activate); true once the item answered.
  bool Activate() {
    return !item_.empty() && watcher_.WriteInput("activate\n") &&
           WaitForWord("activated", std::chrono::seconds(10));
  }
  // The last registered item's icon as a host would draw it now: a digest of
  // its pictures; empty when it has none or did not answer.
  std::string Icon() {
    if (item_.empty() || !watcher_.WriteInput("icon\n")) return {};
    const std::string digest = watcher_.WaitForLine("icon ", std::chrono::seconds(10));
    return digest == "none" ? std::string() : digest;
  }

 private:
  // The watcher printed a line that is the word.
  bool WaitForWord(const std::string& word, std::chrono::milliseconds timeout) {
    const size_t before = watcher_.Lines().size();
    watcher_.WaitForLine(word, timeout);
    const auto& lines = watcher_.Lines();
    return std::find(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end(), word) != lines.end();
  }

  QvPeerProcess watcher_;
  bool started_ = false;
  std::string item_;
};

}  // namespace qvtest
