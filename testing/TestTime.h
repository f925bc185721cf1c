// One time factor for every deadline of the tests' waits. A slow or busy
// machine sets QV_TEST_TIME_FACTOR (a number of at least 1; 1 when unset or
// unreadable) and every wait for an event or a state, and every test's limit
// in CTest, grows by it; a test's own pace (a tick, a recording's length)
// stays as it is.
#pragma once

#include <chrono>
#include <cstdlib>
#include <thread>

namespace qvtest {

inline double TimeFactor() {
  static const double factor = [] {
    const char* text = std::getenv("QV_TEST_TIME_FACTOR");
    const double read = text ? std::strtod(text, nullptr) : 1.0;
    return read >= 1.0 ? read : 1.0;
  }();
  return factor;
}

// A deadline of the tree's tests: d times the factor.
template <typename Rep, typename Period>
std::chrono::milliseconds Scaled(std::chrono::duration<Rep, Period> d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double, std::milli>(d) *
                                                               TimeFactor());
}

inline int ScaledMs(int ms) {
  return static_cast<int>(ms * TimeFactor());
}

// Tries try_once() until it returns true or timeout (times the factor) has
// passed, pausing pace between tries; true when it did. A try may act as
// well as look (send again, run what a fake clock posted).
template <typename F>
bool PollUntil(F try_once, std::chrono::milliseconds timeout,
               std::chrono::milliseconds pace = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
  for (;;) {
    if (try_once()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pace);
  }
}

}  // namespace qvtest
