/*
 * Reads the wall clock in microseconds and breaks it down into local date fields. The parts below
 * a second come straight from the microsecond count, the rest from localtime_r.
 */
#include "transport/net/WseTimeTypes.h"

#include <sys/time.h>

#include <ctime>

int64_t wse_timer_policy::now() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1'000'000 + tv.tv_usec;
}

wse_time_type::wse_time_type() {
  reset(wse_timer_policy::now());
}

wse_time_type::wse_time_type(int64_t microseconds) {
  reset(microseconds);
}

void wse_time_type::reset(int64_t microseconds) {
  microsecond = microseconds % 1'000;
  millisecond = microseconds / 1'000 % 1'000;
  const time_t seconds = microseconds / 1'000'000;
  tm local{};
  if (!localtime_r(&seconds, &local)) local = tm{};  // month 0 and year 0 become 1 and 1900
  second = local.tm_sec;
  minute = local.tm_min;
  hour = local.tm_hour;
  day = local.tm_mday;
  // The C library counts months from 0 and years from 1900, so 10 and 123 become November 2023.
  month = local.tm_mon + 1;
  year = local.tm_year + 1900;
  weekday = local.tm_wday;
  yearday = local.tm_yday;
  isdst = local.tm_isdst;
}
