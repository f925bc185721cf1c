/*
 * Checks frame encoding, header parsing and masking as pure functions, without a reader or
 * connection. Known byte sequences pin the encoder down first; headers it builds then go through
 * the parser, so both sides must agree on each length form. Masking is compared with a plain
 * byte-by-byte XOR.
 */
#include "transport/websocket/CWebSocketFrame.h"

#include <gtest/gtest.h>

using namespace websocket;

namespace {
// Builds the string from numbers so that zero bytes, which would end a plain literal, are kept.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}
}  // namespace

// Examples of RFC 6455, section 5.7, and the length-form boundaries.
TEST(CWebSocketFrame, EncodesTheExamplesOfTheProtocol) {
  const MaskKey key{0x37, 0xfa, 0x21, 0x3d};
  EXPECT_EQ(BuildWebSocketFrame(0x81, "Hello"), Bytes({0x81, 0x05, 'H', 'e', 'l', 'l', 'o'}));
  // The second byte is the mask bit 0x80 plus length 5. The key repeats every four bytes, so the
  // last letter uses its first byte again: 0x6F ^ 0x37 = 0x58.
  EXPECT_EQ(BuildWebSocketFrame(0x81, "Hello", &key),
            Bytes({0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58}));
  // 256 takes the 16-bit form after 0x7E and 65536 the 64-bit form after 0x7F, both big-endian.
  EXPECT_EQ(GetFrameHeader(CWebSocketFrame{0x82, 0}, 256), Bytes({0x82, 0x7E, 0x01, 0x00}));
  EXPECT_EQ(GetFrameHeader(CWebSocketFrame{0x82, 0}, 65536), Bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}));

  struct Case {
    uint64_t length;
    size_t header;
  };
  // 125 and 65535 are the last lengths of the 2-byte and 4-byte forms; 126 and 65536 are the first
  // of the next ones.
  for (const Case& c : {Case{0, 2}, Case{125, 2}, Case{126, 4}, Case{65535, 4}, Case{65536, 10},
                        Case{uint64_t{1} << 40, 10}}) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(GetFrameHeader(CWebSocketFrame{0x82, 0}, c.length).size(), c.header);
    const std::string masked = GetFrameHeader(CWebSocketFrame{0x82, 0}, c.length, &key);
    ASSERT_EQ(masked.size(), c.header + 4);
    WebSocketFrameHeader h;
    ASSERT_TRUE(ParseWebSocketFrameHeader(masked.data(), masked.size(), &h));
    EXPECT_EQ(h.payload_length, c.length);
    EXPECT_TRUE(h.masked);
    EXPECT_EQ(h.key, key);
    EXPECT_EQ(h.header_length, masked.size());
    // One byte short of the header is not a header yet.
    EXPECT_FALSE(ParseWebSocketFrameHeader(masked.data(), masked.size() - 1, &h));
  }
}

TEST(CWebSocketFrame, ReadsFlagsOfAHeader) {
  WebSocketFrameHeader h;
  const std::string first = Bytes({0x41, 0x03});  // RSV1, text, not final
  ASSERT_TRUE(ParseWebSocketFrameHeader(first.data(), first.size(), &h));
  EXPECT_FALSE(h.fin);
  EXPECT_TRUE(h.rsv1);
  EXPECT_EQ(h.opcode, kOpText);
  EXPECT_FALSE(h.masked);
  EXPECT_EQ(h.header_length, 2u);
}

// Masking piece by piece from any offset equals masking the whole at once,
// and masking twice gives the payload back.
TEST(CWebSocketFrame, MaskingInPiecesMatchesMaskingWhole) {
  const MaskKey key{0x01, 0x80, 0xfe, 0x33};
  std::string payload(1000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  std::string whole = payload;
  MaskWebSocketPayload(whole.data(), whole.size(), key);
  for (size_t i = 0; i < payload.size(); ++i) {
    ASSERT_EQ(static_cast<uint8_t>(whole[i]), static_cast<uint8_t>(payload[i]) ^ key[i % 4]) << i;
  }
  std::string pieces = payload;
  // Steps run from 1 to 13 and start over, so pieces begin at 0, 1, 3, 6, 10 and so on, reaching
  // every position within the key. The last piece starts at 988 and is cut to 12 bytes.
  for (size_t pos = 0, step = 1; pos < pieces.size(); pos += step, step = step % 13 + 1) {
    const size_t n = std::min(step, pieces.size() - pos);
    MaskWebSocketPayload(pieces.data() + pos, n, key, pos);
  }
  EXPECT_EQ(pieces, whole);
  MaskWebSocketPayload(pieces.data(), pieces.size(), key);
  EXPECT_EQ(pieces, payload);
}
