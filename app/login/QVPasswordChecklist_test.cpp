// The password checklist's lines and verdict for the server's rule: counts of
// UTF-16 units in Unicode's letter and digit sets, singular and plural texts,
// 21-point lines, and a verdict that depends on the rule and the password
// alone (a rule that arrives after the password was typed still judges it).
#include <gtest/gtest.h>

#include "app/login/QVPasswordChecklist.h"

namespace {

using Requirement = QVPasswordChecklist::Requirement;

// Builds a rule from five minimums, given in the order the checklist shows its lines: Rule(8, 0,
// 1, 1, 0) asks for 8 characters, 1 upper case and 1 digit, and leaves out lower case and special.
// Omitting specials leaves the set absent, which is not the same input as an empty set; the cases
// below cover both.
QVPasswordRule Rule(uint64_t characters, uint64_t lower, uint64_t upper, uint64_t digits, uint64_t special,
                    std::optional<std::string> specials = std::nullopt) {
  QVPasswordRule rule;
  rule.maxLength = characters;
  rule.includeLowercaseChar = lower;
  rule.includeUppercaseChar = upper;
  rule.includeNumber = digits;
  rule.includeSpecialChar = special;
  rule.specialCharUnit = std::move(specials);
  return rule;
}

// Reduces lines to their texts, so that one comparison covers their number, order, marker and
// wording.
std::vector<QString> Texts(const std::vector<QVPasswordChecklist::Line>& lines) {
  std::vector<QString> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  return texts;
}

// Runs evaluate over a table of rules and passwords. The expected texts are the English keys with
// their counts filled in, so the test relies on QVLocalizedText giving the keys back unchanged.
TEST(QVPasswordChecklistRules, LinesAndVerdicts) {
  // Carries the two spaces that evaluate puts between marker and text; unmet lines are written out
  // with "+  " instead.
  const QString check = QString::fromUtf8("\u2713  ");
  const struct {
    // Printed when an expectation fails, since all cases share the same checks.
    const char* name;
    std::optional<QVPasswordRule> rule;
    QString password;
    bool allMet;
    // 21 for each expected line, so three lines make 63; 10 when no rule is in force.
    double height;
    std::vector<QString> texts;
  } cases[] = {
      {"three lower-case letters", Rule(8, 0, 1, 1, 0), "abc", false, 63,
       {"+  At least 8 characters", "+  At least 1 upper case", "+  At least 1 numeric character"}},
      {"eight with a capital and a digit", Rule(8, 0, 1, 1, 0), "abcdefG1", true, 63,
       {check + "At least 8 characters", check + "At least 1 upper case", check + "At least 1 numeric character"}},
      {"one character, singular", Rule(1, 0, 0, 0, 0), "x", true, 21, {check + "At least 1 character"}},
      {"two lower case, plural, one typed", Rule(0, 2, 0, 0, 0), "aB", false, 21, {"+  At least 2 lower cases"}},
      {"two lower case met", Rule(0, 2, 0, 0, 0), "aBc", true, 21, {check + "At least 2 lower cases"}},
      {"accented letters and an Arabic-Indic digit", Rule(0, 1, 1, 1, 0), QString::fromUtf8("\u00e9\u00c9\u0663"),
       true, 63, {check + "At least 1 lower case", check + "At least 1 upper case",
                  check + "At least 1 numeric character"}},
      {"length in UTF-16 units: one emoji is two", Rule(2, 0, 0, 0, 0), QString::fromUtf8("\U0001F600"), true, 21,
       {check + "At least 2 characters"}},
      {"special characters of the rule's set", Rule(0, 0, 0, 0, 2, "!#"), "a!b#", true, 21,
       {check + "At least 2 special characters"}},
      {"a special outside the set does not count", Rule(0, 0, 0, 0, 1, "!#"), "a?b", false, 21,
       {"+  At least 1 special character"}},
      {"an empty special set meets nothing", Rule(0, 0, 0, 0, 1, ""), "a!b", false, 21,
       {"+  At least 1 special character"}},
      {"no special set at all meets nothing", Rule(0, 0, 0, 0, 1), "a!b", false, 21,
       {"+  At least 1 special character"}},
      {"all-zero rule: none in force", Rule(0, 0, 0, 0, 0), "x", true, 10, {}},
      {"no rule", std::nullopt, "x", true, 10, {}},
      {"the empty password against a rule", Rule(3, 0, 0, 0, 0), "", false, 21, {"+  At least 3 characters"}},
  };
  for (const auto& c : cases) {
    const QVPasswordChecklist::Verdict verdict = QVPasswordChecklist::evaluate(c.rule, c.password);
    EXPECT_EQ(verdict.allMet, c.allMet) << c.name;
    // Exact comparison of doubles works here because the heights are small whole numbers.
    EXPECT_EQ(verdict.height, c.height) << c.name;
    EXPECT_EQ(Texts(verdict.lines), c.texts) << c.name;
    // Validity may differ from allMet only for an empty password. The empty password in the table
    // already fails its rule of 3 characters; the next test covers the empty one that evaluate
    // would let through.
    EXPECT_EQ(QVPasswordChecklist::isValidPassword(c.rule, c.password), c.allMet && !c.password.isEmpty())
        << c.name;
  }
}

// Neither a missing rule nor an all-zero one is in force, so evaluate alone would accept the empty
// password in both; these checks pin the separate test for emptiness.
TEST(QVPasswordChecklistRules, EmptyPasswordNeverValid) {
  EXPECT_FALSE(QVPasswordChecklist::isValidPassword(std::nullopt, ""));
  EXPECT_FALSE(QVPasswordChecklist::isValidPassword(Rule(0, 0, 0, 0, 0), ""));
  // Blanks are not trimmed, so a single space counts as a non-empty password.
  EXPECT_TRUE(QVPasswordChecklist::isValidPassword(std::nullopt, " "));
}

// The minimums 3, 2, 4 and 5 must still read as 1 before the first evaluation, while the length
// shows its real 8. All five numbers differ, so a count that slipped into the wrong line would
// show in its text.
TEST(QVPasswordChecklistRules, InitialLinesNameOneButForLength) {
  EXPECT_EQ(Texts(QVPasswordChecklist::initialLines(Rule(8, 3, 2, 4, 5, "!"))),
            (std::vector<QString>{"X  At least 8 characters", "X  At least 1 lower case", "X  At least 1 upper case",
                                  "X  At least 1 numeric character", "X  At least 1 special character"}));
  EXPECT_TRUE(QVPasswordChecklist::initialLines(Rule(0, 0, 0, 0, 0)).empty());
  EXPECT_FALSE(QVPasswordChecklist::ruleInForce(Rule(0, 0, 0, 0, 0)).has_value());
  // A count in the last row of the table alone is enough, even with no special set given.
  EXPECT_TRUE(QVPasswordChecklist::ruleInForce(Rule(0, 0, 0, 0, 1)).has_value());
}

}  // namespace
