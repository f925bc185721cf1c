/*
 * Chooses the word shown for a key, either the organisation's own or the string table's.
 * loadCustomizedStrings copies up to three JSON objects from the configuration facade under fixed
 * target names; localizedStringWithName maps its key to one of those names and picks the text by
 * the language key. Because the words are a copy, loadCustomizedStrings has to run again after the
 * organisation's tags change.
 */
#include "app/config/QVLocalizedCustomize.h"

#include <QLocale>

#include <algorithm>

#include "app/config/QVConfigureManager.h"
#include "app/text/QVLocalizedString.h"

namespace {

// The user's language as the desktop sets it (LC_ALL, LC_MESSAGES, LANG), in
// the form "language-Script_REGION", the script only where it is not the
// language's usual one ("zh-Hant_TW", "zh_CN", "en_US"; "C" for no language).
// Not ICU's default locale: the web engine resets that for the whole process
// ("en_US" becomes "en") when its first window opens.
std::string CurrentIdentifier() {
  const QLocale locale = QLocale::system();
  std::string identifier = QLocale::languageToCode(locale.language()).toStdString();
  if (locale.script() != QLocale(locale.language()).script())
    identifier += "-" + QLocale::scriptToCode(locale.script()).toStdString();
  if (locale.territory() != QLocale::AnyTerritory)
    identifier += "_" + QLocale::territoryToCode(locale.territory()).toStdString();
  return identifier;
}

}  // namespace

QVLocalizedCustomize& QVLocalizedCustomize::sharedInstance() {
  static QVLocalizedCustomize instance;
  return instance;
}

void QVLocalizedCustomize::loadCustomizedStrings() {
  resetCustomizedStrings();
  QVConfigureManager& facade = QVConfigureManager::sharedInstance();
  std::map<std::string, Json::Value> words;
  // A word the organisation does not define gets no entry, which sends its lookups to the string
  // table.
  if (auto binder = facade.binderCustomizedStrings()) words["Binder"] = *binder;
  if (auto binders = facade.bindersCustomizedStrings()) words["Binders"] = *binders;
  if (auto meet = facade.meetCustomizedStrings()) words["Meet"] = *meet;
  sharedInstance().customizedStrings = std::move(words);
}

void QVLocalizedCustomize::resetCustomizedStrings() { sharedInstance().customizedStrings.clear(); }

std::string QVLocalizedCustomize::currentLocalIdentity() {
  QVLocalizedCustomize& instance = sharedInstance();
  if (!instance.currentLocalKey) instance.currentLocalKey = localKeyForIdentifier(CurrentIdentifier());
  return *instance.currentLocalKey;
}

std::string QVLocalizedCustomize::localKeyForIdentifier(const std::string& identifier) {
  // Chinese is settled before the general cut at the underscore, which would turn "zh-Hant_TW"
  // into "zh-Hant" instead of "zh-tw".
  if (identifier.rfind("zh-Hant_", 0) == 0) return "zh-tw";
  if (identifier.rfind("zh-Hans_", 0) == 0 || identifier.rfind("zh_", 0) == 0) return "zh";
  const size_t underscore = identifier.find('_');
  // "en_US" gives "en"; an identifier without a territory, such as "C", gives the empty key.
  return underscore == std::string::npos ? std::string() : identifier.substr(0, underscore);
}

std::string QVLocalizedCustomize::targetStringWithName(const std::string& key) {
  std::string lower = key;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The order matters: "binders" contains "binder", so the plural is tried first, and a key naming
  // both a meeting and a binder counts as "Meet". Any key containing the word qualifies, so
  // "Start_Meeting" gives "Meet" too.
  if (lower.find("meet") != std::string::npos) return "Meet";
  if (lower.find("binders") != std::string::npos) return "Binders";
  if (lower.find("binder") != std::string::npos) return "Binder";
  return std::string();
}

std::string QVLocalizedCustomize::localizedStringWithName(const std::string& key) {
  const std::string target = targetStringWithName(key);
  const auto& words = sharedInstance().customizedStrings;
  const auto found = target.empty() ? words.end() : words.find(target);
  if (found != words.end()) {
    // The map is const here, so a missing language yields a null value and adds no member; null is
    // not a string, and the lookup falls through to the string table with the caller's full key.
    const Json::Value& text = found->second[currentLocalIdentity()];
    if (text.isString() && !text.asString().empty()) return text.asString();
  }
  return QVLocalizedString(key);
}
