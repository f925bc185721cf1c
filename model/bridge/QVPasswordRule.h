// The server's password rule as the sign-up window checks it: a minimum
// length and a minimum count of each character class (0: not required).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/records/QVISDKResponseData.h"

struct QVPasswordRule {
  // The minimum number of characters, despite the name.
  uint64_t maxLength = 0;
  uint64_t includeNumber = 0;
  uint64_t includeLowercaseChar = 0;
  uint64_t includeUppercaseChar = 0;
  uint64_t includeSpecialChar = 0;
  // The characters that count as special; absent when the rule names none.
  std::optional<std::string> specialCharUnit;

  // From the core's rule object ("character", "digit", "lowercase",
  // "uppercase", "special", "special_characters"); missing members read 0.
  static QVPasswordRule ruleWithData(const QVISDKResponseData& rule);
};
