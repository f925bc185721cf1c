/*
 * Table-driven tests of the three text helpers. Each row holds an input and its exact expected
 * result, and a failing row is printed with its text or name. The split and conversion tests start
 * from an output that already has content, so they also show what a call leaves alone.
 */
#include "transport/websocket/CQuorvelUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>

TEST(CQuorvelUtil, TrimStringRemovesSpacesOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"   ", ""},        {"a", "a"},          {"  a  ", "a"},
      {" a b ", "a b"}, {"\tx\t", "\tx\t"}, {" x\r\n", "x\r\n"}, {"    long gap    z ", "long gap    z"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CQuorvelUtil::TrimString(in), out) << '"' << in << '"';
}

TEST(CQuorvelUtil, SplitStringDropsEmptyPiecesAndAppends) {
  struct Case {
    std::string text, separator;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {"a,b,,c,", ",", {"a", "b", "c"}},
      {",", ",", {}},
      {"", ",", {}},
      {"HTTP/1.1 101\r\nA: b\r\n\r\nC: d", "\r\n", {"HTTP/1.1 101", "A: b", "C: d"}},
      {"x; y;z", ";", {"x", " y", "z"}},
  };
  for (const Case& c : cases) {
    // Starts with an entry so that a SplitString that cleared its output would fail, even for rows
    // that expect no pieces.
    std::vector<std::string> out{"kept"};
    CQuorvelUtil::SplitString(c.text, c.separator, out);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(out, expected) << c.text;
  }
}

TEST(CQuorvelUtil, WideToMultibyteNeedsRoomForTheWholeSource) {
  struct Case {
    const char* name;
    const wchar_t* source;
    int size;
    bool nullTarget;
    std::string expected;  // the whole target after the call
  };
  const Case cases[] = {
      {"ascii", L"ab", 5, false, std::string("ab\0\0\0", 5)},
      {"empty source zeroes size bytes", L"", 3, false, std::string("\0\0\0xx", 5)},
      {"one character short of room", L"abcd", 5, false, std::string("abcd\0", 5)},
      {"as many characters as bytes", L"abcde", 5, false, "xxxxx"},
      {"more characters than bytes", L"abcdefgh", 5, false, "xxxxx"},
      {"null source", nullptr, 5, false, "xxxxx"},
      {"no size", L"a", 0, false, "xxxxx"},
      {"null target", L"a", 5, true, "xxxxx"},
      // Two bytes a character: whatever fits before the last byte is written whole.
      {"utf-8", L"\u00e9\u00e9", 5, false, std::string("\xc3\xa9\xc3\xa9\0", 5)},
      {"utf-8 cut at a character", L"\u00e9\u00e9\u00e9", 5, false, std::string("\xc3\xa9\xc3\xa9\0", 5)},
  };
  // Copied into a string because a later setlocale call may overwrite the storage behind the
  // returned pointer.
  const std::string previous = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const Case& c : cases) {
    char target[5];
    // The filler tells untouched bytes from zeroed ones: an empty source with size 3 must give
    // three zeros and leave "xx".
    std::memset(target, 'x', sizeof target);
    // Size 5 leaves 4 bytes for text, so three two-byte characters are cut to two, never to half a
    // character.
    CQuorvelUtil::WCHAR_TO_CHAR(c.source, c.nullTarget ? nullptr : target, c.size);
    EXPECT_EQ(std::string(target, sizeof target), c.expected) << c.name;
  }
  std::setlocale(LC_CTYPE, previous.c_str());
}
