/*
 * Reads a plugin configuration from JSON and decides whether what is installed matches it.
 * parseConfig takes the plain names from the JSON and gives the scrambled application_pkg text to
 * parsePluginConfigString, which unscrambles it twice and fills a record of fixed-size
 * wide-character fields. isNeedUpgrade then searches the plugin folders for the configured plugin
 * and compares the application's version with the configured one.
 */
#include "app/meet/QVMeetPluginConfig.h"

#include <json/reader.h>
#include <json/value.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "app/config/QVTextScrambler.h"
#include "app/upgrade/QVTextSplit.h"
#include "base/QvTracerClient.h"
#include "base/QvWideString.h"
#include "platform/services/PropertyList.h"

namespace {

// The record's keys and their fields.
struct RecordKey {
  const char* key;
  QVPluginConfigRecord::Field field;
};
// Keys are compared exactly, capitals included, and an item whose key is not in this table is
// ignored.
constexpr RecordKey kRecordKeys[] = {
    {"application_pkg", QVPluginConfigRecord::kApplicationPkg},
    {"application_folder", QVPluginConfigRecord::kApplicationFolder},
    {"application_ver", QVPluginConfigRecord::kApplicationVer},
    {"application_name", QVPluginConfigRecord::kApplicationName},
};

// The two passes' room, the terminating zero included.
constexpr size_t kFirstPass = 1024;
constexpr size_t kSecondPass = 512;

std::string FieldText(const QVPluginConfigRecord& record, QVPluginConfigRecord::Field field) {
  return toNarrowString(record.fields[field]);
}

}  // namespace

int parsePluginConfigString(const char* text, QVPluginConfigRecord* record) {
  // These returns come before the record is cleared, so a caller may read the record only after a
  // 1. A 1 means that both passes gave text, not that any field was filled.
  if (!text || !*text || !record) return 0;
  std::memset(record, 0, sizeof(*record));
  std::vector<char> first(kFirstPass);
  std::vector<char> second(kSecondPass);
  // Each pass is offered one byte less than its buffer holds, 1023 and then 511, so that a zero
  // from the fresh vector can end the text.
  if (QVTextScrambler::unscrambleText(text, first.data(), kFirstPass - 1) == 0) return 0;
  if (QVTextScrambler::unscrambleText(first.data(), second.data(), kSecondPass - 1) == 0) return 0;
  std::vector<std::string> items;
  splitStringByChar(second.data(), ';', items);
  for (const std::string& item : items) {
    std::vector<std::string> pieces;
    splitStringByChar(item.c_str(), ':', pieces);
    // An item is a key and a value: "application_ver:1.2" sets the version to 1.2. One without
    // both is skipped, and the rest are still read.
    if (pieces.size() < 2) continue;
    const auto key = std::find_if(std::begin(kRecordKeys), std::end(kRecordKeys),
                                  [&pieces](const RecordKey& known) { return pieces[0] == known.key; });
    if (key == std::end(kRecordKeys)) continue;
    const std::wstring value = toWideString(pieces[1]);
    // A value that is too long is dropped whole, not cut, and the field keeps what it had.
    if (value.size() > QVPluginConfigRecord::kLongestValue) continue;
    wchar_t* field = record->fields[key->field];
    // Clears the whole field because a key may come twice: "xy" after "abcdef" must not leave
    // "xycdef".
    std::fill(field, field + QVPluginConfigRecord::kFieldLength, L'\0');
    std::copy(value.begin(), value.end(), field);
  }
  return 1;
}

std::optional<QVMeetPluginConfig> QVMeetPluginConfig::parseConfig(const std::string& text) {
  Json::Value root;
  if (!Json::Reader().parse(text, root) || !root.isObject()) return std::nullopt;
  // A missing os_mac gives a null value here, hence the isObject test before each look inside it.
  const Json::Value& platform = root["os_mac"];
  QVMeetPluginConfig config;
  if (platform.isObject() && platform["plugin_name"].isString()) config.pluginName = platform["plugin_name"].asString();
  if (root["download_folder"].isString()) config.downloadFolder = root["download_folder"].asString();
  // A missing package becomes empty text, which parsePluginConfigString answers with 0, so no
  // configuration is returned.
  const std::string scrambled =
      platform.isObject() && platform["application_pkg"].isString() ? platform["application_pkg"].asString() : "";
  QVPluginConfigRecord record;
  if (parsePluginConfigString(scrambled.c_str(), &record) == 0) {
    QV_LOG_ERROR("failed.");
    return std::nullopt;
  }
  config.applicationPkg = FieldText(record, QVPluginConfigRecord::kApplicationPkg);
  config.applicationFolder = FieldText(record, QVPluginConfigRecord::kApplicationFolder);
  config.applicationName = FieldText(record, QVPluginConfigRecord::kApplicationName);
  config.applicationVersion = FieldText(record, QVPluginConfigRecord::kApplicationVer);
  // isNeedUpgrade recognises the installed plugin by this name, so it may not be empty. An empty
  // download folder or record field is accepted.
  if (config.pluginName.empty()) {
    QV_LOG_ERROR("parse application config failed, application_pkg = nil");
    return std::nullopt;
  }
  return config;
}

bool QVMeetPluginConfig::isNeedUpgrade(const std::vector<std::string>& pluginFolders,
                                       const std::string& applicationInfoPlist) const {
  std::set<std::string> seen;
  bool installed = false;
  for (const std::string& folder : pluginFolders) {
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty walk instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      // The names seen carry over between folders, so the order of pluginFolders matters: a bundle
      // in an earlier folder hides one of the same file name in a later folder.
      if (!seen.insert(name).second) continue;
      std::string lower = name;
      // The unsigned char matters: tolower is undefined for the negative values a plain char can
      // hold.
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      // Filters by file name before any property list is read. The extension must be in lower
      // case, while the rest of the name may have capitals.
      if (entry.path().extension() != ".plugin" || lower.find("quorvel") == std::string::npos) continue;
      // A bundle without a readable name gives an empty optional, which equals no string.
      if (webPluginName(entry.path().string()) == pluginName) installed = true;
    }
    if (installed) break;
  }
  if (!installed) return true;
  const auto info = PropertyList::read(applicationInfoPlist);
  // The versions are compared as text, not by order: 2.0 and 2.0.0 differ, and a newer installed
  // version also answers true. So does a missing property list or version.
  return !info || PropertyList::find<std::string>(*info, "CFBundleShortVersionString") != applicationVersion;
}

std::optional<std::string> QVMeetPluginConfig::webPluginName(const std::string& bundle) {
  const auto info = PropertyList::read(bundle + "/Contents/Info.plist");
  if (!info) return std::nullopt;
  return PropertyList::find<std::string>(*info, "WebPluginName");
}
