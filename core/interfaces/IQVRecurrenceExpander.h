// Expands a recurrence rule into the occurrences inside a period; the core
// implements it by asking the model layer's sink. Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>

class IQVRecurrenceExpander {
 public:
  // Fills occurrences with the start times (milliseconds) of the rule that
  // fall in [period_start, period_end]; without a sink the set is left
  // untouched.
  virtual void GetRecurrenceEvents(const std::string& time_zone, uint64_t start, const std::string& rrule,
                                   uint64_t period_start, uint64_t period_end, std::set<uint64_t>* occurrences) = 0;

 protected:
  ~IQVRecurrenceExpander() = default;
};
