// Feed sentences in both forms, by feed type, with the names they are made
// of, on feeds read from a FakeCoreApi.
#include "app/popup/QVFeedSentence.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/config/QVConfigureManager.h"
#include "app/config/QVLocalizedCustomize.h"
#include "app/popup/QVFeedNames.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVTransactionStep.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;

// The second argument of each feed made here and the place where Prop and Person write, so the
// feeds and the items they point to are found together.
constexpr char kInner[] = "I1";

// Builds the JSON list used for members, steps and logs. The order is kept and matters: names are
// joined in it, the first member decides between "joined" and "invited", and the last log gives
// the message.
Json::Value Ids(std::initializer_list<const char*> ids) {
  Json::Value list(Json::arrayValue);
  for (const char* id : ids) list.append(id);
  return list;
}

// Gives the tests a signed-in fake model and helpers to fill it. Feed starts a new feed and Set
// then writes to that feed, so Set must follow the Feed call it belongs to. GoogleTest makes a new
// fixture object for each test, but within one test the rows share the store, and what a row
// writes to a member or page stays for later rows.
class QVFeedSentenceTest : public testing::Test {
 protected:
  void SetUp() override {
    model_.signIn("U0");
    Person("A", "Alice", "Smith", "alice@x");
    Person("M1", "Bob", "Brown", "bob@x");
    // Has no last name, so the short and the full form are both "Cy".
    Person("M2", "Cy", "", "cy@x");
  }
  FakeCoreApi& core() { return model_.core(); }
  // Writes all three properties, empty ones included, so calling it again with empty strings takes
  // a person's names and e-mail away.
  void Person(const std::string& id, const std::string& first, const std::string& last, const std::string& email) {
    core().SetProperty(kInner, id, "first_name", first);
    core().SetProperty(kInner, id, "last_name", last);
    core().SetProperty(kInner, id, "email", email);
  }
  void Prop(const std::string& item, const std::string& name, Json::Value value) {
    core().SetProperty(kInner, item, name, std::move(value));
  }
  // A property of the feed being made.
  void Set(const std::string& name, Json::Value value) { Prop(id_, name, std::move(value)); }
  // A new feed of the type acted by Alice.
  std::shared_ptr<QVFeed> Feed(unsigned type) {
    // A new id for each feed ("F1", "F2", ...) keeps one case's feed properties out of the next
    // case.
    id_ = "F" + std::to_string(++made_);
    Set("type", type);
    Set("actor", "A");
    return std::make_shared<QVFeed>(id_, kInner);
  }
  // Returns the compact form first and the full form second, both from the same feed object, so
  // asking for one must not disturb the other.
  std::pair<std::string, std::string> Both(const std::shared_ptr<QVFeed>& feed) {
    return {QVFeedSentence::actionDescriptionWithCompact(*feed, true),
            QVFeedSentence::actionDescriptionWithCompact(*feed, false)};
  }

  FakeModelCore model_;
  int made_ = 0;
  std::string id_;
};

struct Row {
  const char* name;
  unsigned type;
  // May be null when the type and the actor are enough. It is run after the row's feed has been
  // made.
  std::function<void()> setup;
  const char* compact;
  const char* full;
};

// Each case on a feed of its own, in both forms.
void Check(QVFeedSentenceTest& test, const std::vector<Row>& rows,
           const std::function<std::shared_ptr<QVFeed>(unsigned)>& feed,
           const std::function<std::pair<std::string, std::string>(const std::shared_ptr<QVFeed>&)>& both) {
  for (const Row& row : rows) {
    // Adds the row's name to a failure message, since all rows fail at the same two lines below.
    SCOPED_TRACE(row.name);
    const auto made = feed(row.type);
    // Must come after the feed is made, because Set writes to the feed made last; run earlier, it
    // would change the previous row's feed. It also means that the feed object has to pick up
    // properties set after its construction.
    if (row.setup) row.setup();
    const auto [compact, full] = both(made);
    EXPECT_EQ(compact, row.compact);
    EXPECT_EQ(full, row.full);
  }
  (void)test;
}

// Covers the rows that need little beyond the actor's name. The order of the rows counts in one
// place: "folder created" names D1 "Docs", and the renamed and deleted rows rely on that name.
TEST_F(QVFeedSentenceTest, PlainRows) {
  const std::vector<Row> rows = {
      {"created", 100, nullptr, "Alice started this conversation.", "Alice Smith started this conversation."},
      {"renamed", 101, [&] { Set("board_name", "Q3"); }, "Alice renamed this binder to Q3",
       "Alice Smith renamed this binder to Q3"},
      {"comment deleted", 104, nullptr, "Alice deleted a message.", "Alice Smith deleted a message."},
      {"annotated", 230, nullptr, "Alice annotated", "Alice Smith annotated"},
      {"note", 240, nullptr, "Alice updated a note.", "Alice Smith updated a note."},
      {"one file deleted", 250, [&] { Set("files_count", 1); }, "Alice deleted a file.",
       "Alice Smith deleted a file."},
      {"files deleted", 1201, [&] { Set("files_count", 3); }, "Alice deleted 3 files", "Alice Smith deleted 3 files"},
      {"file renamed", 270, [&] { Set("file_name", "a.pdf"); }, "Alice renamed a file to \"a.pdf\".",
       "Alice Smith renamed a file to \"a.pdf\"."},
      {"file renamed without a name", 1202, nullptr, "Alice renamed a file", "Alice Smith renamed a file"},
      {"file moved", 272, [&] { Set("file_name", "a.pdf"); }, "Alice moved a file \"a.pdf\".",
       "Alice Smith moved a file \"a.pdf\"."},
      {"file moved without a name", 272, nullptr, "Alice moved a file.", "Alice Smith moved a file."},
      {"email", 300, nullptr, "Alice shared an email", "Alice Smith shared an email"},
      {"declined", 503, nullptr, "Alice declined to join.", "Alice Smith declined to join."},
      {"to-do added", 740, nullptr, "Alice added a to-do", "Alice Smith added a to-do"},
      {"to-do updated", 602, nullptr, "Alice updated a to-do.", "Alice Smith updated a to-do."},
      {"to-do deleted names the full name", 603, nullptr, "Alice Smith deleted a to-do",
       "Alice Smith deleted a to-do"},
      {"attachment", 641, nullptr, "Alice added an attachment to a to-do",
       "Alice Smith added an attachment to a to-do"},
      {"due date", 622, nullptr, "Alice set due date to a to-do", "Alice Smith set due date to a to-do"},
      {"completed", 625, nullptr, "Alice completed a to-do", "Alice Smith completed a to-do"},
      {"reopened", 609, nullptr, "Alice reopened a to-do", "Alice Smith reopened a to-do"},
      {"due today", 610, [&] { Set("flow", "W1"); Prop("W1", "name", "Plan"); }, "Due today: Plan",
       "Due today: Plan"},
      {"checklist", 654, nullptr, "Alice added a checklist", "Alice Smith added a checklist"},
      {"folder created", 700, [&] { Set("folder", "D1"); Prop("D1", "name", "Docs"); },
       "Alice created a folder \"Docs\".", "Alice Smith created a folder \"Docs\"."},
      {"folder renamed", 701, [&] { Set("folder", "D1"); }, "Alice renamed a folder to \"Docs\".",
       "Alice Smith renamed a folder to \"Docs\"."},
      {"folder deleted", 703, [&] { Set("folder", "D1"); }, "Alice deleted a folder \"Docs\".",
       "Alice Smith deleted a folder \"Docs\"."},
      {"clip", 721, nullptr, "Alice created a clip", "Alice Smith created a clip"},
      {"to-do edited", 781, nullptr, "Alice edited this to-do", "Alice Smith edited this to-do"},
      {"bot", 1210, nullptr, "Alice installed a bot", "Alice Smith installed a bot"},
      {"bot gone", 1211, nullptr, "Alice uninstalled a bot", "Alice Smith uninstalled a bot"},
      {"transaction", 1220, nullptr, "Alice added a transaction", "Alice Smith added a transaction"},
      {"transaction deleted", 1221, nullptr, "Alice deleted a transaction", "Alice Smith deleted a transaction"},
  };
  // Feed and Both are protected members of the fixture, so the free function Check gets them
  // wrapped in lambdas made inside the test body.
  Check(*this, rows, [&](unsigned type) { return Feed(type); }, [&](const auto& feed) { return Both(feed); });
}

// Types missing from the table, several of them right beside known ones, such as 103 between 102
// and 104. Both forms must be empty.
TEST_F(QVFeedSentenceTest, TypesWithoutSentence) {
  for (unsigned type : {0u, 103u, 262u, 271u, 1203u, 1209u, 1223u, 1224u, 9999u}) {
    const auto feed = Feed(type);
    EXPECT_EQ(Both(feed), std::make_pair(std::string(), std::string())) << type;
  }
}

// One feed for each page type. Types 50 and 80 are not in the wording table and, like a feed with
// no first page, must read "a file".
TEST_F(QVFeedSentenceTest, SharedPages) {
  struct Case {
    int pageType;  // -1: no first page
    const char* shared;
  } const cases[] = {{0, "a whiteboard"}, {10, "an image"},   {20, "a note"},     {30, "a video"},
                     {40, "an audio"},    {50, "a file"},     {60, "a web link"}, {70, "a clip"},
                     {90, "a location"},  {80, "a file"},     {-1, "a file"}};
  for (const Case& c : cases) {
    // Types 200 and 201 share a row; the note case goes through 201 so that both are exercised.
    const auto feed = Feed(c.pageType == 20 ? 201 : 200);
    if (c.pageType >= 0) {
      // The page id is built from the feed id, "PF1" for feed "F1", so each case has a page of its
      // own.
      Set("first_page", "P" + id_);
      Prop("P" + id_, "page_type", c.pageType);
    }
    EXPECT_EQ(Both(feed), std::make_pair("Alice shared " + std::string(c.shared),
                                         "Alice Smith shared " + std::string(c.shared)))
        << c.pageType;
  }
}

TEST_F(QVFeedSentenceTest, Comments) {
  const std::vector<Row> rows = {
      {"plain", 102, [&] { Set("board_comment", "C1"); Prop("C1", "text", "  hello "); }, "Alice:   hello",
       "Alice Smith:   hello"},
      {"rich text when the text is empty, trimmed", 102,
       [&] { Set("board_comment", "C2"); Prop("C2", "rich_text", "hi  "); }, "Alice: hi", "Alice Smith: hi"},
      {"voice", 102, [&] { Set("board_comment", "C3"); Prop("C3", "has_media", true); }, "Alice: Voice Message",
       "Alice Smith: Voice Message"},
      {"voice by its length", 102, [&] { Set("board_comment", "C4"); Prop("C4", "media_duration", 3); },
       "Alice: Voice Message", "Alice Smith: Voice Message"},
      {"a to-do reply keeps its blanks", 605, [&] { Set("todo_comment", "C5"); Prop("C5", "text", "hi  "); },
       "Alice: hi  ", "Alice Smith: hi  "},
      {"a deleted reply", 630, [&] { Set("flow_comment", "C6"); Prop("C6", "is_deleted", true); },
       "Alice deleted a message.", "Alice Smith deleted a message."},
      {"a page comment", 260, [&] { Set("page_comment", "C7"); Prop("C7", "text", "see p2"); },
       "Alice: see p2", "Alice Smith: see p2"},
      {"a page comment with voice", 260, [&] { Set("page_comment", "C8"); Prop("C8", "has_media", true); },
       "Alice: Voice Message", "Alice Smith: Voice Message"},
      {"no comment at all", 637, nullptr, "Alice: ", "Alice Smith: "},
  };
  Check(*this, rows, [&](unsigned type) { return Feed(type); }, [&](const auto& feed) { return Both(feed); });
}

TEST_F(QVFeedSentenceTest, ChatRowsWithoutAnAuthorHaveNoPrefix) {
  // The feeds still point to actor A, but with no names and no e-mail the author's name is empty,
  // so what was said stands alone.
  Person("A", "", "", "");
  const std::vector<Row> rows = {
      {"plain", 102, [&] { Set("board_comment", "N1"); Prop("N1", "text", "hello"); }, "hello", "hello"},
      {"voice", 102, [&] { Set("board_comment", "N2"); Prop("N2", "has_media", true); }, "Voice Message",
       "Voice Message"},
      {"a reply", 605, [&] { Set("todo_comment", "N3"); Prop("N3", "text", "ok"); }, "ok", "ok"},
      {"a page comment", 260, [&] { Set("page_comment", "N4"); Prop("N4", "text", "see p2"); }, "see p2", "see p2"},
  };
  Check(*this, rows, [&](unsigned type) { return Feed(type); }, [&](const auto& feed) { return Both(feed); });
}

// Covers the rows that name effected members. Rows reuse M1 and A, so each sets the ids or the
// access type its own outcome depends on.
TEST_F(QVFeedSentenceTest, Members) {
  const std::vector<Row> rows = {
      {"joined", 500,
       [&] {
         // J1 is first and shares the user id "UA" with the actor, so the row reads "joined",
         // although J1 and A are different items and M1 is somebody else.
         Set("effected_users", Ids({"J1", "M1"}));
         Person("J1", "Jo", "Jay", "");
         Prop("J1", "user_id", "UA");
         Prop("A", "user_id", "UA");
       },
       "Jo, Bob joined", "Jo Jay, Bob Brown joined"},
      {"a team joined", 500,
       [&] {
         // Neither J2 nor J3 has a user id, so they are compared by their team, and both are in
         // group "G7".
         Set("effected_users", Ids({"J2"}));
         Prop("J2", "member_type", 1);
         Prop("J2", "team_name", "Ops");
         Prop("J2", "group", "G7");
         Prop("A", "user_id", "");
         // Replaces the actor that Feed set, so that the actor is a team as well.
         Set("actor", "J3");
         Prop("J3", "group", "G7");
         Prop("J3", "member_type", 1);
         Prop("J3", "team_name", "Ops");
       },
       "Ops joined", "Ops joined"},
      {"invited", 500,
       [&] {
         // The first member's user id "UB" differs from the actor's "UA", which makes this an
         // invitation; the two ids have to be set for the comparison to tell them apart.
         Set("effected_users", Ids({"M1", "M2"}));
         Prop("A", "user_id", "UA");
         Prop("M1", "user_id", "UB");
       },
       "Alice invited Bob, Cy to join",
       "Alice Smith invited Bob Brown, Cy to join"},
      {"left", 501, [&] { Set("effected_users", Ids({"M1"})); }, "Bob left", "Bob Brown left"},
      {"invited nobody named", 502, nullptr, "Alice invited member to join", "Alice Smith invited member to join"},
      {"a nameless member is left out", 502, [&] { Set("effected_users", Ids({"M9", "M1"})); },
       "Alice invited Bob to join", "Alice Smith invited Bob Brown to join"},
      {"cancelled", 504, [&] { Set("effected_users", Ids({"M1"})); }, "Alice canceled the invitation to Bob",
       "Alice Smith canceled the invitation to Bob Brown"},
      {"removed", 505, [&] { Set("effected_users", Ids({"M1"})); }, "Alice removed Bob", "Alice Smith removed Bob Brown"},
      {"removed nobody", 505, nullptr, "", ""},
      {"delegate", 506,
       [&] {
         // This member has the same access type, 200, as the editor row below; the delegate flag
         // must win over it.
         Set("effected_users", Ids({"M3"}));
         Person("M3", "Dan", "", "d@x");
         Prop("M3", "is_owner_delegate", true);
         Prop("M3", "access_type", 200);
       },
       "Alice changed Dan's role to delegate.", "Alice Smith changed Dan's role to delegate."},
      {"viewer", 506, [&] { Set("effected_users", Ids({"M1"})); Prop("M1", "access_type", 100); },
       "Alice changed Bob's role to viewer.", "Alice Smith changed Bob Brown's role to viewer."},
      {"editor", 506, [&] { Set("effected_users", Ids({"M1"})); Prop("M1", "access_type", 200); },
       "Alice changed Bob's role to editor.", "Alice Smith changed Bob Brown's role to editor."},
      {"owner", 506, [&] { Set("effected_users", Ids({"M1"})); Prop("M1", "access_type", 300); },
       "Alice changed Bob's role.", "Alice Smith changed Bob Brown's role."},
      {"a team by its name", 501,
       [&] {
         Set("effected_users", Ids({"T1"}));
         Prop("T1", "member_type", 1);
         Prop("T1", "team_name", "Sales");
         // Shows that a team goes by its team name even when a first name is set.
         Prop("T1", "first_name", "Ignored");
       },
       "Sales left", "Sales left"},
  };
  Check(*this, rows, [&](unsigned type) { return Feed(type); }, [&](const auto& feed) { return Both(feed); });
}

// Covers both assignment types, 604 and 624. The flow is set as feed_activity_flow, the one the
// assignee is read from.
TEST_F(QVFeedSentenceTest, Assignees) {
  const std::vector<Row> rows = {
      {"no assignee", 604, nullptr, "Alice removed the assignee from a to-do.",
       "Alice Smith removed the assignee from a to-do."},
      {"to the user", 624,
       [&] {
         Set("feed_activity_flow", "W2");
         Prop("W2", "assignee", "S1");
         Person("S1", "Me", "", "me@x");
         // The flag replaces the name with "you" in both forms; the assignee still has a name, as
         // one without any would count as no assignee.
         Prop("S1", "is_myself", true);
       },
       "Alice assigned a to-do to you.", "Alice Smith assigned a to-do to you."},
      {"to another", 604,
       [&] {
         Set("feed_activity_flow", "W3");
         Prop("W3", "assignee", "S2");
         Person("S2", "Dan", "Day", "d@x");
       },
       "Alice assigned a to-do to Dan", "Alice Smith assigned a to-do to Dan Day"},
      {"a first name falls back to the name", 604,
       [&] {
         Set("feed_activity_flow", "W4");
         Prop("W4", "assignee", "S3");
         // Only the plain name is set, so the compact form finds no first name and takes the full
         // one.
         Prop("S3", "name", "Eve E");
       },
       "Alice assigned a to-do to Eve E", "Alice Smith assigned a to-do to Eve E"},
  };
  Check(*this, rows, [&](unsigned type) { return Feed(type); }, [&](const auto& feed) { return Both(feed); });
}

// With the default word the two spellings look alike, since "Meet" is already capitalised. The
// second table uses a custom word to show which sentences capitalise it.
TEST_F(QVFeedSentenceTest, MeetingsAndTheMeetWord) {
  const std::vector<Row> rows = {
      {"scheduled", 800, [&] { Set("meet_topic", "Weekly review"); }, "Alice scheduled Meet: Weekly review",
       "Alice Smith scheduled Meet: Weekly review"},
      {"started", 802, [&] { Set("meet_topic", "Sync"); }, "Alice started Meet: Sync", "Alice Smith started Meet: Sync"},
      {"recording", 804, [&] { Set("meet_topic", "Sync"); }, "Meet recording of \"Sync\" is available.",
       "Meet recording of \"Sync\" is available."},
      {"renamed", 806, [&] { Set("meet_topic", "Sync"); }, "Alice updated Meet name to Sync.",
       "Alice Smith updated Meet name to Sync."},
  };
  Check(*this, rows, [&](unsigned type) { return Feed(type); }, [&](const auto& feed) { return Both(feed); });

  // The organisation's word, capitalised where the sentence says so.
  QVLocalizedCustomize& words = QVLocalizedCustomize::sharedInstance();
  // The custom word is looked up under the current language key, so both have to be set. They
  // belong to a shared instance and not to the fixture.
  words.currentLocalKey = "en";
  // The mixed case makes the difference visible: "Huddle Room" where the sentence capitalises the
  // word, "huddle rOOm" unchanged where it does not.
  words.customizedStrings["Meet"]["en"] = "huddle rOOm";
  const std::vector<Row> custom = {
      {"scheduled", 800, [&] { Set("meet_topic", "Sync"); }, "Alice scheduled Huddle Room: Sync",
       "Alice Smith scheduled Huddle Room: Sync"},
      {"rescheduled", 801, [&] { Set("meet_topic", "Sync"); }, "Alice rescheduled Huddle Room: Sync",
       "Alice Smith rescheduled Huddle Room: Sync"},
      {"ended", 803, [&] { Set("meet_topic", "Sync"); }, "Alice ended huddle rOOm: Sync",
       "Alice Smith ended huddle rOOm: Sync"},
      {"cancelled", 805, [&] { Set("meet_topic", "Sync"); }, "Alice canceled Huddle Room: Sync",
       "Alice Smith canceled Huddle Room: Sync"},
  };
  Check(*this, custom, [&](unsigned type) { return Feed(type); }, [&](const auto& feed) { return Both(feed); });
  // The shared instance outlives this test, so the word and the language key are put back here;
  // otherwise later tests would see the custom word. Check uses non-fatal expectations, so this is
  // reached even when a row fails.
  QVLocalizedCustomize::resetCustomizedStrings();
  words.currentLocalKey.reset();
}

TEST_F(QVFeedSentenceTest, NamesAreFilledInOnePass) {
  // A name or topic holding a format place stays as it is.
  Person("A", "%1 %@", "", "");
  // Both the name and the topic carry format places. They must come out as typed, which fails if
  // an inserted value is scanned again for places.
  const auto feed = Feed(800);
  Set("meet_topic", "%1");
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*feed, true), "%1 %@ scheduled Meet: %1");
  // Filling one argument at a time would put the comment's text into the "%@" that the name
  // brought in.
  Person("A", "%@", "", "");
  const auto comment = Feed(102);
  Set("board_comment", "CX");
  Prop("CX", "text", "50%@ off");
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*comment, false), "%@: 50%@ off");
}

// Checks the call text through a whole feed of type 1000, so the author's name is in front of it.
// The first three calls cover the length, the next ones the wording for the caller and for the
// other side.
TEST_F(QVFeedSentenceTest, CallLogs) {
  const auto call = [&](unsigned status, uint64_t start, uint64_t end, bool mine) {
    // Whether the actor is the user decides between texts such as "Call, canceled" and "Missed
    // call". It is set on A, so it is written again for each call.
    Prop("A", "is_myself", mine);
    const auto feed = Feed(1000);
    Set("call_log_status", status);
    Set("call_log_start_time", Json::UInt64(start));
    Set("call_log_end_time", Json::UInt64(end));
    return QVFeedSentence::actionDescriptionWithCompact(*feed, true);
  };
  // Equal start and end count as no length.
  EXPECT_EQ(call(230, 5000, 5000, false), "Alice: Call");
  // 100000 - 5000 = 95000 milliseconds, which is 95 seconds or 1 min 35 sec.
  EXPECT_EQ(call(230, 5000, 100000, false), "Alice: Call, 1 min 35 sec");
  // An end before the start: no length, rather than a wrapped one of billions of hours.
  EXPECT_EQ(call(230, 100000, 5000, false), "Alice: Call");
  EXPECT_EQ(call(200, 0, 0, true), "Alice: Call, canceled");
  EXPECT_EQ(call(200, 0, 0, false), "Alice: Missed call");
  EXPECT_EQ(call(210, 0, 0, true), "Alice: Call, no answer");
  EXPECT_EQ(call(220, 0, 0, true), "Alice: Call, busy");
  EXPECT_EQ(call(220, 0, 0, false), "Alice: Missed call");
  // 240 is not a status callText knows, so its text is empty and the author's prefix remains
  // alone.
  EXPECT_EQ(call(240, 0, 0, true), "Alice: ");
  // Nobody named: the call alone, without a joiner in front of it.
  Person("A", "", "", "");
  EXPECT_EQ(call(230, 1, 1, false), "Call");
  const auto email = Feed(300);
  // Name-only rows put the empty name into its place, so the sentence starts with the blank that
  // followed it.
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*email, false), " shared an email");
}

// Follows an invitation and then a removal through the statuses 10, 20 and 30, then checks what
// leaves them without a sentence: status 40, no members and a nameless actor.
TEST_F(QVFeedSentenceTest, PendingRequests) {
  // The binder's name is written under the signed-in user's id and not under kInner; the feeds
  // reach it through their userboard property.
  core().SetProperty("U0", "UB", "name", "Plans");
  Person("OD", "Olga", "", "o@x");
  const auto invite = Feed(1100);
  Set("userboard", "UB");
  Set("owner_delegate", "OD");
  Set("effected_users", Ids({"M1"}));
  Set("status", 10);
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*invite, true),
            "Alice's invite for Bob to join \"Plans\" is awaiting approval.");
  // The same object reads its new status at the next call.
  Set("status", 20);
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*invite, false),
            "Alice Smith invited Bob Brown to join \"Plans\". Olga approved this invite.");
  Set("status", 30);
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*invite, true),
            "Alice's invite request for Bob to join \"Plans\" has been rejected by Olga.");
  // A status outside the three known ones gives no sentence, although all names are present.
  Set("status", 40);
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*invite, true), "");

  const auto removal = Feed(1110);
  Set("userboard", "UB");
  Set("owner_delegate", "OD");
  Set("effected_users", Ids({"M1"}));
  Set("status", 10);
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*removal, true),
            "Alice's request to remove Bob from \"Plans\" is awaiting approval.");
  Set("status", 20);
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*removal, true),
            "Alice requested to remove Bob from \"Plans\". Olga approved this request.");
  Set("status", 30);
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*removal, true),
            "Alice's request to remove Bob from \"Plans\" has been rejected by Olga.");
  // Status 30 is still set, so the empty list alone must suppress the sentence. A new feed object
  // on the same id reads it, so nothing rests on what the earlier object has read.
  Set("effected_users", Json::Value(Json::arrayValue));
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*std::make_shared<QVFeed>(id_, kInner), true), "");
  // The other half of the same rule: a named member and a pending status are not enough when the
  // actor has no name.
  Person("A", "", "", "");
  const auto nameless = Feed(1100);
  Set("effected_users", Ids({"M1"}));
  Set("status", 10);
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*nameless, true), "");
}

// Covers signing (1200), status updates (1222) and submitted steps (1225), whose wording comes
// from the file's state, a JSON text and a step's logs.
TEST_F(QVFeedSentenceTest, SignaturesAndTransactions) {
  // Makes a new feed each time on the same file SF, whose status is written again at each call.
  const auto signature = [&](int state, bool self) {
    const auto feed = Feed(1200);
    Set("feed_signature_file", "SF");
    Set("feed_is_self_sign", self);
    Prop("SF", "status", state);
    Prop("SF", "name", "contract.pdf");
    Prop("SF", "creator", "A");
    return QVFeedSentence::actionDescriptionWithCompact(*feed, true);
  };
  EXPECT_EQ(signature(20, false), "Alice created a document to sign.");
  // The same state, 30, gives two sentences: the self-signing one tells of the actor, the other
  // names the file.
  EXPECT_EQ(signature(30, true), "Alice signed a document");
  EXPECT_EQ(signature(30, false), "Signing completed for: contract.pdf");
  EXPECT_EQ(signature(40, false), "Alice declined to sign a document");
  // 10 is neither 0 nor a state with a sentence, so the result is empty.
  EXPECT_EQ(signature(10, false), "");
  EXPECT_EQ(signature(0, false), "");  // no submitted signee

  const auto updated = [&](const char* status) {
    const auto feed = Feed(1222);
    Set("display_status", status);
    return QVFeedSentence::actionDescriptionWithCompact(*feed, true);
  };
  EXPECT_EQ(updated(R"({"text":"Approved","color":"green"})"), "Transaction updated: Approved");
  // From here on the status is unusable in a different way each time: cut-off JSON, an array, a
  // "text" that is a number, and an empty string. The sentence must keep its fixed part and leave
  // the status out.
  EXPECT_EQ(updated(R"({"text":"Appr)"), "Transaction updated: ");
  EXPECT_EQ(updated(R"(["text"])"), "Transaction updated: ");
  EXPECT_EQ(updated(R"({"text":7})"), "Transaction updated: ");
  EXPECT_EQ(updated(""), "Transaction updated: ");

  // The message of the last press on the actor's step.
  const auto submitted = Feed(1225);
  // With no steps there is no message, so only the author's prefix is left.
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*submitted, true), "Alice: ");
  // S1 comes first but is assigned to M1; the actor's step is S2, so the choice must go by
  // assignee and not by position.
  Set("transaction_steps", Ids({"S1", "S2"}));
  Prop("S1", "assignee", "M1");
  Prop("S2", "assignee", "A");
  // The actions are a string holding JSON. A log leads to its message through the button id: L2
  // names b2, whose feed_msg is "sent back". L2 is the last log, so L1's "approved" must not show.
  Prop("S2", "actions", R"([{"id":"b1","feed_msg":"approved"},{"id":"b2","feed_msg":"sent back"}])");
  Prop("S2", "action_logs", Ids({"L1", "L2"}));
  Prop("L1", "click_btn_id", "b1");
  Prop("L2", "click_btn_id", "b2");
  // A fatal check, because the next line dereferences the step.
  ASSERT_TRUE(QVFeedNames::currentStep(*submitted));
  EXPECT_EQ(QVFeedNames::currentStep(*submitted)->uuid(), "S2");
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*submitted, true), "Alice: sent back");
}

// Checks the short and the full name of an actor on their own. The "last only" case separates
// them: the short name is the last name "Sm", while the full name is the plain name "Name". Member
// types 1 and 2 give the team name whatever personal names are set.
TEST_F(QVFeedSentenceTest, ActorNames) {
  struct Case {
    const char* name;
    const char *first, *last, *plainName, *email;
    int type;
    const char* teamName;
    const char *shortName, *fullName;
  } const cases[] = {
      {"first and last", "Al", "Sm", "", "a@x", 0, "", "Al", "Al Sm"},
      {"last only", "", "Sm", "Name", "a@x", 3, "", "Sm", "Name"},
      {"name only", "", "", "Name", "a@x", 4, "", "Name", "Name"},
      {"e-mail only", "", "", "", "a@x", 5, "", "a@x", "a@x"},
      {"a team", "Al", "", "", "a@x", 1, "Sales", "Sales", "Sales"},
      {"neither person nor team", "Al", "", "", "a@x", 2, "Group", "Group", "Group"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has an actor of its own ("X1", "X2", ...), so properties do not carry over.
    const std::string actor = "X" + std::to_string(++n);
    Person(actor, c.first, c.last, c.email);
    Prop(actor, "name", c.plainName);
    Prop(actor, "member_type", c.type);
    Prop(actor, "team_name", c.teamName);
    const auto feed = Feed(100);
    Set("actor", actor);
    EXPECT_EQ(QVFeedNames::actionActorFirstName(*feed), c.shortName);
    EXPECT_EQ(QVFeedNames::actionActorFullName(*feed), c.fullName);
  }
  const auto none = Feed(100);
  // An empty id stands for no actor; both names must then be empty.
  Set("actor", "");
  EXPECT_EQ(QVFeedNames::actionActorFirstName(*none), "");
  EXPECT_EQ(QVFeedNames::actionActorFullName(*none), "");

  // A service user by the service's name; the first full name is kept.
  QVConfigureManager::sharedInstance().setGlobalServicesInfo({{"jira bot", "Jira"}});
  Prop("SV", "name", "jira bot");
  // Marks the actor as a service user, whose name "jira bot" is then looked up in the services'
  // display names set above.
  Prop("SV", "user_type", 90);
  const auto service = Feed(100);
  Set("actor", "SV");
  EXPECT_EQ(QVFeedNames::actionActorFullName(*service), "Jira");
  // Clears the shared services table for later tests and, with the new name below, takes away both
  // sources of the first result. The same feed object must still give the name it kept.
  QVConfigureManager::sharedInstance().setGlobalServicesInfo({});
  Prop("SV", "name", "renamed");
  EXPECT_EQ(QVFeedNames::actionActorFullName(*service), "Jira");
  EXPECT_EQ(QVFeedSentence::actionDescriptionWithCompact(*service, false), "Jira started this conversation.");
  // A new feed object for the same actor has nothing kept and works the name out again; with user
  // type 0 no service look-up takes place.
  const auto other = Feed(100);
  Set("actor", "SV");
  Prop("SV", "user_type", 0);
  EXPECT_EQ(QVFeedNames::actionActorFullName(*other), "renamed");
}

// Checks the order of the name sources from the weakest up: a word for the page type, the feed's
// own file name, the page's name, the resource's and last the file's. Earlier sources stay set, so
// each step proves that the new one wins.
TEST_F(QVFeedSentenceTest, DisplayFileName) {
  const auto feed = Feed(250);
  // No first page and no names at all give an empty result.
  EXPECT_EQ(QVFeedNames::displayFileName(*feed), "");
  Set("first_page", "P1");
  struct Case {
    int pageType;
    const char* word;
  } const words[] = {{0, "whiteboard"}, {10, "image"},    {20, "note"}, {30, "video"}, {40, ""},
                     {50, "PDF"},       {60, "web link"}, {70, "clip"}, {90, "location"}};
  // These words differ from those in the shared-page sentences: page type 50 is "PDF" here and "a
  // file" there, and 40 has no word here but is "an audio" there.
  for (const Case& c : words) {
    Prop("P1", "page_type", c.pageType);
    // A new feed object on the same id for each expectation keeps it independent of anything an
    // earlier object has read.
    EXPECT_EQ(QVFeedNames::displayFileName(*std::make_shared<QVFeed>(id_, kInner)), c.word) << c.pageType;
  }
  Set("file_name", "own.txt");
  EXPECT_EQ(QVFeedNames::displayFileName(*std::make_shared<QVFeed>(id_, kInner)), "own.txt");
  Prop("P1", "name", "page one");
  EXPECT_EQ(QVFeedNames::displayFileName(*std::make_shared<QVFeed>(id_, kInner)), "page one");
  Set("resource", "R1");
  Prop("R1", "name", "scan.png");
  EXPECT_EQ(QVFeedNames::displayFileName(*std::make_shared<QVFeed>(id_, kInner)), "scan.png");
  Set("file", "FL");
  Prop("FL", "name", "report.docx");
  EXPECT_EQ(QVFeedNames::displayFileName(*std::make_shared<QVFeed>(id_, kInner)), "report.docx");
}

}  // namespace
