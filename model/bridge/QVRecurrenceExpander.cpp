#include "bridge/QVRecurrenceExpander.h"

#include <libical/ical.h>

#include <memory>
#include <utility>

#include "common/QVLog.h"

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
  const std::unique_ptr<icalrecur_iterator, decltype(&icalrecur_iterator_free)> iterator(
      icalrecur_iterator_new(rule, icaltime_from_timet_with_zone(static_cast<time_t>(dtstart_), 0, zone)),
      &icalrecur_iterator_free);
  if (!iterator) return found;
  for (size_t steps = 0;; ++steps) {
    if (steps == kMaxSteps) {
      QVMODEL_LOG_FAILED("recurrence %s walked %zu occurrences without reaching %lld", rrule_.c_str(), steps,
                         static_cast<long long>(to));
      break;
    }
    const icaltimetype next = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(next)) break;
    const int64_t at = icaltime_as_timet_with_zone(next, zone);
    if (at > to) break;
    if (at < from) continue;
    if (found.size() == kMaxOccurrences) {
      QVMODEL_LOG_FAILED("recurrence %s has more than %zu occurrences in [%lld, %lld]", rrule_.c_str(),
                         kMaxOccurrences, static_cast<long long>(from), static_cast<long long>(to));
      break;
    }
    found.push_back(at);
  }
  return found;
}
