/*
 * Turns recurrence texts into records, records back into texts, and records into short sentences.
 * Reading cuts the upper-cased text into tokens and walks them in name and value pairs, with small
 * helpers turning each value into numbers, days or a date. Writing goes the other way in a fixed
 * order, each part closing with a semicolon. The two directions share the code tables below, so a
 * change to a table changes both. Descriptions draw on the record alone, with weekday names from
 * ICU.
 */
#include "app/meet/QVRecurrenceRule.h"

#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <memory>

#include "app/text/QVLocalizedFormat.h"

namespace {

// Day codes by day of the week: SU is 1, SA is 7.
constexpr std::array<const char*, 7> kDayCodes = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
// Indexed by Frequency: the parser casts a position here to the enum and the writer looks the name
// up by it, so the order must match the enum's.
constexpr std::array<const char*, 4> kFrequencies = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};

// Any one character of separators ends a part, and empty parts are kept. An empty text thus gives
// one empty part, and "COUNT=5;" cut at ";=" gives "COUNT", "5" and "".
std::vector<std::string> Split(const std::string& text, const char* separators) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find_first_of(separators, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// A leading decimal integer after optional blanks and a sign; 0 without digits.
int IntValue(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  long long value = 0;
  for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
    // Capped at 2^31 after each digit, so no length of digits can overflow the long long. That cap
    // is one above INT32_MAX but exactly the size of INT32_MIN, so the final clamp is right for
    // both signs: 3000000000 gives 2147483647, -3000000000 gives -2147483648.
    value = std::min<long long>(value * 10 + (text[at] - '0'), 1LL << 31);
  }
  value = negative ? -value : value;
  return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

// Keeps one number per entry, so positions match the text; an entry without digits becomes 0.
std::vector<int> IntList(const std::string& value) {
  std::vector<int> list;
  for (const std::string& entry : Split(value, ",")) list.push_back(IntValue(entry));
  return list;
}

// Entries without a day code are malformed and left out.
std::vector<QVRecurrenceRule::DayOfWeek> DayList(const std::string& value) {
  std::vector<QVRecurrenceRule::DayOfWeek> days;
  for (const std::string& entry : Split(value, ",")) {
    if (entry.size() < 2) continue;
    for (size_t code = 0; code < kDayCodes.size(); ++code) {
      if (entry.find(kDayCodes[code]) == std::string::npos) continue;
      // Whatever stands before the last two characters is the week number: "-1FR" gives {6, -1},
      // "+3TH" gives {5, 3}, and "MO" has nothing there, so 0 for every week.
      days.push_back({static_cast<int>(code) + 1, IntValue(entry.substr(0, entry.size() - 2))});
      break;
    }
  }
  return days;
}

// yyyyMMdd'T'HHmmss'Z' in UTC.
std::optional<QVRecurrenceRule::Date> ParseUntil(const std::string& value) {
  if (value.size() != 16 || value[8] != 'T' || value[15] != 'Z') return std::nullopt;
  // std::stoi throws where it finds no digits, so every position it will read is checked first.
  for (size_t i = 0; i < 15; ++i) {
    if (i != 8 && !std::isdigit(static_cast<unsigned char>(value[i]))) return std::nullopt;
  }
  std::tm utc{};
  // tm counts years from 1900 and months from 0: 20300615 becomes 130, 5 and 15.
  utc.tm_year = std::stoi(value.substr(0, 4)) - 1900;
  utc.tm_mon = std::stoi(value.substr(4, 2)) - 1;
  utc.tm_mday = std::stoi(value.substr(6, 2));
  utc.tm_hour = std::stoi(value.substr(9, 2));
  utc.tm_min = std::stoi(value.substr(11, 2));
  utc.tm_sec = std::stoi(value.substr(13, 2));
  // timegm takes the fields as UTC; mktime would shift them by the machine's time zone.
  return std::chrono::system_clock::from_time_t(timegm(&utc));
}

// The inverse of ParseUntil, to the second. gmtime_r fills our own tm instead of a shared static
// one, which keeps the writer usable from any thread.
std::string FormatUntil(QVRecurrenceRule::Date date) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

// An unset and an empty list both write nothing: "BYMONTH=" with no value would be read back as a
// list holding a 0. The name brings its own equals sign, so {1, 15} becomes "BYMONTHDAY=1,15;".
void WriteList(std::string& out, const char* name, const std::optional<std::vector<int>>& list) {
  if (!list || list->empty()) return;
  out += name;
  for (size_t i = 0; i < list->size(); ++i) out += std::to_string((*list)[i]) + (i + 1 < list->size() ? "," : ";");
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) joined += parts[i] + (i + 1 < parts.size() ? ", " : "");
  return joined;
}

// The full stand-alone weekday name of a day (1 Sunday) in the current locale.
std::string WeekdayName(int day) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::DateFormatSymbols symbols(icu::Locale::getDefault(), status);
  int32_t count = 0;
  const icu::UnicodeString* names =
      symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE);
  // ICU's weekday array has Sunday at index 1 and an unused entry 0, so the day number is the
  // index as it stands. A day outside 1 to 7 gives an empty name.
  if (U_FAILURE(status) || day < 1 || day >= count) return std::string();
  std::string name;
  return names[day].toUTF8String(name);
}

}  // namespace

std::optional<QVRecurrenceRule> QVRecurrenceRule::initWithString(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::string upper = text;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::vector<std::string> tokens = Split(upper, ";=");
  QVRecurrenceRule rule;
  // Names paired with member pointers, so the five integer lists share one branch below.
  const std::pair<const char*, std::optional<std::vector<int>> QVRecurrenceRule::*> lists[] = {
      {"BYMONTHDAY", &QVRecurrenceRule::daysOfTheMonth}, {"BYMONTH", &QVRecurrenceRule::monthsOfTheYear},
      {"BYWEEKNO", &QVRecurrenceRule::weeksOfTheYear},   {"BYYEARDAY", &QVRecurrenceRule::daysOfTheYear},
      {"BYSETPOS", &QVRecurrenceRule::setPositions},
  };
  // A part name takes the token after it as its value; a last one has none.
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string& part = tokens[i];
    const std::string& value = tokens[i + 1];
    bool named = true;
    if (part == "FREQ") {
      const auto found = std::find(kFrequencies.begin(), kFrequencies.end(), value);
      // An unknown value leaves the frequency as it was, which is daily unless an earlier FREQ set
      // it.
      if (found != kFrequencies.end()) rule.frequency = static_cast<Frequency>(found - kFrequencies.begin());
    } else if (part == "INTERVAL") {
      // Kept as read, even 0 or negative; the writer and the descriptions treat anything below 1
      // as 1.
      rule.interval = IntValue(value);
    } else if (part == "BYDAY") {
      rule.daysOfTheWeek = DayList(value);
    } else if (part == "COUNT") {
      rule.end = IntValue(value);
    } else if (part == "UNTIL") {
      const std::optional<Date> until = ParseUntil(value);
      // An unreadable date also clears a COUNT read before it.
      rule.end = until ? End(*until) : End();
    } else {
      const auto list = std::find_if(std::begin(lists), std::end(lists), [&](const auto& l) { return part == l.first; });
      if (list != std::end(lists)) {
        rule.*(list->second) = IntList(value);
      } else {
        named = false;
      }
    }
    // A known name consumes its value too, while an unknown token moves on by one. In
    // "WKST=MO;BYDAY=SU" both WKST and MO are passed over singly, and BYDAY is still met as a
    // name.
    if (named) ++i;
  }
  return rule;
}

std::string QVRecurrenceRule::rfc2445StringFromEKRecurrenceRule(const QVRecurrenceRule& rule) {
  std::string out;
  // The range check guards the table lookup against an enum value cast from some other number.
  if (rule.frequency >= kDaily && rule.frequency <= kYearly) out += std::string("FREQ=") + kFrequencies[rule.frequency] + ";";
  out += "INTERVAL=" + std::to_string(std::max(rule.interval, 1)) + ";";
  // The record has no week start and the parser skips WKST, so this part is the same for every
  // rule.
  out += "WKST=SU;";
  if (rule.daysOfTheWeek && !rule.daysOfTheWeek->empty()) {
    out += "BYDAY=";
    const std::vector<DayOfWeek>& days = *rule.daysOfTheWeek;
    for (size_t i = 0; i < days.size(); ++i) {
      // Week number 0 is left out: {2, 0} is written "MO", {6, -1} is written "-1FR".
      if (days[i].weekNumber != 0) out += std::to_string(days[i].weekNumber);
      if (days[i].dayOfTheWeek >= 1 && days[i].dayOfTheWeek <= 7) out += kDayCodes[days[i].dayOfTheWeek - 1];
      out += i + 1 < days.size() ? "," : ";";
    }
  }
  WriteList(out, "BYMONTHDAY=", rule.daysOfTheMonth);
  WriteList(out, "BYYEARDAY=", rule.daysOfTheYear);
  WriteList(out, "BYWEEKNO=", rule.weeksOfTheYear);
  WriteList(out, "BYMONTH=", rule.monthsOfTheYear);
  WriteList(out, "BYSETPOS=", rule.setPositions);
  // The variant holds one alternative, so at most one of UNTIL and COUNT is written, and neither
  // when there is no end.
  if (const Date* until = std::get_if<Date>(&rule.end)) out += "UNTIL=" + FormatUntil(*until) + ";";
  if (const int* count = std::get_if<int>(&rule.end)) out += "COUNT=" + std::to_string(*count) + ";";
  // Drops the last semicolon. INTERVAL and WKST are written for every rule, so the text is not
  // empty here.
  out.pop_back();
  return out;
}

std::optional<std::string> QVRecurrenceRule::getRruleDescription() const {
  switch (frequency) {
    case kDaily:
      return _getDailyTipStr();
    case kWeekly:
      return _getWeeklyTipStr();
    case kMonthly:
      return _getMonthlyTipStr();
    default:
      return std::nullopt;
  }
}

std::string QVRecurrenceRule::_getDailyTipStr() const {
  return interval > 1 ? QVLocalizedFormat("Every %@ days.", {std::to_string(interval)}) : QVLocalizedFormat("Every day.");
}

std::string QVRecurrenceRule::_getWeeklyTipStr() const {
  std::vector<std::string> names;
  // An unset list counts as empty and leaves nothing after "on". Names follow the list's order,
  // and week numbers do not enter the sentence.
  for (const DayOfWeek& day : daysOfTheWeek.value_or(std::vector<DayOfWeek>())) {
    names.push_back(WeekdayName(day.dayOfTheWeek));
  }
  const std::string days = Joined(names);
  return interval > 1 ? QVLocalizedFormat("Every %@ weeks on %@.", {std::to_string(interval), days}) : QVLocalizedFormat("Every Week on %@.", {days});
}

std::string QVRecurrenceRule::_getMonthlyTipStr() const {
  std::vector<std::string> days;
  // Only the days of the month enter this sentence, in list order; {1, 15} gives "1, 15".
  for (int day : daysOfTheMonth.value_or(std::vector<int>())) days.push_back(std::to_string(day));
  return QVLocalizedFormat("Every Month on the %@.", {Joined(days)});
}
