#include "bridge/QVRecurrenceExpander.h"

#include <libical/ical.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "common/QVLog.h"

namespace {

// How far before the period a moved start stays on the wall clock: more than
// any daylight-saving shift, so that no occurrence at or after the period is
// left behind it and the moved start itself falls before the period.
constexpr int64_t kMovedStartMargin = 3 * 3600;

bool Has(const short* by_part) { return by_part[0] != ICAL_RECURRENCE_ARRAY_MAX; }

// The rule's interval in wall-clock seconds when every interval has that
// length (seconds to weeks) and every BYxxx part fills in times inside one
// interval (a minute's seconds, an hour's minutes, a day's hours, a week's
// days) instead of picking among intervals; 0 otherwise. A part that picks
// lets libical skip ahead, and its walk then starts the interval anew after
// the skipped stretch: only a walk from the series start gives its answer.
int64_t FixedIntervalSeconds(const icalrecurrencetype& rule) {
  if (Has(rule.by_month) || Has(rule.by_week_no) || Has(rule.by_year_day) || Has(rule.by_month_day) ||
      Has(rule.by_set_pos)) {
    return 0;
  }
  const bool picks_day = Has(rule.by_day);
  int64_t unit = 0;
  switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
      if (picks_day || Has(rule.by_hour) || Has(rule.by_minute) || Has(rule.by_second)) return 0;
      unit = 1;
      break;
    case ICAL_MINUTELY_RECURRENCE:
      if (picks_day || Has(rule.by_hour) || Has(rule.by_minute)) return 0;
      unit = 60;
      break;
    case ICAL_HOURLY_RECURRENCE:
      if (picks_day || Has(rule.by_hour)) return 0;
      unit = 3600;
      break;
    case ICAL_DAILY_RECURRENCE:
      if (picks_day) return 0;
      unit = 86400;
      break;
    case ICAL_WEEKLY_RECURRENCE: unit = 7 * 86400; break;
    default: return 0;
  }
  return unit * std::max<int64_t>(rule.interval, 1);
}

// The walk's start: the series start on the zone's wall clock, moved forward
// by whole intervals to the last interval start at least the margin before
// from. Whole intervals keep every part of the rule that the start decides
// (the interval's alignment, the defaults of BYxxx parts), so the walk from
// there gives what the walk from the series start gives from there on.
// libical's own icalrecur_iterator_set_start is not used: on sub-daily rules
// it restarts the interval at the clock, and it refuses COUNT rules.
icaltimetype WalkStart(const icalrecurrencetype& rule, icaltimetype start, int64_t from, icaltimezone* zone) {
  const int64_t interval = FixedIntervalSeconds(rule);
  if (rule.count > 0 || interval == 0) return start;
  // Both on the wall clock, read as if they were UTC: their difference is in
  // the clock's own seconds.
  const int64_t clock_gap = static_cast<int64_t>(icaltime_as_timet(icaltime_from_timet_with_zone(
                                static_cast<time_t>(from), 0, zone))) -
                            static_cast<int64_t>(icaltime_as_timet(start));
  const int64_t intervals = (clock_gap - kMovedStartMargin) / interval;
  if (intervals <= 0) return start;
  const int64_t seconds = intervals * interval;
  icaltime_adjust(&start, static_cast<int>(seconds / 86400), 0, 0, static_cast<int>(seconds % 86400));
  return start;
}

}  // namespace

QVRecurrenceExpander::QVRecurrenceExpander(int64_t dtstart, std::string rrule, std::string timezone)
    : dtstart_(dtstart), rrule_(std::move(rrule)), timezone_(std::move(timezone)) {}

std::vector<int64_t> QVRecurrenceExpander::occurrencesBetween(int64_t from, int64_t to) const {
  std::vector<int64_t> found;
  const icalrecurrencetype rule = icalrecurrencetype_from_string(rrule_.c_str());
  if (rule.freq == ICAL_NO_RECURRENCE) {
    QVMODEL_LOG_FAILED("unreadable recurrence rule %s", rrule_.c_str());
    return found;
  }
  icaltimezone* zone = timezone_.empty() ? nullptr : icaltimezone_get_builtin_timezone(timezone_.c_str());
  if (!zone) {
    QVMODEL_LOG_FAILED("unknown time zone \"%s\", expanding in UTC", timezone_.c_str());
    zone = icaltimezone_get_utc_timezone();
  }
  const icaltimetype start =
      WalkStart(rule, icaltime_from_timet_with_zone(static_cast<time_t>(dtstart_), 0, zone), from, zone);
  const std::unique_ptr<icalrecur_iterator, decltype(&icalrecur_iterator_free)> iterator(
      icalrecur_iterator_new(rule, start), &icalrecur_iterator_free);
  if (!iterator) return found;
  for (size_t steps_before = 0;;) {
    const icaltimetype next = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(next)) break;
    const int64_t at = icaltime_as_timet_with_zone(next, zone);
    if (at > to) break;
    if (at < from) {
      if (++steps_before == kMaxSteps) {
        QVMODEL_LOG_FAILED("recurrence %s walked %zu occurrences without reaching %lld", rrule_.c_str(),
                           steps_before, static_cast<long long>(from));
        break;
      }
      continue;
    }
    // A wall-clock time that the zone skips (the hour that summer time
    // jumps over) is the instant of another occurrence: an instant comes once.
    if (!found.empty() && at <= found.back()) continue;
    if (found.size() == kMaxOccurrences) {
      QVMODEL_LOG_FAILED("recurrence %s has more than %zu occurrences in [%lld, %lld]", rrule_.c_str(),
                         kMaxOccurrences, static_cast<long long>(from), static_cast<long long>(to));
      break;
    }
    found.push_back(at);
  }
  return found;
}
