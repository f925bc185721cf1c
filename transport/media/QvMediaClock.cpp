/*
 * Derives a clock that can run faster than the wall clock from two base times and a factor, which
 * share one mutex. SetSpeed moves the bases; the other calls compute from them.
 */
#include "transport/media/QvMediaClock.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace {

std::mutex g_mutex;
int g_speed = 1;             // guarded by g_mutex
int64_t g_wallBase = 0;      // wall-clock ms when the speed was last set
int64_t g_clockBase = 0;     // this clock's ms at that moment

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t NowLocked(int64_t wall) {
  // With both bases at 1000 and speed 10, wall time 1005 gives 1000 + 5 * 10 = 1050.
  if (g_speed == 1 && g_wallBase == g_clockBase) return wall;
  return g_clockBase + (wall - g_wallBase) * g_speed;
}

}  // namespace

int64_t QvMediaClock::NowMs() {
  const int64_t wall = WallMs();
  std::lock_guard<std::mutex> lock(g_mutex);
  return NowLocked(wall);
}

int QvMediaClock::RealDelayMs(int delay_ms) {
  if (delay_ms <= 0) return delay_ms;
  std::lock_guard<std::mutex> lock(g_mutex);
  return std::max(1, delay_ms / g_speed);
}

void QvMediaClock::SetSpeed(int speed) {
  const int64_t wall = WallMs();
  std::lock_guard<std::mutex> lock(g_mutex);
  // Needs the old speed and wall base, so it comes before they are replaced; the clock then goes
  // on from its present reading.
  g_clockBase = NowLocked(wall);
  g_wallBase = wall;
  g_speed = std::max(1, speed);
}

int QvMediaClock::Speed() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_speed;
}
