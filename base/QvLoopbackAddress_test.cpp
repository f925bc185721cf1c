/*
 * Runs the loopback rule over a table of hosts, including near misses in spelling.
 */
#include "base/QvLoopbackAddress.h"

#include <gtest/gtest.h>

TEST(QvLoopbackAddress, AddressesOfThisMachineOnly) {
  const struct {
    const char* host;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},   {"127.255.0.9", true},        {"::1", true},
      {"[::1]", true},       {"::ffff:127.0.0.2", true},   {"[0:0:0:0:0:0:0:1]", true},
      {"128.0.0.1", false},  {"0.0.0.0", false},           {"::", false},
      {"192.0.2.10", false}, {"::ffff:192.0.2.10", false}, {"[2001:db8::1]", false},
      {"localhost", false},  {"a.localhost", false},       {"127.0.0.1.example.test", false},
      {"127.1", false},      {"[127.0.0.1]", false},       {"::1]", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(QvIsLoopbackAddress(c.host), c.loopback) << c.host;
}
