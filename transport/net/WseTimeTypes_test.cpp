/*
 * Checks the local-time breakdown on a fixed moment and the current time against the system clock.
 * The fixture sets the time zone to UTC before each test, because the expected fields are written
 * in UTC.
 */
#include "transport/net/WseTimeTypes.h"
#include "testing/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace {

class WallTime : public testing::Test {
 protected:
  void SetUp() override { environment_.Set("TZ", "UTC"); }
  qvtest::ScopedEnvironment environment_;
};

TEST_F(WallTime, SplitsIntoLocalDateAndSubSecondParts) {
  // 2023-11-14 22:13:20 UTC, a Tuesday, the 318th day of the year.
  const wse_time_type t(1'700'000'000'123'456);
  EXPECT_EQ(t.year, 2023);
  EXPECT_EQ(t.month, 11);
  EXPECT_EQ(t.day, 14);
  EXPECT_EQ(t.hour, 22);
  EXPECT_EQ(t.minute, 13);
  EXPECT_EQ(t.second, 20);
  EXPECT_EQ(t.weekday, 2);
  // Counted from 0, so the 318th day is 317.
  EXPECT_EQ(t.yearday, 317);
  EXPECT_EQ(t.isdst, 0);
  EXPECT_EQ(t.millisecond, 123);
  EXPECT_EQ(t.microsecond, 456);
}

TEST_F(WallTime, NowIsTheSystemClock) {
  const auto system = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  // The two clocks are read one after the other; a difference of up to one second is allowed.
  EXPECT_NEAR(double(wse_timer_policy::now()), double(system), 1e6);
  const wse_time_type now = wse_formatted_timer::now();
  const time_t seconds = time(nullptr);
  tm utc;
  gmtime_r(&seconds, &utc);
  EXPECT_EQ(now.year, utc.tm_year + 1900);
}

}  // namespace
