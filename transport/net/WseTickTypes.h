// The transport's tick clock: a monotonic time base in microseconds with the
// resolution of the system's clock tick (10 ms at 100 ticks per second), used
// for send pacing, heartbeats and quality figures. Safe from any thread.
#pragma once

#include <cstdint>

// The length of one clock tick, read once per process.
class WsePretInitialationTimer {
 public:
  static const WsePretInitialationTimer& Instance();
  // 1,000 divided by the ticks per second, cut to an integer.
  int64_t TickMilliseconds() const { return tickMilliseconds_; }

 private:
  WsePretInitialationTimer();
  int64_t tickMilliseconds_;
};

struct wse_tick_policy {
  // Microseconds on the tick clock, counted from an arbitrary fixed point;
  // always a whole number of ticks.
  static int64_t now();
};

// A span of time split into parts; a negative span gives negative parts.
struct wse_tick_type {
  // The current value of the tick clock.
  wse_tick_type();
  explicit wse_tick_type(int64_t microseconds);
  void reset(int64_t microseconds);

  int64_t hour;
  int64_t minute;       // -59 to 59
  int64_t second;       // -59 to 59
  int64_t millisecond;  // -999 to 999
  int64_t microsecond;  // -999 to 999
};

struct wse_formatted_ticker {
  static wse_tick_type now() { return wse_tick_type(); }
};
