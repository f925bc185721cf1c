/*
 * Reads the system's tick counter as microseconds and splits a span into hours down to
 * microseconds. The tick length comes from a singleton that is built on first use and lives as
 * long as the process.
 */
#include "transport/net/WseTickTypes.h"

#include <sys/times.h>
#include <unistd.h>

const WsePretInitialationTimer& WsePretInitialationTimer::Instance() {
  // Never freed: threads may read the clock while the process exits.
  static const WsePretInitialationTimer* instance = new WsePretInitialationTimer;
  return *instance;
}

// 100 ticks per second give 10 ms.
WsePretInitialationTimer::WsePretInitialationTimer() : tickMilliseconds_(1000 / sysconf(_SC_CLK_TCK)) {}

int64_t wse_tick_policy::now() {
  struct tms unused;
  return int64_t(times(&unused)) * WsePretInitialationTimer::Instance().TickMilliseconds() * 1000;
}

wse_tick_type::wse_tick_type() {
  reset(wse_tick_policy::now());
}

wse_tick_type::wse_tick_type(int64_t microseconds) {
  reset(microseconds);
}

void wse_tick_type::reset(int64_t microseconds) {
  hour = microseconds / 3'600'000'000;
  minute = microseconds / 60'000'000 - hour * 60;
  // Whole seconds less those in whole minutes: for 3,723,004,005 that is 3,723 - 62 * 60 = 3.
  second = microseconds / 1'000'000 - microseconds / 60'000'000 * 60;
  millisecond = microseconds / 1'000 - microseconds / 1'000'000 * 1'000;
  microsecond = microseconds % 1'000;
}
