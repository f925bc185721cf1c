#include "transport/websocket/CQuorvelUtil.h"

#include <gtest/gtest.h>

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
    std::vector<std::string> out{"kept"};
    CQuorvelUtil::SplitString(c.text, c.separator, out);
    std::vector<std::string> expected{"kept"};
    expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(out, expected) << c.text;
  }
}
