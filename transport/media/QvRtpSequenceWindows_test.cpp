/*
 * Table-driven packet sequences check the verdict on every packet, because each call also changes
 * what the filter remembers. A second test fills the filter to its limit to pin down which number
 * is dropped.
 */
#include "transport/media/QvRtpSequenceWindows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Packet {
  uint16_t sequence;
  // Zero leaves the filter on the stream of the packet before it.
  uint32_t ssrc;
  bool repeat;
};

struct Case {
  const char* name;
  std::vector<Packet> packets;
};

}  // namespace

TEST(QvRtpSequenceWindows, RepeatsAcrossWrapsJumpsAndStreams) {
  // Packet order matters within a case. In the last one, 999 is 3001 below 4000, so the windows
  // switch, and the following 4000 is then found in the other window.
  const Case cases[] = {
      {"a repeat of one number", {{7, 1, false}, {8, 1, false}, {7, 1, true}, {8, 0, true}}},
      {"a new stream forgets the old one; ssrc 0 keeps the current",
       {{7, 1, false}, {7, 2, false}, {7, 0, true}, {7, 1, false}}},
      {"65535 then 0 is no repeat; late numbers of either range still are",
       {{65534, 1, false}, {65535, 1, false}, {0, 1, false}, {65535, 1, true}, {1, 1, false}, {0, 1, true},
        {65533, 1, false}, {65533, 1, true}}},
      {"a jump forward of 3000 goes to the other range, 2999 stays in this one",
       {{10, 1, false}, {3010, 1, false}, {3010, 1, true}, {9, 1, false}, {10, 1, true}, {3009, 1, false},
        {3009, 1, true}}},
      {"3000 back is late, 3001 back starts a new range",
       {{4000, 1, false}, {1000, 1, false}, {1000, 1, true}, {3999, 1, false}, {4000, 1, true}, {999, 1, false},
        {4000, 1, true}, {999, 1, true}}},
  };
  for (const Case& c : cases) {
    // A new filter for each case keeps numbers from leaking between them.
    QvRtpSequenceWindows windows;
    for (size_t i = 0; i < c.packets.size(); ++i) {
      const Packet& p = c.packets[i];
      EXPECT_EQ(windows.IsExistSequence(p.sequence, p.ssrc), p.repeat) << c.name << ", packet " << i;
    }
  }
}

TEST(QvRtpSequenceWindows, RemembersTheLast150Numbers) {
  QvRtpSequenceWindows windows;
  // The insert of 150 brings the total to 151, which drops 0 and leaves 1 to 150.
  for (uint16_t sequence = 0; sequence <= 150; ++sequence) EXPECT_FALSE(windows.IsExistSequence(sequence, 1));
  EXPECT_TRUE(windows.IsExistSequence(1, 1));
  EXPECT_TRUE(windows.IsExistSequence(150, 1));
  EXPECT_FALSE(windows.IsExistSequence(0, 1)) << "the oldest of 151 is forgotten";
  windows.Clear();
  EXPECT_FALSE(windows.IsExistSequence(150, 1));
}
