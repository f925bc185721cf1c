/*
 * Reads numbers and flags out of the text that stringValue yields, with boolValue falling back on
 * integerValue.
 */
#include "platform/services/SettingsStore.h"

#include <charconv>

int64_t SettingsStore::integerValue(const std::string& key) const {
  const std::optional<std::string> text = stringValue(key);
  if (!text) return 0;
  if (*text == "true") return 1;
  int64_t value = 0;
  const char* begin = text->data();
  while (begin != text->data() + text->size() && *begin == ' ') ++begin;
  // Parsing stops at the first non-digit, and failure or overflow leaves 0: " 12px" gives 12.
  std::from_chars(begin, text->data() + text->size(), value);
  return value;
}

bool SettingsStore::boolValue(const std::string& key) const {
  const std::optional<std::string> text = stringValue(key);
  if (!text) return false;
  return *text == "true" || *text == "YES" || integerValue(key) != 0;
}
