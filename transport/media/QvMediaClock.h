// The clock of the media sessions' second-long rules (heartbeats, join times,
// keep-alive timestamps, the retry window) and of the network thread's
// 100 ms timer: the wall clock, unless a test speeds it up so that rules of
// seconds run in milliseconds.
//
// Threading: every operation may be called from any thread.
#pragma once

#include <cstdint>

class QvMediaClock {
 public:
  // Milliseconds since 1970 on this clock.
  static int64_t NowMs();
  // Whole seconds since 1970 on this clock, as time() gives them.
  static uint32_t NowSeconds() { return static_cast<uint32_t>(NowMs() / 1000); }
  // The real time to wait for delay_ms on this clock (at least 1 ms for a
  // positive delay).
  static int RealDelayMs(int delay_ms);
  // Tests: from now on the clock runs speed times faster than the wall clock
  // (1: the wall clock again); it never runs backwards.
  static void SetSpeed(int speed);
  static int Speed();
};
