// The packet functions the QoS engine reads and stamps RTP packets with.
#include "transport/qos/CQoSTransport.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/QvHexText.h"
#include "transport/session/QvByteBuffer.h"

namespace {

using qvtest::Hex;
using qvtest::Unhex;

// Type 8, sequence 0x0102, tick 0x03040506, flag 0x07, one payload byte.
const std::string kPacket = Unhex("0008010203040506" "07" "aa");

// Runs the three peeks over whole, foreign and cut packets, comparing both the answer and the
// value left in the output variable.
TEST(QoSPacketFunctionsTest, Peeks) {
  struct Case {
    const char* name;
    std::string bytes;
    int sequ, tick, flag;  // answers
    uint16_t sequence;
    uint32_t tick_value;
    uint8_t flag_value;
  };
  // Four bytes hold type and sequence, but the tick needs eight and the flag nine. Three bytes
  // show the type and half the sequence. With one byte even the type is unreadable, so the tick
  // answers 1 there and not the 0 of a foreign type.
  const Case cases[] = {
      {"video", kPacket, 0, 0, 0, 0x0102, 0x03040506, 0x07},
      {"audio", Unhex("000a") + kPacket.substr(2), 0, 0, 0, 0x0102, 0x03040506, 0x07},
      // Another type: the tick is left alone and answered 0.
      {"rtcp", Unhex("0009") + kPacket.substr(2), 10001, 0, 10001, 0, 99, 0},
      {"cut after the sequence", kPacket.substr(0, 4), 0, 1, 1, 0x0102, 99, 0},
      {"three bytes", kPacket.substr(0, 3), 1, 1, 1, 0, 99, 0},
      {"one byte", kPacket.substr(0, 1), 1, 1, 1, 0, 99, 0},
  };
  for (const Case& c : cases) {
    QvByteBuffer buffer(c.bytes.data(), c.bytes.size(), true);
    uint16_t sequence = 0;
    // Set to a value that no packet here carries, so an untouched tick can be told from one that
    // was read.
    uint32_t tick = 99;
    uint8_t flag = 0;
    EXPECT_EQ(CQoSTransport::s_funPeekSequ(buffer, sequence), c.sequ) << c.name;
    EXPECT_EQ(CQoSTransport::s_funPeekTick(buffer, tick), c.tick) << c.name;
    EXPECT_EQ(CQoSTransport::s_funPeekFlag(buffer, flag), c.flag) << c.name;
    EXPECT_EQ(sequence, c.sequence) << c.name;
    EXPECT_EQ(tick, c.tick_value) << c.name;
    EXPECT_EQ(flag, c.flag_value) << c.name;
    EXPECT_EQ(buffer.Length(), c.bytes.size()) << c.name << ": nothing consumed";
  }
}

// A packet behind bytes already read is stamped in its own fields, where the
// peeks read them.
TEST(QoSPacketFunctionsTest, StampsCountFromTheReadPosition) {
  // Three filler bytes put the packet at offset 3, so its sequence lies at 5, its tick at 7 and
  // its flag at 11. Stamps counted from the buffer's start would hit the wrong bytes.
  const std::string bytes = Unhex("ffffff") + kPacket;
  QvByteBuffer buffer(bytes.data(), bytes.size());
  ASSERT_TRUE(buffer.Consume(3));
  EXPECT_EQ(CQoSTransport::s_funUpdateSequ(buffer, 0xA1A2), 0);
  EXPECT_EQ(CQoSTransport::s_funUpdateTick(buffer, 0xB1B2B3B4), 0);
  EXPECT_EQ(CQoSTransport::s_funUpdateFlag(buffer, 0xC1), 0);
  // After Consume, Data and Length cover the unread packet only, so the filler does not appear.
  // The type 0008 and the payload byte aa are unchanged around the new fields.
  EXPECT_EQ(Hex(std::string(buffer.Data(), buffer.Length())), "0008a1a2b1b2b3b4c1aa");
  uint32_t tick = 0;
  EXPECT_EQ(CQoSTransport::s_funPeekTick(buffer, tick), 0);
  EXPECT_EQ(tick, 0xB1B2B3B4u);
}

TEST(QoSPacketFunctionsTest, StampsRefuseShortOrOtherPackets) {
  // Bytes 0 to 7 remain: the tick at 4 to 7 still fits, while the flag at 8 is gone. The same
  // buffer thus refuses one stamp and accepts the other.
  const std::string cut = kPacket.substr(0, 8);  // no flag byte
  QvByteBuffer short_buffer(cut.data(), cut.size());
  EXPECT_EQ(CQoSTransport::s_funUpdateFlag(short_buffer, 1), 1);
  EXPECT_EQ(CQoSTransport::s_funUpdateTick(short_buffer, 1), 0);
  const std::string rtcp = Unhex("0009") + kPacket.substr(2);
  QvByteBuffer other(rtcp.data(), rtcp.size());
  EXPECT_EQ(CQoSTransport::s_funUpdateSequ(other, 1), 10001);
  // The refusal has to come before any write, so the bytes must be identical to the input.
  EXPECT_EQ(Hex(std::string(other.Data(), other.Length())), Hex(rtcp));
}

}  // namespace
