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

// How many intervals libical may step between two occurrences of a rule (a
// few tenths of a second).
constexpr int64_t kMaxStepsBetweenMatches = 100000;

bool Has(const short* by_part) { return by_part[0] != ICAL_RECURRENCE_ARRAY_MAX; }

bool HasNegative(const short* by_part, int size) {
  for (int i = 0; i < size && by_part[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    if (by_part[i] < 0) return true;
  }
  return false;
}

// The length of the rule's interval in seconds (seconds to weeks), the step
// libical takes whether it matches or not; 0 for months and years.
int64_t StepSeconds(const icalrecurrencetype& rule) {
  int64_t unit = 0;
  switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: unit = 1; break;
    case ICAL_MINUTELY_RECURRENCE: unit = 60; break;
    case ICAL_HOURLY_RECURRENCE: unit = 3600; break;
    case ICAL_DAILY_RECURRENCE: unit = 86400; break;
    case ICAL_WEEKLY_RECURRENCE: unit = 7 * 86400; break;
    default: return 0;
  }
  return unit * std::max<int64_t>(rule.interval, 1);
}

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
  bool picks = false;
  switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
      picks = picks_day || Has(rule.by_hour) || Has(rule.by_minute) || Has(rule.by_second);
      break;
    case ICAL_MINUTELY_RECURRENCE: picks = picks_day || Has(rule.by_hour) || Has(rule.by_minute); break;
    case ICAL_HOURLY_RECURRENCE: picks = picks_day || Has(rule.by_hour); break;
    case ICAL_DAILY_RECURRENCE: picks = picks_day; break;
    default: break;
  }
  return picks ? 0 : StepSeconds(rule);
}

// Why libical cannot walk the rule in bounded time; null when it can.
// libical finds an occurrence by stepping the rule's interval until every
// BYxxx part matches, so a part that never matches steps to the end of its
// calendar, and a part that picks days or months under a sub-daily interval
// steps through every second, minute or hour between them. Rules the standard
// forbids (a numbered BYDAY outside monthly and yearly rules, BYWEEKNO outside
// yearly ones), and days counted from the end of a month or year in a rule
// finer than monthly, never match in libical.
const char* UnwalkableReason(const icalrecurrencetype& rule) {
  for (int i = 0; i < ICAL_BY_DAY_SIZE && Has(&rule.by_day[i]); ++i) {
    if (icalrecurrencetype_day_position(rule.by_day[i]) != 0 && rule.freq != ICAL_MONTHLY_RECURRENCE &&
        rule.freq != ICAL_YEARLY_RECURRENCE) {
      return "a numbered BYDAY in a rule finer than monthly";
    }
  }
  if (Has(rule.by_week_no) && rule.freq != ICAL_YEARLY_RECURRENCE) return "BYWEEKNO in a rule finer than yearly";
  // libical counts days from the end of a month or year only when it expands
  // a monthly or yearly rule.
  if (rule.freq != ICAL_MONTHLY_RECURRENCE && rule.freq != ICAL_YEARLY_RECURRENCE &&
      (HasNegative(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE) || HasNegative(rule.by_year_day, ICAL_BY_YEARDAY_SIZE))) {
    return "a day counted from the end of a month or year in a rule finer than monthly";
  }
  if (rule.freq != ICAL_SECONDLY_RECURRENCE && rule.freq != ICAL_MINUTELY_RECURRENCE &&
      rule.freq != ICAL_HOURLY_RECURRENCE) {
    return nullptr;
  }
  // The longest run of days between two matches of one picking part; two
  // such parts together may never match.
  const int picking = Has(rule.by_month) + Has(rule.by_year_day) + Has(rule.by_month_day) + Has(rule.by_day);
  if (picking == 0) return nullptr;
  if (picking > 1) return "more than one of BYMONTH, BYYEARDAY, BYMONTHDAY and BYDAY in a sub-daily rule";
  const int64_t gap_days = Has(rule.by_day) ? 7 : Has(rule.by_month_day) ? 62 : 366;
  const int64_t steps = gap_days * 86400 / StepSeconds(rule);
  return steps > kMaxStepsBetweenMatches ? "a sub-daily interval too fine for the days it picks" : nullptr;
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
  if (const char* reason = UnwalkableReason(rule)) {
    QVMODEL_LOG_FAILED("recurrence %s cannot be walked in bounded time: %s", rrule_.c_str(), reason);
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
  // A part that picks among intervals (BYHOUR of a minutely rule) makes
  // libical step through the intervals between two matches: the walk is
  // counted in intervals, at least one per occurrence.
  const int64_t step = StepSeconds(rule);
  int64_t walked_to = icaltime_as_timet_with_zone(start, zone);
  for (uint64_t steps_before = 0;;) {
    const icaltimetype next = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(next)) break;
    const int64_t at = icaltime_as_timet_with_zone(next, zone);
    if (at > to) break;
    if (at < from) {
      steps_before += static_cast<uint64_t>(step > 0 ? std::max<int64_t>(1, (at - walked_to) / step) : 1);
      walked_to = at;
      if (steps_before >= kMaxSteps) {
        QVMODEL_LOG_FAILED("recurrence %s walked %llu intervals without reaching %lld", rrule_.c_str(),
                           static_cast<unsigned long long>(steps_before), static_cast<long long>(from));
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
