// Occurrences of an iCalendar recurrence rule (RFC 5545 RRULE) from a series
// start in a time zone, by libical. Times are whole seconds since 1970; the
// rule runs on the zone's wall clock, so a weekly meeting keeps its local
// hour across a daylight-saving change. A time the clock skips is read with
// the offset before the gap (02:37 on the day the clock jumps from 02:00 to
// 03:00 comes at 03:37), a time it shows twice is its first instant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QVRecurrenceExpander {
 public:
  // A rule's occurrences are unbounded (FREQ=MINUTELY without an end, for
  // one): one call gives at most this many, and walks at most kMaxSteps
  // of the rule's intervals that give no occurrence in the period (libical
  // steps through each, matching or not). Either cut is logged.
  //
  // A rule without COUNT whose interval is a fixed run of the wall clock
  // (seconds to weeks) is walked from a start moved forward by whole
  // intervals to just before the period, its parts that limit at its
  // frequency (BYHOUR of a minutely rule, BYDAY of an hourly one) applied to
  // each time of the walk, so an old series costs what a new one does. A rule
  // with COUNT, BYSETPOS, or a monthly or yearly one (a step a month at the
  // most) is walked from the series start.
  static constexpr size_t kMaxOccurrences = 1000;
  static constexpr size_t kMaxSteps = 100000;

  // A rule whose walk libical cannot bound (a numbered BYDAY or BYWEEKNO where
  // the standard forbids them, or a sub-daily rule that picks days or months
  // it would step through a second, minute or hour at a time) has no
  // occurrences (logged).
  //
  // A zone name libical does not know is taken as UTC (logged).
  QVRecurrenceExpander(int64_t dtstart, std::string rrule, std::string timezone);

  // The occurrences in [from, to], both included, in time order; none for a
  // rule that does not read.
  std::vector<int64_t> occurrencesBetween(int64_t from, int64_t to) const;

 private:
  int64_t dtstart_;
  std::string rrule_;
  std::string timezone_;
};
