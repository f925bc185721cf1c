/*
 * Turns the counts of a password rule into checklist lines and judges a password against them. One
 * table ties each requirement to the rule field with its minimum and to its texts; ruleInForce,
 * initialLines and evaluate walk it in order and take a count of 0 as not required. The lines
 * before and after an evaluation therefore match in number and order. isValidPassword rests on
 * evaluate, so it follows the same verdict that the lines show.
 */
#include "app/login/QVPasswordChecklist.h"

#include <functional>

#include "app/login/QVLoginText.h"

namespace {

using Requirement = QVPasswordChecklist::Requirement;

// One row of the table. The member pointer count is read as rule.*count, which lets one loop serve
// all requirements; the characters row points at maxLength, which is compared as a minimum. The
// singular and plural texts hold a %d for the count.
struct RuleLine {
  Requirement requirement;
  uint64_t QVPasswordRule::*count;
  const char* initial;
  const char* singular;
  const char* plural;
};

// In the order the lines show.
const RuleLine kLines[] = {
    {Requirement::characters, &QVPasswordRule::maxLength, "At least %d characters", "At least %d character",
     "At least %d characters"},
    {Requirement::lowerCase, &QVPasswordRule::includeLowercaseChar, "At least 1 lower case",
     "At least %d lower case", "At least %d lower cases"},
    {Requirement::upperCase, &QVPasswordRule::includeUppercaseChar, "At least 1 upper case",
     "At least %d upper case", "At least %d upper cases"},
    {Requirement::digits, &QVPasswordRule::includeNumber, "At least 1 numeric character",
     "At least %d numeric character", "At least %d numeric characters"},
    {Requirement::special, &QVPasswordRule::includeSpecialChar, "At least 1 special character",
     "At least %d special character", "At least %d special characters"},
};

const RuleLine& LineOf(Requirement requirement) {
  // The enum's value is the index, so kLines must keep the order of Requirement; reordering only
  // one of them would pick the wrong texts.
  return kLines[static_cast<int>(requirement)];
}

QString Formatted(const char* key, uint64_t count) {
  // The key is looked up with its %d still in it, so one entry serves every count; a text without
  // %d stays unchanged.
  return QVLocalizedText(key).replace("%d", QString::number(count));
}

uint64_t CountOf(Requirement requirement, const QVPasswordRule& rule, const QString& password) {
  // Returning here also keeps the null first entry of belongs from being called, which would
  // throw.
  if (requirement == Requirement::characters) return static_cast<uint64_t>(password.size());
  // When the rule has no special set, nothing matches and the count stays 0, so a special
  // requirement cannot be met.
  const QString special = QString::fromStdString(rule.specialCharUnit.value_or(std::string()));
  // Indexed by the requirement's value, so these entries must follow the enum's order too.
  const std::function<bool(QChar)> belongs[] = {
      nullptr,
      [](QChar unit) { return unit.isLower(); },
      [](QChar unit) { return unit.isUpper(); },
      [](QChar unit) { return unit.category() == QChar::Number_DecimalDigit; },
      [&special](QChar unit) { return special.contains(unit); },
  };
  uint64_t count = 0;
  // Each half of a surrogate pair is tested alone, so letters outside the basic plane count as
  // neither lower nor upper case.
  for (QChar unit : password) count += belongs[static_cast<int>(requirement)](unit) ? 1 : 0;
  return count;
}

}  // namespace

std::optional<QVPasswordRule> QVPasswordChecklist::ruleInForce(const std::optional<QVPasswordRule>& rule) {
  if (!rule) return std::nullopt;
  for (const RuleLine& kind : kLines) {
    // One nonzero count puts the whole rule in force.
    if ((*rule).*kind.count != 0) return rule;
  }
  return std::nullopt;
}

QString QVPasswordChecklist::requirementText(Requirement requirement, uint64_t required) {
  const RuleLine& kind = LineOf(requirement);
  return Formatted(required < 2 ? kind.singular : kind.plural, required);
}

std::vector<QVPasswordChecklist::Line> QVPasswordChecklist::initialLines(const QVPasswordRule& rule) {
  std::vector<Line> lines;
  for (const RuleLine& kind : kLines) {
    const uint64_t required = rule.*kind.count;
    if (required == 0) continue;
    // Only the character line names its count before the first evaluation.
    const uint64_t shown = kind.requirement == Requirement::characters ? required : 1;
    lines.push_back(Line{kind.requirement, required, false, "X  " + Formatted(kind.initial, shown)});
  }
  return lines;
}

QVPasswordChecklist::Verdict QVPasswordChecklist::evaluate(const std::optional<QVPasswordRule>& rule,
                                                           const QString& password) {
  const std::optional<QVPasswordRule> inForce = ruleInForce(rule);
  if (!inForce) return Verdict{true, kNoRuleHeight, {}};
  Verdict verdict{true, 0, {}};
  for (const RuleLine& kind : kLines) {
    const uint64_t required = (*inForce).*kind.count;
    if (required == 0) continue;
    const bool met = CountOf(kind.requirement, *inForce, password) >= required;
    const QString marker = met ? QString::fromUtf8("\u2713") : QString("+");
    verdict.lines.push_back(
        Line{kind.requirement, required, met, marker + "  " + requirementText(kind.requirement, required)});
    // The loop goes on after an unmet requirement, because the remaining lines are still needed
    // for display.
    verdict.allMet = verdict.allMet && met;
  }
  verdict.height = kLineHeight * static_cast<double>(verdict.lines.size());
  return verdict;
}

bool QVPasswordChecklist::isValidPassword(const std::optional<QVPasswordRule>& rule,
                                          const QString& password) {
  // Without a rule in force evaluate reports all met even for an empty password, so emptiness is
  // refused separately.
  return !password.isEmpty() && evaluate(rule, password).allMet;
}
