// Conversions between narrow text (UTF-8) and wide text (wchar_t, one UTF-32
// code point each on this platform). They never depend on the C locale: a byte
// sequence or code point that cannot be converted becomes U+FFFD and the text
// goes on, where a locale conversion would end it.
#pragma once

#include <string>
#include <string_view>

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32");

// A null or empty text gives an empty result.
std::wstring toWideString(const char* text);
std::wstring toWideString(std::string_view text);
std::string toNarrowString(const wchar_t* text);
std::string toNarrowString(std::wstring_view text);

// Decodes the character at text (text < end) and moves text past it. It reads
// no byte at or after end, nor one after a byte that cannot continue the
// sequence, so a NUL-terminated text may pass text + 4 as end. An invalid
// sequence gives U+FFFD and moves past its longest valid beginning.
char32_t decodeUtf8(const char*& text, const char* end);
// Appends code as UTF-8; a surrogate or a value above U+10FFFF as U+FFFD.
void appendUtf8(std::string& out, char32_t code);
