/*
 * Converts between UTF-8 and UTF-32 one code point at a time. toWideString calls decodeUtf8 until
 * the text is used up, and toNarrowString calls appendUtf8 for each wide character. The pointer
 * overloads turn null into an empty result and hand the rest on.
 */
#include "base/QvWideString.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The allowed range of the first continuation byte after a lead byte; the
// narrow ranges keep out overlong forms, surrogates and values past U+10FFFF.
struct LeadRule {
  int continuations;
  unsigned char low;
  unsigned char high;
};

// 0xED must be tested before the range 0xE1 to 0xEF that contains it, or surrogates would pass. A
// count of -1 marks bytes that cannot lead, such as 0x80 or 0xC0.
LeadRule RuleFor(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {1, 0x80, 0xBF};
  if (lead == 0xE0) return {2, 0xA0, 0xBF};
  if (lead == 0xED) return {2, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {2, 0x80, 0xBF};
  if (lead == 0xF0) return {3, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {3, 0x80, 0xBF};
  if (lead == 0xF4) return {3, 0x80, 0x8F};
  return {-1, 0, 0};
}

}  // namespace

char32_t decodeUtf8(const char*& text, const char* end) {
  auto lead = static_cast<unsigned char>(*text++);
  if (lead < 0x80) return lead;
  LeadRule rule = RuleFor(lead);
  if (rule.continuations < 0) return kReplacement;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
  // continuations. C3 9C gives 3, then (3 << 6) | 0x1C = 0xDC.
  char32_t code = lead & (0x3F >> rule.continuations);
  for (int i = 0; i < rule.continuations; ++i) {
    if (text >= end) return kReplacement;
    auto next = static_cast<unsigned char>(*text);
    unsigned char low = i == 0 ? rule.low : 0x80;
    unsigned char high = i == 0 ? rule.high : 0xBF;
    // The offending byte is not consumed and is decoded next: E2 82 41 gives U+FFFD and then "A".
    if (next < low || next > high) return kReplacement;
    code = (code << 6) | (next & 0x3F);
    ++text;
  }
  return code;
}

void appendUtf8(std::string& out, char32_t code) {
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = kReplacement;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

std::wstring toWideString(std::string_view text) {
  std::wstring wide;
  // Each decoded character uses at least one byte, so this is enough room.
  wide.reserve(text.size());
  const char* end = text.data() + text.size();
  for (const char* p = text.data(); p < end;) wide.push_back(static_cast<wchar_t>(decodeUtf8(p, end)));
  return wide;
}

std::wstring toWideString(const char* text) {
  return text ? toWideString(std::string_view(text)) : std::wstring();
}

std::string toNarrowString(std::wstring_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  // A negative wchar_t becomes a value above U+10FFFF, hence U+FFFD.
  for (wchar_t c : text) appendUtf8(narrow, static_cast<char32_t>(c));
  return narrow;
}

std::string toNarrowString(const wchar_t* text) {
  return text ? toNarrowString(std::wstring_view(text)) : std::string();
}
