/*
 * Checks ToCivilTime against the C library's gmtime_r, and QvSafeText against snprintf or literal
 * text. The QvSafeText objects here have no descriptor, so their text stays in the buffer for
 * c_str(). Each check uses a fresh object, because the Add calls append to what is already there.
 */
#include "tracer/QvSafeText.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <ctime>
#include <string>

namespace {

TEST(QvSafeTextTest, CivilTimeAgreesWithTheCLibrary) {
  std::vector<long long> seconds = {0,          -1,           951782400,   951868799,
                                    4102444800, 253402300799, -6311433600, 1700000000};
  unsigned long long state = 12345;
  for (int i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shift leaves 34 bits, so the values run from -5,000,000,000 to at most 12,179,869,183
    // and cover times before 1970 too.
    seconds.push_back(static_cast<long long>(state >> 30) % 20000000000LL - 5000000000LL);
  }
  for (long long s : seconds) {
    time_t t = static_cast<time_t>(s);
    tm expected;
    ASSERT_NE(gmtime_r(&t, &expected), nullptr);
    QvCivilTime civil = ToCivilTime(s);
    EXPECT_EQ(civil.year, expected.tm_year + 1900LL) << s;
    EXPECT_EQ(civil.month, expected.tm_mon + 1) << s;
    EXPECT_EQ(civil.day, expected.tm_mday) << s;
    EXPECT_EQ(civil.hour * 3600 + civil.minute * 60 + civil.second,
              expected.tm_hour * 3600 + expected.tm_min * 60 + expected.tm_sec)
        << s;
  }
}

TEST(QvSafeTextTest, NumbersAndTimeTextAsPrintfWritesThem) {
  struct Case {
    long long value;
    int width;
  };
  const Case cases[] = {{0, 0}, {7, 2}, {-5, 3}, {LLONG_MIN, 0}, {LLONG_MAX, 0}, {2024, 4}, {123, 2}};
  for (const Case& c : cases) {
    char expected[64];
    // printf counts the minus sign in the width, AddDecimal only the digits: -5 at width 3 needs
    // %04lld for "-005".
    std::snprintf(expected, sizeof expected, "%0*lld", c.value < 0 ? c.width + 1 : c.width, c.value);
    QvSafeText text;
    EXPECT_STREQ(text.AddDecimal(c.value, c.width).c_str(), expected);
  }
  QvSafeText hex;
  EXPECT_STREQ(hex.AddHex(0xABCDEFu, 8).c_str(), "0x00abcdef");
  QvSafeText time;
  // 951782400 is midnight UTC on 29 February 2000; 3661 seconds make it 01:01:01 and the offset
  // adds an hour.
  EXPECT_STREQ(time.AddTimeText(951782400 + 3661, 3600).c_str(), "2000-02-29.02.01.01");
}

TEST(QvSafeTextTest, WithoutDescriptorTextIsCutAtCapacity) {
  QvSafeText text;
  for (int i = 0; i < 200; ++i) text.Add("0123456789");
  EXPECT_EQ(text.size(), QvSafeText::kCapacity);
  EXPECT_EQ(std::string(text.c_str()).size(), QvSafeText::kCapacity);
}

}  // namespace
