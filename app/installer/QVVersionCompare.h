// Compares version texts the way the upgrade and the upgrade helper decide
// "newer": runs of decimal digits compare by their numeric value, other
// characters as characters, and a text that is a prefix of the other is the
// smaller ("2.9" < "2.9.0"). No Qt: the helper links it.
#pragma once

#include <string_view>

class QVVersionCompare {
 public:
  // Negative, zero or positive as left is smaller than, equal to or greater than right.
  static int compare(std::string_view left, std::string_view right);
};
