/*
 * Converts between UTF-8 strings, C strings and wide text, with Decode as the shared step from
 * UTF-8 to code points. The functions that return a pointer to converted text keep it in a
 * thread_local buffer of their own, so it outlives the call and threads do not overwrite each
 * other's text. Missing input gives a null pointer or nullopt.
 */
#include "tracer/QvStringUtil.h"

#include <algorithm>
#include <string_view>

#include "base/QvWideString.h"

namespace {

// Decodes text, telling whether it was valid UTF-8.
std::wstring Decode(const std::string& text, bool* valid = nullptr) {
  std::wstring wide;
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) {
    const char* start = p;
    // Moves p past the character it read, so start to p spans that character's bytes.
    char32_t code = decodeUtf8(p, end);
    // U+FFFD stands for bad input unless the text spelt it out.
    if (valid && code == 0xFFFD && std::string_view(start, p - start) != "\xEF\xBF\xBD") *valid = false;
    wide.push_back(static_cast<wchar_t>(code));
  }
  return wide;
}

}  // namespace

const char* getApplicationVersion() {
  return QV_VERSION;
}

const char* getCharFromNSString(const QvString& text) {
  thread_local std::string buffer;
  if (!text ||
      !std::all_of(text->begin(), text->end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return nullptr;
  buffer = *text;
  return buffer.c_str();
}

const wchar_t* getWCharFromNSString(const QvString& text) {
  thread_local std::wstring buffer;
  if (!text) return nullptr;
  buffer = Decode(*text);
  return buffer.c_str();
}

const char* getUtf8FromNSString(const QvString& text) {
  thread_local std::string buffer;
  if (!text) return nullptr;
  buffer = *text;
  return buffer.c_str();
}

const char* getCharFromWChar(const wchar_t* text) {
  thread_local std::string buffer;
  QvString converted = getStringFromWChar(text);
  if (!converted) return nullptr;
  buffer = std::move(*converted);
  return buffer.c_str();
}

QvString getStringFromWChar(const wchar_t* text) {
  if (!text || !*text) return std::nullopt;
  return toNarrowString(text);
}

QvString getStringFromChar(const char* text) {
  if (!text || !*text) return std::nullopt;
  bool valid = true;
  // Decoded only to check validity; the original bytes are returned.
  Decode(text, &valid);
  if (!valid) return std::nullopt;
  return std::string(text);
}

QvString cutStringLimitedLength(const QvString& text, int limit) {
  if (!text || limit < 0) return text;
  std::wstring characters = Decode(*text);
  auto length = static_cast<size_t>(limit);
  if (characters.size() <= length) return text;
  // The dots count towards the limit when it exceeds 3: ten characters at limit 8 keep 5, while at
  // limit 3 they keep 3 and end up as six.
  size_t kept = limit > 3 ? length - 3 : length;
  return toNarrowString(std::wstring_view(characters).substr(0, kept)) + "...";
}

bool isMacOSX10_8() {
  return false;
}
