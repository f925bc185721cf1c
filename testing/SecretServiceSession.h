// A private session bus with a Secret Service on it, for the length of a test:
// dbus-daemon and gnome-keyring-daemon (its "login" collection made and
// unlocked in a fresh data folder). The test process's DBUS_SESSION_BUS_ADDRESS,
// XDG_RUNTIME_DIR and XDG_DATA_HOME point at them while the object lives.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "testing/OutsideTool.h"
#include "testing/PrivateSessionBus.h"
#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TestTime.h"

namespace qvtest {

class SecretServiceSession {
 public:
  // Starts both; Ready() tells whether the service answers.
  SecretServiceSession() {
    const std::string root = MakeTempDir("secret-service");
    const std::string runtime = root + "/run";
    mkdir(runtime.c_str(), 0700);
    environment_.Set("XDG_RUNTIME_DIR", runtime);
    environment_.Set("XDG_DATA_HOME", root + "/data");
    bus_ = std::make_unique<PrivateSessionBus>();
    if (bus_->Address().empty()) return;
    // --unlock reads the collection's password from standard input to its end.
    if (!keyring_.Start({"gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"}, true)) return;
    keyring_.WriteInput("qv-test-keyring");
    keyring_.CloseInput();
    for (int i = 0; i < ScaledMs(100) && !ready_; ++i) {
      const ToolResult owner = RunTool(
          "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
          "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets");
      ready_ = owner.output.find("boolean true") != std::string::npos;
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~SecretServiceSession() {
    keyring_.Stop();
    bus_.reset();
  }
  bool Ready() const { return ready_; }

 private:
  ScopedEnvironment environment_;
  std::unique_ptr<PrivateSessionBus> bus_;
  QvPeerProcess keyring_;
  bool ready_ = false;
};

}  // namespace qvtest
