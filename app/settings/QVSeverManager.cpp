/*
 * Keeps six endpoint texts in memory and mirrors them in a property list file, with one table
 * pairing key, member and default for loading, first creation and saving. The constructor either
 * loads an existing file without writing to it or creates one from the defaults. Later changes
 * stay in memory until reset(), which merges them into the file's current content.
 */
#include "app/settings/QVSeverManager.h"

#include <algorithm>
#include <filesystem>

#include "app/config/QVAppPaths.h"
#include "app/config/QVConfigureManager.h"
#include "base/QvTracerClient.h"
#include "platform/PrivateFiles.h"
#include "platform/services/PropertyList.h"

// One endpoint: its key in the file, its property and its default, in the
// order the file lists them.
struct QVSeverManager::Field {
  const char* key;
  std::string QVSeverManager::*property;
  std::string (*defaultValue)();
};

// The defaults are the configuration facade's built-in endpoints.
const QVSeverManager::Field QVSeverManager::kFields[] = {
    {"DomainUrl", &QVSeverManager::domainUrl_, &QVConfigureManager::domainUrl},
    {"DomainWSS", &QVSeverManager::domainWSS_, &QVConfigureManager::domainWSS},
    {"EmailDomain", &QVSeverManager::emailDomain_, &QVConfigureManager::emailDomain},
    {"WebApiVersion", &QVSeverManager::webApiVersion_, &QVConfigureManager::webApiVersion},
    {"srcDomainCN", &QVSeverManager::srcDomainCN_, &QVConfigureManager::srcDomainCN},
    {"srcDomainUS", &QVSeverManager::srcDomainUS_, &QVConfigureManager::srcDomainUS},
};

QVSeverManager::QVSeverManager(const std::string& folder) {
  std::error_code error;
  if (!PrivateFiles::makeFolder(folder)) QV_LOG_INFO("server settings: no private folder [%s]", folder.c_str());
  plistPath_ = folder + "/" + kFileName;
  // The error_code form does not throw; a failed check counts as no file and leads to the creation
  // steps below.
  if (std::filesystem::exists(plistPath_, error)) {
    // A file that is no dictionary gives every default and stays as it is.
    const PropertyList::Entries stored = PropertyList::read(plistPath_).value_or(PropertyList::Entries{});
    for (const Field& field : kFields) {
      const std::optional<std::string> value = PropertyList::find<std::string>(stored, field.key);
      // Missing, non-text and empty values fall back to the default, field by field: a stored ""
      // gives the default, "v9" stays "v9".
      this->*field.property = value && !value->empty() ? *value : field.defaultValue();
    }
    return;
  }
  PropertyList::Entries entries;
  for (const Field& field : kFields) {
    this->*field.property = field.defaultValue();
    entries.emplace_back(field.key, this->*field.property);
  }
  if (!PropertyList::write(plistPath_, entries)) QV_LOG_INFO("server settings: the file cannot be written");
}

QVSeverManager& QVSeverManager::sharedInstance() {
  // Built at the first call, so the file is loaded then and not again.
  static QVSeverManager manager(QVAppPaths::applicationSupportPath() + "/" + QVAppPaths::appDisplayName() + "/Plist");
  return manager;
}

void QVSeverManager::reset() {
  // Read afresh, so keys that others added or changed since loading survive the save.
  std::optional<PropertyList::Entries> entries = PropertyList::read(plistPath_);
  if (!entries) {
    QV_LOG_INFO("server settings: the file cannot be read, nothing saved");
    return;
  }
  for (const Field& field : kFields) {
    const std::string& value = this->*field.property;
    auto stored = std::find_if(entries->begin(), entries->end(),
                               [&field](const auto& entry) { return entry.first == field.key; });
    if (stored == entries->end()) {
      entries->emplace_back(field.key, value);
    } else {
      // Overwriting in place keeps the entry's position; only absent keys go to the end.
      stored->second = value;
    }
  }
  if (!PropertyList::write(plistPath_, *entries)) QV_LOG_INFO("server settings: the file cannot be written");
}
