/*
 * Checks FormatWideMessage in two ways. Where its conversions match the C library's, the same
 * format and arguments go through both and the two texts must be equal. Where the logging
 * convention differs, or formatting stops early, the result is compared with fixed UTF-8 text.
 */
#include "tracer/QvWideFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cwchar>
#include <string>

#include "base/QvWideString.h"

namespace {

std::string Ours(const wchar_t* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::string text = FormatWideMessage(format, arguments);
  va_end(arguments);
  return text;
}

// The C library's wide printf, for formats whose output is ASCII.
std::string Theirs(const wchar_t* format, ...) {
  // vswprintf returns a negative number when the text and its terminator do not fit in 512 wide
  // characters; the marker then makes the comparison fail.
  wchar_t buffer[512];
  va_list arguments;
  va_start(arguments, format);
  int n = std::vswprintf(buffer, 512, format, arguments);
  va_end(arguments);
  return n < 0 ? "<error>" : toNarrowString(buffer);
}

// Expands the arguments twice, once for each formatter, so they must have no side effects.
#define EXPECT_AS_WIDE_PRINTF(format, ...) \
  EXPECT_EQ(Ours(format, __VA_ARGS__), Theirs(format, __VA_ARGS__)) << #format

TEST(QvWideFormatTest, NumbersAndPointersAsTheWidePrintfWritesThem) {
  EXPECT_AS_WIDE_PRINTF(L"%d|%5d|%-5d|%05d|%+d|% d|%i", 42, 42, 42, 42, 42, 42, -7);
  EXPECT_AS_WIDE_PRINTF(L"%u|%x|%#X|%o|%#o|%.4x", 4000000000u, 255u, 255u, 8u, 8u, 10u);
  // Length modifiers narrow the promoted int: 300 prints as 44 with %hhd, and 70000 as 4464 with
  // %hd.
  EXPECT_AS_WIDE_PRINTF(L"%hhd|%hd|%ld|%lld|%jd|%zd|%td", 300, 70000, LONG_MIN, LLONG_MAX, INTMAX_MIN,
                        static_cast<ssize_t>(-3), static_cast<ptrdiff_t>(-4));
  EXPECT_AS_WIDE_PRINTF(L"%hhu|%hu|%lu|%llu|%ju|%zu|%zx", 300u, 70000u, ULONG_MAX, ULLONG_MAX, UINTMAX_MAX,
                        static_cast<size_t>(3), static_cast<size_t>(255));
  EXPECT_AS_WIDE_PRINTF(L"%f|%.2f|%10.3e|%-10.1E|%g|%G|%a|%Lf", 3.14159, 2.5, 12345.678, 0.5, 1e-10, 1e20,
                        1.0, static_cast<long double>(1.25));
  EXPECT_AS_WIDE_PRINTF(L"%*d|%-*d|%.*f|%*.*f", 6, 1, 6, 2, 3, 1.0, 8, 2, 3.14159);
  EXPECT_AS_WIDE_PRINTF(L"%p|%10p|%%|100%%", static_cast<void*>(&errno), nullptr);
  EXPECT_AS_WIDE_PRINTF(L"%c%lc%C|%3c|%-3c|", 'a', static_cast<wint_t>(L'b'), static_cast<wint_t>(L'c'), 'd',
                        'e');
  EXPECT_AS_WIDE_PRINTF(L"%ls|%S|%8ls|%-8ls|%.2ls", L"one", L"two", L"three", L"four", L"five");
}

TEST(QvWideFormatTest, FirstPlainStringIsNarrowAndLaterOnesWide) {
  struct Case {
    std::string got;
    std::string expected;
  };
  // Precision and padding count characters, not bytes: %.3s keeps nine bytes of the Japanese text,
  // and %5s puts four spaces before the two-byte é. The byte C0 is invalid UTF-8 in the narrow
  // string and becomes U+FFFD, but in the wide format it is the character U+00C0.
  const Case cases[] = {
      {Ours(L"%s [line# %d] : >uuid=%s", "void f()", 3, L"Über"), "void f() [line# 3] : >uuid=Über"},
      {Ours(L"%s %%s %-6s|", "ñ", L"w"), "ñ %s w     |"},
      {Ours(L"%d then %s", 1, L"wide"), "1 then wide"},
      {Ours(L"uuid=%s", L"Über"), "uuid=Über"},  // not at the start: not the signature
      {Ours(L"%.3s|%5s|%-4s|", "日本語です", L"é", L"ü"), "日本語|    é|ü   |"},
      {Ours(L"%s|%s", static_cast<const char*>(nullptr), static_cast<const wchar_t*>(nullptr)),
       "(null)|(null)"},
      {Ours(L"%s %lc", "x", static_cast<wint_t>(0x1F600)), "x \xF0\x9F\x98\x80"},
      {Ours(L"%s bad \xC0 byte", "\xC0x"), "\xEF\xBF\xBDx bad \xC3\x80 byte"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(QvWideFormatTest, NarrowStringWithPrecisionNeedsNoTerminator) {
  // The array ends right after c, so looking for a terminator would read outside it.
  const char unterminated[3] = {'a', 'b', 'c'};
  EXPECT_EQ(Ours(L"%.3s!", unterminated), "abc!");
}

TEST(QvWideFormatTest, UnknownConversionsEndTheFormattingButKeepTheText) {
  // A storing %n would replace the 5 with 1, the count of characters written before it.
  int stored = 5;
  EXPECT_EQ(Ours(L"%s %2$d tail", "sig", 3), "sig %2$d tail");
  EXPECT_EQ(Ours(L"a %y b %d", 1), "a %y b %d");
  EXPECT_EQ(Ours(L"%s%n after", "x", &stored), "x after");
  EXPECT_EQ(stored, 5);
  EXPECT_EQ(Ours(L"trailing %"), "trailing %");
}

}  // namespace
