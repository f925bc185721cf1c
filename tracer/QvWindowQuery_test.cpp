/*
 * Runs the three window queries with DISPLAY unset and then naming a display that is expected not
 * to exist.
 */
#include "tracer/QvWindowQuery.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include "testing/ScopedEnvironment.h"

namespace {

// Without a display every window is unknown, whatever the reason.
TEST(QvWindowQueryTest, WithoutADisplayNoWindowExists) {
  // Null stands for an unset variable. Each query connects anew, so it sees the value set just
  // before.
  const char* displays[] = {nullptr, ":4711"};
  qvtest::ScopedEnvironment environment;
  for (const char* display : displays) {
    if (display) {
      environment.Set("DISPLAY", display);
    } else {
      environment.Unset("DISPLAY");
    }
    for (uint32_t window : {0u, 1u, 0x2a00007u}) {
      EXPECT_FALSE(IsWindow(window));
      EXPECT_FALSE(IsVisible(window));
      EXPECT_TRUE(QvRectIsNull(GetWindowRect(window)));
    }
  }
}

}  // namespace
