// A meeting's recurrence as a record: frequency, interval, the BY... lists and
// an end (a date or an occurrence count), read from and written to iCalendar
// RRULE texts (FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE), and described in English
// through the string table. Plain values without shared state: any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QVRecurrenceRule {
 public:
  enum Frequency { kDaily = 0, kWeekly = 1, kMonthly = 2, kYearly = 3 };
  // A day of the week (1 Sunday to 7 Saturday) and its week in the period:
  // 0 every week, -1 the last, 2 the second ...
  struct DayOfWeek {
    int dayOfTheWeek = 0;
    int weekNumber = 0;
    bool operator==(const DayOfWeek&) const = default;
  };
  using Date = std::chrono::system_clock::time_point;
  // No end, an end date (UNTIL) or an occurrence count (COUNT).
  using End = std::variant<std::monostate, Date, int>;

  // The rule of a text; none for an empty text. Case does not matter; parts
  // it does not know are skipped, a part named twice keeps its last value,
  // and of COUNT and UNTIL the later one in the text wins. An UNTIL that is
  // not of the form 20250101T000000Z gives no end.
  static std::optional<QVRecurrenceRule> initWithString(const std::string& text);
  // The text of a rule, parts in the order FREQ, INTERVAL (at least 1), WKST,
  // BYDAY (with week numbers), BYMONTHDAY, BYYEARDAY, BYWEEKNO, BYMONTH,
  // BYSETPOS, then UNTIL or COUNT.
  static std::string rfc2445StringFromEKRecurrenceRule(const QVRecurrenceRule& rule);
  // "Every day.", "Every 2 weeks on Monday, Wednesday.", "Every Month on the
  // 1, 15." ...; none for a yearly rule. Weekdays in the current locale.
  std::optional<std::string> getRruleDescription() const;

  Frequency frequency = kDaily;
  int interval = 1;
  // Absent lists are unset; a present one may be empty.
  std::optional<std::vector<DayOfWeek>> daysOfTheWeek;
  std::optional<std::vector<int>> daysOfTheMonth;
  std::optional<std::vector<int>> monthsOfTheYear;
  std::optional<std::vector<int>> weeksOfTheYear;
  std::optional<std::vector<int>> daysOfTheYear;
  std::optional<std::vector<int>> setPositions;
  End end;

  bool operator==(const QVRecurrenceRule&) const = default;

 private:
  std::string _getDailyTipStr() const;
  std::string _getWeeklyTipStr() const;
  std::string _getMonthlyTipStr() const;
};
