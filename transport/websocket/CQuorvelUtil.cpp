#include "transport/websocket/CQuorvelUtil.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

std::string CQuorvelUtil::TrimString(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

void CQuorvelUtil::SplitString(const std::string& text, const std::string& separator,
                               std::vector<std::string>& out) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + separator.size();
  }
}

void CQuorvelUtil::WCHAR_TO_CHAR(const wchar_t* source, char* target, int size) {
  if (!source || !target || size <= 0) return;
  // Bounded: a source without its zero within size characters is too long anyway.
  const size_t length = wcsnlen(source, static_cast<size_t>(size));
  if (length >= static_cast<size_t>(size)) return;
  std::memset(target, 0, static_cast<size_t>(size));
  // Up to the last byte but one, so the text stays terminated: a character of
  // several bytes is written whenever it fits, and one that does not fit, or
  // that the locale cannot write, ends the text there.
  std::wcstombs(target, source, static_cast<size_t>(size) - 1);
}
