// The loss rate from sequence numbers counted in blocks of ten, and the
// jitter against its moving base.
#include "transport/qos/CLossRate.h"

#include <gtest/gtest.h>

#include "transport/qos/CJitter.h"

namespace {

// Counts sequences first..last, one every "step" ms from "now"; the answer of
// the last.
int Count(CLossRate& loss, uint16_t first, uint16_t last, uint32_t& now, uint32_t step = 10) {
  int answer = 1;
  for (uint16_t s = first;; ++s) {
    answer = loss.Notify(s, now);
    now += step;
    if (s == last) break;
  }
  return answer;
}

TEST(CLossRateTest, TenLostInThirty) {
  CLossRate loss;
  uint32_t now = 5000;
  EXPECT_EQ(Count(loss, 1, 10, now), 0) << "the first block is computed at once";
  EXPECT_EQ(loss.GetLossRate(), 0.0f);
  now += 1000;
  EXPECT_EQ(Count(loss, 21, 30, now), 0);
  EXPECT_FLOAT_EQ(loss.GetLossRate(), 10.0f / 30);
}

TEST(CLossRateTest, ComputedAtMostOnceASecondWithFewBlocks) {
  CLossRate loss;
  uint32_t now = 5000;
  Count(loss, 1, 10, now);
  // Ten more packets within the second: the block closes, nothing is computed.
  EXPECT_EQ(Count(loss, 21, 30, now), 1);
  EXPECT_EQ(loss.GetLossRate(), 0.0f);
}

TEST(CLossRateTest, JumpsAndWrapsStartAgain) {
  struct Case {
    const char* name;
    uint16_t next;
  };
  const Case cases[] = {{"100 ahead", 101}, {"more than 100 behind", 65434}, {"sequence 0", 0}};
  for (const Case& c : cases) {
    CLossRate loss;
    uint32_t now = 5000;
    Count(loss, 1, 5, now);
    EXPECT_EQ(loss.Notify(c.next, now), 1) << c.name;
    // A block from scratch: ten packets from here lose nothing.
    now += 1000;
    EXPECT_EQ(Count(loss, 200, 209, now), 0) << c.name;
    EXPECT_EQ(loss.GetLossRate(), 0.0f) << c.name;
  }
}

TEST(CLossRateTest, HeavyLossStartsTheBlocksAgain) {
  CLossRate loss;
  uint32_t now = 5000;
  Count(loss, 1, 10, now);
  now += 1000;
  EXPECT_EQ(Count(loss, 91, 100, now), 0);
  EXPECT_FLOAT_EQ(loss.GetLossRate(), 80.0f / 100);
  // The next block is measured alone.
  now += 1000;
  EXPECT_EQ(Count(loss, 101, 110, now), 0);
  EXPECT_FLOAT_EQ(loss.GetLossRate(), 0.0f);
}

TEST(CJitterTest, DelayAgainstTheBase) {
  CJitter jitter;
  jitter.Notify(1000, 5000);
  EXPECT_EQ(jitter.GetJitter(), 0u);
  jitter.Notify(1020, 5060);  // 40 ms later than sent
  EXPECT_EQ(jitter.GetJitter(), 20u);
  jitter.Notify(1040, 5080);  // still 40 ms
  EXPECT_EQ(jitter.GetJitter(), 30u);
  jitter.Notify(1060, 5060);  // early: no delay
  EXPECT_EQ(jitter.GetJitter(), 15u);
  jitter.Notify(900, 5100);  // a send tick before the base: a new base
  EXPECT_EQ(jitter.GetJitter(), 0u);
}

TEST(CJitterTest, CalmBaseMovesToTheCalmestMoment) {
  CJitter jitter;
  jitter.Notify(0, 10000);
  // Five seconds of packets 30 ms later than the base; the base then moves to
  // the first moment (jitter 0), so the delay stays measured against it.
  for (uint32_t t = 100; t <= 5000; t += 100) jitter.Notify(t, 10000 + t + 30);
  EXPECT_LE(jitter.GetJitter(), 30u);
  EXPECT_GE(jitter.GetJitter(), 29u);
}

}  // namespace
