// The word to show for a key such as "Binder" or "Meet": the organisation's
// own word for the current language when it defines one, else the string
// table's. Main thread.
#pragma once

#include <json/value.h>

#include <map>
#include <optional>
#include <string>

class QVLocalizedCustomize {
 public:
  static QVLocalizedCustomize& sharedInstance();

  // Rebuilds the words from the configuration facade.
  static void loadCustomizedStrings();
  static void resetCustomizedStrings();
  // The user's language's key, worked out on the first call from the
  // desktop's locale and fixed then: "zh-tw", "zh", "en", or "" (the C
  // locale).
  static std::string currentLocalIdentity();
  // The key for a locale identifier such as "zh-Hant_TW" or "en_US".
  static std::string localKeyForIdentifier(const std::string& identifier);
  // "Meet", "Binders", "Binder" or "" for a key.
  static std::string targetStringWithName(const std::string& key);
  static std::string localizedStringWithName(const std::string& key);

  // Target word -> locale key -> text.
  std::map<std::string, Json::Value> customizedStrings;
  std::optional<std::string> currentLocalKey;
};
