// A time value of the media runtime: signed seconds and microseconds, kept
// normalised (microseconds below one second in magnitude, with the sign of
// the seconds; zero seconds keep the sign of the microseconds).
//
// A plain value; no shared state.
#pragma once

#include <compare>
#include <cstdint>

namespace QVSE_ {

class CCmTimeValue {
 public:
  static const CCmTimeValue s_tvZero;
  // 2,147,483,647 s and 999,999 us: no deadline.
  static const CCmTimeValue s_tvMax;

  CCmTimeValue() = default;
  // Normalised.
  CCmTimeValue(int64_t seconds, int64_t microseconds);

  // The system's time of day (seconds and microseconds since 1970).
  static CCmTimeValue GetTimeOfDay();

  void Set(int64_t seconds, int64_t microseconds);
  void Normalize();

  int64_t GetSec() const { return sec_; }
  int64_t GetUsec() const { return usec_; }
  // Whole milliseconds, the microseconds cut.
  int64_t GetTotalInMsec() const { return sec_ * 1000 + usec_ / 1000; }

  // By seconds, then microseconds.
  friend auto operator<=>(const CCmTimeValue& a, const CCmTimeValue& b) = default;
  friend bool operator==(const CCmTimeValue& a, const CCmTimeValue& b) = default;
  CCmTimeValue& operator+=(const CCmTimeValue& other);
  CCmTimeValue& operator-=(const CCmTimeValue& other);
  friend CCmTimeValue operator+(CCmTimeValue a, const CCmTimeValue& b) { return a += b; }
  friend CCmTimeValue operator-(CCmTimeValue a, const CCmTimeValue& b) { return a -= b; }

 private:
  int64_t sec_ = 0;
  int64_t usec_ = 0;
};

}  // namespace QVSE_
