// The meeting plug-in's configuration as the server serves it: the plug-in's
// name, the package folder, and the application record that names the
// package, the application's folder and name and the version to install,
// stored scrambled twice. Also the test of whether the plug-in and that
// version are installed. Plain functions of text and files.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The parsed application record: seven fields of 128 wide characters, each
// zero-terminated; the first three are left empty.
struct QVPluginConfigRecord {
  static constexpr size_t kFieldLength = 128;
  // A value is stored only when it leaves room for at least one zero.
  static constexpr size_t kLongestValue = 126;
  enum Field { kApplicationPkg = 3, kApplicationFolder = 4, kApplicationVer = 5, kApplicationName = 6, kFields = 7 };
  wchar_t fields[kFields][kFieldLength];
};

// Unscrambles text twice and fills record from its "key:value" items
// (separated by ";"); 1 when it did, 0 for a missing or empty text, a missing
// record or a text that does not unscramble.
int parsePluginConfigString(const char* text, QVPluginConfigRecord* record);

struct QVMeetPluginConfig {
  std::string pluginName;
  std::string downloadFolder;
  std::string applicationPkg;
  std::string applicationFolder;
  std::string applicationName;
  std::string applicationVersion;

  // The configuration file's text ("os_mac" holds this platform's entries);
  // none when the record does not parse or names no plug-in.
  static std::optional<QVMeetPluginConfig> parseConfig(const std::string& text);

  // Whether the plug-in must be installed: no entry of the folders (searched
  // in order, a name seen before skipped) is a "*.plugin" whose lower-cased
  // name holds "quorvel" and whose "Contents/Info.plist" names this plug-in,
  // or the application's Info.plist (applicationInfoPlist) does not give
  // exactly applicationVersion as its short version.
  bool isNeedUpgrade(const std::vector<std::string>& pluginFolders, const std::string& applicationInfoPlist) const;

  // The "WebPluginName" of a plug-in bundle's "Contents/Info.plist"; none
  // when it has none.
  static std::optional<std::string> webPluginName(const std::string& bundle);
};
