#include "base/QvWideString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What Python's UTF-8 codec makes of each byte string (given as hex), bad
// sequences replaced by U+FFFD as the Unicode standard recommends.
std::vector<std::u32string> PythonDecode(const std::vector<std::string>& hexes) {
  std::string command =
      "/usr/bin/python3 -c 'import sys\n"
      "for h in sys.argv[1:]: print(\" \".join(str(ord(c)) for c in bytes.fromhex(h).decode(\"utf-8\", "
      "\"replace\")))'";
  for (const auto& hex : hexes) command += " '" + hex + "'";
  std::vector<std::u32string> decoded;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return decoded;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) {
    std::u32string codes;
    for (char* p = line; *p && *p != '\n';) codes.push_back(static_cast<char32_t>(std::strtoul(p, &p, 10)));
    decoded.push_back(codes);
  }
  pclose(pipe);
  return decoded;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(QvWideStringTest, DecodesUtf8AsPythonDoes) {
  const std::vector<std::string> inputs = {
      "",                    // empty
      "c39c6265722e706466",  // "Über.pdf"
      "e282ac20f09f9880",    // euro sign, emoji
      "c080",                // overlong
      "eda080",              // surrogate
      "e282",                // cut short
      "e28241",              // cut short, then ASCII
      "f4908080",            // above U+10FFFF
      "80bf41",              // stray continuation bytes
      "f0908041",            // three good bytes of four
      "feff41",              // bytes that never occur
      "efbfbd",              // U+FFFD itself
  };
  std::vector<std::u32string> expected = PythonDecode(inputs);
  ASSERT_EQ(expected.size(), inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::wstring wide = toWideString(FromHex(inputs[i]));
    EXPECT_EQ(std::u32string(wide.begin(), wide.end()), expected[i]) << inputs[i];
  }
}

TEST(QvWideStringTest, RoundTripsWholeTextInTheCLocale) {
  // The process keeps the "C" locale, in which a locale conversion stops at "Ü".
  for (const char* text : {"Über.pdf", "日本語のファイル.txt", "a\xF0\x9F\x98\x80z"}) {
    std::wstring wide = toWideString(text);
    EXPECT_EQ(toNarrowString(wide), text);
  }
  EXPECT_EQ(toWideString("Über.pdf"), L"Über.pdf");
}

TEST(QvWideStringTest, ReplacesWhatIsNoCodePoint) {
  struct Case {
    std::wstring wide;
    std::string narrow;
  };
  const Case cases[] = {
      {{L'a', static_cast<wchar_t>(0xD800), L'b'},
       "a\xEF\xBF\xBD"
       "b"},
      {{static_cast<wchar_t>(0x110000)}, "\xEF\xBF\xBD"},
      {{static_cast<wchar_t>(-1)}, "\xEF\xBF\xBD"},
      {{static_cast<wchar_t>(0x10FFFF)}, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) EXPECT_EQ(toNarrowString(c.wide), c.narrow);
}

TEST(QvWideStringTest, NullAndEmptyGiveEmpty) {
  EXPECT_EQ(toWideString(static_cast<const char*>(nullptr)), L"");
  EXPECT_EQ(toWideString(""), L"");
  EXPECT_EQ(toNarrowString(static_cast<const wchar_t*>(nullptr)), "");
  EXPECT_EQ(toNarrowString(L""), "");
}

}  // namespace
