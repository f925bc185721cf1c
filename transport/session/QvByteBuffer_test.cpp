/*
 * Tests the buffer through its public interface, comparing unread bytes, return values and
 * sometimes raw storage addresses. Integer round trips run as one parameterized test over a table
 * of byte orders and widths. The remaining tests cover refused reads and overwrites, moving and
 * growing the storage, and who owns the bytes after borrowing or swapping. Addresses are compared
 * where the contents alone could not tell a move in place from a new allocation.
 */
#include "transport/session/QvByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Unread(const QvByteBuffer& buffer) {
  // Copies the bytes out without consuming them, so a test can look at the buffer and still read
  // from it afterwards.
  auto* data = reinterpret_cast<const uint8_t*>(buffer.Data());
  return Bytes(data, data + buffer.Length());
}

QvByteBuffer FromBytes(const Bytes& bytes) {
  // The buffer cannot be copied. Returning it by value works because the returned temporary is
  // constructed directly in the caller's variable.
  return QvByteBuffer(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Writing and reading back one integer width.
struct Width {
  // Every value passes as uint64_t, so functions for different integer types share one signature
  // and fit in one table.
  void (*write)(QvByteBuffer&, uint64_t);
  bool (*read)(QvByteBuffer&, uint64_t*);
};

template <typename T, void (QvByteBuffer::*Write)(T), bool (QvByteBuffer::*Read)(T*)>
constexpr Width MakeWidth() {
  // The member functions are template arguments, so the lambdas capture nothing and convert to
  // plain function pointers. T(v) narrows the value; for 24 bits T is uint32_t, so the top byte
  // still reaches WriteUInt24.
  return {[](QvByteBuffer& b, uint64_t v) { (b.*Write)(T(v)); },
          [](QvByteBuffer& b, uint64_t* v) {
            // Starts at zero so that the copy to *v is defined even when the read fails.
            T t{};
            const bool ok = (b.*Read)(&t);
            *v = t;
            return ok;
          }};
}

constexpr Width k8 = MakeWidth<uint8_t, &QvByteBuffer::WriteUInt8, &QvByteBuffer::ReadUInt8>();
constexpr Width k16 = MakeWidth<uint16_t, &QvByteBuffer::WriteUInt16, &QvByteBuffer::ReadUInt16>();
constexpr Width k24 = MakeWidth<uint32_t, &QvByteBuffer::WriteUInt24, &QvByteBuffer::ReadUInt24>();
constexpr Width k32 = MakeWidth<uint32_t, &QvByteBuffer::WriteUInt32, &QvByteBuffer::ReadUInt32>();
constexpr Width k64 = MakeWidth<uint64_t, &QvByteBuffer::WriteUInt64, &QvByteBuffer::ReadUInt64>();

struct IntCase {
  QvByteBuffer::ByteOrder order;
  Width width;
  uint64_t written;
  // The expected unread bytes after the write, in storage order.
  Bytes bytes;
  uint64_t read;  // what reading the bytes back gives
};

class ByteBufferInts : public testing::TestWithParam<IntCase> {};

TEST_P(ByteBufferInts, WritesTheBytesOfItsOrderAndReadsThemBack) {
  const IntCase& c = GetParam();
  // The constructor with a byte order also takes data; null with length 0 gives a buffer without
  // storage, so the write has to allocate first.
  QvByteBuffer buffer(nullptr, 0, c.order);
  c.width.write(buffer, c.written);
  EXPECT_EQ(Unread(buffer), c.bytes);
  uint64_t read = 0;
  EXPECT_TRUE(c.width.read(buffer, &read));
  EXPECT_EQ(read, c.read);
  // The read must consume exactly the width that was written.
  EXPECT_EQ(buffer.Length(), 0u);
}

constexpr auto kNet = QvByteBuffer::ByteOrderNetwork;
constexpr auto kHost = QvByteBuffer::ByteOrderHost;

// The kHost rows list the least significant byte first, which is the host order of a little-endian
// machine.
INSTANTIATE_TEST_SUITE_P(
    Orders, ByteBufferInts,
    testing::Values(IntCase{kNet, k8, 0xAB, {0xAB}, 0xAB}, IntCase{kNet, k16, 0x0102, {0x01, 0x02}, 0x0102},
                    IntCase{kHost, k16, 0x0102, {0x02, 0x01}, 0x0102},
                    // Only the low 24 bits travel.
                    IntCase{kNet, k24, 0x11223344, {0x22, 0x33, 0x44}, 0x00223344},
                    IntCase{kHost, k24, 0x11223344, {0x44, 0x33, 0x22}, 0x00223344},
                    IntCase{kNet, k32, 0xDEADBEEF, {0xDE, 0xAD, 0xBE, 0xEF}, 0xDEADBEEF},
                    IntCase{kHost, k32, 0xDEADBEEF, {0xEF, 0xBE, 0xAD, 0xDE}, 0xDEADBEEF},
                    IntCase{kNet, k64, 0x0102030405060708, {1, 2, 3, 4, 5, 6, 7, 8}, 0x0102030405060708},
                    IntCase{kHost, k64, 0x0102030405060708, {8, 7, 6, 5, 4, 3, 2, 1}, 0x0102030405060708}));

TEST(ByteBuffer, ShortReadsFailAndLeaveTheBufferAsItWas) {
  QvByteBuffer buffer = FromBytes({0xA1, 0xA2});
  // The outputs start with a recognizable pattern, so a failed read that wrote anything would
  // show.
  uint8_t v8 = 0x55;
  uint32_t v32 = 0x55555555;
  uint64_t v64 = 0x5555555555555555;
  char bytes[3] = {0x55, 0x55, 0x55};
  std::string text = "x";
  EXPECT_FALSE(buffer.ReadUInt24(&v32));
  EXPECT_FALSE(buffer.ReadUInt32(&v32));
  EXPECT_FALSE(buffer.ReadUInt64(&v64));
  EXPECT_FALSE(buffer.ReadBytes(bytes, 3));
  EXPECT_FALSE(buffer.ReadString(&text, 3));
  EXPECT_FALSE(buffer.Consume(3));
  // Two bytes are available here, so only the null output can make this fail.
  EXPECT_FALSE(buffer.ReadUInt16(nullptr));
  EXPECT_FALSE(buffer.ReadString(nullptr, 1));
  EXPECT_EQ(v32, 0x55555555u);
  EXPECT_EQ(v64, 0x5555555555555555u);
  EXPECT_EQ(bytes[0], 0x55);
  EXPECT_EQ(text, "x");
  // After eight refused calls both bytes must still be unread.
  EXPECT_EQ(Unread(buffer), (Bytes{0xA1, 0xA2}));

  EXPECT_TRUE(buffer.ReadUInt8(&v8));
  EXPECT_TRUE(buffer.ReadString(&text, 1));
  // The string read appends: the old "x" stays, followed by 0xA2, since ReadUInt8 took 0xA1.
  EXPECT_EQ(text, "x\xA2");
  EXPECT_FALSE(buffer.ReadUInt8(&v8));
  // Consuming nothing succeeds even on an empty buffer.
  EXPECT_TRUE(buffer.Consume(0));
}

TEST(ByteBuffer, PeekNeedsTheWholeValueAfterTheOffset) {
  QvByteBuffer three = FromBytes({1, 2, 3});
  uint16_t v = 0;
  // Only one byte lies after offset 2.
  EXPECT_FALSE(three.PeekUInt16(&v, 2));
  // An offset far past the end must be refused without the bounds arithmetic wrapping around.
  EXPECT_FALSE(three.PeekUInt16(&v, 0xFFFFFFFF));

  QvByteBuffer four = FromBytes({1, 2, 3, 4});
  // Offset 2 is the last place where two of the four bytes fit; bytes 3 and 4 give 0x0304 in
  // network order.
  ASSERT_TRUE(four.PeekUInt16(&v, 2));
  EXPECT_EQ(v, 0x0304);
  EXPECT_EQ(four.Length(), 4u);
  uint32_t v32 = 0;
  EXPECT_FALSE(four.PeekUInt32(nullptr, 0));
  ASSERT_TRUE(four.Consume(1));
  EXPECT_FALSE(four.PeekUInt32(&v32, 0));  // offsets count from the read position
  uint8_t v8 = 0;
  ASSERT_TRUE(four.PeekUInt8(&v8, 0));
  EXPECT_EQ(v8, 2);
}

TEST(ByteBuffer, SetCountsFromTheStartOfStorageUpToTheWriteEnd) {
  QvByteBuffer seven = FromBytes({0, 1, 2, 3, 4, 5, 6});
  // Position 4 leaves three of the seven bytes, one too few.
  EXPECT_FALSE(seven.SetUInt32(0xAABBCCDD, 4));
  // Position 7 is the write end itself, where no byte has been written yet.
  EXPECT_FALSE(seven.SetUInt8(0xAA, 7));
  EXPECT_FALSE(seven.SetUInt16(0xAABB, 0xFFFFFFFF));

  QvByteBuffer eight = FromBytes({0, 1, 2, 3, 4, 5, 6, 7});
  ASSERT_TRUE(eight.Consume(6));
  ASSERT_TRUE(eight.SetUInt32(0xAABBCCDD, 4));  // bytes 4 and 5 were already read
  // AA BB CC DD went to positions 4 to 7, and the unread part starts at 6.
  EXPECT_EQ(Unread(eight), (Bytes{0xCC, 0xDD}));
  EXPECT_TRUE(eight.SetUInt16(0x0102, 6));
  EXPECT_EQ(Unread(eight), (Bytes{0x01, 0x02}));
}

// Fills a buffer of capacity 10 and reads 6 bytes, leaving 4 unread.
void ReadSixOfTen(QvByteBuffer& buffer) {
  buffer.WriteBytes("0123456789", 10);
  // Leaves the read position at 6 and the write end at 10, so the tail has no free room. The
  // assertion returns from this helper only, not from the calling test.
  ASSERT_TRUE(buffer.Consume(6));
}

TEST(ByteBuffer, AWriteCompactsWhenTheReadBytesMakeRoomAndGrowsOtherwise) {
  QvByteBuffer compacted(10);
  ReadSixOfTen(compacted);
  // Six bytes were consumed, so stepping back by 6 gives the start of the storage.
  const char* storage = compacted.Data() - 6;
  // The 4 unread and 4 new bytes fit in the capacity of 10, so no new storage is needed.
  compacted.WriteBytes("abcd", 4);
  EXPECT_EQ(compacted.Data(), storage);  // moved to the front of the same storage
  EXPECT_EQ(std::string(compacted.Data(), compacted.Length()), "6789abcd");
  EXPECT_FALSE(compacted.SetUInt8(0, 8));  // write end 8
  EXPECT_TRUE(compacted.SetUInt8('x', 7));

  QvByteBuffer grown(10);
  ReadSixOfTen(grown);
  // Here 4 + 7 = 11 exceeds the capacity of 10, which forces a new allocation.
  grown.WriteBytes("abcdefg", 7);
  EXPECT_EQ(std::string(grown.Data(), grown.Length()), "6789abcdefg");
  // Grown to 1.5 times the capacity, not just to the 11 bytes needed: 4 more fit.
  const char* storage15 = grown.Data();
  // Writes the characters "1234" in network order and fills the storage exactly, 11 + 4 = 15.
  grown.WriteUInt32(0x31323334);
  EXPECT_EQ(grown.Data(), storage15);
  EXPECT_EQ(std::string(grown.Data(), grown.Length()), "6789abcdefg1234");
}

TEST(ByteBuffer, ReserveCountsTheBytesAsWritten) {
  QvByteBuffer buffer(2);
  // More than the capacity of 2, so the storage must grow before the pointer is returned.
  char* room = buffer.ReserveWriteBuffer(5);
  std::memcpy(room, "hello", 5);
  EXPECT_EQ(std::string(buffer.Data(), buffer.Length()), "hello");
}

TEST(ByteBuffer, ResizeKeepsAtMostTheRequestedUnreadBytes) {
  QvByteBuffer buffer("abcdef");
  ASSERT_TRUE(buffer.Consume(1));
  // Five bytes, "bcdef", are unread; the first three are kept and the rest dropped.
  buffer.Resize(3);
  EXPECT_EQ(std::string(buffer.Data(), buffer.Length()), "bcd");
}

TEST(ByteBuffer, ClearEmptiesWithOrWithoutStorage) {
  // A plain 0 would be ambiguous between the capacity and the text constructor.
  QvByteBuffer none(size_t{0});
  none.Clear();
  EXPECT_EQ(none.Length(), 0u);

  QvByteBuffer text("abc");
  const char* storage = text.Data();
  text.Clear();
  EXPECT_EQ(text.Length(), 0u);
  // Clear keeps owned storage allocated, so the old pointer can still be read to see the zeroes.
  EXPECT_EQ(std::string(storage, 3), std::string(3, '\0'));
}

TEST(ByteBuffer, ConstructionCopiesOrBorrows) {
  const char source[] = {'a', 'b', 'c'};
  QvByteBuffer copied(source, 3);
  EXPECT_NE(copied.Data(), source);
  EXPECT_EQ(copied.Length(), 3u);

  QvByteBuffer roomOnly(nullptr, 8);
  EXPECT_EQ(roomOnly.Length(), 0u);

  QvByteBuffer notBorrowed(source, 3, false);
  EXPECT_NE(notBorrowed.Data(), source);

  QvByteBuffer borrowed(source, 3, true);
  EXPECT_EQ(borrowed.Data(), source);
  uint8_t first = 0;
  ASSERT_TRUE(borrowed.ReadUInt8(&first));
  EXPECT_EQ(first, 'a');
  // Writing never touches or frees the lender's bytes.
  borrowed.WriteUInt8('d');
  // Appending moved the two unread bytes into storage of the buffer's own and put the new one
  // behind them.
  EXPECT_EQ(std::string(borrowed.Data(), borrowed.Length()), "bcd");
  EXPECT_EQ(std::string(source, 3), "abc");
}

// Overwriting and clearing change the buffer's own copy, never the lender's
// bytes, which may be read-only.
TEST(ByteBuffer, SetAndClearLeaveBorrowedBytesAlone) {
  const std::string source("abcdefgh");
  QvByteBuffer set(source.data(), source.size(), true);
  ASSERT_TRUE(set.Consume(2));
  // Position 4 holds 'e' although two bytes were consumed; 0x58 and 0x59 are 'X' and 'Y'. The
  // private copy must keep the read position at 2.
  ASSERT_TRUE(set.SetUInt16(0x5859, 4));
  EXPECT_EQ(std::string(set.Data(), set.Length()), "cdXYgh");
  EXPECT_EQ(source, "abcdefgh");
  ASSERT_TRUE(set.SetUInt8('Z', 0));
  // Position 0 was already read, so the overwrite succeeds without showing in the unread bytes.
  EXPECT_EQ(std::string(set.Data(), set.Length()), "cdXYgh");

  QvByteBuffer cleared(source.data(), source.size(), true);
  cleared.Clear();
  EXPECT_EQ(cleared.Length(), 0u);
  EXPECT_EQ(source, "abcdefgh");
  // The cleared buffer must accept writes again, now into its own storage.
  cleared.WriteString("ij");
  EXPECT_EQ(std::string(cleared.Data(), cleared.Length()), "ij");
  EXPECT_EQ(source, "abcdefgh");
}

// The new buffer goes on where this one was; this one starts again empty.
TEST(ByteBuffer, SwapHandsOverStorageAndPositions) {
  const char source[] = {'a', 'b', 'c', 'd'};
  struct Case {
    const char* name;
    bool borrow;
    QvByteBuffer::ByteOrder order;
  };
  for (const Case& c : {Case{"owned", false, QvByteBuffer::ByteOrderHost},
                        Case{"borrowed", true, QvByteBuffer::ByteOrderNetwork}}) {
    // No constructor takes both a borrow flag and an order, so the borrowed case has the default
    // network order. The owned case uses host order to show that Swap carries over a non-default
    // one.
    auto buffer = c.borrow ? std::make_unique<QvByteBuffer>(source, 4, true)
                           : std::make_unique<QvByteBuffer>(source, 4, c.order);
    uint8_t first = 0;
    ASSERT_TRUE(buffer->ReadUInt8(&first)) << c.name;
    const char* unread = buffer->Data();
    std::unique_ptr<QvByteBuffer> taken = buffer->Swap();
    // The same address proves that the storage was handed over rather than copied.
    EXPECT_EQ(taken->Data(), unread) << c.name;
    EXPECT_EQ(std::string(taken->Data(), taken->Length()), "bcd") << c.name;
    EXPECT_EQ(taken->Order(), c.order) << c.name;
    EXPECT_EQ(buffer->Length(), 0u) << c.name;
    EXPECT_EQ(buffer->ReadPosition(), 0u) << c.name;
    // The emptied buffer has no storage left, so this write checks that it can allocate afresh.
    buffer->WriteUInt8('x');
    EXPECT_EQ(std::string(buffer->Data(), buffer->Length()), "x") << c.name;
    // Destroyed before the last check, so that the source is examined after the new holder has
    // released its storage.
    taken.reset();
    EXPECT_EQ(std::string(source, 4), "abcd") << c.name << ": a borrowed buffer leaves the lender's bytes";
  }
}

}  // namespace
