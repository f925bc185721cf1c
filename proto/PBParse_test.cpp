// The limits every parse gets: size, nesting, and the whole input consumed.
#include "proto/PBParse.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "boarddef.pb.h"
#include "testing/QvPeerProcess.h"

namespace {

std::string Varint(uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out += static_cast<char>(v | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
  return out;
}

std::string LengthDelimited(uint32_t number, const std::string& payload) {
  return Varint(number << 3 | 2) + Varint(payload.size()) + payload;
}

// A User whose bytes field makes the serialisation exactly `size` bytes long.
std::string UserOfSize(size_t size) {
  const size_t overhead = 2 + 4;  // tag of field 31, four-byte length
  User user;
  user.set_hashed_pass(std::string(size - overhead, '\xAB'));
  std::string bytes = user.SerializeAsString();
  EXPECT_EQ(bytes.size(), size);
  return bytes;
}

class PBParseTest : public ::testing::Test {
 protected:
  std::string dir_ = qvtest::MakeTempDir("pbparse");
};

TEST_F(PBParseTest, ParsesTheWholeInputOrFails) {
  struct Case {
    std::string input;
    bool ok;
  };
  const Case cases[] = {
      {"", true},
      {"\x52\x01\x61", true},              // id "a"
      {"\x52\x01\x61\x52\x01\x62", true},  // the last occurrence wins
      {"\x52\x01\x61\x0C", false},         // an end-group tag ends the message early
      {"\x0C\x52\x01\x61", false},
      {"\x52\x05\x61", false},                                      // length past the end
      {"\x52\x01\x61\xFF", false},                                  // a tag cut short
      {"\x50\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", false},  // an eleven-byte varint
  };
  for (const Case& c : cases) {
    User user;
    EXPECT_EQ(PBParse::FromString(c.input, &user), c.ok) << ::testing::PrintToString(c.input);
    std::istringstream stream(c.input);
    EXPECT_EQ(PBParse::FromStream(stream, &user), c.ok) << ::testing::PrintToString(c.input);
  }
  User user;
  user.set_id("old");
  ASSERT_TRUE(PBParse::FromString("\x5A\x01\x6E", &user));
  EXPECT_FALSE(user.has_id()) << "a parse starts from an empty message";
}

TEST_F(PBParseTest, AcceptsUpTo64MiBFromEverySource) {
  const std::string at_limit = UserOfSize(PBParse::kMaxBytes);
  const std::string over_limit = UserOfSize(PBParse::kMaxBytes + 1);
  User user;
  EXPECT_TRUE(PBParse::FromString(at_limit, &user));
  EXPECT_EQ(user.hashed_pass().size(), static_cast<size_t>(PBParse::kMaxBytes - 6));
  EXPECT_FALSE(PBParse::FromString(over_limit, &user));

  std::istringstream at(at_limit), over(over_limit);
  EXPECT_TRUE(PBParse::FromStream(at, &user));
  EXPECT_FALSE(PBParse::FromStream(over, &user));

  for (const std::string* input : {&at_limit, &over_limit}) {
    const std::string path = dir_ + "/user.pb";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << *input;
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PBParse::FromFileDescriptor(fd, &user), input == &at_limit);
    close(fd);
  }

  // A pipe has no size to check up front: the byte limit stops it.
  for (const std::string* input : {&at_limit, &over_limit}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      size_t done = 0;
      while (done < input->size()) {
        const ssize_t n = write(fds[1], input->data() + done, input->size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fds[1]);
    });
    EXPECT_EQ(PBParse::FromFileDescriptor(fds[0], &user), input == &at_limit);
    close(fds[0]);  // unblocks a writer that the parser stopped reading from
    writer.join();
  }
}

TEST_F(PBParseTest, ReadsAFileDescriptorFromItsOffsetAndLeavesItOpen) {
  const std::string path = dir_ + "/isdk_conf.pb";
  IsdkConfig config;
  config.set_version("5.2.0");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "skip" << config.SerializeAsString();
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
  IsdkConfig read;
  EXPECT_TRUE(PBParse::FromFileDescriptor(fd, &read));
  EXPECT_EQ(read.version(), "5.2.0");
  EXPECT_EQ(lseek(fd, 0, SEEK_SET), 0) << "still open";
  close(fd);
  EXPECT_FALSE(PBParse::FromFileDescriptor(-1, &read));
}

// `levels` nested sub-messages below the top-level GroupUnit.
std::string NestedUnits(int levels) {
  std::string bytes;
  for (int i = 0; i < levels; ++i) bytes = LengthDelimited(200, bytes);
  return bytes;
}

// A User whose contacts hold users whose contacts hold users, and so on: the
// count of nested messages runs on through the (formerly lazy) UserContact.user.
std::string NestedContacts(int levels) {
  std::string bytes;  // the innermost message
  for (int i = 0; i < levels; ++i) bytes = LengthDelimited(i % 2 == 0 ? 10 : 900, bytes);
  return bytes;
}

TEST_F(PBParseTest, NestingIsLimitedAcrossFormerLazyFields) {
  GroupUnit unit;
  EXPECT_TRUE(PBParse::FromString(NestedUnits(PBParse::kRecursionLimit), &unit));
  EXPECT_FALSE(PBParse::FromString(NestedUnits(PBParse::kRecursionLimit + 1), &unit));

  // Levels alternate UserContact and User; an even count ends on a User.
  User user;
  const int limit = PBParse::kRecursionLimit;
  EXPECT_TRUE(PBParse::FromString(NestedContacts(limit), &user));
  EXPECT_FALSE(PBParse::FromString(NestedContacts(limit + 2), &user));
  std::istringstream deep(NestedContacts(limit + 2));
  EXPECT_FALSE(PBParse::FromStream(deep, &user));
}

// What used to be held as raw bytes is parsed with its holder now: a malformed
// nested User, Board or Group fails the whole parse.
TEST_F(PBParseTest, AMalformedFormerlyLazyPayloadFailsTheWholeParse) {
  const std::string bad_user = LengthDelimited(10, "\x52\x05");  // id with a length past its end
  struct Case {
    const char* what;
    std::string input;
    google::protobuf::Message* message;
  };
  ClientResponse response;
  CacheObject object;
  Board board;
  const Case cases[] = {
      {"user of a contact in a response",
       LengthDelimited(100, LengthDelimited(10, LengthDelimited(900, bad_user))), &response},
      {"board of a user's board entry",
       LengthDelimited(10, LengthDelimited(101, LengthDelimited(10, "\xFF"))), &object},
      {"group of a board member", LengthDelimited(300, LengthDelimited(15, "\x52\x05")), &board},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(PBParse::FromString(c.input, c.message)) << c.what;
  }
}

}  // namespace
