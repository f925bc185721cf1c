#include "transport/websocket/CWebSocketReceiveBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void Put(CWebSocketReceiveBuffer& buffer, const std::string& bytes) {
  std::memcpy(buffer.Space(bytes.size()), bytes.data(), bytes.size());
  buffer.Commit(bytes.size());
}

std::string Unparsed(CWebSocketReceiveBuffer& buffer) {
  return std::string(buffer.Data(), buffer.Size());
}

// The unparsed bytes survive every move to the front and every growth, in order.
TEST(CWebSocketReceiveBuffer, KeepsTheUnparsedBytesThroughMovesAndGrowth) {
  CWebSocketReceiveBuffer buffer;
  std::string expected;
  for (int round = 0; round < 200; ++round) {
    const std::string bytes(1000 + round * 997 % 70000, static_cast<char>('a' + round % 26));
    Put(buffer, bytes);
    expected += bytes;
    // Consume all but a partial "frame" at the end, as the reader does.
    const size_t keep = round % 3 == 0 ? expected.size() : round * 31 % expected.size();
    buffer.Consume(expected.size() - keep);
    expected.erase(0, expected.size() - keep);
    ASSERT_EQ(Unparsed(buffer), expected) << round;
  }
  // A frame larger than the storage grows it.
  const std::string large(3 << 20, 'L');
  Put(buffer, large);
  EXPECT_EQ(Unparsed(buffer), expected + large);
}

TEST(CWebSocketReceiveBuffer, ClearDropsEverything) {
  CWebSocketReceiveBuffer buffer;
  Put(buffer, std::string(5 << 20, 'x'));
  buffer.Clear();
  EXPECT_EQ(buffer.Size(), 0u);
  Put(buffer, "abc");
  buffer.Consume(10);  // more than there is
  EXPECT_EQ(buffer.Size(), 0u);
}

}  // namespace
