// Launch at login as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<name>.desktop (~/.config when unset), the
// user's alone (0600), naming the program in TryExec and Exec.
#pragma once

#include "platform/services/LaunchAtLogin.h"

class XdgAutostart final : public LaunchAtLogin {
 public:
  // displayName names the entry to the user; fileName is the entry's file.
  XdgAutostart(std::string displayName, std::string fileName);

  bool enable(const std::string& program) override;
  bool disable() override;
  bool isEnabled() const override;
  // TryExec's program, else the first argument of Exec.
  std::optional<std::string> program() const override;
  // The autostart folder when it is there but not this user's alone to
  // write (a umask of 002 makes it 0775).
  std::optional<std::string> refusingFolder() const override;

  // Where the entry lies now (the environment is read on every call).
  std::string entryPath() const;

 private:
  std::string displayName_;
  std::string fileName_;
};
