// The application's own small settings (remote-agent window, first start,
// launch at login, the skipped upgrade version), the user's upload size limit
// and the user agent. Main thread, except sharedInfomation.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/config/QVAppPaths.h"

class LaunchAtLogin;
class SettingsStore;

class QVAgentInformation {
 public:
  // The shared instance on the user's settings and autostart entry.
  static QVAgentInformation& sharedInfomation();

  // Removes an autostart entry whose program others can change, reads the
  // settings and applies the start-up mode. "settings" and "launchAtLogin"
  // must outlive this object; installed tells whether program, the running
  // one, is an installation's (only then is launch at login changed).
  QVAgentInformation(SettingsStore& settings, LaunchAtLogin& launchAtLogin, bool installed,
                     std::string program = QVAppPaths::executablePath());

  LaunchAtLogin& launchAtLogin() const { return launchAtLogin_; }
  void clearAll() { remDisableRemoteAgentWindow(); }
  void remDisableRemoteAgentWindow();
  void remPreferencesStartupMode();
  void setDisableRemoteAgentWindow(bool disable);
  bool disableRemoteAgentWindow() const { return disableRemoteAgentWindow_; }
  // 1 launch at login, 0 not.
  void setPreferenceStartupMode(int32_t mode);
  int32_t preferenceStartupMode() const { return preferenceStartupMode_; }
  // The stored version, or the running one (then stored) on a fresh install.
  std::string skipVersion();
  void setSkipVersion(const std::string& version);
  const std::string& version() const { return version_; }
  // The upload limit when the server names none.
  static constexpr uint64_t kDefaultUserCap = 100000000;
  // The user's upload limit in bytes; 0 until the server has answered.
  uint64_t userCap() const { return userCap_; }
  void setUserCap(uint64_t cap) { userCap_ = cap; }
  // What a chosen file is held to: the user's limit once known, until then
  // the default, so that a choice made right after sign-in is not refused.
  uint64_t uploadLimit() const { return userCap_ ? userCap_ : kDefaultUserCap; }

  // "Quorvel Desktop/<version> (<os type>; <system name and version>; <locale>)".
  std::string getUserAgent() const;
  // This process's log file, when the tracing library has made it.
  std::optional<std::string> logFilePath() const;
  // Why no autostart entry can be written: the autostart folder, or the
  // program or a folder on its way, that somebody other than the user and
  // the administrator can change.
  struct LaunchAtLoginBlock {
    enum Kind { kAutostartFolder, kProgram };
    Kind kind;
    std::string path;
  };
  // None when an entry can be written.
  std::optional<LaunchAtLoginBlock> launchAtLoginBlock() const;
  // On starts the program at login, unless launchAtLoginBlock answers: then,
  // as for off, no entry is left (the log names what and its mode).
  void toggleLaunchAtStartup(bool on);
  bool isLaunchAtStartup() const;
  // Whether the running program is an installation's: only then is launch
  // at login changed.
  bool installed() const { return installed_; }

  // URL type name -> scheme, from the application's desktop entry.
  static std::map<std::string, std::string> qvSchemes();
  static std::string appUrlScheme();
  static std::string ssoLoginUrlScheme();

  static constexpr char kDisableAgentKey[] = "DisableAgent";
  static constexpr char kFirstInstallKey[] = "FirstInstall";
  static constexpr char kStartupModeKey[] = "StartupMode";
  static constexpr char kSkipVersionKey[] = "TarnelSkipVersion";

 private:
  SettingsStore& settings_;
  LaunchAtLogin& launchAtLogin_;
  bool installed_;
  std::string program_;
  std::string version_;
  bool disableRemoteAgentWindow_ = false;
  int32_t preferenceStartupMode_ = 0;
  uint64_t userCap_ = 0;
};
