// Recurrence rules: the parser against libical's reading of the same texts,
// the writer's texts read back by libical, and the English descriptions.
#include "app/meet/QVRecurrenceRule.h"

#include <gtest/gtest.h>
#include <libical/ical.h>
#include <unicode/locid.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

using Rule = QVRecurrenceRule;

// libical ends its fixed arrays with a marker value. A marker in the first slot means the part was
// absent, which must become an unset list, since comparing records tells unset from empty. The
// size bound covers an array filled to its end, where no marker follows.
std::optional<std::vector<int>> ListOf(const short* values, size_t size) {
  if (values[0] == ICAL_RECURRENCE_ARRAY_MAX) return std::nullopt;
  std::vector<int> list;
  for (size_t i = 0; i < size && values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) list.push_back(values[i]);
  return list;
}

// libical's reading of a text, as our record.
Rule Libical(const std::string& text) {
  const icalrecurrencetype read = icalrecurrencetype_from_string(text.c_str());
  // Not fatal: the record is still built after a failure, and the message names the text libical
  // refused.
  EXPECT_NE(read.freq, ICAL_NO_RECURRENCE) << "libical does not read " << text;
  Rule rule;
  switch (read.freq) {
    case ICAL_WEEKLY_RECURRENCE: rule.frequency = Rule::kWeekly; break;
    case ICAL_MONTHLY_RECURRENCE: rule.frequency = Rule::kMonthly; break;
    case ICAL_YEARLY_RECURRENCE: rule.frequency = Rule::kYearly; break;
    // Other frequencies fall to daily, the value our parser also keeps for one it does not know.
    default: rule.frequency = Rule::kDaily; break;
  }
  rule.interval = read.interval;
  // The list is created only when there is a first day, so an absent BYDAY stays unset as it does
  // in our parser.
  if (read.by_day[0] != ICAL_RECURRENCE_ARRAY_MAX) {
    rule.daysOfTheWeek.emplace();
    for (size_t i = 0; i < ICAL_BY_DAY_SIZE && read.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
      // libical packs weekday and position into one number, and these two calls take it apart. Its
      // weekdays also run from 1 for Sunday, so no shift is needed: "-1FR" gives {6, -1}.
      rule.daysOfTheWeek->push_back({static_cast<int>(icalrecurrencetype_day_day_of_week(read.by_day[i])),
                                     icalrecurrencetype_day_position(read.by_day[i])});
    }
  }
  rule.daysOfTheMonth = ListOf(read.by_month_day, ICAL_BY_MONTHDAY_SIZE);
  rule.monthsOfTheYear = ListOf(read.by_month, ICAL_BY_MONTH_SIZE);
  rule.weeksOfTheYear = ListOf(read.by_week_no, ICAL_BY_WEEKNO_SIZE);
  rule.daysOfTheYear = ListOf(read.by_year_day, ICAL_BY_YEARDAY_SIZE);
  rule.setPositions = ListOf(read.by_set_pos, ICAL_BY_SETPOS_SIZE);
  // libical leaves the count at 0 when the text has no COUNT, so 0 must stay "no end" here.
  if (read.count > 0) rule.end = read.count;
  if (!icaltime_is_null_time(read.until)) {
    // Converted in UTC, as the parser does for a time ending in Z; another zone would move the
    // instant and break the comparison.
    rule.end = std::chrono::system_clock::from_time_t(icaltime_as_timet_with_zone(read.until, icaltimezone_get_utc_timezone()));
  }
  return rule;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Texts both read alike (lower case through libical's reading of the upper-cased text).
const char* const kTexts[] = {
    "FREQ=DAILY",
    "FREQ=DAILY;INTERVAL=3",
    "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE",
    "freq=weekly;byday=tu,th",
    "FREQ=MONTHLY;BYDAY=-1FR",
    "FREQ=MONTHLY;BYDAY=2TU,+3TH",
    "FREQ=MONTHLY;BYMONTHDAY=1,15;COUNT=5",
    "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1",
    "FREQ=YEARLY;BYMONTH=3,9;BYMONTHDAY=-1",
    "FREQ=YEARLY;BYWEEKNO=1,2;BYDAY=MO",
    "FREQ=YEARLY;BYYEARDAY=100,-1;UNTIL=20300615T093000Z",
    "FREQ=DAILY;UNTIL=20250101T000000Z",
    "FREQ=WEEKLY;WKST=MO;BYDAY=SU;COUNT=10",
};

// Compares whole records, so a field that one reader fills and the other leaves unset fails too.
// The written text serves only as the failure message.
TEST(QVRecurrenceRuleText, ParserReadsAsLibicalDoes) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    const std::optional<Rule> rule = Rule::initWithString(text);
    // Stops this test before an empty optional would be dereferenced below.
    ASSERT_TRUE(rule);
    EXPECT_TRUE(*rule == Libical(Upper(text))) << Rule::rfc2445StringFromEKRecurrenceRule(*rule);
  }
}

// Checks the writer twice for each text: libical must read the written text as it reads the
// source, and our parser must return the very record it was written from. The added INTERVAL=1
// matches the default, and the WKST=SU written in place of WKST=MO goes unnoticed because the
// record holds no week start.
TEST(QVRecurrenceRuleText, WrittenTextsReadBackTheSameRule) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    const Rule rule = *Rule::initWithString(text);
    const std::string written = Rule::rfc2445StringFromEKRecurrenceRule(rule);
    EXPECT_TRUE(Libical(written) == Libical(Upper(text))) << written;
    EXPECT_TRUE(*Rule::initWithString(written) == rule) << written;
  }
}

// Compares exact texts, which reading back cannot do: the order of parts, the raised interval for
// 0 and -2, and the parts written for every rule. The last case names its parts out of order to
// show that the writer's order does not depend on the source's.
TEST(QVRecurrenceRuleText, WriterKeepsWeekNumbersAndCounts) {
  struct Case {
    const char* read;
    const char* written;
  } const cases[] = {
      {"FREQ=MONTHLY;BYDAY=-1FR", "FREQ=MONTHLY;INTERVAL=1;WKST=SU;BYDAY=-1FR"},
      {"FREQ=DAILY;COUNT=5", "FREQ=DAILY;INTERVAL=1;WKST=SU;COUNT=5"},
      {"FREQ=WEEKLY;INTERVAL=0;BYDAY=MO", "FREQ=WEEKLY;INTERVAL=1;WKST=SU;BYDAY=MO"},
      {"FREQ=WEEKLY;INTERVAL=-2", "FREQ=WEEKLY;INTERVAL=1;WKST=SU"},
      {"FREQ=YEARLY;BYWEEKNO=1,2", "FREQ=YEARLY;INTERVAL=1;WKST=SU;BYWEEKNO=1,2"},
      {"FREQ=YEARLY;BYSETPOS=1;BYMONTH=2;BYWEEKNO=3;BYYEARDAY=4;BYMONTHDAY=5;BYDAY=1MO;UNTIL=20250101T000000Z",
       "FREQ=YEARLY;INTERVAL=1;WKST=SU;BYDAY=1MO;BYMONTHDAY=5;BYYEARDAY=4;BYWEEKNO=3;BYMONTH=2;BYSETPOS=1;"
       "UNTIL=20250101T000000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rule::rfc2445StringFromEKRecurrenceRule(*Rule::initWithString(c.read)), c.written) << c.read;
  }
}

TEST(QVRecurrenceRuleText, ParserEdgeCases) {
  EXPECT_FALSE(Rule::initWithString(""));
  // Not a frequency it knows: daily.
  EXPECT_EQ(Rule::initWithString("FREQ=HOURLY")->frequency, Rule::kDaily);
  // The first token is not FREQ.
  EXPECT_EQ(Rule::initWithString("RRULE:FREQ=WEEKLY;BYDAY=MO")->frequency, Rule::kDaily);
  // Of COUNT and UNTIL the later wins.
  const Rule::Date newYear = std::chrono::system_clock::from_time_t(1735689600);
  // 1735689600 seconds after the epoch is midnight UTC on 1 January 2025, the instant the UNTIL
  // text names.
  EXPECT_EQ(Rule::initWithString("FREQ=DAILY;COUNT=5;UNTIL=20250101T000000Z")->end, Rule::End(newYear));
  EXPECT_EQ(Rule::initWithString("FREQ=DAILY;UNTIL=20250101T000000Z;COUNT=5")->end, Rule::End(5));
  // An UNTIL of another form gives no end; COUNT reads its leading digits.
  EXPECT_EQ(Rule::initWithString("FREQ=DAILY;UNTIL=20250101")->end, Rule::End());
  // One character short of the full form: without the final Z the time is not marked as UTC and is
  // refused.
  EXPECT_EQ(Rule::initWithString("FREQ=DAILY;UNTIL=20250101T000000")->end, Rule::End());
  EXPECT_EQ(Rule::initWithString("FREQ=DAILY;COUNT=7x")->end, Rule::End(7));
  // Without digits the value reads as 0 and is stored unchanged; only the writer raises it to 1.
  EXPECT_EQ(Rule::initWithString("FREQ=DAILY;INTERVAL=abc")->interval, 0);
  // A part without a value, entries too short or without a day code.
  const Rule malformed = *Rule::initWithString("FREQ=WEEKLY;BYDAY=M,MO,2XX,-1SA;BYMONTH");
  EXPECT_EQ(malformed.frequency, Rule::kWeekly);
  // "M" is too short and "2XX" holds no day code, so only MO and -1SA remain, in the order of the
  // text.
  EXPECT_EQ(malformed.daysOfTheWeek, (std::vector<Rule::DayOfWeek>{{2, 0}, {7, -1}}));
  // BYMONTH is the last token, and the loop stops before a token that has none after it.
  EXPECT_FALSE(malformed.monthsOfTheYear);
  // A part repeated keeps its last value.
  EXPECT_EQ(Rule::initWithString("BYMONTH=1,2;BYMONTH=3")->monthsOfTheYear, std::vector<int>{3});
}

TEST(QVRecurrenceRuleText, Descriptions) {
  UErrorCode status = U_ZERO_ERROR;
  // The default locale belongs to the whole process, and weekday names are taken from it. It is
  // saved here and put back at the end, so later tests see the one they started with.
  const icu::Locale before = icu::Locale::getDefault();
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  struct Case {
    const char* text;
    std::optional<std::string> description;
  } const cases[] = {
      {"FREQ=DAILY", "Every day."},
      {"FREQ=DAILY;INTERVAL=3", "Every 3 days."},
      {"FREQ=WEEKLY;BYDAY=MO,WE,SU", "Every Week on Monday, Wednesday, Sunday."},
      {"FREQ=WEEKLY;INTERVAL=2;BYDAY=FR", "Every 2 weeks on Friday."},
      {"FREQ=WEEKLY", "Every Week on ."},
      {"FREQ=MONTHLY;BYMONTHDAY=1,15;INTERVAL=4", "Every Month on the 1, 15."},
      {"FREQ=YEARLY;BYMONTH=1", std::nullopt},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the loop run on after a mismatch, so the locale is still
    // restored below.
    EXPECT_EQ(Rule::initWithString(c.text)->getRruleDescription(), c.description) << c.text;
  }
  icu::Locale::setDefault(before, status);
}

}  // namespace
