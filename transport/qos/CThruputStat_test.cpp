// The throughput meter: window ends, smoothing and a clock that goes back.
#include "transport/qos/CThruputStat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Traffic {
  uint32_t bytes, tick;
  bool new_rate;
  uint32_t rate;  // after the call
};

void Meter(const char* name, bool smooth, const std::vector<Traffic>& steps) {
  CThruputStat meter;
  for (size_t i = 0; i < steps.size(); ++i) {
    const Traffic& s = steps[i];
    EXPECT_EQ(meter.OnTraffIn(s.bytes, s.tick, smooth, 0.4f), s.new_rate) << name << " step " << i;
    EXPECT_EQ(meter.GetRate(), s.rate) << name << " step " << i;
  }
}

TEST(ThruputStatTest, RatesByWindow) {
  // 3000 bytes in the window that ends 1000 ms after the first packet.
  Meter("plain", false, {{1000, 5000, false, 0}, {1000, 5500, false, 0}, {1000, 6000, true, 3000}});
  // The window ends when the next packet comes: 2000 bytes over 1600 ms.
  Meter("late packet", false, {{1000, 0, false, 0}, {1000, 1600, true, 1250}});
  // The second rate keeps 0.4 of the first: 0.4 x 3000 + 0.6 x 1000.
  Meter("smoothed", true,
      {{1000, 0, false, 0}, {2000, 1000, true, 3000}, {500, 1500, false, 3000}, {500, 2000, true, 1800}});
  // A tick before the window restarts it with that packet.
  Meter("clock back", false, {{5000, 10000, false, 0}, {100, 9000, false, 0}, {100, 10000, true, 200}});
  // Across the wrap of the 32-bit tick.
  Meter("wrap", false, {{500, 0xFFFFFE00u, false, 0}, {500, 0x000001E8u, true, 1000}});
}

}  // namespace
