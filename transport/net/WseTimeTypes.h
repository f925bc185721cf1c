// Wall-clock time in microseconds and as broken-down local time. Safe from any
// thread.
#pragma once

#include <cstdint>

struct wse_timer_policy {
  // Microseconds since 1970.
  static int64_t now();
};

// A wall-clock time as local date and time, fields in the order of the C
// library's broken-down time.
struct wse_time_type {
  // The current wall-clock time.
  wse_time_type();
  explicit wse_time_type(int64_t microseconds);
  // When the date cannot be converted, every date field is 0 except month 1
  // and year 1900.
  void reset(int64_t microseconds);

  int32_t second;
  int32_t minute;
  int32_t hour;
  int32_t day;      // of the month, 1 to 31
  int32_t month;    // 1 to 12
  int32_t year;     // with the century
  int32_t weekday;  // days since Sunday
  int32_t yearday;  // days since 1 January
  int32_t isdst;
  int64_t millisecond;
  int64_t microsecond;
};

struct wse_formatted_timer {
  static wse_time_type now() { return wse_time_type(); }
};
