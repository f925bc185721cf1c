// The user board entry: its record, meetings and series end, display,
// properties and requests.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <functional>
#include <time.h>

#include <google/protobuf/util/message_differencer.h>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupBoard.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/Singleton.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/util/CCacheUtil.h"
#include "testing/ScopedEnvironment.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

using qvusertest::Compact;
using qvusertest::ParseText;
using qvusertest::UserFixture;

// Tests address these boards by position. B11 has U2 as owner and U1 as read-write member 2, with
// tags stored out of sequence order and one deleted. B12 lists the user's team T1 before U1
// itself. B13 lists just U9, so U1 has no member record there. Moving a board or changing a
// sequence breaks the texts the tests expect.
constexpr char kUser[] = R"(
  id: "U1"
  boards { sequence: 11 status: BOARD_MEMBER board { id: "B11" name: "plans"
    users { sequence: 1 user { id: "U2" } type: BOARD_OWNER }
    users { sequence: 2 user { id: "U1" } type: BOARD_READ_WRITE }
    tags { sequence: 9 name: "b" string_value: "2" }
    tags { sequence: 4 name: "a" string_value: "1" }
    tags { sequence: 5 name: "gone" is_deleted: true } } }
  boards { sequence: 12 status: BOARD_MEMBER board { id: "B12"
    users { sequence: 1 group { id: "T1" } type: BOARD_READ }
    users { sequence: 2 user { id: "U1" } type: BOARD_READ } } }
  boards { sequence: 13 status: BOARD_MEMBER board { id: "B13" users { sequence: 1 user { id: "U9" } } } }
  categories { sequence: 21 name: "work" }
  groups { sequence: 31 group { id: "T1" type: GROUP_TYPE_TEAM } }
)";

// Sets the process's time zone for the life of the object.
class ZoneScope {
 public:
  // No tzset call is needed here, because mktime reads TZ again as if tzset had been called.
  explicit ZoneScope(const char* zone) { environment_.Set("TZ", zone); }

 private:
  qvtest::ScopedEnvironment environment_;
};

// Local wall-clock time in the current zone, ms.
uint64_t Local(int year, int month, int day, int hour, int minute) {
  // Zeroing the struct leaves the seconds at 0. tm_year counts from 1900 and tm_mon from 0, hence
  // the two subtractions below.
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // A negative value lets mktime decide whether daylight saving applies on that date. With 0, a
  // July time in Los Angeles would be read as standard time and come out an hour off.
  t.tm_isdst = -1;
  // mktime counts seconds and the records hold milliseconds. Its error value -1 would turn into a
  // huge number in the cast, so callers must pass real dates.
  return static_cast<uint64_t>(mktime(&t)) * 1000;
}

// Builds an invited live meeting with a single scheduled session. The rule goes unescaped between
// quotes in the text format, so it must hold no quote or backslash. A scheduled_end of 0 stands
// for a series whose first meeting has no end.
UserBoard Series(const std::string& rule, uint64_t scheduled_end, const std::string& status = "BOARD_INVITED") {
  return ParseText<UserBoard>("sequence: 40 status: " + status +
                              " board { id: \"M40\" islive: true sessions { session { session_status: "
                              "SESSION_SCHEDULED dtstart: 5 rrule: \"" +
                              rule + "\" scheduled_end_time: " + std::to_string(scheduled_end) + " } } }");
}

// The board pointer is left empty, so nothing can be read from a loaded board through it. The
// entry is also added to the user's item objects, which lets tests ask the user about it by id.
// The orphan entries in the tests below are built by hand instead, since they have no user.
CQVUserBoardPtr MakeEntry(UserFixture& f, const UserBoard& record) {
  auto entry = std::make_shared<CQVUserBoard>(std::weak_ptr<CQVBoard>(), f.user, record);
  f.user->AddItemObject(entry);
  return entry;
}

class UserBoardEntry : public ::testing::Test {
 protected:
  // The framework makes a new fixture object for each test, so pushes, sent requests and answers
  // do not carry over from one test to the next. Within one test they add up.
  UserBoardEntry() { f.Make(kUser); }
  // The index is the position in kUser, not the sequence: 0 is B11, 1 is B12 and 2 is B13. The
  // reference points into the user's cached object, so do not hold it across a push that may
  // replace the records.
  const UserBoard& Record(int index) { return f.user->GetCacheObject().user().boards(index); }
  // Makes a new entry on each call, so changes to one entry do not show in another made from the
  // same index.
  CQVUserBoardPtr EntryAt(int index) { return MakeEntry(f, Record(index)); }

  UserFixture f;
};

TEST(CQVUserBoardKeys, FortyFiveReservedNamesSpeltAsTheyStand) {
  // The names are matched letter for letter, including the odd spelling "is_force_subscirbe".
  // Callers ask by that spelling, so correcting it in one place alone would stop the property from
  // being found.
  const char* const names[] = {
      "name", "board_id", "inner_board_id", "isconversation", "is_meet", "total_open_todos",
      "last_feed_timestamp", "cover_path", "is_owner", "access_type", "category", "total_todos", "total_pages",
      "total_members", "total_comments", "feed_unread_count", "is_meet_started", "is_meet_ended",
      "scheduled_start_time", "scheduled_end_time", "meet_start_time", "meet_end_time", "meet_session_key",
      "meet_agenda", "meet_url", "meet_topic", "has_cover", "is_notification_off", "cover_cache_path", "owner",
      "is_restricted", "is_recurring_meet", "rrule", "is_jbh_meet", "dtstart", "original_recurrent_meet_userboard",
      "is_external", "user_board_waiting_signatures", "meet_original_board_id", "meet_original_user_board_id",
      "recurring_meet_real_user_board", "is_group_board", "has_subscribe", "is_force_subscirbe",
      "group_board_sequence"};
  for (const char* name : names) EXPECT_TRUE(CQVUserBoard::IsReservedProperty(name)) << name;
  // The well-spelt variant, a different case and the empty name must all be refused. "is_favorite"
  // is not reserved either, although the entry does answer it as a property, as
  // PropertiesCombineTheirResultCodes shows.
  for (const char* name : {"is_force_subscribe", "is_conversation", "Name", "is_favorite", ""}) {
    EXPECT_FALSE(CQVUserBoard::IsReservedProperty(name)) << name;
  }
}

TEST_F(UserBoardEntry, HoldsItsOwnImmutableRecordAcrossMerges) {
  CQVUserBoardPtr entry = EntryAt(0);
  // This shared pointer keeps the old record alive. It can stay unchanged because SetUserBoard
  // puts a new record in place and does not edit the one already handed out.
  std::shared_ptr<const UserBoard> before = entry->GetSharedUserBoard();
  // The user's cache replaces its records: the entry is untouched by that.
  f.Push(R"(boards { sequence: 11 revision: 5 board { name: "renamed" } })");
  EXPECT_EQ(before->board().name(), "plans");
  entry->SetUserBoard(ParseText<UserBoard>(R"(sequence: 11 board { id: "B11" name: "renamed" })"));
  EXPECT_EQ(entry->GetBoardName(), "renamed");
  // A reader's copy stays whole after the update.
  EXPECT_EQ(before->board().name(), "plans");

  // An occurrence reads the series' current record.
  CQVUserBoardPtr series = MakeEntry(f, Series("FREQ=WEEKLY", 0));
  // The occurrence gets its own start and end, 1000 and 2000, and a pointer to the series. The
  // rule is read through that pointer, so the change to the series below shows in the occurrence
  // while its start time stays 1000.
  CQVUserBoardPtr occurrence = series->CreateRecurringInstance("x", 1000, 2000, series);
  series->SetUserBoard(Series("FREQ=DAILY", 0));
  EXPECT_EQ(occurrence->GetRecurringMeetRRuleString(), "FREQ=DAILY");
  EXPECT_EQ(occurrence->GetScheduledStartTime(), 1000u);
  EXPECT_EQ(occurrence->GetRecurringMeetOriginalUserBoard(), series);
}

// The result joins two sources: the date comes from UNTIL, converted to the local zone, and the
// time of day from the end of the first meeting. In New York 20140131T000000Z is 19:00 on January
// 30, so a first meeting ending at 15:30 gives January 30, 15:30.
TEST(CQVUserBoardSeriesEnd, UntilIsTakenOnItsLocalDateAtTheFirstMeetingsEndTime) {
  struct Case {
    const char* zone;
    const char* rule;
    int end_hour, end_minute;  // first session's local end; -1 for none
    int year, month, day, hour, minute;
    bool unbounded;
  } const cases[] = {
      // East of UTC the UTC midnight is the same date.
      {"Asia/Tokyo", "FREQ=WEEKLY;UNTIL=20140131T000000Z;BYDAY=FR", 15, 30, 2014, 1, 31, 15, 30, false},
      // West of UTC that instant is still the evening before.
      {"America/New_York", "FREQ=WEEKLY;UNTIL=20140131T000000Z;BYDAY=FR", 15, 30, 2014, 1, 30, 15, 30, false},
      // A date with daylight saving: the wall-clock time holds.
      {"America/Los_Angeles", "FREQ=WEEKLY;UNTIL=20140702T000000Z", 15, 30, 2014, 7, 1, 15, 30, false},
      // A date-only value is a local date; without an end, the end of it.
      {"America/New_York", "FREQ=DAILY;UNTIL=20140131", 9, 0, 2014, 1, 31, 9, 0, false},
      // An unknown part beside UNTIL does not lose it.
      {"Asia/Tokyo", "FREQ=WEEKLY;X-NEW=1;UNTIL=20140131T000000Z", 8, 0, 2014, 1, 31, 8, 0, false},
      {"Asia/Tokyo", "FREQ=DAILY", 8, 0, 0, 0, 0, 0, 0, true},
      // An unreadable value: unbounded, so the series stays.
      {"Asia/Tokyo", "FREQ=DAILY;UNTIL=20141340T000000Z", 8, 0, 0, 0, 0, 0, 0, true},
      {"Asia/Tokyo", "FREQ=DAILY;UNTIL=soon", 8, 0, 0, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    // The zone must be set before Local and SeriesEndOf run, since both depend on it. The object
    // is made inside the loop so that it ends before the next case sets its own zone.
    ZoneScope zone(c.zone);
    // The first meeting is on January 3, in winter time. The Los Angeles case ends on July 1 in
    // summer time and still expects 15:30 on the clock. Adding whole days of 24 hours to this
    // value would give 16:30.
    const uint64_t first_end = Local(2014, 1, 3, c.end_hour, c.end_minute);
    // Starts out as the opposite of what the unbounded cases expect, so those cases fail if
    // SeriesEndOf does not set it.
    bool unbounded = false;
    const uint64_t end = CQVUserBoard::SeriesEndOf(Series(c.rule, first_end), unbounded);
    EXPECT_EQ(unbounded, c.unbounded) << c.zone << " " << c.rule;
    // An unbounded series has the end 0, and the flag tells that this is no real time. Local is
    // not called for those rows, whose date fields are all zero.
    EXPECT_EQ(end, c.unbounded ? 0 : Local(c.year, c.month, c.day, c.hour, c.minute)) << c.zone << " " << c.rule;
  }
  ZoneScope zone("America/New_York");
  bool unbounded = false;
  // Without a first end: the UNTIL instant, or the end of a date-only day.
  EXPECT_EQ(CQVUserBoard::SeriesEndOf(Series("FREQ=DAILY;UNTIL=20140131T000000Z", 0), unbounded), 1391126400000u);
  // A date-only UNTIL includes the whole local day, so the end is the last millisecond before
  // February 1 begins in New York.
  EXPECT_EQ(CQVUserBoard::SeriesEndOf(Series("FREQ=DAILY;UNTIL=20140131", 0), unbounded),
            Local(2014, 2, 1, 0, 0) - 1);
}

TEST_F(UserBoardEntry, SeriesEndIsCachedByRuleAndScheduledEndAndUnboundedFollowsTheRule) {
  ZoneScope zone("Asia/Tokyo");
  CQVUserBoardPtr entry = MakeEntry(f, Series("FREQ=DAILY", Local(2014, 1, 3, 10, 0)));
  // This first read computes and stores the end of the rule without UNTIL. The later updates must
  // not be answered from that stored value.
  EXPECT_EQ(entry->GetRecurringMeetEndTime(), 0u);
  EXPECT_TRUE(entry->IsUnboundedSeries());
  // Here the first meeting's end stays the same and just the rule changes. In Tokyo the UNTIL
  // instant is 09:00 on January 31, so the date holds and the 10:00 end is put on it.
  entry->SetUserBoard(Series("FREQ=DAILY;UNTIL=20140131T000000Z", Local(2014, 1, 3, 10, 0)));
  EXPECT_EQ(entry->GetRecurringMeetEndTime(), Local(2014, 1, 31, 10, 0));
  EXPECT_FALSE(entry->IsUnboundedSeries());
  // Same rule, first meeting moved: computed anew.
  entry->SetUserBoard(Series("FREQ=DAILY;UNTIL=20140131T000000Z", Local(2014, 1, 3, 11, 0)));
  EXPECT_EQ(entry->GetRecurringMeetEndTime(), Local(2014, 1, 31, 11, 0));
}

TEST_F(UserBoardEntry, APushedRuleWhoseEndPassedEndsTheInvitedSeriesAtOnce) {
  // The first meeting ends an hour from now, so its own scheduled end cannot be what makes a
  // series inactive in this test.
  const uint64_t later = CCacheUtil::GetCurrentTimeMillis() + 3600000;
  CQVUserBoardPtr entry = MakeEntry(f, Series("FREQ=DAILY", later));
  EXPECT_TRUE(entry->IsActiveMeet());
  EXPECT_TRUE(f.user->IsActiveMeetRegistered(entry->GetId()));
  // The argument is a record the entry does not hold yet, judged before it is merged. Its UNTIL
  // lies in 2014, so the series is over even though its scheduled end is still ahead. The next
  // line differs just in the UNTIL year, 2099, and stays active.
  EXPECT_FALSE(entry->IsActiveMeet(Series("FREQ=DAILY;UNTIL=20140131T000000Z", later)));
  EXPECT_TRUE(entry->IsActiveMeet(Series("FREQ=DAILY;UNTIL=20990131T000000Z", later)));
  // An occurrence is never active through the invitation.
  EXPECT_FALSE(entry->CreateRecurringInstance("x", 1, 2, entry)->IsActiveMeet());
}

TEST(CQVUserBoardDisplay, DisplayableTable) {
  // The rows come in near pairs that differ in one thing. A default board without feeds is hidden
  // from creation time 1375286400000 on, and one millisecond earlier it is shown. A single feed
  // shows it again, and so does not being a default board. A hidden index equal to the board's
  // revision, 7 and 7, still shows the entry, while 8 against 7 hides it.
  struct Case {
    const char* record;
    bool shown;
  } const cases[] = {
      {"board { isdefault: true created_time: 1375286400000 }", false},
      {"board { isdefault: true created_time: 1375286399999 }", true},
      {"board { isdefault: true created_time: 1375286400000 feeds { sequence: 1 } }", true},
      {"board { created_time: 1375286400000 }", true},
      {"feed_hidden_index: 7 board { revision: 7 }", true},
      {"feed_hidden_index: 8 board { revision: 7 }", false},
      {"board { isnote: true }", false},
  };
  UserFixture f;
  f.Make(kUser);
  for (const Case& c : cases) {
    EXPECT_EQ(MakeEntry(f, ParseText<UserBoard>(c.record))->IsDisplayable(), c.shown) << c.record;
  }
}

TEST(CQVUserBoardDisplay, TheFeedsActorIsTheMemberOfItsIdAndItemsMatchByKey) {
  // The summary holds the full items and a feed names some of them by key. It also has things that
  // must not come along, such as the tag and feed 99, and a page whose client uuid is set but
  // empty.
  const Board summary = ParseText<Board>(R"(
    id: "B1" name: "summary"
    users { sequence: 1 user { id: "U2" name: "first" } }
    users { sequence: 2 user { id: "U3" name: "actor" } }
    users { sequence: 3 group { id: "T1" } user { id: "TEAM" name: "team" } }
    pages { sequence: 7 name: "full page" }
    pages { client_uuid: "" name: "no uuid" }
    tags { name: "t" } transactions { sequence: 1 } feeds { sequence: 99 })");
  // U3 is a member, so the actor takes the name from the summary. U8 is not, so the feed's own
  // name stays. The third actor has no user id and is found through its group T1, which gives the
  // name of the user on that member record.
  struct Case {
    const char* feed;
    const char* actor_name;
  } const cases[] = {
      {R"(actor { id: "U3" groups { group { id: "O1" } } })", "actor"},
      {R"(actor { id: "U8" name: "stranger" })", "stranger"},
      {R"(actor { groups { group { id: "T1" } } })", "team"},
  };
  for (const Case& c : cases) {
    std::shared_ptr<CQVFeed> feed = CQVUserBoard::MakeFeedObject(summary, ParseText<ObjectFeed>(c.feed));
    const ObjectFeed& made = *feed->GetObjectFeed();
    EXPECT_EQ(made.actor().name(), c.actor_name) << c.feed;
  }
  // The feed's board names two pages. Page 7 is matched by sequence and filled from the summary.
  // The other has an empty uuid and must not match the summary's empty uuid, or its name would
  // become "no uuid".
  ObjectFeed composed;
  CQVUserBoard::MergeFeedBoard(summary,
                               ParseText<ObjectFeed>(R"(actor { id: "U3" groups { group { id: "O1" } } }
                                 board { pages { sequence: 7 } pages { client_uuid: "" name: "feed's" } })"),
                               &composed);
  // The member record of U3 has no groups, so O1 can come just from the feed: filling in the actor
  // from the summary must keep what the feed already carries.
  EXPECT_EQ(composed.actor().groups(0).group().id(), "O1");
  const Board& board = composed.board();
  ASSERT_EQ(board.pages_size(), 2);
  EXPECT_EQ(board.pages(0).name(), "full page");
  // An empty client uuid names no item.
  EXPECT_EQ(board.pages(1).name(), "feed's");
  // Not all item lists are treated alike. Tags and feeds of the summary are left out, while its
  // transaction is carried over although the feed names none.
  EXPECT_EQ(board.tags_size(), 0);
  EXPECT_EQ(board.feeds_size(), 0);
  EXPECT_EQ(board.transactions_size(), 1);
  EXPECT_EQ(board.name(), "summary");
}

// One request may ask for several properties, and they share one answer with one code. The test
// covers a request in which all can be read and one in which "category" fails.
TEST_F(UserBoardEntry, PropertiesCombineTheirResultCodes) {
  CQVUserBoardPtr entry = EntryAt(0);
  // Filed under no category of the user's: the default one.
  f.fake.Call(*entry, R"({"request_id":"p1","type":"RETRIEVE_PROPERTY","data":{"properties":["name","category",
      "is_favorite","is_business_library","board_id","is_owner","access_type","is_notification_off"]}})");
  // The keys come back in alphabetical order, not in the order asked. A name the entry has no
  // value for, "is_business_library", is answered as null and does not fail the request. The
  // access type is sent as its number, here 200 for BOARD_READ_WRITE.
  EXPECT_EQ(f.LastData("p1"),
            R"({"properties":{"access_type":200,"board_id":"B11","category":")" +
                f.user->GetUserBoardCategory(0)->GetId() +
                R"(","is_business_library":null,"is_favorite":false,"is_notification_off":false,"is_owner":false,)"
                R"("name":"plans"}})");

  // Without a signed-in user "category" fails whatever the order of names.
  auto orphan = std::make_shared<CQVUserBoard>(std::weak_ptr<CQVBoard>(), std::weak_ptr<CQVUser>(), Record(0));
  // Both orders are tried because a code taken from the last property alone would report success
  // for one of them. The failure must not drop the values that were read, so "name" is still in
  // the data.
  for (const std::string names : {R"(["category","name"])", R"(["name","category"])"}) {
    f.fake.Call(*orphan, R"({"request_id":"q","type":"RETRIEVE_PROPERTY","data":{"properties":)" + names + "}}");
    EXPECT_EQ((*f.fake.answers().back())["code"].asString(), "RESPONSE_FAILED") << names;
    EXPECT_EQ((*f.fake.answers().back())["data"]["properties"]["name"].asString(), "plans") << names;
  }
}

TEST_F(UserBoardEntry, AccessTypeAndSubscribeStates) {
  EXPECT_EQ(EntryAt(0)->GetAccessType(), BOARD_READ_WRITE);
  EXPECT_EQ(EntryAt(2)->GetAccessType(), BOARD_NO_ACCESS);
  CQVUserBoardPtr entry = EntryAt(0);
  // State 2 is subscribed, and 0 is both subscribed and forced. States 1 and 3 are neither, so the
  // value cannot be treated as a simple flag where nonzero means yes.
  struct Case {
    int32_t state;
    bool has, forced;
  } const cases[] = {{3, false, false}, {2, true, false}, {1, false, false}, {0, true, true}};
  for (const Case& c : cases) {
    entry->SetSubscribeState(c.state);
    long result = QV_RESULT_ANSWERED;
    EXPECT_EQ(entry->GetProperty("r", "", "", "has_subscribe", result).BoolValue(), c.has) << c.state;
    EXPECT_EQ(entry->GetProperty("r", "", "", "is_force_subscirbe", result).BoolValue(), c.forced) << c.state;
  }
  // A deleted entry keeps answering the board id it was made with.
  entry->SetUserBoard(ParseText<UserBoard>("sequence: 11 is_deleted: true"));
  long result = QV_RESULT_ANSWERED;
  EXPECT_EQ(entry->GetProperty("r", "", "", "board_id", result).StringValue(), "B11");
}

// The record stores the tags with sequences 9, 4 and 5, the last one deleted. The list sorts them
// and skips the deleted one, which leaves "a" at 4 and then "b" at 9.
TEST_F(UserBoardEntry, TagsListLowestSequenceFirstAndOtherListsEmpty) {
  CQVUserBoardPtr entry = EntryAt(0);
  f.fake.Call(*entry, R"({"request_id":"l1","type":"RETRIEVE_LIST","data":{"property":"tags"}})");
  EXPECT_EQ(f.LastData("l1"), R"({"tags":[{"key":"a","value":"1"},{"key":"b","value":"2"}]})");
  // A list the entry does not keep is no error: the answer has an empty array under the name that
  // was asked for.
  f.fake.Call(*entry, R"({"request_id":"l2","type":"RETRIEVE_LIST","data":{"property":"files"}})");
  EXPECT_EQ(f.LastData("l2"), R"({"files":[]})");
}

TEST_F(UserBoardEntry, RequestsSendWhatTheyNameAndRefuseWhatNamesNoEntry) {
  // Each row gives the full request expected on the wire, or an empty text and the detail code of
  // the refusal. A mute is sent as a change to the user's member record on the board, but when a
  // team stands for the user it goes to the user's own UserBoard. A notification level of 5 is
  // left out of the request, and a missing level is sent as NOTIFICATION_LEVEL_ALL. Tags with an
  // empty key are dropped, and the request is refused when no tag is left.
  struct Case {
    int record;
    const char* request;
    const char* sent;  // empty: refused with the detail code
    int detail_code;
  } const cases[] = {
      {0, R"({"type":"MUTE_BOARD"})",
       R"(type: BOARD_REQUEST_UPDATE object { board { id: "B11" users { sequence: 2 is_notification_off: true } } })", 0},
      // The team entry comes first: the user's own UserBoard is muted.
      {1, R"({"type":"UNMUTE_BOARD"})",
       R"(type: USER_REQUEST_UPDATE_USER_BOARD object { user { boards { sequence: 12 board { id: "B12" } is_notification_off: false } } })",
       0},
      // No member of the user's: nothing to mute.
      {2, R"({"type":"MUTE_BOARD"})", "", 404},
      {0, R"({"type":"UPDATE_NOTIFICATION_LEVEL","data":{"push_notification_level":5}})",
       R"(type: USER_REQUEST_UPDATE_USER_BOARD object { user { boards { sequence: 11 } } })", 0},
      {0, R"({"type":"UPDATE_NOTIFICATION_LEVEL"})",
       R"(type: USER_REQUEST_UPDATE_USER_BOARD object { user { boards { sequence: 11 push_notification_level: NOTIFICATION_LEVEL_ALL } } })",
       0},
      {0, R"({"type":"ACCEPT_BOARD","options":{"silent":"yes"}})",
       R"(type: BOARD_REQUEST_JOIN object { board { id: "B11" } } params { name: BOARD_REQUEST_PUSH_NOTIFICATION_OFF })", 0},
      {0, R"({"type":"DECLINE_BOARD"})", R"(type: BOARD_REQUEST_LEAVE object { board { id: "B11" } })", 0},
      {0, R"({"type":"FAVORITE_BOARD"})",
       R"(type: USER_REQUEST_UPDATE_USER_BOARD object { user { boards { sequence: 11 is_favorite: true } } })", 0},
      {0, R"({"type":"BOARD_CREATE_TAG","data":{"tags":[{"key":"k","value":"v"},{"key":"","value":"x"}]}})",
       R"(type: BOARD_REQUEST_UPDATE object { board { id: "B11" tags { name: "k" string_value: "v" } } })", 0},
      {0, R"({"type":"BOARD_CREATE_TAG","data":{"tags":[{"key":"","value":"x"}]}})", "", 400},
      // Not the owner: leaves.
      {0, R"({"type":"DELETE_BOARD"})", R"(type: BOARD_REQUEST_LEAVE object { board { id: "B11" } })", 0},
      {0, R"({"type":"ASSIGN_BOARD_TO_CATEGORY","data":{}})", "", 406},
      {0, R"({"type":"ASSIGN_BOARD_TO_CATEGORY","data":{"category_id":"nothing"}})", "", 406},
      {0, R"({"type":"NO_SUCH_TYPE"})", "", 400},
  };
  int index = 0;
  for (const Case& c : cases) {
    CQVUserBoardPtr entry = EntryAt(c.record);
    // A new id per row keeps the requests apart, since they all go through the same fake
    // connection.
    const std::string id = "r" + std::to_string(index++);
    Json::Value request;
    QVJsonUtility::ParseJson(c.request, request);
    request["request_id"] = id;
    // Taken before the call, because requests of earlier rows are still in the list. The refused
    // rows check that this number has not moved.
    const size_t sent_before = f.fake.sent().size();
    f.fake.Call(*entry, Compact(request));
    // Looks at the first character, so an empty text selects the refusal branch.
    if (*c.sent) {
      // Stops the test when nothing was sent. Otherwise back() below would read the request of an
      // earlier row, or an empty list.
      ASSERT_EQ(f.fake.sent().size(), sent_before + 1) << c.request;
      ClientRequest expected = ParseText<ClientRequest>(c.sent);
      ClientRequest got = *f.fake.sent().back().request;
      // The sequence and the note are not part of what the rows describe, so they are removed from
      // a copy before comparing. The text comparison then also catches any field that was sent but
      // not expected.
      got.clear_sequence();
      got.clear_note();
      EXPECT_EQ(got.DebugString(), expected.DebugString()) << c.request;
    } else {
      EXPECT_EQ(f.fake.sent().size(), sent_before) << c.request;
      EXPECT_EQ((*f.fake.answers().back())["error"]["detail_code"].asInt(), c.detail_code) << c.request;
    }
  }
}

TEST_F(UserBoardEntry, AnswersComeOnceWithTheServersCodes) {
  CQVUserBoardPtr entry = EntryAt(0);
  f.fake.Call(*entry, R"({"request_id":"m","type":"MUTE_BOARD"})");
  // The number is the position in the order of sending, counted over the whole test: 0 is the
  // mute, 1 the decline and 2 the accept. Adding a request in between shifts the later ones.
  f.fake.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(f.AnswerTexts("m").back(),
            R"({"code":"RESPONSE_SUCCESS","data":{"item_id":")" + entry->GetId() + R"("},"request_id":"m"})");

  f.fake.Call(*entry, R"({"request_id":"d","type":"DECLINE_BOARD"})");
  f.fake.Respond(1, R"(code: RESPONSE_ERROR_PERMISSION detail_code: ERROR_INVALID_BOARD_ID message: "no")");
  // When the server gives a detail code, that one is passed on and not the general
  // RESPONSE_ERROR_PERMISSION. The accept below has no detail code, so there the response code
  // itself takes its place.
  EXPECT_EQ((*f.fake.AnswersOf("d").back())["error"]["detail_code"].asInt(), ERROR_INVALID_BOARD_ID);
  // Accepted is no success either: its code is passed on.
  f.fake.Call(*entry, R"({"request_id":"a","type":"ACCEPT_BOARD"})");
  f.fake.Respond(2, "code: RESPONSE_ACCEPTED");
  EXPECT_EQ((*f.fake.AnswersOf("a").back())["error"]["detail_code"].asInt(), RESPONSE_ACCEPTED);

  // A failed send is answered at once and leaves nothing waiting.
  f.fake.send_result = QV_RESULT_DISCONNECTED;
  f.fake.Call(*entry, R"({"request_id":"f","type":"FAVORITE_BOARD"})");
  EXPECT_EQ((*f.fake.AnswersOf("f").back())["error"]["detail_code"].asInt(), 3000);
  EXPECT_TRUE(f.fake.AnswerProblems().empty());
}

TEST_F(UserBoardEntry, CoverPathIsAnsweredOnce) {
  // The offline cache manager has to exist before a cover path is asked for, and it is released
  // after the last use. It is shared by the process, so leaving it behind would affect later
  // tests.
  quorvel::Singleton<QVOfflineCacheMgr>::Create();
  // The thumbnail value 3 is the sequence of a resource on the same board, and that resource's
  // hash H3 identifies the download later on.
  const UserBoard covered = ParseText<UserBoard>(
      R"(sequence: 15 board { id: "B15" thumbnail: 3 resources { sequence: 3 hash: "H3" } })");
  CQVUserBoardPtr entry = MakeEntry(f, covered);

  // Downloading: pending now, one answer when the file is there.
  f.fake.Call(*entry, R"({"request_id":"c1","type":"RETRIEVE_PROPERTY","data":{"properties":["cover_path"]}})");
  ASSERT_EQ(f.host.downloads.size(), 1u);
  // The path is made of the entry's sequence, 15, and the resource's sequence, 3, not of the board
  // id.
  EXPECT_EQ(f.host.downloads[0].url, "/user/board/15/3");
  EXPECT_EQ((*f.fake.AnswersOf("c1").back())["code"].asString(), "RESPONSE_PENDING");
  // The finished download is reported by hash. It completes the waiting request c1, which is why
  // the same id has a pending answer first and a success now.
  f.user->OnResourceDownloadReady("H3", "/cache/H3", "");
  EXPECT_EQ((*f.fake.AnswersOf("c1").back())["code"].asString(), "RESPONSE_SUCCESS");

  // A refused download answers a failure now.
  f.host.download_result = QV_RESULT_FAILED;
  f.fake.Call(*entry, R"({"request_id":"c2","type":"RETRIEVE_PROPERTY","data":{"properties":["cover_path"]}})");
  EXPECT_EQ((*f.fake.AnswersOf("c2").back())["code"].asString(), "RESPONSE_FAILED");

  // A local cover is the answer; no download is asked for.
  quorvel::Singleton<QVOfflineCacheMgr>::Instance()->SetLocalResourcePath("B15", "/local/cover.png");
  f.fake.Call(*entry, R"({"request_id":"c3","type":"RETRIEVE_PROPERTY","data":{"properties":["cover_path"]}})");
  EXPECT_EQ(f.LastData("c3"), R"({"properties":{"cover_path":"/local/cover.png"}})");
  // The two are the download for c1 and the refused one for c2, so c3 added none.
  EXPECT_EQ(f.host.downloads.size(), 2u);
  EXPECT_TRUE(f.fake.AnswerProblems().empty());
  quorvel::Singleton<QVOfflineCacheMgr>::Release();
}

TEST_F(UserBoardEntry, UpdatesGiveTheEntryARecordOfItsOwn) {
  using google::protobuf::util::MessageDifferencer;
  // The starting record of each row. Its favourite mark, client uuid and sequence show which
  // fields an update keeps: the organisation rows keep sequence 11 and the favourite but lose the
  // client uuid, and the session and copy rows keep none of the three.
  const char* const favourite_entry = R"(sequence: 11 is_favorite: true client_uuid: "c11" board { id: "B11" })";
  struct Case {
    const char* name;
    std::function<void(CQVUserBoard&)> update;
    const char* record;  // what the entry holds afterwards
    bool from_group_board;
  } const cases[] = {
      {"session, without its created time",
       [](CQVUserBoard& e) {
         // The board is built from the session: its id from the session's board id and its name
         // from the topic. The session's created time 9 stays inside the session and must not
         // become the entry's own.
         e.SetSession(ParseText<BoardSession>(
             R"(sequence: 3 created_time: 9 session { topic: "standup" board_id: "M1" })"));
       },
       R"(board { id: "M1" name: "standup" islive: true
            sessions { sequence: 3 created_time: 9 session { topic: "standup" board_id: "M1" } } })",
       false},
      {"a copy of the user's record",
       [](CQVUserBoard& e) { e.CopyUserBoard(ParseText<UserBoard>(R"(sequence: 12 status: BOARD_INVITED)")); },
       R"(sequence: 12 status: BOARD_INVITED)", false},
      // The entry's sequence and the user's favourite stay; the organisation's
      // sequence and its missing favourite do not win.
      {"organisation board",
       [](CQVUserBoard& e) {
         e.SetGroupBoard(ParseText<GroupBoard>(R"(sequence: 99 created_time: 4 board { id: "B11" name: "org" })"));
       },
       R"(sequence: 11 is_favorite: true created_time: 4 board { id: "B11" name: "org" })", true},
      {"organisation board without board",
       [](CQVUserBoard& e) { e.SetGroupBoard(ParseText<GroupBoard>(R"(sequence: 99)")); },
       R"(sequence: 11 is_favorite: true board { })", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const UserBoard kept = ParseText<UserBoard>(favourite_entry);
    CQVUserBoardPtr entry = MakeEntry(f, kept);
    // Read before the update, because the session row changes the board id to M1 and the inner
    // board must still keep its first id.
    const std::string inner_id = entry->GetInnerBoardId();
    std::shared_ptr<const UserBoard> before = entry->GetSharedUserBoard();
    c.update(*entry);
    const UserBoard expected = ParseText<UserBoard>(c.record);
    // Equals also compares whether a field is set, so a field that is present with its default
    // value does not pass for a missing one.
    EXPECT_TRUE(MessageDifferencer::Equals(*entry->GetUserBoard(), expected)) << entry->GetUserBoard()->DebugString();
    // The sequence the entry reports must follow the new record. In the session row there is none,
    // so it goes from 11 to 0.
    EXPECT_EQ(entry->GetSequence(), expected.sequence());
    EXPECT_EQ(entry->IsOrgPublicBoard(), c.from_group_board);
    // A public board of the organisation and a group board are two separate states: setting the
    // first must not turn on the second.
    EXPECT_FALSE(entry->IsGroupBoard());
    // The record read before is left as it was, and the inner board keeps its id.
    EXPECT_TRUE(MessageDifferencer::Equals(*before, kept));
    EXPECT_EQ(entry->GetInnerBoardId(), inner_id);
  }
  // An entry of the user's list: the user's cached record is not touched.
  CQVUserBoardPtr listed = EntryAt(0);
  listed->SetGroupBoard(ParseText<GroupBoard>(R"(sequence: 99 board { id: "B11" name: "org" })"));
  EXPECT_EQ(Record(0).board().name(), "plans");
  EXPECT_EQ(listed->GetBoardName(), "org");
}

TEST_F(UserBoardEntry, MemberObjectsFindTheirRecords) {
  // The order of the members matters. The first owner is deleted and must be passed over, U1
  // appears twice, and the last owner is a team that was never loaded.
  const UserBoard record = ParseText<UserBoard>(R"(sequence: 16 board { id: "B16"
      users { sequence: 1 user { id: "U3" } type: BOARD_OWNER is_deleted: true }
      users { sequence: 2 user { id: "U2" } type: BOARD_OWNER }
      users { sequence: 3 user { id: "U1" } type: BOARD_READ_WRITE }
      users { sequence: 4 user { id: "U1" } type: BOARD_READ }
      users { sequence: 5 group { id: "T_NOT_LOADED" type: GROUP_TYPE_TEAM } type: BOARD_OWNER } })");
  CQVUserBoardPtr entry = MakeEntry(f, record);
  std::vector<std::shared_ptr<CQVBoardUser>> members;
  entry->GetBoardUsers(members);
  std::vector<uint64_t> sequences;
  for (const auto& member : members) {
    // Stops before the pointer is followed on the next line. A member object finds its record when
    // asked, so null would mean it lost it.
    ASSERT_NE(member->GetBoardUser(), nullptr);
    sequences.push_back(member->GetBoardUser()->sequence());
  }
  EXPECT_EQ(sequences, (std::vector<uint64_t>{2, 3, 4, 5}));

  // The entries of the user's list have no board object: the members are
  // made over the inner board and still read their records.
  std::shared_ptr<CQVBoardUser> owner = entry->GetOwnerBoardUser();
  // Both U2 and the unloaded team are owners that are not deleted. The earlier one, with sequence
  // 2, is taken.
  ASSERT_TRUE(owner && owner->GetBoardUser());
  EXPECT_EQ(owner->GetUserId(), "U2");
  // "owner" names that member by the item id its board (the inner board
  // here) holds it under.
  long result = QV_RESULT_ANSWERED;
  const CQVVariant named = entry->GetProperty("r", "U1", entry->GetId(), "owner", result);
  ASSERT_FALSE(named.StringValue().empty());
  // Checked first because at() throws when the key is missing.
  ASSERT_TRUE(f.host.inner_boards.count(entry->GetInnerBoardId()));
  EXPECT_EQ(f.host.inner_boards.at(entry->GetInnerBoardId())->GetItemObject(named.StringValue()), owner);
  CQVUserBoardPtr ownerless = MakeEntry(f, ParseText<UserBoard>(R"(sequence: 17 board { id: "B17"
      users { sequence: 1 user { id: "U2" } type: BOARD_READ } })"));
  // A board without an owner answers an empty variant, not an empty string, so the caller can tell
  // that there is no owner.
  EXPECT_EQ(ownerless->GetProperty("r", "U1", ownerless->GetId(), "owner", result).m_nType, VARIANT_TYPE_EMPTY);
  // A team that is not loaded stands for nobody: the last member of the user's.
  std::shared_ptr<CQVBoardUser> mine = entry->GetMyBoardUser();
  ASSERT_TRUE(mine && mine->GetBoardUser());
  // U1 has the records 3 and 4, and the later one is returned. Team 5 comes after both but is not
  // taken, since nothing shows that the user belongs to it.
  EXPECT_EQ(mine->GetBoardUser()->sequence(), 4u);

  // Nobody signed in: no owner, no member of the user's.
  auto orphan = std::make_shared<CQVUserBoard>(std::weak_ptr<CQVBoard>(), std::weak_ptr<CQVUser>(), record);
  EXPECT_EQ(orphan->GetOwnerBoardUser(), nullptr);
  EXPECT_EQ(orphan->GetMyBoardUser(), nullptr);
}

TEST_F(UserBoardEntry, AMeetingsRecordingIsHandedToTheUser) {
  CQVUserBoardPtr recorded = MakeEntry(
      f, ParseText<UserBoard>(R"(sequence: 17 board { id: "M17" islive: true sessions { session { recording: 77 } } })"));
  // Reading the recording has a side effect: the resource is made from the session's number 77 and
  // stored with the user under that number. The check on GetMeetRecording below expects the very
  // same object.
  std::shared_ptr<CQVBoardResource> recording = recorded->GetMeetRecordingResource();
  ASSERT_NE(recording, nullptr);
  EXPECT_EQ(recording->GetSequence(), 77u);
  EXPECT_EQ(f.user->GetMeetRecording(77), recording);
  // The sequence 0 means there is no recording, so the user must not store anything under it, even
  // when given a real resource.
  f.user->AddMeetRecording(0, recording);
  EXPECT_EQ(f.user->GetMeetRecording(0), nullptr);
  EXPECT_EQ(EntryAt(0)->GetMeetRecordingResource(), nullptr);
  // Without a board object loaded there is no session to read.
  EXPECT_EQ(recorded->GetMeetSession(), nullptr);
}

// Teams, the organisation and boards as the object manager loads them.
TEST(UserBoardEntryOverLoadedObjects, AccessAndTheUsersMemberThroughTeamsAndTheOrganisation) {
  // The user belongs to the organisation G_ORG and follows B_PUB but not B_PUB2. The last two
  // checks of the test rest on that difference.
  qvtest::ManagerOnFakeConnection m(R"(user { id: 'U1' revision: 3 tokens: 'tok'
      groups { group { id: 'G_ORG' type: GROUP_TYPE_ORG } status: GROUP_MEMBER sequence: 1 }
      boards { sequence: 9 status: BOARD_MEMBER board { id: 'B_PUB' } } })");
  // The two teams differ just in the status of U1, member or invited, so the cases show that it is
  // the status that counts.
  m.AddHolder("T_IN", "group { id: 'T_IN' type: GROUP_TYPE_TEAM "
                      "members { sequence: 1 user { id: 'U1' } status: GROUP_MEMBER } }");
  m.AddHolder("T_INVITED", "group { id: 'T_INVITED' type: GROUP_TYPE_TEAM "
                           "members { sequence: 1 user { id: 'U1' } status: GROUP_INVITED } }");
  m.AddHolder("G_ORG", "group { id: 'G_ORG' type: GROUP_TYPE_ORG "
                       "boards { sequence: 20 board { id: 'B_PUB' users { sequence: 1 "
                       "group { id: 'G_ORG' type: GROUP_TYPE_ORG } type: BOARD_READ_WRITE } } } "
                       "boards { sequence: 21 board { id: 'B_PUB2' users { sequence: 1 "
                       "group { id: 'G_ORG' type: GROUP_TYPE_ORG } type: BOARD_READ_WRITE } } } }");
  // The groups must be loaded before the cases run, since a team that is not loaded stands for
  // nobody. T_UNKNOWN is left out on purpose to cover that.
  for (const char* id : {"T_IN", "T_INVITED", "G_ORG"}) {
    m.Manager().SubscribeGroup(id, "", "");
    ASSERT_NE(m.Manager().GetGroupById(id), nullptr) << id;
  }
  std::shared_ptr<CQVUser> user = m.Manager().GetCurrentUser();
  ASSERT_NE(user, nullptr);

  // Access and member are worked out separately. Access is the highest right over the records that
  // stand for the user: read from U1 and read-write from T_IN give read-write. The member is the
  // team's record whenever such a team is present, so in the second row access is owner from
  // record 1 while the member is record 2.
  struct Case {
    const char* users;
    int32_t access;
    uint64_t mine;  // member sequence; 0 for none
  } const cases[] = {
      // A team of the user's stands for the user and may give more access.
      {"users { sequence: 1 user { id: 'U1' } type: BOARD_READ } "
       "users { sequence: 2 group { id: 'T_IN' type: GROUP_TYPE_TEAM } type: BOARD_READ_WRITE } "
       "users { sequence: 3 user { id: 'U1' } type: BOARD_READ }",
       BOARD_READ_WRITE, 2},
      {"users { sequence: 1 user { id: 'U1' } type: BOARD_OWNER } "
       "users { sequence: 2 group { id: 'T_IN' type: GROUP_TYPE_TEAM } type: BOARD_READ }",
       BOARD_OWNER, 2},
      // Invited to the team is no member of it yet.
      {"users { sequence: 1 group { id: 'T_INVITED' type: GROUP_TYPE_TEAM } type: BOARD_OWNER } "
       "users { sequence: 2 user { id: 'U1' } type: BOARD_READ }",
       BOARD_READ, 2},
      {"users { sequence: 1 group { id: 'T_UNKNOWN' type: GROUP_TYPE_TEAM } type: BOARD_OWNER }", BOARD_NO_ACCESS, 0},
      // A plain entry ignores the organisation.
      {"users { sequence: 1 group { id: 'G_ORG' type: GROUP_TYPE_ORG } type: BOARD_READ_WRITE }", BOARD_NO_ACCESS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.users);
    auto entry = std::make_shared<CQVUserBoard>(std::weak_ptr<CQVBoard>(), user,
                                                qvtest::ParseText<UserBoard>(std::string("board { id: 'B' ") + c.users + " }"));
    EXPECT_EQ(entry->GetAccessType(), c.access);
    std::shared_ptr<CQVBoardUser> mine = entry->GetMyBoardUser();
    // Covers both a missing member object and one without a record, so that 0 in the table can
    // stand for either.
    EXPECT_EQ(mine && mine->GetBoardUser() ? mine->GetBoardUser()->sequence() : 0u, c.mine);
  }

  // The organisation's public board the user follows: access through the
  // organisation; one the user does not follow: none.
  CQVGroupPtr organisation = m.Manager().GetGroupById("G_ORG");
  // Entries obtained from the organisation do count its membership, unlike the plain entry in the
  // last case. Both boards give the organisation read-write, so the different results come just
  // from whether the user follows the board.
  CQVUserBoardPtr followed = organisation->GetOrgPublicBoard("B_PUB");
  CQVUserBoardPtr other = organisation->GetOrgPublicBoard("B_PUB2");
  ASSERT_TRUE(followed && other);
  EXPECT_EQ(followed->GetAccessType(), BOARD_READ_WRITE);
  EXPECT_EQ(other->GetAccessType(), BOARD_NO_ACCESS);
}

TEST(UserBoardEntryOverLoadedObjects, TheMeetingSessionIsACopyOfTheLoadedBoards) {
  qvtest::ManagerOnFakeConnection m("user { id: 'U1' revision: 3 tokens: 'tok' }");
  // The loaded board has the topic "old", while the entry's own record below names session 5
  // without a topic. A topic in the answer therefore proves that it was read from the loaded
  // board.
  m.AddHolder("M1", "board { id: 'M1' revision: 7 islive: true "
                    "sessions { sequence: 5 revision: 7 session { topic: 'old' } } }");
  // Loads the board into the manager. The entry has no board pointer of its own and must find the
  // board there by id.
  m.Call(R"({"type":"SUBSCRIBE_BOARD","request_id":"s1","object_id":"M1"})");
  ASSERT_NE(m.Manager().GetBoardById("M1"), nullptr);
  auto entry = std::make_shared<CQVUserBoard>(std::weak_ptr<CQVBoard>(), m.Manager().GetCurrentUser(),
                                              qvtest::ParseText<UserBoard>(
                                                  "board { id: 'M1' islive: true sessions { sequence: 5 } }"));
  // The result must be a copy and not a pointer into the board, because the push below replaces
  // the board's content while this one is still in use.
  std::shared_ptr<const BoardSession> session = entry->GetMeetSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->session().topic(), "old");
  // The board's next merge replaces its content; the copy read before stays.
  m.Push("object { board { id: 'M1' revision: 8 local_revision: 8 "
         "sessions { sequence: 5 revision: 8 session { topic: 'new' } } } }");
  EXPECT_EQ(session->session().topic(), "old");
  ASSERT_NE(entry->GetMeetSession(), nullptr);
  // A new call reads the board again and sees revision 8, so callers that want current values must
  // ask again and not keep an earlier session.
  EXPECT_EQ(entry->GetMeetSession()->session().topic(), "new");
}

}  // namespace
