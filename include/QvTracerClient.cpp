/*
 * Substring search for wide strings that tolerates null pointers, returning null for them.
 */
#include "QvTracerClient.h"

#include <cwchar>

const wchar_t* wwcsstr(const wchar_t* text, const wchar_t* part) {
  if (!text || !part) return nullptr;
  if (*part == L'\0') return text;
  return std::wcsstr(text, part);
}
