/*
 * Checks the codec in two ways: against the coreutils encoders and against fixed tables. The
 * comparison also decodes the tools' own text, so a mistake shared by our encoder and decoder
 * would still show. The tables pin what a round trip cannot: values of foreign characters, pad
 * handling, incomplete groups and the error result. Small helpers turn a std::string into the
 * pointer and int length the codec takes, so zero bytes count as data.
 */
#include "core/util/Base64Codec.h"

#include <gtest/gtest.h>

#include <random>

#include "testing/OutsideTool.h"

namespace {

std::string Bytes(const std::string& text) {
  return text;
}

// The pointer lives as long as the string. A temporary argument is enough within one full
// expression, as in the call with count -1 below.
const unsigned char* U(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

int Len(const std::string& s) {
  return static_cast<int>(s.size());
}

// Byte strings of every length up to 40, zero bytes and high bytes included.
std::vector<std::string> SampleInputs() {
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // The count constructor is needed for zero bytes, since a plain literal would end at the first
  // one.
  std::vector<std::string> inputs = {std::string(1, '\0'), std::string(3, '\0'), "\xff\xfe\xfd", "\xfb\xff"};
  for (int length = 0; length <= 40; ++length) {
    std::string bytes;
    for (int i = 0; i < length; ++i) bytes += static_cast<char>(random() & 0xff);
    inputs.push_back(bytes);
  }
  return inputs;
}

std::string StripPadding(std::string text) {
  while (!text.empty() && (text.back() == '=' || text.back() == '\n')) text.pop_back();
  return text;
}

TEST(Base64CodecTest, EncodesAsCoreutilsDo) {
  for (const std::string& input : SampleInputs()) {
    SCOPED_TRACE(testing::PrintToString(input));
    // -w0 turns off line wrapping, which would otherwise put line breaks into the longer outputs.
    const auto standard = qvtest::RunTool("base64 -w0", input);
    ASSERT_EQ(standard.status, 0);
    EXPECT_EQ(BytesToBase64(U(input), Len(input)), standard.output);
    EXPECT_EQ(Base64Encode(input.data(), input.size()), standard.output);

    const auto url = qvtest::RunTool("basenc --base64url -w0", input);
    ASSERT_EQ(url.status, 0);
    // basenc pads its output and our URL-safe encoder does not, so the padding goes before
    // comparing.
    EXPECT_EQ(BytesToBase64Url(U(input), Len(input)), StripPadding(url.output));

    // And back, from the outside tool's text, with and without its padding.
    EXPECT_EQ(Base64Decode(standard.output.data(), Len(standard.output)), input);
    EXPECT_EQ(Base64UrlToBytes(url.output.data(), Len(url.output)), input);
    const std::string bare = StripPadding(url.output);
    EXPECT_EQ(Base64UrlToBytes(bare.data(), Len(bare)), input);
  }
}

TEST(Base64CodecTest, EncodeTable) {
  // The lengths 3, 2 and 1 give no, one and two pad characters. The bytes fb ff split into 62, 63
  // and 60, which reach both characters where the alphabets differ.
  struct Case {
    std::string bytes, base64, base64url;
  } cases[] = {
      {"abc", "YWJj", "YWJj"},     {"ab", "YWI=", "YWI"}, {"a", "YQ==", "YQ"}, {"", "", ""},
      {"\xfb\xff", "+/8=", "-_8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BytesToBase64(U(c.bytes), Len(c.bytes)), c.base64);
    EXPECT_EQ(BytesToBase64Url(U(c.bytes), Len(c.bytes)), c.base64url);
  }
  EXPECT_EQ(BytesToBase64(U(Bytes("abc")), -1), "");
}

TEST(Base64CodecTest, CharValues) {
  // Each alphabet reads the other's two special characters as 0, the same value as "A".
  struct Case {
    char c;
    int standard, url;
  } cases[] = {{'A', 0, 0},  {'Z', 25, 25}, {'a', 26, 26}, {'z', 51, 51}, {'0', 52, 52}, {'9', 61, 61},
               {'+', 62, 0}, {'/', 63, 0},  {'-', 0, 62},  {'_', 0, 63},  {'=', 0, 0},   {'!', 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64CharValue(c.c), c.standard) << c.c;
    EXPECT_EQ(Base64UrlCharValue(c.c), c.url) << c.c;
  }
}

TEST(Base64CodecTest, DecodeBlock) {
  struct Case {
    std::string in;
    int result;
    std::string bytes;  // the first three bytes written per group
  } cases[] = {
      {"YQ==", 1, std::string("a\0\0", 3)},
      {"YWI=", 2, std::string("ab\0", 3)},
      {"YWJj", 3, "abc"},
      {"", 0, ""},
      {"YWJjYQ==", 4, std::string("abca\0\0", 6)},
  };
  for (const Case& c : cases) {
    // Sixteen bytes are ample: the longest case has two groups and so needs 6.
    unsigned char out[16] = {};
    ASSERT_EQ(Base64DecodeBlock(out, c.in.data(), Len(c.in)), c.result) << c.in;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.bytes.size()), c.bytes) << c.in;
  }
  // Filled with 9 because a stray write of zero would not show in a zeroed buffer.
  unsigned char untouched[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(Base64DecodeBlock(untouched, "YWJjY", 5), -1);
  EXPECT_EQ(untouched[0], 9);
}

TEST(Base64CodecTest, ToHex) {
  // "AQIDBA" has one complete group, and its last two characters give no digits.
  struct Case {
    std::string in, hex;
  } cases[] = {
      {"AQID", "010203"}, {"AAE=", "0001"}, {"!!!!", "000000"}, {"AQIDBA", "010203"},
      {"YQ==", "61"},     {"", ""},         {"/w==", "ff"},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64ToHex(c.in.data(), Len(c.in)), c.hex) << c.in;
}

TEST(Base64CodecTest, DecodesUrlSafeEdgeCases) {
  // These texts use only characters common to both alphabets, so one table serves both decoders.
  // "AAA" carries 18 bits, which make two bytes.
  struct Case {
    std::string in, bytes;
  } cases[] = {
      {"YQ", "a"},      {"YQ==", "a"}, {"YQ=", "a"}, {"Y", ""}, {"====", ""}, {"AAA", std::string(2, '\0')},
      {"YWJjZ", "abc"},  // a last single character gives nothing
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Base64UrlToBytes(c.in.data(), Len(c.in)), c.bytes) << c.in;
    EXPECT_EQ(Base64Decode(c.in.data(), Len(c.in)), c.bytes) << c.in;
  }
}

}  // namespace
