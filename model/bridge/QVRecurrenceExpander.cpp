#include "model/bridge/QVRecurrenceExpander.h"

#include <libical/ical.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "model/common/QVLog.h"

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

// A BYxxx part that limits the occurrences at the rule's frequency (keeps the
// times it names) instead of filling in times inside each interval.
struct Limit {
  // The wall-clock value the part names: a month, a day, an hour ...
  int (*field)(const icaltimetype& at);
  // How far that value runs, for values counted from the end; null: never.
  int (*length)(const icaltimetype& at);
  bool weekday;
  std::vector<short> values;
};

// Whether the wall-clock time holds one of the part's values.
bool Holds(const Limit& limit, const icaltimetype& at) {
  const int field = limit.field(at);
  for (const short value : limit.values) {
    int wanted = value;
    if (limit.weekday) {
      wanted = static_cast<int>(icalrecurrencetype_day_day_of_week(value));
    } else if (value < 0 && limit.length) {
      wanted = limit.length(at) + 1 + value;
    }
    if (field == wanted) return true;
  }
  return false;
}

// Takes the parts that limit at the rule's frequency out of the rule (RFC
// 5545's table: BYMONTH limits up to monthly rules, BYMONTHDAY and BYDAY up to
// daily ones, BYYEARDAY and BYHOUR up to hourly ones, BYMINUTE up to minutely
// ones, BYSECOND only secondly ones); what is left of the rule fills in each
// interval alike.
std::vector<Limit> TakeLimits(icalrecurrencetype& rule) {
  struct Row {
    short* values;
    int size;
    icalrecurrencetype_frequency coarsest;
    Limit limit;
  };
  const Row rows[] = {
      {rule.by_month, ICAL_BY_MONTH_SIZE, ICAL_MONTHLY_RECURRENCE,
       {[](const icaltimetype& at) { return at.month; }, nullptr, false, {}}},
      {rule.by_month_day, ICAL_BY_MONTHDAY_SIZE, ICAL_DAILY_RECURRENCE,
       {[](const icaltimetype& at) { return at.day; },
        [](const icaltimetype& at) { return icaltime_days_in_month(at.month, at.year); }, false, {}}},
      {rule.by_day, ICAL_BY_DAY_SIZE, ICAL_DAILY_RECURRENCE,
       {[](const icaltimetype& at) { return icaltime_day_of_week(at); }, nullptr, true, {}}},
      {rule.by_year_day, ICAL_BY_YEARDAY_SIZE, ICAL_HOURLY_RECURRENCE,
       {[](const icaltimetype& at) { return icaltime_day_of_year(at); },
        [](const icaltimetype& at) { return icaltime_days_in_year(at.year); }, false, {}}},
      {rule.by_hour, ICAL_BY_HOUR_SIZE, ICAL_HOURLY_RECURRENCE,
       {[](const icaltimetype& at) { return at.hour; }, nullptr, false, {}}},
      {rule.by_minute, ICAL_BY_MINUTE_SIZE, ICAL_MINUTELY_RECURRENCE,
       {[](const icaltimetype& at) { return at.minute; }, nullptr, false, {}}},
      {rule.by_second, ICAL_BY_SECOND_SIZE, ICAL_SECONDLY_RECURRENCE,
       {[](const icaltimetype& at) { return at.second; }, nullptr, false, {}}},
  };
  std::vector<Limit> limits;
  // libical numbers the frequencies from secondly (0) up to yearly.
  for (const Row& row : rows) {
    if (!Has(row.values) || rule.freq > row.coarsest) continue;
    Limit limit = row.limit;
    for (int i = 0; i < row.size && row.values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
      limit.values.push_back(row.values[i]);
    row.values[0] = ICAL_RECURRENCE_ARRAY_MAX;
    limits.push_back(std::move(limit));
  }
  return limits;
}

// Whether the rule's occurrences in a period can be found from a start moved
// forward by whole intervals: every interval the same run of the wall clock
// (seconds to weeks), no COUNT (which counts from the series start), no
// BYSETPOS (which picks among the times of one interval), and no part the
// standard leaves undefined at the frequency (BYYEARDAY of daily and weekly
// rules, BYMONTHDAY of weekly ones), on which libical finds nothing.
bool FoundFromAMovedStart(const icalrecurrencetype& rule) {
  if (rule.count > 0 || StepSeconds(rule) == 0 || Has(rule.by_set_pos)) return false;
  if (rule.freq == ICAL_DAILY_RECURRENCE || rule.freq == ICAL_WEEKLY_RECURRENCE) {
    if (Has(rule.by_year_day)) return false;
  }
  return !(rule.freq == ICAL_WEEKLY_RECURRENCE && Has(rule.by_month_day));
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
// there gives what the walk from the series start gives from there on, once
// the limiting parts are applied by Holds: libical, stepping a rule with such
// a part from a start that does not hold it, starts the interval anew at the
// first time that does. libical's own icalrecur_iterator_set_start is not used
// either: on sub-daily rules it restarts the interval at the clock.
icaltimetype WalkStart(const icalrecurrencetype& rule, icaltimetype start, int64_t from, icaltimezone* zone) {
  const int64_t interval = StepSeconds(rule);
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

// The zone's offset from UTC at an instant, in seconds.
int64_t OffsetAt(int64_t instant, icaltimezone* zone) {
  return static_cast<int64_t>(
             icaltime_as_timet(icaltime_from_timet_with_zone(static_cast<time_t>(instant), 0, zone))) -
         instant;
}

// The instant a wall-clock time of the zone names, as RFC 5545 (3.3.5) reads
// it: a time the clock shows twice (the hour that summer time ends with) is
// its first instant; a time the clock skips (the hour that summer time jumps
// over) is read with the offset in force before the gap, so it comes as far
// after the gap's start as the time reads (02:37 in a gap from 02:00 to 03:00
// is 03:37). The offsets a day before and a day after stand for those around
// the time: no zone changes its offset twice in two days.
int64_t InstantOf(const icaltimetype& wall, icaltimezone* zone) {
  // The wall clock read as if it were UTC.
  const int64_t clock = static_cast<int64_t>(icaltime_as_timet(wall));
  const int64_t before = OffsetAt(clock - 86400, zone);
  const int64_t after = OffsetAt(clock + 86400, zone);
  // No change near the time, as on almost every day: nothing to choose.
  if (before == after) return clock - before;
  const bool readBefore = OffsetAt(clock - before, zone) == before;
  const bool readAfter = OffsetAt(clock - after, zone) == after;
  if (readBefore && readAfter) return std::min(clock - before, clock - after);
  return readAfter && !readBefore ? clock - after : clock - before;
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
  // The rule libical walks, without the parts that limit when the walk may
  // start near the period: they are applied here.
  icalrecurrencetype walked = rule;
  icaltimetype start = icaltime_from_timet_with_zone(static_cast<time_t>(dtstart_), 0, zone);
  std::vector<Limit> limits;
  if (FoundFromAMovedStart(rule)) {
    limits = TakeLimits(walked);
    start = WalkStart(walked, start, from, zone);
  }
  const std::unique_ptr<icalrecur_iterator, decltype(&icalrecur_iterator_free)> iterator(
      icalrecur_iterator_new(walked, start), &icalrecur_iterator_free);
  if (!iterator) return found;
  // A part that picks among intervals (BYHOUR of a minutely rule) makes
  // libical step through the intervals between two matches: the walk is
  // counted in intervals, at least one per time that is no occurrence in the
  // period.
  const int64_t step = StepSeconds(rule);
  int64_t walked_to = InstantOf(start, zone);
  for (uint64_t steps = 0;;) {
    const icaltimetype next = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(next)) break;
    const int64_t at = InstantOf(next, zone);
    if (at > to) break;
    const bool held =
        std::all_of(limits.begin(), limits.end(), [&next](const Limit& limit) { return Holds(limit, next); });
    if (at < from || !held) {
      steps += static_cast<uint64_t>(step > 0 ? std::max<int64_t>(1, (at - walked_to) / step) : 1);
      walked_to = at;
      if (steps >= kMaxSteps) {
        QVMODEL_LOG_FAILED("recurrence %s walked %llu intervals without an occurrence in [%lld, %lld]",
                           rrule_.c_str(), static_cast<unsigned long long>(steps), static_cast<long long>(from),
                           static_cast<long long>(to));
        break;
      }
      continue;
    }
    // A wall-clock time that the zone skips (the hour that summer time
    // jumps over) may be the instant of another occurrence after the gap:
    // an instant comes once.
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
