// The round-trip time: the floor, the cut of jumps, the window minimum and
// the smoothed value on slow paths.
#include "transport/qos/CRTT.h"

#include <gtest/gtest.h>

namespace {

constexpr CRTT::Factors kFactors{0.4f, 0.15f};

// Measures "rtt" once a second from "from" (ms) up to, not including, "to".
void Measure(CRTT& rtt, uint32_t sample, uint32_t from, uint32_t to) {
  for (uint32_t now = from; now < to; now += 1000) rtt.Update(now - sample, now + sample, kFactors);
}

TEST(CRTTTest, FirstSamples) {
  struct Case {
    const char* name;
    uint32_t echo, now;
    uint32_t current, smoothed, min, max;
  };
  const Case cases[] = {
      {"30 ms: the floor", 1000, 1030, 50, 50, 50, 50},
      {"echo later than now", 2000, 1000, 50, 50, 50, 50},
      {"120 ms", 0, 120, 120, 120, 120, 120},
      // Nothing measured yet to cut against: a slow path's first sample stands.
      {"600 ms", 5000, 5600, 600, 600, 600, 600},
  };
  for (const Case& c : cases) {
    CRTT rtt;
    rtt.Update(c.echo, c.now, kFactors);
    EXPECT_EQ(rtt.GetCurrent(), c.current) << c.name;
    EXPECT_EQ(rtt.GetSmoothed(), c.smoothed) << c.name;
    EXPECT_EQ(rtt.GetMin(), c.min) << c.name;
    EXPECT_EQ(rtt.GetMax(), c.max) << c.name;
    EXPECT_EQ(rtt.GetState(), 0) << c.name;
  }
}

TEST(CRTTTest, AJumpIsCutToFourTimesTheLastSample) {
  CRTT rtt;
  rtt.Update(0, 100, kFactors);
  rtt.Update(1000, 2000, kFactors);
  EXPECT_EQ(rtt.GetCurrent(), 400u);
  EXPECT_EQ(rtt.GetRaw(), 400u);
  EXPECT_EQ(rtt.GetMax(), 400u);
  EXPECT_EQ(rtt.GetMin(), 100u);
}

TEST(CRTTTest, ASteadyPathSettles) {
  CRTT rtt;
  rtt.Update(0, 100, kFactors);
  rtt.Update(1000, 1100, kFactors);
  EXPECT_EQ(rtt.GetFastDeviation(), 25u);
  EXPECT_EQ(rtt.GetSlowDeviation(), 50u);
  EXPECT_EQ(rtt.GetSmoothed(), 100u);
  EXPECT_EQ(rtt.GetState(), 2);
}

// A path of 600 ms round trip reports 600, not the 300 that a first sample
// cut against the initial 50 ms would hold it at (minimum 200 + 100) for
// five minutes.
TEST(CRTTTest, ASlowPathReportsItsRoundTrip) {
  CRTT rtt;
  Measure(rtt, 300, 0, 120000);
  EXPECT_EQ(rtt.GetMin(), 600u);
  EXPECT_EQ(rtt.GetSmoothed(), 600u);
}

// The minimum is the least of up to five entries, one a 59-second window: a
// low sample goes only when its entry is the oldest of five.
TEST(CRTTTest, TheWindowMinimumAgesOut) {
  CRTT rtt;
  rtt.Update(0, 100, kFactors);
  Measure(rtt, 150, 1000, 299000);
  EXPECT_EQ(rtt.GetMin(), 100u);
  EXPECT_EQ(rtt.GetSmoothed(), 200u) << "held at minimum + 100";
  Measure(rtt, 150, 299000, 300000);  // the fifth window ends at 299.15 s
  EXPECT_EQ(rtt.GetMin(), 300u);
  EXPECT_EQ(rtt.GetSmoothed(), 300u);
}

}  // namespace
