/*
 * Exercises the string utilities with expected values: cutting by character count, no string for
 * null or empty input, UTF-8 and wide conversions, and the version. Results returned as pointers
 * are compared at once, before another call of the same function could replace the buffer.
 */
#include "tracer/QvStringUtil.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

TEST(QvStringUtilTest, CutStringLimitedLength) {
  const QvString ten = "0123456789";
  struct Case {
    QvString text;
    int limit;
    QvString expected;
  };
  // Limits count characters, not bytes: "Ünïcödé!" is 8 characters in 12 bytes, so limit 8 leaves
  // it whole and limit 6 keeps 3 plus the dots.
  const Case cases[] = {
      {ten, 10, ten},
      {ten, 11, ten},
      {ten, -1, ten},
      {ten, 8, "01234..."},
      {ten, 4, "0..."},
      {ten, 3, "012..."},
      {ten, 0, "..."},
      {std::nullopt, 2, std::nullopt},
      {"Ünïcödé!", 6, "Ünï..."},
      {"Ünïcödé!", 8, "Ünïcödé!"},
  };
  for (const Case& c : cases) EXPECT_EQ(cutStringLimitedLength(c.text, c.limit), c.expected) << c.limit;
}

TEST(QvStringUtilTest, EmptyInputsGiveNoString) {
  EXPECT_EQ(getStringFromChar(""), std::nullopt);
  EXPECT_EQ(getStringFromChar(nullptr), std::nullopt);
  EXPECT_EQ(getStringFromWChar(L""), std::nullopt);
  EXPECT_EQ(getStringFromWChar(nullptr), std::nullopt);
  EXPECT_EQ(getCharFromWChar(L""), nullptr);
  EXPECT_EQ(getCharFromWChar(nullptr), nullptr);
  EXPECT_EQ(getCharFromNSString(std::nullopt), nullptr);
  EXPECT_EQ(getWCharFromNSString(std::nullopt), nullptr);
  EXPECT_EQ(getUtf8FromNSString(std::nullopt), nullptr);
}

TEST(QvStringUtilTest, ConversionsKeepNonAsciiText) {
  EXPECT_EQ(getStringFromChar("Über.pdf"), QvString("Über.pdf"));
  // A lead byte without its continuation byte is invalid UTF-8.
  EXPECT_EQ(getStringFromChar("bad \xC3"), std::nullopt);
  // A spelt-out U+FFFD is valid text, although Decode yields the same code for bad input.
  EXPECT_EQ(getStringFromChar("\xEF\xBF\xBD"), QvString("\xEF\xBF\xBD"));
  EXPECT_EQ(getStringFromWChar(L"Über.pdf"), QvString("Über.pdf"));
  EXPECT_STREQ(getCharFromWChar(L"日本"), "日本");
  EXPECT_STREQ(getWCharFromNSString(QvString("Über")), L"Über");
  EXPECT_STREQ(getUtf8FromNSString(QvString("Über")), "Über");
  EXPECT_STREQ(getCharFromNSString(QvString("plain")), "plain");
  EXPECT_EQ(getCharFromNSString(QvString("Über")), nullptr);
}

TEST(QvStringUtilTest, VersionAndSystem) {
  EXPECT_STREQ(getApplicationVersion(), QV_TEST_VERSION);
  EXPECT_FALSE(isMacOSX10_8());
}

}  // namespace
