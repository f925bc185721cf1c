// Launch at login as an XDG autostart entry:
// $XDG_CONFIG_HOME/autostart/<name>.desktop (~/.config when unset).
#pragma once

#include "LaunchAtLogin.h"

class XdgAutostart final : public LaunchAtLogin {
 public:
  // displayName names the entry to the user; fileName is the entry's file.
  XdgAutostart(std::string displayName, std::string fileName);

  bool enable(const std::string& program) override;
  bool disable() override;
  bool isEnabled() const override;

  // Where the entry lies now (the environment is read on every call).
  std::string entryPath() const;

 private:
  std::string displayName_;
  std::string fileName_;
};
