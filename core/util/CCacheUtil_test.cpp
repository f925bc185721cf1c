/*
 * Checks the utilities against outside programs where one computes the same thing: Python for UUID
 * texts, date for times and openssl for HMACs. Formats that belong to the core, such as object
 * ids, flow ids and tokens, are pinned by tables of inputs and exact results. Several tables start
 * an output argument with a marker value and then check it, which shows whether a failed call left
 * it alone. The tests share only the small helpers and do not depend on each other's order.
 */
#include "core/util/CCacheUtil.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstring>
#include <limits>

#include "core/util/Base64Codec.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace {

using qvtest::RunTool;
using qvtest::ShellQuote;

// Command output usually ends in a newline, which our own texts lack.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Written without CCacheUtil, so that it can prepare input for the outside tools independently.
std::string HexOf(const std::string& bytes) {
  std::string hex;
  char digits[3];
  // The loop variable is unsigned on purpose: as a negative char, 0x80 would be widened to
  // ffffff80 and cut to "ff" by the small buffer.
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof(digits), "%02x", c);
    hex += digits;
  }
  return hex;
}

TEST(CCacheUtilTest, SequenceObjectIds) {
  // The largest sequence splits into 1844, 6744 and 073709551615, and type 10001 is reduced to
  // 0001. The last two rows stand on either side of 10^12, where the formatting changes branch.
  struct Case {
    uint64_t sequence;
    int32_t type;
    const char* id;
  } cases[] = {
      {0, 0, "00000000-0000-0000-0000-000000000000"},
      {123, 1, "00000000-0001-0000-0000-000000000123"},
      {12345678901234567ULL, 5, "00000000-0005-0001-2345-678901234567"},
      {18446744073709551615ULL, 10001, "00000000-0001-1844-6744-073709551615"},
      {999999999999ULL, 0, "00000000-0000-0000-0000-999999999999"},
      {1000000000000ULL, 0, "00000000-0000-0000-0001-000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(CCacheUtil::MakeSequenceObjectId(c.sequence, c.type), c.id);

  EXPECT_EQ(CCacheUtil::MakePrefixedSequenceObjectId(123, 456, 22),
            "0000000000456-0022-0000-0000-000000000123");
  // The prefix keeps its last 13 digits: 12345678901234567 modulo 10^13 is 5678901234567. The
  // sequence, though the same number, is split into its groups in full.
  EXPECT_EQ(CCacheUtil::MakePrefixedSequenceObjectId(12345678901234567ULL, 12345678901234567ULL, 3),
            "5678901234567-0003-0001-2345-678901234567");

  // Ids made one after the other stay what they were made as.
  const auto first = CCacheUtil::MakeSequenceObjectId(1, 0);
  const auto second = CCacheUtil::MakeSequenceObjectId(2, 0);
  EXPECT_EQ(std::string(first), "00000000-0000-0000-0000-000000000001");
  EXPECT_EQ(std::string(second), "00000000-0000-0000-0000-000000000002");
}

TEST(CCacheUtilTest, ChangeObjectIdType) {
  // The first row replaces the group in place. The second already has the type and the last has 37
  // characters, so both get the group appended; 20007 is reduced to 0007.
  struct Case {
    std::string id;
    int32_t type;
    std::string changed;
  } cases[] = {
      {"00000000-0005-0000-0000-000000000123", 1, "00000000-0001-0000-0000-000000000123"},
      {"00000000-0001-0000-0000-000000000123", 1, "00000000-0001-0000-0000-000000000123-0001"},
      {"abc", 1, "abc-0001"},
      {"00000000-0005-0000-0000-0000000001234", 20007, "00000000-0005-0000-0000-0000000001234-0007"},
  };
  for (const Case& c : cases) EXPECT_EQ(CCacheUtil::ChangeObjectIdType(c.id, c.type), c.changed) << c.id;
}

TEST(CCacheUtilTest, LocalSubItemIdIsStableAndApartFromSequenceIds) {
  const std::string uuid = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
  const std::string id = CCacheUtil::ChangePrefixedObjectIdType(uuid, 456, 22);
  EXPECT_EQ(id, "0000000000456-0022-" + uuid);
  // The same arguments must give the same id again, since nothing random or time-based may enter
  // it.
  EXPECT_EQ(CCacheUtil::ChangePrefixedObjectIdType(uuid, 456, 22), id);
  EXPECT_NE(CCacheUtil::ChangePrefixedObjectIdType(uuid, 456, 23), id);
  // The lengths differ: 13 + 1 + 4 + 1 + 36 = 55 characters here against 41 for a prefixed
  // sequence id.
  EXPECT_NE(id.size(), CCacheUtil::MakePrefixedSequenceObjectId(1, 456, 22).size());
}

// Text forms of fresh UUIDs against Python's uuid module.
TEST(CCacheUtilTest, UuidTextsMatchPython) {
  std::string hex_lines;
  // uuid_t is an array and cannot be a vector element, so the 16 raw bytes are kept in strings.
  std::vector<std::string> uuids;
  for (int i = 0; i < 20; ++i) {
    uuid_t uuid;
    CCacheUtil::GenerateUUID(uuid);
    // The explicit length keeps zero bytes, which a random UUID may well contain.
    uuids.emplace_back(reinterpret_cast<char*>(uuid), 16);
    hex_lines += HexOf(uuids.back()) + "\n";
  }
  // Python answers with one line for each input line, in the same order, so a single process
  // serves all twenty UUIDs.
  const auto python = RunTool(std::string(qvtest::kPython) + " -c " + ShellQuote(R"(
import sys, uuid
for line in sys.stdin:
    u = uuid.UUID(hex=line.strip())
    print(str(u).upper(), u.hex, str(u))
)"),
                              hex_lines);
  ASSERT_EQ(python.status, 0);
  std::istringstream lines(python.output);
  // Walks the UUIDs in the order they were sent; each takes three words from the output.
  for (const std::string& bytes : uuids) {
    const auto* uuid = reinterpret_cast<const unsigned char*>(bytes.data());
    std::string upper, hex, lower;
    lines >> upper >> hex >> lower;
    EXPECT_EQ(CCacheUtil::UUIDToString(uuid), upper);
    EXPECT_EQ(CCacheUtil::UUIDToHex(uuid), hex);
    uuid_t parsed;
    // Parsing must accept both cases of the hex digits, though UUIDToString writes upper case.
    ASSERT_EQ(CCacheUtil::ParseUUID(lower, parsed), 0);
    EXPECT_EQ(std::memcmp(parsed, uuid, 16), 0);
    ASSERT_EQ(CCacheUtil::ParseUUID(upper, parsed), 0);
    EXPECT_EQ(std::memcmp(parsed, uuid, 16), 0);
  }
  uuid_t parsed;
  EXPECT_EQ(CCacheUtil::ParseUUID("not a uuid", parsed), -1);
}

TEST(CCacheUtilTest, LetterAndBase62Texts) {
  // 0x1f shows the digit order: nibble 15 comes first as "p", then 1 as "b", while in base 62 the
  // value 31 is the single digit "V". In the last row the zero first number writes no digit, so
  // byte 8 gives the same text as byte 0 in the second row.
  struct Case {
    std::vector<int> bytes;  // leading bytes, the rest zero
    std::string letters, base62;
  } cases[] = {
      {{}, std::string(32, '0'), std::string(22, '0')},
      {{1}, "b" + std::string(31, '0'), "1" + std::string(21, '0')},
      {{0x1f}, "pb" + std::string(30, '0'), "V" + std::string(21, '0')},
      {{62}, "od" + std::string(30, '0'), "01" + std::string(20, '0')},
      {{0, 0, 0, 0, 0, 0, 0, 0, 1}, "b" + std::string(31, '0'), "1" + std::string(21, '0')},
  };
  for (const Case& c : cases) {
    // Zeroed first, because a row names only its leading bytes.
    uuid_t uuid = {};
    for (size_t i = 0; i < c.bytes.size(); ++i) uuid[i] = static_cast<unsigned char>(c.bytes[i]);
    EXPECT_EQ(CCacheUtil::UUIDToLetterString(uuid), c.letters);
    EXPECT_EQ(CCacheUtil::UUIDToBase62(uuid), c.base62);
  }
}

TEST(CCacheUtilTest, Base62RoundTrip) {
  uuid_t zero = {};
  uuid_t back;
  ASSERT_TRUE(CCacheUtil::Base62ToUUID(back, std::string(22, '0')));
  EXPECT_EQ(std::memcmp(back, zero, 16), 0);

  // A first number of 11 digits and one of 10 digits (below 62^10).
  for (uint64_t first : {0xfedcba9876543210ULL, 839299365868340223ULL, 839299365868340224ULL}) {
    // 839299365868340223 is 62^10 - 1, the largest number with 10 digits, and the next one needs
    // 11. The pair therefore tests both cuts that Base62ToUUID tries.
    uuid_t uuid;
    for (int i = 0; i < 8; ++i) uuid[i] = static_cast<unsigned char>(first >> (8 * i));
    // Bytes 0x88 to 0xff make a second number whose lowest base-62 digit is 52. Taken as an
    // eleventh digit of the 10-digit first number, it exceeds 64 bits, so the cut at 11 fails and
    // the cut at 10 must succeed.
    for (int i = 8; i < 16; ++i) uuid[i] = static_cast<unsigned char>(0x11 * i);
    const std::string text = CCacheUtil::UUIDToBase62(uuid);
    ASSERT_TRUE(CCacheUtil::Base62ToUUID(back, text)) << text;
    EXPECT_EQ(std::memcmp(back, uuid, 16), 0) << text;
  }
  // The dash is the eleventh character, so it falls into the first number at one cut and into the
  // second at the other.
  EXPECT_FALSE(CCacheUtil::Base62ToUUID(back, "0000000000-00000000000"));
  // Only known digits, yet not a text the encoder writes: cut at 11, the second number is 62^10,
  // and encoding it again puts the "1" in eleventh place instead of last.
  EXPECT_FALSE(CCacheUtil::Base62ToUUID(back, "0000000000000000000001"));
}

TEST(CCacheUtilTest, ParseBase62Number) {
  struct Case {
    std::string text;
    bool ok;
    uint64_t number;
  } cases[] = {
      {"10", true, 1},    {"01", true, 62},
      {"", true, 0},      {"z", true, 61},
      {"Z", true, 35},    {"zzzzzzzzzzzz", true, 16533293572437839871ULL},  // wraps modulo 2^64
      {"a-b", false, 99},
  };
  for (const Case& c : cases) {
    // 99 is a marker: the row "a-b" expects it back, because a failed parse must not store a
    // partial sum.
    uint64_t number = 99;
    EXPECT_EQ(CCacheUtil::ParseBase62Number(c.text, number), c.ok) << c.text;
    EXPECT_EQ(number, c.number) << c.text;
  }
}

TEST(CCacheUtilTest, UtcTimeMatchesDate) {
  // The times cover the last second of a day, the leap day 2000-02-29, the largest signed 32-bit
  // value, the year 2100 and a second before the epoch.
  for (time_t seconds :
       {time_t(0), time_t(86399), time_t(951782400), time_t(2147483647), time_t(4102444800), time_t(-1)}) {
    // "@" makes date read the number as seconds since the epoch, and -u keeps the local time zone
    // out.
    const auto date = RunTool("date -u -d @" + std::to_string(seconds) + " '+%Y-%m-%d %H:%M:%S'");
    ASSERT_EQ(date.status, 0);
    EXPECT_EQ(CCacheUtil::FormatUtcTime(seconds), Trimmed(date.output)) << seconds;
  }
  EXPECT_EQ(CCacheUtil::FormatUtcTime(0), "1970-01-01 00:00:00");
}

TEST(CCacheUtilTest, CurrentTimeMatchesDate) {
  // %s%3N prints seconds followed by three digits of milliseconds, which read together as one
  // number.
  const auto date = RunTool("date +%s%3N");
  ASSERT_EQ(date.status, 0);
  const uint64_t outside = std::stoull(date.output);
  const uint64_t ours = CCacheUtil::GetCurrentTimeMillis();
  // The tool ran first, so our time cannot be the smaller one unless the clock was set back in
  // between.
  EXPECT_GE(ours, outside);
  EXPECT_LT(ours - outside, 5000u);
}

TEST(CCacheUtilTest, FlowObjectIds) {
  EXPECT_EQ(CCacheUtil::MakeFlowObjectId("", 5, 7, true), "");
  // A zero sequence writes the second even though include_second is false.
  EXPECT_EQ(CCacheUtil::MakeFlowObjectId("B1", 0, 7, false), "B1_7_MOCK");
  EXPECT_EQ(CCacheUtil::MakeFlowObjectId("B1", 5, 7, true), "B1_7_5");
  EXPECT_EQ(CCacheUtil::MakeFlowObjectId("B1", 5, 7, false), "B1_5");

  // "B1_x" has a legal number of pieces, so the base is stored although no number follows. "B1"
  // and "a_b_c_d" have one and four pieces and must leave the base alone. The last row is clamped
  // to the signed 64-bit maximum.
  struct Case {
    std::string id;
    uint64_t sequence;
    std::string base;
  } cases[] = {
      {"B1_5", 5, "B1"},
      {"B1_7_5", 5, "B1"},
      {"B1_7_MOCK", 0, "B1"},
      {"B1", 0, "untouched"},
      {"a_b_c_d", 0, "untouched"},
      {"B1_x", 0, "B1"},
      {"B1_18446744073709551615", static_cast<uint64_t>(std::numeric_limits<int64_t>::max()), "B1"},
  };
  for (const Case& c : cases) {
    std::string base = "untouched";
    EXPECT_EQ(CCacheUtil::GetFlowSequenceFromObjectId(c.id, base), c.sequence) << c.id;
    EXPECT_EQ(base, c.base) << c.id;
  }
}

TEST(CCacheUtilTest, TextHelpers) {
  struct Split {
    std::string text;
    std::list<std::string> pieces;
  } splits[] = {
      {"a_b", {"a", "b"}}, {"a__b", {"a", "", "b"}}, {"_a", {"", "a"}}, {"a_", {"a"}}, {"", {}},
      {"ab", {"ab"}},
  };
  for (const Split& s : splits) {
    // The first element proves that SplitString appends to the list instead of clearing it, and is
    // removed before the comparison.
    std::list<std::string> pieces = {"kept"};
    CCacheUtil::SplitString(s.text, pieces, "_");
    pieces.pop_front();
    EXPECT_EQ(pieces, s.pieces) << s.text;
  }
  std::list<std::string> long_separator;
  // A separator of two characters must be skipped as a whole; skipping one would leave ":" in the
  // pieces.
  CCacheUtil::SplitString("a::b::", long_separator, "::");
  EXPECT_EQ(long_separator, (std::list<std::string>{"a", "b"}));

  // Reading stops at the first character that is no digit, and numbers beyond 64 bits are clamped
  // at either end.
  struct Number {
    std::string text;
    int64_t value;
  } numbers[] = {
      {" 42abc", 42},
      {"-7", -7},
      {"+5", 5},
      {"abc", 0},
      {"", 0},
      {"99999999999999999999", std::numeric_limits<int64_t>::max()},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min()},
  };
  for (const Number& n : numbers) EXPECT_EQ(CCacheUtil::StringToInt64(n.text), n.value) << n.text;
  EXPECT_EQ(CCacheUtil::UInt64ToString(0), "0");
  EXPECT_EQ(CCacheUtil::UInt64ToString(18446744073709551615ULL), "18446744073709551615");

  EXPECT_EQ(CCacheUtil::ReplaceAll("a/b/c", "/", "_"), "a_b_c");
  // The leftmost match goes first, so "aaa" becomes "ba" and not "ab".
  EXPECT_EQ(CCacheUtil::ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(CCacheUtil::TrimTrailingSlash("a//"), "a/");
  EXPECT_EQ(CCacheUtil::TrimTrailingSlash(""), "");
  EXPECT_EQ(CCacheUtil::TrimTrailingComma("a,b,"), "a,b");
  EXPECT_EQ(CCacheUtil::TrimTrailingComma("a"), "a");

  // Just one trailing slash is trimmed, so "a/b//" still ends in a slash and has an empty name.
  struct Name {
    std::string path, name;
  } names[] = {{"a/b/c.txt", "c.txt"}, {"a/b/", "b"}, {"a/b//", ""}, {"c.txt", "c.txt"}, {"/", ""}};
  for (const Name& n : names) EXPECT_EQ(CCacheUtil::GetFileName(n.path), n.name) << n.path;
}

// HMACs over keys and messages with zero bytes, against openssl.
TEST(CCacheUtilTest, HmacMatchesOpenssl) {
  // The rows include an empty key, zero bytes in key and message, and a key of 200 bytes, which
  // HMAC hashes first because the block of both digests has 64.
  struct Case {
    std::string key, message;
  } cases[] = {
      {"", ""},
      {"key", "The quick brown fox jumps over the lazy dog"},
      {std::string("ab\0cd", 5), std::string("x\0y", 3)},
      {std::string(200, 'k'), std::string(5000, 'm')},  // a key longer than the block
  };
  for (const Case& c : cases) {
    for (const char* digest : {"sha1", "sha256"}) {
      // openssl refuses an empty hex key; "-hmac" takes the empty text.
      const std::string key = c.key.empty() ? " -hmac ''" : " -mac HMAC -macopt hexkey:" + HexOf(c.key);
      // -binary gives the raw digest, so base64 encodes the same bytes as our code and not their
      // hex text.
      const auto openssl =
          RunTool(std::string("openssl dgst -") + digest + key + " -binary | base64 -w0", c.message);
      ASSERT_EQ(openssl.status, 0);
      const std::string ours = std::strcmp(digest, "sha1") == 0
                                   ? CCacheUtil::HmacSha1Base64(c.key, c.message)
                                   : CCacheUtil::HmacSha256Base64(c.key, c.message);
      EXPECT_EQ(ours, openssl.output) << digest << " " << HexOf(c.key);
      // 20 bytes of SHA-1 make 28 characters and 32 bytes of SHA-256 make 44, padding included.
      EXPECT_EQ(ours.size(), std::strcmp(digest, "sha1") == 0 ? 28u : 44u);
    }
  }
  // The whole key signs: a zero byte does not end it.
  EXPECT_NE(CCacheUtil::HmacSha1Base64(std::string("ab\0cd", 5), "m"), CCacheUtil::HmacSha1Base64("ab", "m"));
  // The same for the message: its bytes behind the zero byte must change the result.
  EXPECT_NE(CCacheUtil::HmacSha256Base64("k", std::string("m\0n", 3)),
            CCacheUtil::HmacSha256Base64("k", "m"));
}

TEST(CCacheUtilTest, Base64ToBase64Url) {
  // Just one "=" is dropped, so a text with two keeps the other.
  EXPECT_EQ(CCacheUtil::Base64ToBase64Url("ab+/cd=="), "ab-_cd=");
  EXPECT_EQ(CCacheUtil::Base64ToBase64Url("ab+/cd="), "ab-_cd");
  EXPECT_EQ(CCacheUtil::Base64ToBase64Url(""), "");
}

// Builds a token of the given decoded size with kind, format and id at the offsets the reader
// uses. The "x" filler is no blank, so reading past the end of an id would show in the result. The
// length must be at least 16, or replace throws.
std::string Token(size_t length, char kind, char format, const std::string& id) {
  std::string bytes(length, 'x');
  bytes[2] = kind;
  bytes[3] = format;
  bytes.replace(16, id.size(), id);
  return BytesToBase64Url(reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
}

TEST(CCacheUtilTest, UserIdFromAccessToken) {
  const std::string id23 = "U0123456789abcdefghijkl";   // 23 bytes
  const std::string id24 = "U0123456789abcdefghijklm";  // 24 bytes
  // Each row varies size, kind or format. The third pads 19 characters with blanks to fill the 23
  // bytes, and the blanks must go. Kind "2" in format "2" still reads 23 bytes, so the last
  // character of id24 is left out. "YWJj" decodes to three bytes, too few to hold the format.
  struct Case {
    std::string token;
    bool found;
    std::string user_id;
  } cases[] = {
      {Token(77, '0', '1', id23), true, id23},
      {Token(77, '2', '1', id23), true, id23},
      {Token(77, '4', '1', "  " + id23.substr(0, 19) + "  "), true, id23.substr(0, 19)},
      {Token(77, '1', '1', id23), false, "untouched"},
      {Token(78, '0', '1', id23), false, "untouched"},
      {Token(78, '3', '2', id24), true, id24},
      {Token(78, '2', '2', id24), true, id23},
      {Token(77, '0', '2', id24), false, "untouched"},
      {Token(78, '0', '3', id24), false, "untouched"},
      {"YWJj", false, "untouched"},
      {"", false, "untouched"},
  };
  for (const Case& c : cases) {
    // Set anew for each row, so that a refused token is seen to leave it unchanged.
    std::string user_id = "untouched";
    EXPECT_EQ(CCacheUtil::GetUserIdFromAccessToken(c.token, user_id), c.found) << c.token;
    EXPECT_EQ(user_id, c.user_id) << c.token;
  }
}

}  // namespace
