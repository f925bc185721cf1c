/*
 * Walks two version texts side by side, digit runs by value and other characters one by one; the
 * first difference decides.
 */
#include "app/installer/QVVersionCompare.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The run of digits starting at position, without its leading zeros; position
// moves past the run.
std::string_view DigitRun(std::string_view text, size_t& position) {
  const size_t start = position;
  while (position < text.size() && IsDigit(text[position])) ++position;
  std::string_view run = text.substr(start, position - start);
  while (run.size() > 1 && run.front() == '0') run.remove_prefix(1);
  return run;
}

}  // namespace

int QVVersionCompare::compare(std::string_view left, std::string_view right) {
  size_t i = 0;
  size_t j = 0;
  while (i < left.size() && j < right.size()) {
    if (IsDigit(left[i]) && IsDigit(right[j])) {
      const std::string_view a = DigitRun(left, i);
      const std::string_view b = DigitRun(right, j);
      // With leading zeros gone the longer run is the larger number, so nothing is converted and
      // nothing can overflow: "10" beats "9" by length.
      if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
      if (const int order = a.compare(b); order != 0) return order < 0 ? -1 : 1;
      continue;
    }
    if (left[i] != right[j]) return static_cast<unsigned char>(left[i]) < static_cast<unsigned char>(right[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  // At least one text has run out: "2.9" against "2.9.0" gives 0 - 1, so smaller.
  return (i < left.size()) - (j < right.size());
}
