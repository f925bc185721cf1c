/*
 * Copies the counts and the special characters out of the core's rule object one by one, without
 * checking them against each other, so contradictory values pass through unchanged.
 */
#include "model/bridge/QVPasswordRule.h"

QVPasswordRule QVPasswordRule::ruleWithData(const QVISDKResponseData& rule) {
  QVPasswordRule made;
  made.maxLength = rule.uintegerValueWithKey("character");
  made.includeNumber = rule.uintegerValueWithKey("digit");
  made.includeLowercaseChar = rule.uintegerValueWithKey("lowercase");
  made.includeUppercaseChar = rule.uintegerValueWithKey("uppercase");
  made.includeSpecialChar = rule.uintegerValueWithKey("special");
  made.specialCharUnit = rule.stringValueWithKey("special_characters");
  return made;
}
