// Date and duration texts in the current locale and time zone (ICU), the
// timeline's relative times and a tick counter. The clock can be replaced for
// tests. Main thread (the clock is not guarded).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QVDateFormatter {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  using Date = std::optional<TimePoint>;

  // File-name stamps of the current time; the year is the calendar year (a
  // week-based year would name 30 December 2024 as 2025).
  static std::string getDateTimeStringForName();  // yyyy-MM-dd.HH.mm.ss
  static std::string getDateTimeStringForPage();  // yyyyMMddHHmmssSSS
  static std::string getDateStringForName();      // MM-dd-yyyy

  // A missing date gives none from each of these.
  static std::optional<std::string> getLocalizedSingleDateString(Date date);
  static std::optional<std::string> getLocalizedFullDateString(Date date);
  static std::optional<std::string> getLocalizedFullWeekDataString(Date date);
  static std::optional<std::string> getLocalizedShortTimeString(Date date);
  static std::optional<std::string> getLocalizedDateTimeStringWithOutDay(Date date);
  static std::optional<std::string> getLocalizedShortDateString(Date date);
  static std::optional<std::string> getLocalizedMediumDateString(Date date);
  static std::optional<std::string> getLocalizedLongDateString(Date date);
  static std::optional<std::string> getLocalizedDateString(Date date);
  static std::optional<std::string> getLocalizedDateTimeString(Date date);
  static std::optional<std::string> getLocalizedShortDateTimeString(Date date);
  static std::optional<std::string> getLocalizedLongDateTimeString(Date date);
  static std::optional<std::string> getLocalizedFullDateTimeString(Date date);

  // A zero stamp is no time at all (an object never updated): it gives an
  // empty text rather than the first day of 1970.
  static std::string getDateFormatStringFromLongLong(uint64_t seconds);
  static std::string getLocallizedDateTimeStringFromLongLong(uint64_t milliseconds);
  // The timeline's texts for a stamp in milliseconds.
  static std::string timeSinceTimestamp(uint64_t milliseconds);
  static std::string simpleTimeSinceTimestamp(uint64_t milliseconds);
  // "1 hr 2 mins ", "1 min 15 sec", "45 sec".
  static std::string formatTimeLengthString(uint64_t seconds);
  static std::string dueDateSinceTimestamp() { return std::string(); }
  // Sixtieths of a second since 1970.
  static double tickCount();

  // Any pattern of ICU's date format, in the current locale and time zone.
  static std::string formatPattern(TimePoint date, const char* pattern);

  // The clock that "now" is read from; the system clock unless replaced.
  static std::function<TimePoint()>& clock();
};
