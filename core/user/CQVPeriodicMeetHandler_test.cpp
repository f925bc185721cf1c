// The occurrences of recurring meetings: expanded through the core (the
// model layer's expansion played by the calendar library), kept among the
// signed-in user's items under ids of series and start, listed for a window,
// and reported to "meets" subscribers as series are made, changed and ended.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <chrono>
#include <list>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/user/CQVPeriodicMeetHandler.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

using qvtest::ManagerOnFakeConnection;
using qvtest::ParseText;

constexpr char kUser[] = R"(user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok' })";
constexpr uint64_t kHour = 3600000;
constexpr uint64_t kWeek = 7 * 24 * kHour;
// Monday 2026-03-02 10:00 UTC.
constexpr uint64_t kFirst = 1772445600000;

// The rule's starts in [from, to], in milliseconds, as the calendar library
// expands them in UTC.
void Expand(const std::string&, uint64_t start, const std::string& rule, uint64_t from, uint64_t to,
            std::set<uint64_t>* starts) {
  icaltimezone* utc = icaltimezone_get_utc_timezone();
  const icalrecurrencetype recurrence = icalrecurrencetype_from_string(rule.c_str());
  icalrecur_iterator* it =
      icalrecur_iterator_new(recurrence, icaltime_from_timet_with_zone(static_cast<time_t>(start / 1000), 0, utc));
  for (icaltimetype next = icalrecur_iterator_next(it); !icaltime_is_null_time(next);
       next = icalrecur_iterator_next(it)) {
    const uint64_t at = static_cast<uint64_t>(icaltime_as_timet_with_zone(next, utc)) * 1000;
    if (at > to) break;
    if (at >= from) starts->insert(at);
  }
  icalrecur_iterator_free(it);
}

// A series entry of the signed-in user: its first meeting from kFirst for an
// hour, weekly unless the rule says otherwise.
CQVUserBoardPtr Series(const std::shared_ptr<CQVUser>& user, uint64_t sequence, const std::string& session) {
  const UserBoard record = ParseText<UserBoard>(
      "sequence: " + std::to_string(sequence) + " board { id: 'M" + std::to_string(sequence) +
      "' islive: true sessions { session { " + session + " } } }");
  return std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), user, record);
}
std::string Weekly(const std::string& status = "SESSION_SCHEDULED") {
  return "rrule: 'FREQ=WEEKLY' timezone: 'UTC' dtstart: " + std::to_string(kFirst) +
         " scheduled_start_time: " + std::to_string(kFirst) +
         " scheduled_end_time: " + std::to_string(kFirst + kHour) + " session_status: " + status;
}

class PeriodicMeets : public testing::Test {
 protected:
  void SetUp() override {
    m.Sink().recurrence = Expand;
    user = m.Manager().GetCurrentUser();
    ASSERT_TRUE(user);
    m.Call(R"({"request_id":"meets","type":"RETRIEVE_LIST","object_id":"U1","data":{"property":"meets"},)"
           R"("options":{"is_subscribe":true}})");
  }
  // "OPERATION id" of each entry of the "meets" responses, in order.
  static std::vector<std::string> Entries(const std::vector<JsonValuePtr>& responses) {
    std::vector<std::string> entries;
    for (const JsonValuePtr& response : responses) {
      for (const Json::Value& entry : (*response)["data"]["meets"]) {
        entries.push_back(entry["operation"].asString() + " " + entry["id"].asString());
      }
    }
    return entries;
  }

  ManagerOnFakeConnection m{kUser};
  std::shared_ptr<CQVUser> user;
  CQVPeriodicMeetHandler handler{&m.Core()};
};

TEST(PeriodicMeetIds, SeriesAndStartMakeTheId) {
  EXPECT_EQ(CQVPeriodicMeetHandler::OccurrenceId(42, kFirst), "1772445600000-0100-0000-0000-000000000042");
  EXPECT_EQ(CQVPeriodicMeetHandler::OccurrenceId(12345678901234567ull, kFirst),
            "1772445600000-0100-0001-2345-678901234567");
}

TEST_F(PeriodicMeets, AWindowListsTheSeriesOnceThenItsLaterWeeksAnHourEach) {
  const CQVUserBoardPtr series = Series(user, 42, Weekly());
  const CQVUserBoardPtr plain = Series(user, 7, "scheduled_start_time: 5 scheduled_end_time: 6");
  std::list<CQVUserBoardPtr> plains{plain}, recurring{series}, result;
  handler.RetrieveDurationMeets(kFirst - kHour, kFirst + 3 * kWeek, plains, recurring, result);
  ASSERT_EQ(result.size(), 5u);
  std::vector<CQVUserBoardPtr> listed(result.begin(), result.end());
  EXPECT_EQ(listed[0], plain);
  EXPECT_EQ(listed[1], series);
  for (int week = 1; week <= 3; ++week) {
    const CQVUserBoardPtr& occurrence = listed[1 + week];
    EXPECT_EQ(occurrence->GetScheduledStartTime(), kFirst + week * kWeek);
    EXPECT_EQ(occurrence->GetScheduledEndTime(), kFirst + week * kWeek + kHour);
    EXPECT_EQ(occurrence->GetId(), CQVPeriodicMeetHandler::OccurrenceId(42, kFirst + week * kWeek));
    EXPECT_EQ(user->FindUserBoardItem(occurrence->GetId()), occurrence);
  }

  // The same window again: the same objects, found by id.
  std::list<CQVUserBoardPtr> none, again;
  handler.RetrieveDurationMeets(kFirst - kHour, kFirst + 3 * kWeek, none, recurring, again);
  EXPECT_EQ(std::vector<CQVUserBoardPtr>(again.begin(), again.end()),
            std::vector<CQVUserBoardPtr>(listed.begin() + 1, listed.end()));
}

TEST_F(PeriodicMeets, SeriesWithoutTimesOrRuleGiveNoOccurrences) {
  struct Case {
    const char* name;
    uint64_t from, to;
    std::string session;
    size_t listed;  // the series itself, then its occurrences
  } const cases[] = {
      // The window ends before the first meeting does: the series alone.
      {"early window", kFirst - kHour, kFirst + kHour / 2, Weekly(), 1},
      {"no scheduled end", kFirst - kHour, kFirst + kWeek,
       "rrule: 'FREQ=WEEKLY' timezone: 'UTC' dtstart: 5 scheduled_start_time: " + std::to_string(kFirst), 0},
      {"ends before it starts", kFirst - kHour, kFirst + kWeek,
       "rrule: 'FREQ=WEEKLY' timezone: 'UTC' dtstart: 5 scheduled_start_time: " + std::to_string(kFirst) +
           " scheduled_end_time: " + std::to_string(kFirst - kHour),
       0},
      {"no time zone", kFirst - kHour, kFirst + kWeek,
       "rrule: 'FREQ=WEEKLY' timezone: '' dtstart: 5 scheduled_start_time: " + std::to_string(kFirst) +
           " scheduled_end_time: " + std::to_string(kFirst + kHour),
       1},
  };
  for (const Case& c : cases) {
    std::list<CQVUserBoardPtr> plains, recurring{Series(user, 42, c.session), Series(user, 43, Weekly())}, result;
    handler.RetrieveDurationMeets(c.from, c.to, plains, recurring, result);
    // The weekly series 43 is handled after the one in question.
    const size_t weekly = c.to >= kFirst + kWeek ? 2 : 1;
    EXPECT_EQ(result.size(), c.listed + weekly) << c.name;
  }
}

// A rule that repeats every minute for a year stops at the caps after a few
// short questions instead of expanding half a million starts.
TEST_F(PeriodicMeets, AMinutelyRuleOverAYearStopsAtTheCaps) {
  int asked = 0;
  m.Sink().recurrence = [&](const std::string& zone, uint64_t start, const std::string& rule, uint64_t from,
                            uint64_t to, std::set<uint64_t>* starts) {
    ++asked;
    Expand(zone, start, rule, from, to, starts);
  };
  std::string minutely = Weekly();
  minutely.replace(minutely.find("WEEKLY"), 6, "MINUTELY");
  constexpr uint64_t kYear = 365 * 24 * kHour;
  constexpr size_t kSeries = CQVPeriodicMeetHandler::kMaxOccurrencesPerCall / CQVPeriodicMeetHandler::kMaxOccurrencesPerSeries + 1;
  std::list<CQVUserBoardPtr> plains, recurring, result;
  for (size_t i = 0; i < kSeries; ++i) recurring.push_back(Series(user, 100 + i, minutely));
  const auto began = std::chrono::steady_clock::now();
  handler.RetrieveDurationMeets(kFirst, kFirst + kYear, plains, recurring, result);
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));

  // Every series is listed itself; occurrences stop at each series' cap and,
  // over all of them, at the window's.
  EXPECT_EQ(result.size(), kSeries + CQVPeriodicMeetHandler::kMaxOccurrencesPerCall);
  EXPECT_LE(asked, 6 * static_cast<int>(kSeries - 1));
  std::vector<CQVUserBoardPtr> listed(result.begin(), result.end());
  EXPECT_EQ(listed[1]->GetScheduledStartTime(), kFirst + kHour);
  EXPECT_EQ(listed[CQVPeriodicMeetHandler::kMaxOccurrencesPerSeries]->GetScheduledStartTime(),
            kFirst + kHour + (CQVPeriodicMeetHandler::kMaxOccurrencesPerSeries - 1) * 60000);
  EXPECT_EQ(listed.back(), recurring.back());

  // A series made while a year is loaded reports no more than its cap.
  user->ExtendDurationMeetsSpan(kFirst, kFirst + kYear);
  std::vector<JsonValuePtr> responses;
  handler.OnMeetObjectCreated(Series(user, 99, minutely), responses);
  EXPECT_EQ(Entries(responses).size(), CQVPeriodicMeetHandler::kMaxOccurrencesPerSeries);
}

TEST_F(PeriodicMeets, MadeChangedAndEndedSeriesReachMeetsSubscribers) {
  const CQVUserBoardPtr series = Series(user, 42, Weekly());
  std::vector<JsonValuePtr> responses;
  // Nothing loaded yet: nothing expanded, nothing said.
  handler.OnMeetObjectCreated(series, responses);
  EXPECT_TRUE(responses.empty());

  user->ExtendDurationMeetsSpan(kFirst - kHour, kFirst + 2 * kWeek);
  handler.OnMeetObjectCreated(series, responses);
  const std::string week1 = CQVPeriodicMeetHandler::OccurrenceId(42, kFirst + kWeek);
  const std::string week2 = CQVPeriodicMeetHandler::OccurrenceId(42, kFirst + 2 * kWeek);
  EXPECT_EQ(Entries(responses), (std::vector<std::string>{"ADD " + week1, "ADD " + week2}));
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ((*responses[0])["request_id"].asString(), "meets");

  // Still live: taken back and made again, deletions first.
  responses.clear();
  handler.OnMeetObjectUpdated(series, responses);
  EXPECT_EQ(Entries(responses),
            (std::vector<std::string>{"DELETE " + week1, "DELETE " + week2, "ADD " + week1, "ADD " + week2}));

  // Ended: taken back only; a second end finds nothing to report.
  const CQVUserBoardPtr ended = Series(user, 42, Weekly("SESSION_ENDED"));
  responses.clear();
  handler.OnMeetObjectUpdated(ended, responses);
  EXPECT_EQ(Entries(responses), (std::vector<std::string>{"DELETE " + week1, "DELETE " + week2}));
  EXPECT_FALSE(user->FindUserBoardItem(week1));
  responses.clear();
  handler.OnMeetObjectDeleted(ended, responses);
  handler.OnMeetObjectUpdated(ended, responses);
  EXPECT_TRUE(responses.empty());
}

}  // namespace
