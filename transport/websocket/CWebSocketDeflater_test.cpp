/*
 * Checks the compressor against two decompressors, Python's zlib and the project's own inflater,
 * and checks its size gain and its refusals. Most tests go through the Deflate helper, which sends
 * one message through AddBytes, Finish and GetOutput. The deflater passed in carries its context
 * from call to call, so the order of messages matters when takeover is on.
 */
#include "transport/websocket/CWebSocketDeflater.h"

#include <gtest/gtest.h>

#include "testing/transport/WebSocketTestSupport.h"
#include "transport/websocket/CWebSocketInflater.h"

namespace {

std::string Deflate(CWebSocketDeflater& deflater, const std::string& message) {
  EXPECT_TRUE(deflater.AddBytes(message.data(), message.size()));
  EXPECT_TRUE(deflater.Finish());
  return deflater.GetOutput();
}

// The first two entries are made with the same arguments, and the 70000 and 100000 byte ones
// exceed even the largest window, 32768 bytes at 15 bits.
std::vector<std::string> Messages() {
  return {wstest::SampleText(3000, 1), wstest::SampleText(3000, 1), wstest::SampleText(70000, 2),
          std::string(100000, 'x'), wstest::SampleText(2049, 3)};
}

}  // namespace

// Our compressed messages inflate with Python's zlib for every window size, as
// independent messages and as one stream with context takeover.
TEST(CWebSocketDeflater, PythonInflatesOurMessages) {
  const std::vector<std::string> messages = Messages();
  for (int bits = 9; bits <= 15; ++bits) {
    for (bool no_takeover : {true, false}) {
      SCOPED_TRACE("bits=" + std::to_string(bits) + " no_takeover=" + std::to_string(no_takeover));
      CWebSocketDeflater deflater;
      ASSERT_TRUE(deflater.Initialize(no_takeover, bits));
      std::vector<std::string> wire;
      for (const std::string& m : messages) {
        wire.push_back(Deflate(deflater, m));
        ASSERT_GE(wire.back().size(), 1u);
        // The sync flush tail must be gone from the wire; a message shorter than 4 bytes is
        // compared whole.
        EXPECT_NE(wire.back().substr(wire.back().size() >= 4 ? wire.back().size() - 4 : 0),
                  std::string("\x00\x00\xff\xff", 4));
      }
      EXPECT_EQ(wstest::PythonZlib("inflate", bits, no_takeover, wire), messages);
    }
  }
}

TEST(CWebSocketDeflater, ContextTakeoverShrinksRepeatedMessages) {
  const std::string message = wstest::SampleText(5000, 9);
  CWebSocketDeflater fresh, takeover;
  ASSERT_TRUE(fresh.Initialize(true, 15));
  ASSERT_TRUE(takeover.Initialize(false, 15));
  Deflate(fresh, message);
  Deflate(takeover, message);
  // The second copy refers back to the first only when the context is kept.
  EXPECT_LT(Deflate(takeover, message).size() * 4, Deflate(fresh, message).size());
}

TEST(CWebSocketDeflater, EmptyMessageIsOneZeroByteThatInflatesToNothing) {
  CWebSocketDeflater deflater;
  ASSERT_TRUE(deflater.Initialize(false, 15));
  EXPECT_TRUE(deflater.Finish());
  EXPECT_EQ(deflater.GetOutput(), std::string(1, '\0'));
  // The empty block leaves the stream usable for the next message.
  const std::string next = Deflate(deflater, wstest::SampleText(4000));
  // Both messages are inflated as one stream, so the zero byte must not disturb what follows it.
  EXPECT_EQ(wstest::PythonZlib("inflate", 15, false, {std::string(1, '\0'), next}),
            (std::vector<std::string>{"", wstest::SampleText(4000)}));
}

TEST(CWebSocketDeflater, RefusesAnEightBitWindowAndUseBeforeInitialize) {
  CWebSocketDeflater deflater;
  EXPECT_FALSE(deflater.AddBytes("x", 1));
  EXPECT_FALSE(deflater.Initialize(true, 8));
  // The failed Initialize leaves no stream behind, so Finish fails too.
  EXPECT_FALSE(deflater.Finish());
}

TEST(CWebSocketDeflater, RoundTripThroughOurInflater) {
  CWebSocketDeflater deflater;
  CWebSocketInflater inflater;
  ASSERT_TRUE(deflater.Initialize(false, 12));
  ASSERT_TRUE(inflater.Initialize(12, 1 << 20));
  // One inflater serves the whole loop, because with takeover later messages may refer to earlier
  // ones.
  for (const std::string& m : Messages()) {
    const std::string wire = Deflate(deflater, m);
    ASSERT_TRUE(inflater.AddBytes(wire.data(), wire.size()));
    ASSERT_TRUE(inflater.Finish());
    EXPECT_EQ(inflater.GetOutput(), m);
  }
}
