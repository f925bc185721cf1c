/*
 * Escapes byte by byte without regard to character encoding, so a two-byte UTF-8 letter becomes
 * two escapes.
 */
#include "core/util/UrlEscape.h"

#include <cstring>

std::string UrlEscape(const std::string& text) {
  static const char kKept[] = "._-$,;~()";
  static const char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // strchr also finds the terminating zero of kKept, so a zero byte is ruled out first;
    // otherwise it would be kept unescaped.
    const bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || (byte != 0 && std::strchr(kKept, byte));
    if (kept) {
      escaped += c;
    } else {
      escaped += '%';
      // The upper and lower four bits each pick a digit: 0x2f gives 2 and 15, so "%2f". The
      // unsigned byte keeps the index from going negative.
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    }
  }
  return escaped;
}
