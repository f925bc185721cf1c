#include "transport/websocket/CWebSocketInflater.h"

#include <gtest/gtest.h>

#include "testing/transport/WebSocketTestSupport.h"

namespace {

// Inflates one wire payload handed over in pieces of piece bytes.
bool Inflate(CWebSocketInflater& inflater, const std::string& wire, size_t piece, std::string* out) {
  for (size_t pos = 0; pos < wire.size(); pos += piece) {
    const size_t n = std::min(piece, wire.size() - pos);
    if (!inflater.AddBytes(wire.data() + pos, n)) return false;
  }
  if (!inflater.Finish()) return false;
  *out = inflater.GetOutput();
  return true;
}

}  // namespace

// Messages compressed by Python's zlib, with and without context takeover, at
// every window size the server may choose, fed whole and in small pieces.
TEST(CWebSocketInflater, InflatesPythonMessages) {
  const std::vector<std::string> messages = {wstest::SampleText(3000, 4), wstest::SampleText(3000, 4), "",
                                             wstest::SampleText(200000, 5), "short"};
  for (int bits = 8; bits <= 15; ++bits) {
    if (bits == 8) continue;  // Python's zlib makes no raw 8-bit stream either
    for (bool no_takeover : {true, false}) {
      SCOPED_TRACE("bits=" + std::to_string(bits) + " no_takeover=" + std::to_string(no_takeover));
      const std::vector<std::string> wire = wstest::PythonZlib("deflate", bits, no_takeover, messages);
      ASSERT_EQ(wire.size(), messages.size());
      for (size_t piece : {size_t{1} << 30, size_t{7}}) {
        CWebSocketInflater inflater;
        ASSERT_TRUE(inflater.Initialize(bits, 1 << 20));
        for (size_t i = 0; i < wire.size(); ++i) {
          std::string out;
          ASSERT_TRUE(Inflate(inflater, wire[i], piece, &out)) << i;
          EXPECT_EQ(out, messages[i]) << i;
        }
      }
    }
  }
}

// A server may end a message with a final block; the next message then starts
// a new stream.
TEST(CWebSocketInflater, MessageEndingInAFinalBlock) {
  // Raw deflate of "hello" with BFINAL set (zlib.compressobj(wbits=-15), Z_FINISH).
  const std::string final_block("\xcb\x48\xcd\xc9\xc9\x07\x00", 7);
  CWebSocketInflater inflater;
  ASSERT_TRUE(inflater.Initialize(15, 100));
  std::string out;
  ASSERT_TRUE(Inflate(inflater, final_block, 100, &out));
  EXPECT_EQ(out, "hello");
  ASSERT_TRUE(Inflate(inflater, final_block, 3, &out));
  EXPECT_EQ(out, "hello");
}

TEST(CWebSocketInflater, StopsAtTheSizeLimitWithoutInflatingFurther) {
  const std::string bomb = wstest::PythonZlib("deflate", 15, true, {std::string(8 << 20, '\0')})[0];
  ASSERT_LT(bomb.size(), 20000u);
  CWebSocketInflater inflater;
  ASSERT_TRUE(inflater.Initialize(15, 1 << 20));
  EXPECT_FALSE(inflater.AddBytes(bomb.data(), bomb.size()));
  EXPECT_TRUE(inflater.TooLarge());
  EXPECT_LE(inflater.GetOutput().size(), (1u << 20) + 1);
}

TEST(CWebSocketInflater, ExactlyTheLimitPasses) {
  const std::string message = wstest::SampleText(5000);
  const std::string wire = wstest::PythonZlib("deflate", 15, true, {message})[0];
  CWebSocketInflater inflater;
  ASSERT_TRUE(inflater.Initialize(15, message.size()));
  std::string out;
  ASSERT_TRUE(Inflate(inflater, wire, 1 << 30, &out));
  EXPECT_EQ(out, message);
  ASSERT_TRUE(inflater.Initialize(15, message.size() - 1));
  EXPECT_FALSE(Inflate(inflater, wire, 1 << 30, &out));
  EXPECT_TRUE(inflater.TooLarge());
}

TEST(CWebSocketInflater, CorruptDataFailsWithoutTheSizeFlag) {
  CWebSocketInflater inflater;
  ASSERT_TRUE(inflater.Initialize(15, 1 << 20));
  // Block type 3 does not exist.
  const std::string corrupt("\xff\xff\xff\xff", 4);
  std::string out;
  EXPECT_FALSE(Inflate(inflater, corrupt, 100, &out));
  EXPECT_FALSE(inflater.TooLarge());
}
