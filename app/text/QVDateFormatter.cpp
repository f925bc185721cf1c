/*
 * Turns time points and second or millisecond stamps into texts through ICU, in the current locale
 * and time zone. Styled and Patterned answer a missing date with none; otherwise a new ICU
 * formatter is built for the call and handed to Format, which sets the zone and writes UTF-8. The
 * stamp methods convert to a time point and then use the same public methods. Whatever needs the
 * present time reads the one replaceable clock, so setting it steers the file-name stamps, the
 * relative texts and the ticks.
 */
#include "app/text/QVDateFormatter.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <memory>

#include "app/text/QVLocalizedString.h"

namespace {

using icu::DateFormat;

// ICU counts time as a double of milliseconds since 1970; anything finer than a millisecond is cut
// off here.
UDate ToUDate(QVDateFormatter::TimePoint date) {
  return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

QVDateFormatter::TimePoint FromSeconds(uint64_t seconds) {
  return QVDateFormatter::TimePoint(std::chrono::seconds(seconds));
}

// The formatter takes ownership of the zone object it adopts, so nothing is left to delete here.
std::string Format(DateFormat* formatter, QVDateFormatter::TimePoint date) {
  // ICU's factory can return null; Styled then passes on a present but empty text, not none.
  if (!formatter) return std::string();
  // The zone of TZ as it is now, so a change of zone is followed.
  formatter->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
  icu::UnicodeString text;
  formatter->format(ToUDate(date), text);
  std::string out;
  return text.toUTF8String(out);
}

// The style kNone leaves out the date or the time, so this one helper serves time-only, date-only
// and combined texts.
std::optional<std::string> Styled(QVDateFormatter::Date date, DateFormat::EStyle dateStyle,
                                  DateFormat::EStyle timeStyle) {
  if (!date) return std::nullopt;
  std::unique_ptr<DateFormat> formatter(DateFormat::createDateTimeInstance(dateStyle, timeStyle));
  return Format(formatter.get(), *date);
}

std::optional<std::string> Patterned(QVDateFormatter::Date date, const char* pattern) {
  if (!date) return std::nullopt;
  return QVDateFormatter::formatPattern(*date, pattern);
}

// The first pair of parentheses fetches the clock function, the second calls it.
std::string Now(const char* pattern) { return QVDateFormatter::formatPattern(QVDateFormatter::clock()(), pattern); }

uint64_t NowSeconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(QVDateFormatter::clock()().time_since_epoch()).count());
}

// "%llu %@ " of a number and its unit word.
std::string Part(uint64_t number, const char* unit) {
  return std::to_string(number) + " " + QVLocalizedString(unit) + " ";
}

}  // namespace

// Returned by reference, so assigning to the result replaces the clock for every later reader
// until it is set back. An empty function assigned here would throw at the next reading.
std::function<QVDateFormatter::TimePoint()>& QVDateFormatter::clock() {
  static std::function<TimePoint()> now = [] { return std::chrono::system_clock::now(); };
  return now;
}

std::string QVDateFormatter::formatPattern(TimePoint date, const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(pattern), status);
  // A pattern that ICU rejects gives an empty text, not an error.
  if (U_FAILURE(status)) return std::string();
  return Format(&formatter, date);
}

std::string QVDateFormatter::getDateTimeStringForName() { return Now("yyyy-MM-dd.HH.mm.ss"); }
// SSS adds three digits of milliseconds, so two stamps within one second differ once a millisecond
// lies between them.
std::string QVDateFormatter::getDateTimeStringForPage() { return Now("yyyyMMddHHmmssSSS"); }
std::string QVDateFormatter::getDateStringForName() { return Now("MM-dd-yyyy"); }

std::optional<std::string> QVDateFormatter::getLocalizedSingleDateString(Date date) { return Patterned(date, "dd"); }
std::optional<std::string> QVDateFormatter::getLocalizedFullDateString(Date date) {
  return Patterned(date, "EEE, MMM dd, yyy");
}
std::optional<std::string> QVDateFormatter::getLocalizedFullWeekDataString(Date date) {
  return Patterned(date, "EEEE");
}
std::optional<std::string> QVDateFormatter::getLocalizedShortTimeString(Date date) {
  return Styled(date, DateFormat::kNone, DateFormat::kShort);
}
// Gives the same text as getLocalizedShortTimeString.
std::optional<std::string> QVDateFormatter::getLocalizedDateTimeStringWithOutDay(Date date) {
  return Styled(date, DateFormat::kNone, DateFormat::kShort);
}
std::optional<std::string> QVDateFormatter::getLocalizedShortDateString(Date date) {
  return Styled(date, DateFormat::kShort, DateFormat::kNone);
}
std::optional<std::string> QVDateFormatter::getLocalizedMediumDateString(Date date) {
  return Styled(date, DateFormat::kMedium, DateFormat::kNone);
}
std::optional<std::string> QVDateFormatter::getLocalizedLongDateString(Date date) {
  return Styled(date, DateFormat::kLong, DateFormat::kNone);
}
std::optional<std::string> QVDateFormatter::getLocalizedDateString(Date date) {
  return Styled(date, DateFormat::kLong, DateFormat::kNone);
}
std::optional<std::string> QVDateFormatter::getLocalizedDateTimeString(Date date) {
  return Styled(date, DateFormat::kMedium, DateFormat::kShort);
}
std::optional<std::string> QVDateFormatter::getLocalizedShortDateTimeString(Date date) {
  return Styled(date, DateFormat::kMedium, DateFormat::kShort);
}
std::optional<std::string> QVDateFormatter::getLocalizedLongDateTimeString(Date date) {
  return Styled(date, DateFormat::kLong, DateFormat::kShort);
}
std::optional<std::string> QVDateFormatter::getLocalizedFullDateTimeString(Date date) {
  return Styled(date, DateFormat::kLong, DateFormat::kShort);
}

std::string QVDateFormatter::getDateFormatStringFromLongLong(uint64_t seconds) {
  if (seconds == 0) return std::string();
  // The date passed in is present, so the optional that comes back holds a value.
  return *getLocalizedDateTimeString(FromSeconds(seconds));
}

// Whole seconds only: 1999 ms counts as 1 s, and a stamp below 1000 ms becomes zero and gives an
// empty text.
std::string QVDateFormatter::getLocallizedDateTimeStringFromLongLong(uint64_t milliseconds) {
  return getDateFormatStringFromLongLong(milliseconds / 1000);
}

std::string QVDateFormatter::timeSinceTimestamp(uint64_t milliseconds) {
  const uint64_t stamp = milliseconds / 1000;
  if (stamp == 0) return std::string();
  const uint64_t now = NowSeconds();
  // A stamp in the future wraps to a large elapsed time: more than a day.
  const uint64_t elapsed = now == stamp ? 1 : now - stamp;
  // 86399 s is one second short of 24 hours. A stamp from 23:00 read at 01:00 is 7200 s old and
  // shows its time alone although the day has changed; from 86400 s on the long date is shown too.
  if (elapsed <= 86399) return *getLocalizedShortTimeString(FromSeconds(stamp));
  return *getLocalizedFullDateTimeString(FromSeconds(stamp));
}

std::string QVDateFormatter::simpleTimeSinceTimestamp(uint64_t milliseconds) {
  if (milliseconds / 1000 == 0) return std::string();
  const TimePoint stamp = FromSeconds(milliseconds / 1000);
  // Compares calendar days in the current zone, not elapsed time: a stamp from 23:00 read at 01:00
  // gives the short date here.
  const bool sameDay = formatPattern(stamp, "yyyy-MM-dd") == formatPattern(clock()(), "yyyy-MM-dd");
  return sameDay ? *getLocalizedShortTimeString(stamp) : *getLocalizedShortDateString(stamp);
}

// From one hour on the seconds are dropped and the minutes are shown even when zero: 3725 s is 1
// hour with a rest of 125 s, so 2 minutes, "1 hr 2 mins " with its trailing blank. Below an hour,
// 75 s gives "1 min " followed by "15 sec".
std::string QVDateFormatter::formatTimeLengthString(uint64_t seconds) {
  const uint64_t hours = seconds / 3600;
  const uint64_t rest = seconds % 3600;
  const uint64_t minutes = rest / 60;
  std::string text;
  if (seconds >= 3600) {
    // The plural starts at two whole units: 7199 s is still one hour and takes "hr".
    text += Part(hours, seconds >= 7200 ? "hrs" : "hr");
    text += Part(minutes, rest >= 120 ? "mins" : "min");
    return text;
  }
  if (rest >= 60) text += Part(minutes, rest >= 120 ? "mins" : "min");
  // The "%d sec" format of the string table, filled with the seconds.
  const std::string format = QVLocalizedString("%d sec");
  // A table entry without "%d" is used as it stands, without the number.
  const size_t slot = format.find("%d");
  std::string secondsText = format;
  if (slot != std::string::npos) secondsText.replace(slot, 2, std::to_string(rest % 60));
  return text + secondsText;
}

// 1500 ms gives 1 * 60 for the whole second and 0.5 * 60 for the rest, 90 ticks. The whole seconds
// are scaled in double because a float could not hold so large a count exactly.
double QVDateFormatter::tickCount() {
  const auto now = clock()();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const float fraction = static_cast<float>(millis % 1000) / 1000.0f * 60.0f;
  return static_cast<double>(millis / 1000) * 60.0 + fraction;
}
