// The server's password rule as a checklist: one line per requirement that
// the rule sets (minimum characters, lower case, upper case, digits,
// special), each met or unmet for a password, and whether the password
// passes. A pure function of the rule and the password, so the verdict never
// depends on which password was shown last. No state; any thread.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "model/bridge/QVPasswordRule.h"

class QVPasswordChecklist {
 public:
  static constexpr double kLineHeight = 21;
  // The needed height while no rule is in force.
  static constexpr double kNoRuleHeight = 10;

  enum class Requirement { characters, lowerCase, upperCase, digits, special };
  struct Line {
    Requirement requirement;
    uint64_t required;
    bool met;
    QString text;  // the marker, two spaces, the requirement's text
  };
  struct Verdict {
    bool allMet;
    double height;
    std::vector<Line> lines;
  };

  // The rule in force: none unless it sets at least one requirement.
  static std::optional<QVPasswordRule> ruleInForce(const std::optional<QVPasswordRule>& rule);
  // The lines as they read before any password: "X  " and each line's first text.
  static std::vector<Line> initialLines(const QVPasswordRule& rule);
  // Without a rule in force: all met, height 10, no lines. Counts are of
  // UTF-16 code units in Unicode's lower-case, upper-case and decimal-digit
  // sets, or among the rule's special characters.
  static Verdict evaluate(const std::optional<QVPasswordRule>& rule, const QString& password);
  // Non-empty and meets every requirement.
  static bool isValidPassword(const std::optional<QVPasswordRule>& rule, const QString& password);
  // A requirement's text for a count: singular below 2, plural otherwise.
  static QString requirementText(Requirement requirement, uint64_t required);
};
