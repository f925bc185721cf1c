/*
 * Checks the escaping with a small table of exact results and against Python's urllib quote, which
 * gets the same raw bytes on standard input.
 */
#include "core/util/UrlEscape.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace {

// Python writes upper-case hex digits, "%2F" for "%2f", so both sides are lowered before they are
// compared. This lowers kept letters as well, so their case is checked by the table alone.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

TEST(UrlEscapeTest, Table) {
  // The zero byte is built from a count and a character, because a string made from a literal
  // would end at it.
  struct Case {
    std::string text, escaped;
  } cases[] = {
      {" ", "%20"},
      {"/", "%2f"},
      {"\xe9", "%e9"},
      {std::string(1, '\0'), "%00"},
      {"a+b%c", "a%2bb%25c"},
      {"Az09._-$,;~()", "Az09._-$,;~()"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlEscape(c.text), c.escaped) << c.text;
}

// Every byte value, and a UTF-8 name, against Python's quote with the same safe set.
TEST(UrlEscapeTest, MatchesPythonQuote) {
  std::string every_byte;
  // The counter is an int because an 8-bit one could not reach 256 and end the loop.
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  for (const std::string& text : {every_byte, std::string("Résumé (final) 2024/α β.pdf")}) {
    const auto python = qvtest::RunTool(
        std::string(qvtest::kPython) + " -c " +
            qvtest::ShellQuote(
                "import sys, urllib.parse\n"
                "sys.stdout.write(urllib.parse.quote(sys.stdin.buffer.read(), safe='._-$,;~()'))"),
        text);
    ASSERT_EQ(python.status, 0);
    EXPECT_EQ(Lower(UrlEscape(text)), Lower(python.output));
  }
}

}  // namespace
