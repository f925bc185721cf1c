// A private session bus (dbus-daemon) for the length of a test: the test
// process's DBUS_SESSION_BUS_ADDRESS points at it while the object lives, so
// peers started meanwhile find it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"

namespace qvtest {

class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    // Its socket in TMPDIR, not in the /tmp of the session's configuration.
    const std::string folder = std::filesystem::temp_directory_path().string();
    if (!bus_.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1", "--address=unix:dir=" + folder}))
      return;
    const std::string address = bus_.WaitForLine("unix:");
    if (address.empty()) return;
    address_ = "unix:" + address;
    environment_.Set("DBUS_SESSION_BUS_ADDRESS", address_);
  }
  ~PrivateSessionBus() {
    bus_.Stop();
    environment_.Restore();
  }
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // Empty when the bus did not start.
  const std::string& Address() const { return address_; }

 private:
  QvPeerProcess bus_;
  ScopedEnvironment environment_;
  std::string address_;
};

}  // namespace qvtest
