/*
 * Drives a meeting object and the meeting log manager through their public calls and checks what
 * comes out. Server updates go in as protobuf text and application requests as JSON; the fakes
 * record the answers posted, the requests sent and the log lines, and the tests compare these as
 * short strings. A meeting is built on a board holder, then given its session content, then
 * initialised, in that order. The fake host supplies the session id and the connection state,
 * which tests change in mid-flight. The log tests work on files in a temporary folder and complete
 * uploads by hand.
 */
#include "core/meet/CQVMeet.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/QVMeetLogMgr.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/PBObject.h"
#include "core/page/CQVPage.h"
#include "core/util/CCacheUtil.h"
#include "testing/fakes/FakeMeetHost.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// The parser's result is not looked at, so malformed text causes no test failure here; it shows up
// later as missing fields in the request.
JsonValuePtr Json(const std::string& text) {
  auto value = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *value);
  return value;
}

// A text that doesn't parse records a non-fatal failure showing the text, and the partly filled
// message is still returned. The test then goes on, so look at the first failure reported and not
// at those that follow from it.
template <class T>
T Parse(const std::string& text) {
  T message;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
  return message;
}

// Lets a test name a participant's item without asking the meeting for it. Invitees don't follow
// this form: their item id is the board member's sequence as text, such as "12" or "14".
std::string RosterItemId(uint64_t sequence) { return CCacheUtil::MakeSequenceObjectId(sequence, 0); }
// The item id of the board's page of that sequence or client uuid.
std::string ItemOfPage(CQVMeet& meet, uint64_t sequence, const std::string& uuid);

// Members U1 and U2 are also in the session below and U3 is not, which makes U3 the single
// invitee. No member has a created_time, so their wait for an answer counts as long over. The last
// page has no sequence, which the waiting page switch test needs. One test replaces the text of
// U3's id and email by its exact length, so keep that wording.
constexpr const char* kBoard = R"(
  id: "B1"
  users { sequence: 11 status: BOARD_MEMBER user { id: "U1" email: "u1@x" } }
  users { sequence: 12 status: BOARD_MEMBER user { id: "U2" email: "u2@x" } }
  users { sequence: 13 status: BOARD_MEMBER user { id: "U3" email: "u3@x" } }
  pages { sequence: 21 client_uuid: "P21" }
  pages { sequence: 22 client_uuid: "P22" }
  pages { client_uuid: "P-local" }
)";

// R1 is this client's own participant and holds both roles; R2 holds neither. Both entries stand
// at revision 1, so a pushed entry needs revision 2 or more to count as newer. R2 is in the audio
// session with ssrc 7, which the MUTE test expects to find in its request.
constexpr const char* kSession = R"(
  board_id: "B1" session_key: "K1" topic: "weekly" start_time: 1000 revision: 3
  user_roster { id: "R1" sequence: 101 revision: 1 is_host: true is_presenter: true user { id: "U1" email: "u1@x" } }
  user_roster { id: "R2" sequence: 102 revision: 1 user { id: "U2" email: "u2@x" } audio_status { is_in_session: true ssrc: 7 } }
)";

// Holds an initialised meeting with two subscriptions, one for the board's events and one for the
// roster list. Tests push updates or call requests and then read what was posted since the last
// look, so a check that reads the answers also uses them up.
class MeetTest : public ::testing::Test {
 protected:
  // Table tests call this again for each row to get a fresh meeting. The manager is not replaced:
  // its answers from earlier rows stay in its list, and the Forget at the end moves the mark past
  // them. The content must be set before InitializeMeet, which builds the rosters and roles from
  // it.
  void SetUp() override {
    auto holder = std::make_shared<PBObject>("B1");
    CacheObject object;
    *object.mutable_board() = ParseTestBoard(kBoard);
    holder->SetObject(object, true);
    meet = std::make_shared<CQVMeet>(holder);
    meet->SetMeetContent(Parse<ActionObject>(kSession));
    meet->InitializeMeet();
    JsonValuePtr subscription = Json(R"({"request_id":"board-sub","type":"SUBSCRIBE_BOARD","object_id":"B1"})");
    // The board subscription is written straight into the host's table, while the roster
    // subscription goes through the normal request path. Events therefore come out under
    // "board-sub" and roster list changes under "rosters-sub", which is how the tests tell them
    // apart.
    host.board_subscribers["board-sub"] = {subscription, std::make_shared<Json::Value>()};
    manager.Call(*meet, R"({"request_id":"rosters-sub","type":"RETRIEVE_LIST","object_id":"B1",
                            "data":{"property":"rosters"},"options":{"is_subscribe":true}})");
    Forget();
  }

  // Moves the mark and removes nothing, so LastAnswer and AnswersOf still find the older answers.
  void Forget() { seen = manager.answers().size(); }

  // Each answer posted since the last look, as "request id: names", where the
  // names are the events or the list changes it carries.
  std::vector<std::string> Posted() {
    // For example, an answer to "rosters-sub" with a rosters array holding operation ADD and id 14
    // becomes "rosters-sub: ADD 14". Several changes in one answer stay on one line, so the
    // expected texts also fix how changes are grouped.
    std::vector<std::string> lines;
    for (size_t i = seen; i < manager.answers().size(); ++i) {
      const Json::Value& answer = *manager.answers()[i];
      std::string line = answer["request_id"].asString() + ":";
      const Json::Value& data = answer["data"];
      // Missing data reads as JSON null, for which isMember and isObject are both false. Such an
      // answer falls through to the last branch and is shown by its code, as in "i1:
      // RESPONSE_SUCCESS".
      if (data.isMember("event")) {
        for (const Json::Value& event : data["event"]) line += " " + event["name"].asString();
      } else if (data.isObject()) {
        for (const std::string& list : data.getMemberNames()) {
          if (!data[list].isArray()) continue;
          for (const Json::Value& change : data[list]) {
            line += " " + change["operation"].asString() + " " + change["id"].asString();
          }
        }
      } else {
        line += " " + answer["code"].asString();
      }
      lines.push_back(line);
    }
    Forget();
    return lines;
  }

  // Works on the result of Posted, so roster changes waiting at that moment are consumed and
  // dropped as well. Call Posted instead when a test needs both kinds.
  std::vector<std::string> Events() {
    std::vector<std::string> names;
    for (const std::string& line : Posted()) {
      // The cut stops after the colon, so the space before the first name stays: "board-sub:
      // MEET_UPDATED" becomes " MEET_UPDATED". That is why the expected events start with a space.
      if (line.rfind("board-sub:", 0) == 0) names.push_back(line.substr(std::string("board-sub:").size()));
    }
    return names;
  }

  // The property as its JSON text; "empty" for the empty value.
  std::string Property(const std::string& name, const std::string& item_id = std::string()) {
    // With an empty item id the property is the meeting's own; with a roster's item id it is that
    // roster's. The result code is not checked, and a property without a value is recognised by
    // the type of the variant.
    long result = QV_RESULT_ANSWERED;
    CQVVariant value = meet->GetProperty("p1", "B1", item_id, name, result);
    if (value.m_nType == VARIANT_TYPE_EMPTY) return "empty";
    Json::Value json;
    QVJsonUtility::VariantToJson(value, json);
    std::string text = QVJsonUtility::WriteJson(json);
    // The written JSON ends with one character that the expected texts leave out. Strings keep
    // their quotes, so the key K1 is compared as "\"K1\"". The line ends in the expected
    // telephone_numbers and audio_edge_servers texts belong to the values themselves.
    text.pop_back();
    return text;
  }

  long Call(const std::string& json) { return manager.Call(*meet, json); }
  // The last answer as "code detail description".
  std::string LastAnswer() {
    // Needs at least one answer, since back() on an empty list is undefined. Missing error fields
    // read as empty strings, so a success gives "RESPONSE_SUCCESS" followed by two spaces, while a
    // refusal gives for example "RESPONSE_FAILED 406 invalid ssrc".
    const Json::Value& answer = *manager.answers().back();
    return answer["code"].asString() + " " + answer["error"]["detail_code"].asString() + " " +
           answer["error"]["description"].asString();
  }
  void Push(const std::string& update) { meet->OnMeetUpdate(Parse<ActionObject>(update)); }

  // Members are destroyed in reverse order, so the fixture lets go of the meeting before the
  // manager and the host are taken down. Keep the fakes declared above it.
  qvtest::FakeMeetHost host;
  qvtest::FakeObjectMgr manager;
  CQVMeetPtr meet;
  // Index in the manager's answers of the first one no test has looked at yet.
  size_t seen = 0;
};


TEST_F(MeetTest, InitializesRostersInviteesAndRoles) {
  EXPECT_TRUE(meet->IsInitialized());
  EXPECT_EQ(meet->GetMeetKey(), "K1");
  EXPECT_EQ(meet->GetMyRosterId(), "R1");
  EXPECT_TRUE(meet->IsHost());
  EXPECT_TRUE(meet->IsPresenter());
  // The count covers the participants alone. The list read below has a third entry because it
  // appends the invitee.
  EXPECT_EQ(meet->GetRosterCount(), 2);
  // U3 is a member outside the meeting: an invitee, listed after the rosters.
  Call(R"({"request_id":"l1","type":"RETRIEVE_LIST","object_id":"B1","data":{"property":"rosters"}})");
  const Json::Value& ids = (*manager.answers().back())["data"]["rosters"];
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0]["id"].asString(), RosterItemId(101));
  EXPECT_EQ(ids[1]["id"].asString(), RosterItemId(102));
  const std::string invitee_id = ids[2]["id"].asString();
  auto invitee = std::dynamic_pointer_cast<CQVMeetRoster>(meet->GetItemObject(invitee_id));
  ASSERT_NE(invitee, nullptr);
  EXPECT_EQ(invitee->GetUserId(), "U3");
  EXPECT_EQ(invitee->GetInviteResponse(), CQVMeetRoster::kInvited);
  // The property gives the response as a number: 0 stands for invited here. It stays so in this
  // test because no timer tick has run; a later test shows a tick turning it into 1.
  EXPECT_EQ(Property("invite_response", invitee_id), "0");
  EXPECT_EQ(Property("isonline", invitee_id), "false");
  EXPECT_EQ(Property("isonline", RosterItemId(102)), "true");
}

// Gives the session one value of each kind and reads every one back by its property name. The new
// fields are appended to the base session text, so the two participants stay as they were and
// sequence 101 is still this client.
TEST_F(MeetTest, MeetPropertiesReadTheSession) {
  meet->SetMeetContent(Parse<ActionObject>(std::string(kSession) + R"(
    audio_conf { conf_id: "A1" server_addr: "10.0.0.1" server_name: "audio1" server_url: "https://a" port: 5000
                 tcp_port: 443 token: "t" edge_servers { availability_zone: "z1" server_addr: "1.1.1.1" server_name: "edge1" port: 1 tcp_port: 2 } }
    ds_conf { conf_id: "D1" server_addr: "ds.addr" server_ip: "10.0.0.9" server_url: "https://d" port: 9 token: "dt" }
    ds_state { page_sequence: 22 status: DS_STARTED revision: 4 }
    page_switch { page_sequence: 22 }
    telephony_conf { }
    recording_state { status: RECORDING_STARTED } recording_state { status: RECORDING_PAUSED }
    rrule: "FREQ=DAILY" dtstart: 77 is_locked: true)"));
  meet->InitializeMeet();
  // A null expectation stands for the item id of roster 101, since one participant is at once
  // myself, host and presenter. The video rows repeat the audio values because the session has a
  // single audio_conf for both: port 5000 is read as the UDP port and tcp_port 443 as the TCP
  // port. The session holds two recording states, started then paused, and recording_status reads
  // as the single value 20.
  const std::pair<const char*, const char*> cases[] = {
      {"meet_key", "\"K1\""},
      {"is_host", "true"},
      {"is_presenter", "true"},
      {"myself_roster", nullptr},
      {"host_roster", nullptr},
      {"presenter_roster", nullptr},
      {"is_audio_conf_in_progress", "true"},
      {"audio_conf_id", "\"A1\""},
      {"audio_conf_token", "\"t\""},
      {"audio_conf_address", "\"10.0.0.1\""},
      {"audio_conf_server_name", "\"audio1\""},
      {"audio_conf_server_url", "\"https://a\""},
      {"audio_tcp_port", "443"},
      {"audio_udp_port", "5000"},
      {"is_video_conf_in_progress", "true"},
      {"video_conf_id", "\"A1\""},
      {"video_conf_address", "\"10.0.0.1\""},
      {"video_conf_server_name", "\"audio1\""},
      {"video_conf_server_url", "\"https://a\""},
      {"video_conf_token", "\"t\""},
      {"video_udp_port", "5000"},
      {"video_tcp_port", "443"},
      {"desktop_share_conf_id", "\"D1\""},
      {"desktop_share_conf_address", "\"ds.addr\""},
      {"desktop_share_conf_url", "\"https://d\""},
      {"desktop_share_conf_ip", "\"10.0.0.9\""},
      {"desktop_share_conf_token", "\"dt\""},
      {"desktop_share_conf_port", "9"},
      {"rosters_count", "2"},
      {"page_share_is_started", "true"},
      {"desktop_share_id", "\"22\""},
      {"desktop_share_is_in_progress", "true"},
      {"desktop_share_status", "10"},
      {"telephone_numbers", "\"[[\\\"\\\"],[\\\"\\\"]]\\n\""},
      {"audio_edge_servers",
       "\"[{\\\"availability_Zone\\\":\\\"z1\\\",\\\"port\\\":1,\\\"server_addr\\\":\\\"edge1\\\",\\\"tcp_port\\\":2}]\\n\""},
      {"recording_status", "20"},
      {"session_video_status", "0"},
      {"rrule", "\"FREQ=DAILY\""},
      {"dtstart", "77"},
      {"user_zone", "\"eu\""},
      {"start_time", "1000"},
      {"is_locked", "true"},
      {"topic", "\"weekly\""},
      {"is_jbh", "false"},
      {"is_flexible", "false"},
  };
  // The trace adds the property's name to a failure, which would otherwise show just two strings
  // from the middle of a long table.
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    if (expected) {
      EXPECT_EQ(Property(name), expected);
    } else {
      EXPECT_EQ(Property(name), "\"" + RosterItemId(101) + "\"");
    }
  }
  // Kept out of the table because the expected item id has to be looked up in the meeting at run
  // time.
  EXPECT_EQ(Property("page_share_sharing_page"), "\"" + ItemOfPage(*meet, 22, "") + "\"");
  // A name that is no meeting property is the board's.
  EXPECT_FALSE(CQVMeet::IsMeetProperty("name"));
  // Without a roster of this connection the roster properties have no value.
  host.session_id = "R9";
  // The new session id takes effect without another InitializeMeet, so the own participant is
  // looked up when the property is read. A missing roster gives the empty value, while a role
  // question still gets a plain false.
  EXPECT_EQ(Property("myself_roster"), "empty");
  EXPECT_EQ(Property("is_presenter"), "false");
}

// Pushes a participant with every status filled in. The audio ssrc is 5 and the telephone ssrc 6,
// so the value read back shows which of the two was taken.
TEST_F(MeetTest, RosterPropertiesReadTheParticipant) {
  Push(R"(user_roster { id: "R8" sequence: 108 revision: 1 roster_tag: "t1"
            user { id: "U8" email: "u8@x" unique_id: "ann8" first_name: "Ann" last_name: "Lee" }
            audio_status { is_in_session: true is_mute: true ssrc: 5 }
            video_status { is_in_session: true is_broadcast: true }
            telephone_status { is_in_session: true is_mute: true is_pure_telephone_user: true ssrc: 6 } })");
  const std::pair<const char*, const char*> cases[] = {
      {"invite_response", "2"},  // a participant
      {"isonline", "true"},
      {"is_myself", "false"},
      {"name", "\"Ann Lee\""},
      {"is_in_voip_session", "true"},
      {"is_voip_muted", "true"},
      {"is_in_video_session", "true"},
      {"is_broadcast", "true"},
      {"is_in_telephony_Session", "true"},
      {"is_telephone_muted", "true"},
      {"is_pure_telephony_roster", "true"},
      {"ssrc", "6"},  // the telephone's while it is in the session
      {"is_team", "false"},
      {"roster_tag", "\"t1\""},
      {"email", "\"u8@x\""},
      {"unique_id", "\"ann8\""},
      {"user_id", "\"U8\""},
      {"first_name", "\"Ann\""},
      {"last_name", "\"Lee\""},
      {"is_deleted", "false"},
      {"org_id", "\"\""},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Property(name, RosterItemId(108)), expected);
  }
  // The same property was false for R8 above; this shows that it depends on the session id and is
  // not a constant.
  EXPECT_EQ(Property("is_myself", RosterItemId(101)), "true");
  // A roster that left is no longer online.
  Push(R"(user_roster { id: "R8" sequence: 108 revision: 2 is_deleted: true })");
  // The participant's item outlives its departure: it can still be found by its id and answers its
  // properties. Code that walks the items must therefore look at is_deleted.
  EXPECT_EQ(Property("is_deleted", RosterItemId(108)), "true");
  EXPECT_EQ(Property("isonline", RosterItemId(108)), "false");
}

// Each row pushes one update into a fresh meeting and compares the answers to the board
// subscription. One string is one answer, so two names in a string mean that both events travelled
// together and in that order. An empty list means that nothing was posted.
TEST_F(MeetTest, UpdateMergeRaisesEventsInOrder) {
  struct Case {
    const char* name;
    const char* update;
    std::vector<std::string> events;
    // An update pushed and forgotten first, for rows that depend on what is already shared, such
    // as stopping page sharing or switching to the page shown already.
    const char* before = nullptr;
  };
  // Fields differ in what counts as news. A lock field raises its event by being present, even
  // with the old value, while a topic must differ: "weekly" again gives nothing. A laser pointer
  // at 0,0 on a known page is a clear, and on an unknown page it is ignored. Of two desktop-share
  // states for page 21, revision 4 comes after revision 5 and adds no second event.
  const Case cases[] = {
      {"lock unchanged still raises", "is_locked: false", {" MEET_LOCK_STATUS_CHANGED"}},
      {"topic", "topic: \"new\"", {" MEET_UPDATED"}},
      {"same topic", "topic: \"weekly\"", {}},
      {"page switch", "page_switch { page_sequence: 22 }", {" MEET_PAGE_SHARING_SWITCHED"}},
      {"page switch to unknown page falls back to the first", "page_switch { page_sequence: 99 }",
       {" MEET_PAGE_SHARING_SWITCHED"}},
      {"page sharing stopped", "page_switch { page_sequence: 0 }", {" MEET_PAGE_SHARING_STOPPED"},
       "page_switch { page_sequence: 21 }"},
      {"switch to the page shared already", "page_switch { page_sequence: 21 }", {}, "page_switch { page_sequence: 21 }"},
      {"laser moved", "laser_pointer { page_sequence: 21 px: 5 py: 6 }", {" MEET_LASER_POINT_MOVED"}},
      {"laser at origin of a known page", "laser_pointer { page_sequence: 21 px: 0 py: 0 }",
       {" MEET_LASER_POINT_CLEARED"}},
      {"laser on unknown page", "laser_pointer { page_sequence: 98 px: 1 py: 1 }", {}},
      {"laser deleted", "laser_pointer { is_deleted: true }", {" MEET_LASER_POINT_CLEARED"}},
      {"audio conference", "audio_conf { conf_id: \"A\" server_addr: \"h\" token: \"t\" }",
       {" MEET_AUDIO_CONF_STARTED MEET_VIDEO_CONF_STARTED"}},
      {"telephony", "telephony_conf { }", {" MEET_TELEPHONY_CONF_READY"}},
      {"desktop-share state and annotation", "ds_state { page_sequence: 21 status: DS_STARTED revision: 2 is_annotation_enabled: true }",
       {" MEET_DS_STATUS_UPDATED MEET_ANNOTATION_ENABLED"}},
      {"two states of one page, the second older", "ds_state { page_sequence: 21 status: DS_STARTED revision: 5 } ds_state { page_sequence: 21 status: DS_PAUSED revision: 4 }",
       {" MEET_DS_STATUS_UPDATED"}},
      {"session video", "session_video_state { status: SESSION_VIDEO_STARTED }", {" MEET_SESSION_VIDEO_STATUS_UPDATED"}},
      {"recording", "recording_state { status: RECORDING_STARTED }", {" MEET_RECORDING_UPDATE"}},
      {"video state on a known page", "video_state { page_sequence: 21 status: VIDEO_PLAYING }",
       {" MEET_VIDEO_STATUS_UPDATE"}},
      {"expired", "is_expired: true topic: \"x\"", {" MEET_UPDATED MEET_EXPIRED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework runs SetUp once per test, not per row. Without this call, a topic or
    // shared page from one row would change what the next row raises.
    SetUp();
    if (c.before) {
      Push(c.before);
      Forget();
    }
    Push(c.update);
    EXPECT_EQ(Events(), c.events);
  }
}

TEST_F(MeetTest, DeletedUpdateEndsTheMeetingAndLaterUpdatesAreIgnored) {
  // Called first so that the timer check below is about a meeting that was started.
  meet->OnMeetStarted();
  Push("is_locked: true is_deleted: true user_roster { id: \"R3\" sequence: 103 }");
  // The update's other changes are still reported before the end: the lock event comes first and
  // MEET_ENDED last in the same answer.
  EXPECT_EQ(Events(), std::vector<std::string>{" MEET_LOCK_STATUS_CHANGED MEET_ENDED"});
  EXPECT_FALSE(meet->IsTimerRunning());
  // In a live meeting a new topic raises MEET_UPDATED, as the table above shows. Silence here
  // therefore proves that the meeting no longer takes updates.
  Push("topic: \"later\"");
  EXPECT_TRUE(Posted().empty());
}

TEST_F(MeetTest, TimestampPostsElapsedTimeFirst) {
  Push("timestamp: 61000 topic: \"t2\"");
  // The elapsed time goes out as an answer of its own, ahead of the one that carries the update's
  // other events, and so there are two lines and not one.
  const std::vector<std::string> expected = {"board-sub: MEET_ELAPSED_TIME", "board-sub: MEET_UPDATED"};
  EXPECT_EQ(Posted(), expected);
}

TEST_F(MeetTest, RosterMergeFollowsRolesChangesAndTheOwnParticipant) {
  // R2 becomes host and presenter: one event each, after all entries.
  Push(R"(user_roster { id: "R2" sequence: 102 revision: 2 is_host: true is_presenter: true }
          user_roster { id: "R4" sequence: 104 revision: 1 user { id: "U4" } })");
  // The order is fixed by kind and not by the update: events precede the list change, the
  // presenter's event precedes the host's, and additions precede updates. R2 comes first in the
  // push, yet its UPDATE follows the ADD of 104.
  std::vector<std::string> expected = {"board-sub: MEET_PRESENTER_CHANGED MEET_HOST_CHANGED",
                                       "rosters-sub: ADD " + RosterItemId(104) + " UPDATE " + RosterItemId(102)};
  EXPECT_EQ(Posted(), expected);
  // A stale revision changes no roster but still reaches the session copy.
  Push(R"(user_roster { id: "R2" sequence: 102 revision: 2 roster_tag: "late" })");
  // The entry repeats revision 2, which R2 already has. An equal revision counts as stale, so a
  // roster changes just when the number grows.
  EXPECT_TRUE(Posted().empty());
  // Muted by someone else; a tag and telephone change give their codes.
  Push(R"(user_roster { id: "R1" sequence: 101 revision: 2 requestor_id: "R2" audio_status { is_mute: true } })");
  // The event depends on who asked: the requestor is R2, not the own participant R1 whose audio is
  // muted.
  EXPECT_EQ(Events(), std::vector<std::string>{" MEET_AUDIO_MUTED_BY_HOST"});
  // Taken before the push and read after it. The meeting updates the roster in place, so a held
  // pointer sees the change.
  auto r2 = std::dynamic_pointer_cast<CQVMeetRoster>(meet->GetItemObject(RosterItemId(102)));
  ASSERT_NE(r2, nullptr);
  meet->OnMeetUpdate(Parse<ActionObject>(
      R"(user_roster { id: "R2" sequence: 102 revision: 3 roster_tag: "t" telephone_status { is_in_session: true } audio_status { is_in_session: true ssrc: 8 } })"));
  EXPECT_EQ(Posted(), std::vector<std::string>{"rosters-sub: UPDATE " + RosterItemId(102)});
  // The report is made, then the codes are emptied.
  EXPECT_TRUE(r2->GetUpdateTypes().empty());
  // Deleted, then back: DELETE, then ADD.
  Push(R"(user_roster { id: "R2" sequence: 102 revision: 4 is_deleted: true })");
  EXPECT_EQ(Posted(), std::vector<std::string>{"rosters-sub: DELETE " + RosterItemId(102)});
  Push(R"(user_roster { id: "R2" sequence: 102 revision: 5 })");
  // A participant who comes back is reported as ADD although its item was kept, because the
  // subscriber was told DELETE before and no longer has an entry to update.
  EXPECT_EQ(Posted(), std::vector<std::string>{"rosters-sub: ADD " + RosterItemId(102)});
  // The own participant leaves without a leave request: time-out, timer stops.
  meet->OnMeetStarted();
  Push(R"(user_roster { id: "R1" sequence: 101 revision: 9 is_deleted: true })");
  // A deletion of the own entry is told as a time-out event to the board's subscriber.
  EXPECT_EQ(Events(), std::vector<std::string>{" MEET_TIMEOUT"});
  EXPECT_FALSE(meet->IsTimerRunning());
}

// Reads a roster's change codes when the list change is posted, which is
// when the model layer reads them.
class CodeReadingPoster : public IQVResponsePoster {
 public:
  // Takes over the posting of answers and keeps the current sender in place, so requests can still
  // go out while it is installed.
  explicit CodeReadingPoster(CQVMeetRosterPtr roster) : roster_(std::move(roster)) {
    QVCoreServices::Install(this, QVCoreServices::Sender());
  }
  // Clears the sender as well as the poster. Whoever creates this object must save the sender
  // beforehand and install both again afterwards.
  ~CodeReadingPoster() { QVCoreServices::Install(nullptr, nullptr); }
  void PostSdkResponse(JsonValuePtr) override {
    // Copies the codes at once, because the meeting empties them when the report is done and a
    // reference would read as empty later.
    codes.emplace_back(roster_->GetUpdateTypes().begin(), roster_->GetUpdateTypes().end());
  }
  // One inner list for each answer posted, in posting order.
  std::vector<std::vector<int32_t>> codes;

 private:
  CQVMeetRosterPtr roster_;
};

TEST_F(MeetTest, RosterUpdateCodesAreCollectedInOrder) {
  auto r2 = std::dynamic_pointer_cast<CQVMeetRoster>(meet->GetItemObject(RosterItemId(102)));
  ASSERT_NE(r2, nullptr);
  // Saved before the poster exists, since the poster's destructor sets the installed sender to
  // null.
  IQVRequestSender* sender = QVCoreServices::Sender();
  {
    // The inner scope makes the poster go before the manager is installed again below. In the
    // other order its destructor would wipe out the restored services.
    CodeReadingPoster poster(r2);
    Push(R"(user_roster { id: "R2" sequence: 102 revision: 2 roster_tag: "x" })");
    Push(R"(user_roster { id: "R2" sequence: 102 revision: 3 telephone_status { is_in_session: true ssrc: 9 }
                           audio_status { is_in_session: true ssrc: 9 } })");
    EXPECT_EQ(Property("ssrc", RosterItemId(102)), "9");
    Push(R"(user_roster { id: "R2" sequence: 102 revision: 4 video_status { is_in_session: false is_broadcast: true } })");
    // The tag change gives 8 and the video change 4. The push that changes telephone and audio
    // together gives one report with two codes, 2 then 1. No code of an earlier push shows up
    // again, which shows that they are emptied after each report.
    const std::vector<std::vector<int32_t>> expected = {{8}, {2, 1}, {4}};
    EXPECT_EQ(poster.codes, expected);
  }
  QVCoreServices::Install(&manager, sender);
}

TEST_F(MeetTest, SessionCopyFindsEntriesBySequenceInAnyOrder) {
  // Arrival order is not sequence order: R5 (105) arrives before R3 (103).
  Push(R"(user_roster { id: "R5" sequence: 105 revision: 1 } user_roster { id: "R3" sequence: 103 revision: 1 })");
  // By now the session's entries stand as 101, 102, 105, 103. A lookup that relied on ascending
  // sequences could miss 103 and append a second R3, which the count below would catch.
  Push(R"(user_roster { id: "R3" sequence: 103 revision: 2 roster_tag: "t" })");
  int copies = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const ActionUserRoster& entry : meet->GetMeetContent().user_roster()) copies += entry.id() == "R3";
  EXPECT_EQ(copies, 1);
  // The next initialisation keeps the merged entry.
  meet->InitializeMeet();
  // InitializeMeet builds the rosters from the session copy, so the tag can be here just because
  // the merge also wrote it there.
  auto r3 = std::dynamic_pointer_cast<CQVMeetRoster>(meet->GetItemObject(RosterItemId(103)));
  ASSERT_NE(r3, nullptr);
  EXPECT_EQ(r3->GetRoster().roster_tag(), "t");
}

TEST_F(MeetTest, OwnParticipantFoundLaterInTheSameUpdateKeepsOthersStatus) {
  // Without an own participant the others' status is still merged: the own
  // entry comes later in the same update.
  host.session_id = "R7";
  Push(R"(user_roster { id: "R2" sequence: 102 revision: 2 audio_status { is_in_session: true is_mute: true ssrc: 7 } }
          user_roster { id: "R7" sequence: 107 revision: 1 })");
  EXPECT_EQ(Property("is_voip_muted", RosterItemId(102)), "true");
  // Both changes come in one answer, the addition first, and no mute event is raised for R2, who
  // is not the own participant.
  EXPECT_EQ(Posted(), std::vector<std::string>{"rosters-sub: ADD " + RosterItemId(107) + " UPDATE " + RosterItemId(102)});
}


// Gives an empty string when the meeting has no such page, so a failed lookup shows up as a wrong
// id in the check and not as a null access.
std::string ItemOfPage(CQVMeet& meet, uint64_t sequence, const std::string& uuid) {
  CQVPagePtr page = meet.GetPage(sequence, uuid);
  return page ? page->GetId() : std::string();
}

// Each request must return QV_RESULT_FAILED, post its exact error and leave the count of sent
// requests unchanged. The rows run on one meeting, which works because a refused request changes
// nothing that a later row relies on.
TEST_F(MeetTest, RefusalsAnswerOnceAndSendNothing) {
  const std::string page = ItemOfPage(*meet, 21, "");
  struct Case {
    const char* request;  // type and data
    const char* answer;
    // Chooses who asks: R1 is host and presenter, R2 is a participant without a role, and R9 is in
    // no roster.
    const char* session_id = "R1";
  };
  // The two SET_HOST rows show the order of the checks. With the same unknown roster, R2 is
  // refused for not being host and R1 for naming nobody, so the right to ask is tested before the
  // target. In REMOVE_ROSTER the id belongs to a real page, which shows that finding an item isn't
  // enough: it must be a roster.
  const Case cases[] = {
      {R"("type":"JOIN_AUDIO","data":{"mute":true})", "RESPONSE_FAILED 406 invalid ssrc"},
      {R"("type":"MUTE","data":{"roster_ids":[5]})", "RESPONSE_FAILED 406 no valid roster to be muted"},
      {R"("type":"MUTE_V2","data":{"roster_id":"x"})", "RESPONSE_FAILED 406 no valid roster to be muted"},
      {R"("type":"MUTE_ALL")", "RESPONSE_FAILED 406 current user is not in a meet", "R9"},
      {R"("type":"MOVE_LASER_POINTER","data":{"px":0})", "RESPONSE_FAILED 406 page_id is reqired"},
      {R"("type":"MOVE_LASER_POINTER","data":{"page_id":"x","px":0,"py":3})",
       "RESPONSE_FAILED 406 illegal pointer position"},
      {R"("type":"SWITCH_PAGE","data":{"page_id":"nothing"})", "RESPONSE_FAILED 406 page not found"},
      {R"("type":"STOP_PAGE_SHARING")", "RESPONSE_FAILED 403 only presenter can switch page", "R2"},
      {R"("type":"MEET_INVITE_IN_MEET","data":{"emails":[1]})", "RESPONSE_FAILED 406 invite nobody"},
      {R"("type":"SET_HOST","data":{"roster_id":"x"})", "RESPONSE_FAILED 403 only host can assign host", "R2"},
      {R"("type":"SET_HOST","data":{"roster_id":"x"})", "RESPONSE_FAILED 403 assign host to nobody"},
      {R"("type":"SET_PRESENTER","data":{})", "RESPONSE_FAILED 403 assign presenter to nobody"},
      {R"("type":"VIDEO_STOP_ALL_BROADCAST")", "RESPONSE_FAILED 403 insufficient privilege to stop broadcast video conf",
       "R2"},
      {R"("type":"SET_RECORDING_STATE","data":{"state":50})", "RESPONSE_FAILED 406 illegal state"},
      {R"("type":"SAVE_RECORDING","data":{})", "RESPONSE_FAILED 406 recording name is required"},
      {R"("type":"DELETE_WAITING_USER")", "RESPONSE_FAILED 400 data not found"},
      {R"("type":"REMOVE_ROSTER","data":{"roster_id":"@page@"})", "RESPONSE_FAILED 400 roster not found"},
      {R"("type":"GET_COMMENT_ROSTER","data":{})", "RESPONSE_FAILED 406 comment id is required."},
      {R"("type":"GET_COMMENT_ROSTER","data":{"comment_id":"none"})", "RESPONSE_FAILED 406 comment is not found"},
      {R"("type":"NO_SUCH_TYPE")", "RESPONSE_FAILED 400 unsupported request type"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    host.session_id = c.session_id;
    // Each row gets a request id of its own, q1, q2 and so on, so that no request can be mistaken
    // for a repeat of an earlier one.
    std::string request = std::string(R"({"request_id":"q)") + std::to_string(++n) + R"(","object_id":"B1",)" +
                          c.request + "}";
    const size_t pos = request.find("@page@");
    // The 6 is the length of the "@page@" mark. The page's item id is known at run time alone,
    // while the table holds fixed texts.
    if (pos != std::string::npos) request.replace(pos, 6, page);
    const size_t sent = manager.sent().size();
    EXPECT_EQ(Call(request), QV_RESULT_FAILED);
    EXPECT_EQ(LastAnswer(), c.answer);
    EXPECT_EQ(manager.sent().size(), sent);
  }
  for (const char* state : {"15", "5"}) {
    const std::string type = std::string(state) == "15" ? "SET_DESKTOP_SHARING_STATE" : "VIDEO_UPDATE_STATUS";
    // Gives the number under both "state" and "status", so one text serves both request types
    // whichever name they read. Both need a real page, so that the refusal is about the state and
    // not about the page.
    Call(R"({"request_id":"s)" + type + R"(","object_id":"B1","type":")" + type + R"(","data":{"page_id":")" + page +
         R"(","state":)" + state + R"(,"status":)" + state + "}}");
    EXPECT_EQ(LastAnswer(), "RESPONSE_FAILED 406 illegal state");
  }
  EXPECT_TRUE(manager.AnswerProblems().empty()) << ::testing::PrintToString(manager.AnswerProblems());
}

// Neither entry has a user, so both user ids are empty and a plain comparison would find them
// equal. R1 would then be taken for the host R2; the request must be refused and nothing sent.
TEST_F(MeetTest, ReclaimHostNeverMatchesEmptyUserIds) {
  // A guest host and a guest: no user ids on either side.
  meet->SetMeetContent(Parse<ActionObject>(R"(session_key: "K1"
      user_roster { id: "R1" sequence: 101 }
      user_roster { id: "R2" sequence: 102 is_host: true })"));
  meet->InitializeMeet();
  Call(R"({"request_id":"g1","type":"RECLAIM_HOST","object_id":"B1"})");
  EXPECT_EQ(LastAnswer(), "RESPONSE_FAILED 403 current user is not host");
  EXPECT_TRUE(manager.sent().empty());
}

TEST_F(MeetTest, MeetingRequestsAreAnsweredOnceByTheirServerAnswer) {
  // MUTE of another participant in the audio session: its ssrc, my roster as requestor.
  EXPECT_EQ(Call(R"({"request_id":"m1","type":"MUTE","object_id":"B1","data":{"roster_id":")" + RosterItemId(102) +
                 R"("}})"),
            QV_RESULT_PENDING);
  // The application names the participant by item id, and the request to the server uses the
  // roster id R2. The ssrc 7 is not in the application's request: it comes from R2's audio status
  // in the session.
  ASSERT_EQ(manager.sent().size(), 1u);
  const ActionUserRoster& entry = manager.sent()[0].request->object().session().user_roster(0);
  EXPECT_EQ(entry.id(), "R2");
  EXPECT_EQ(entry.requestor_id(), "R1");
  EXPECT_EQ(entry.audio_status().ssrc(), 7u);
  EXPECT_TRUE(entry.audio_status().is_mute());
  // An answer whose tag is no meeting request type goes to the board and
  // leaves the meeting's request waiting.
  ClientResponsePtr response = std::make_shared<ClientResponse>();
  response->set_code(RESPONSE_ERROR_INVALID_REQUEST);
  ClientRequestPtr request = manager.sent()[0].request;
  auto other_tag = std::make_shared<CQVResponseTag>();
  other_tag->request_type = "CREATE_PAGE_COMMENT";
  other_tag->request_id = "c1";
  // Hands over the response with the sent request but another tag, because the tag's request type
  // decides who handles the answer.
  meet->OnClientResponse(response, request, other_tag);
  EXPECT_TRUE(manager.AnswersOf("m1").empty());
  // The failed answer reaches the model layer once, with the server's codes.
  manager.Respond(0, R"(code: RESPONSE_ERROR_PERMISSION detail_code: DETAIL_CODE_CLIENT_UPGRADE_RECOMMENDED message: "no")");
  // A second response to the same request. It must not produce a second answer for m1, which the
  // check after it covers.
  manager.Respond(0, "code: RESPONSE_ERROR_PERMISSION");
  EXPECT_TRUE(manager.AnswerProblems().empty()) << ::testing::PrintToString(manager.AnswerProblems());
  // An uninitialised meeting is a plain board.
  meet->Clear();
  // With the meeting cleared, MUTE gets the same refusal that an unknown type gets, and not the
  // one for a missing roster.
  Call(R"({"request_id":"m2","type":"MUTE","object_id":"B1"})");
  EXPECT_EQ(LastAnswer(), "RESPONSE_FAILED 400 unsupported request type");
}

TEST_F(MeetTest, FailedBoardRequestSentFromAMeetingIsAnsweredOnceByTheBoard) {
  // A comment is the board's own request: its answer passes through the
  // meeting to the board, which answers it from its table.
  Call(R"({"request_id":"c1","type":"CREATE_COMMENT","object_id":"B1","data":{"text":"hi"}})");
  ASSERT_EQ(manager.sent().size(), 1u);
  manager.Respond(0, R"(code: RESPONSE_ERROR_PERMISSION message: "no")");
  EXPECT_TRUE(manager.AnswerProblems().empty()) << ::testing::PrintToString(manager.AnswerProblems());
  const std::vector<JsonValuePtr> answers = manager.AnswersOf("c1");
  // Stops the test here when nothing was posted, since back() below needs an answer.
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ((*answers.back())["code"].asString(), "RESPONSE_FAILED");
}

TEST_F(MeetTest, LaserPointerFailureIsWrittenAndTheRequestUnregistered) {
  // Makes the fake sender refuse the request. The call must then report the failure itself,
  // because no server answer will come to complete it.
  manager.send_result = QV_RESULT_FAILED;
  const std::string page = ItemOfPage(*meet, 21, "");
  EXPECT_EQ(Call(R"({"request_id":"l1","type":"CLEAR_LASER_POINTER","object_id":"B1","data":{"page_id":")" + page +
                 R"("}})"),
            QV_RESULT_FAILED);
  EXPECT_EQ((*manager.answers().back())["code"].asString(), "RESPONSE_FAILED");
  // From here requests go out again. If the failed attempt had left its id registered, the second
  // request under l1 could not be accepted as a new one.
  manager.send_result = QV_RESULT_PENDING;
  // The same request id is free again.
  EXPECT_EQ(Call(R"({"request_id":"l1","type":"MOVE_LASER_POINTER","object_id":"B1","data":{"page_id":")" + page +
                 R"(","px":3,"py":4}})"),
            QV_RESULT_PENDING);
  manager.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(LastAnswer(), "RESPONSE_SUCCESS  ");
}

// A clear of the laser pointer is answered pending as soon as it went out; a
// move only by the server's answer. Each gets one final answer.
TEST_F(MeetTest, OnlyALaserClearIsAnsweredPendingBeforeTheServerAnswers) {
  const std::string page = ItemOfPage(*meet, 21, "");
  struct Case {
    const char* type;
    // Inserted right after the page id in the JSON, so a position has to start with its own comma.
    // It is empty for a clear.
    const char* position;
    std::vector<std::string> before_answer;
    std::vector<std::string> after_answer;
  } cases[] = {
      {"CLEAR_LASER_POINTER", "", {"RESPONSE_PENDING"}, {"RESPONSE_PENDING", "RESPONSE_SUCCESS"}},
      {"MOVE_LASER_POINTER", R"(,"px":3,"py":4)", {}, {"RESPONSE_SUCCESS"}},
  };
  // Index of the next sent request. The meeting and manager are kept over both rows, so the second
  // row's request is number 1 and not 0.
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string id = std::string("laser-") + c.type;
    EXPECT_EQ(Call(R"({"request_id":")" + id + R"(","type":")" + c.type + R"(","object_id":"B1","data":{"page_id":")" +
                   page + "\"" + c.position + "}}"),
              QV_RESULT_PENDING);
    std::vector<std::string> codes;
    for (const JsonValuePtr& answer : manager.AnswersOf(id)) codes.push_back((*answer)["code"].asString());
    EXPECT_EQ(codes, c.before_answer);
    ASSERT_EQ(manager.sent().size(), sent + 1);
    manager.Respond(sent++, "code: RESPONSE_SUCCESS");
    codes.clear();
    for (const JsonValuePtr& answer : manager.AnswersOf(id)) codes.push_back((*answer)["code"].asString());
    EXPECT_EQ(codes, c.after_answer);
  }
  EXPECT_TRUE(manager.AnswerProblems().empty()) << ::testing::PrintToString(manager.AnswerProblems());
}

TEST_F(MeetTest, WaitingPageSwitchIsAnsweredOnceWhateverHappens) {
  // A page made on this client: no sequence until the server numbers it.
  auto local_page = std::make_shared<CQVPage>(meet, "B1", 0, "P-local");
  // Registers the page so that SWITCH_PAGE can find it by its item id. Sequence 0 with a client
  // uuid is what a page looks like before the server has numbered it.
  meet->AddItemObject(local_page);
  const std::string local = local_page->GetId();
  // The page has no sequence yet: the switch waits.
  EXPECT_EQ(Call(R"({"request_id":"w1","type":"SWITCH_PAGE","object_id":"B1","data":{"page_id":")" + local + R"("}})"),
            QV_RESULT_PENDING);
  // The call returned pending although nothing was sent. The server's page switch names a page by
  // its sequence, and this page has none yet.
  EXPECT_TRUE(manager.sent().empty());
  // Another presenter's switch replaces it: the waiting request gets its answer.
  Push("page_switch { page_sequence: 21 }");
  EXPECT_EQ((*manager.AnswersOf("w1").back())["code"].asString(), "RESPONSE_FAILED");
  // A waiting switch is answered when the meeting ends for this client.
  Call(R"({"request_id":"w2","type":"SWITCH_PAGE","object_id":"B1","data":{"page_id":")" + local + R"("}})");
  // Leaving must also complete w2. The check at the end of the test looks over the answers to the
  // three requests, so a switch left waiting would show there.
  meet->OnMeetLeave();
  // A switch to a numbered page goes out and its answer completes it.
  Call(R"({"request_id":"w3","type":"START_PAGE_SHARING","object_id":"B1","data":{"page_id":")" +
       ItemOfPage(*meet, 22, "") + R"("}})");
  ASSERT_EQ(manager.sent().size(), 1u);
  // The request carries the page's sequence and not its item id. It is the first one sent, as w1
  // and w2 ended without reaching the server.
  EXPECT_EQ(manager.sent()[0].request->object().session().page_switch().page_sequence(), 22u);
  manager.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_TRUE(manager.AnswerProblems().empty()) << ::testing::PrintToString(manager.AnswerProblems());
}

TEST_F(MeetTest, KeepAliveOnThe31stCountedTickAndConnectionEvents) {
  // Counts over everything sent since the test began, so the expected numbers below are running
  // totals.
  auto keep_alives = [this] {
    int count = 0;
    for (const auto& sent : manager.sent()) count += sent.request->type() == SESSION_REQUEST_KEEP_ALIVE;
    return count;
  };
  host.connected = false;
  // Forty ticks would be more than enough for a keep-alive if they counted. After 30 connected
  // ticks the total is still 0, so the count starts with the connection, and tick 31 sends the
  // first one.
  for (int i = 0; i < 40; ++i) meet->OnTimer(nullptr);  // not counted
  host.connected = true;
  for (int i = 0; i < 30; ++i) meet->OnTimer(nullptr);
  EXPECT_EQ(keep_alives(), 0);
  meet->OnTimer(nullptr);
  EXPECT_EQ(keep_alives(), 1);
  Forget();
  // The connection drops: one notice, however often it is told.
  meet->OnMeetDisconnected();
  meet->OnMeetDisconnected();
  EXPECT_EQ(Events(), std::vector<std::string>{" MEET_DISCONNECTED"});
  // Back: every tick sends a keep-alive until an answer comes.
  meet->OnTimer(nullptr);
  EXPECT_EQ(keep_alives(), 2);
  manager.Respond(manager.sent().size() - 1, R"(code: RESPONSE_SUCCESS object { session { updated_time: 4000 } })");
  // The first good answer after the drop reports the reconnection, and its updated_time also
  // brings a new elapsed time in the same answer.
  EXPECT_EQ(Events(), std::vector<std::string>{" MEET_RECONNECTED MEET_ELAPSED_TIME"});
  // The session is gone and the roster was dropped: time-out, the timer stops.
  meet->OnMeetStarted();
  // Answers the last request sent once more, which the fake allows. Two not-found answers are told
  // apart by their session: this one has just a key and means a time-out, while the next one is
  // marked deleted and means that the meeting ended.
  manager.Respond(manager.sent().size() - 1, R"(code: RESPONSE_ERROR_NOT_FOUND object { session { session_key: "K1" } })");
  EXPECT_EQ(Events(), std::vector<std::string>{" MEET_TIMEOUT"});
  EXPECT_FALSE(meet->IsTimerRunning());
  manager.Respond(manager.sent().size() - 1, R"(code: RESPONSE_ERROR_NOT_FOUND object { session { is_deleted: true } })");
  EXPECT_EQ(Events(), std::vector<std::string>{" MEET_ENDED"});
}

TEST_F(MeetTest, InviteeReadsNoAnswerAfterThirtySecondsAndInvitedAfterAnInvitation) {
  Call(R"({"request_id":"l1","type":"RETRIEVE_LIST","object_id":"B1","data":{"property":"rosters"}})");
  // Index 2 is the invitee, since the two participants are listed first.
  const std::string u3_id = (*manager.answers().back())["data"]["rosters"][2]["id"].asString();
  Forget();
  meet->OnTimer(nullptr);
  // Members made long ago: 30000 ms have passed.
  EXPECT_EQ(Property("invite_response", u3_id), "1");
  EXPECT_EQ(Posted(), std::vector<std::string>{"rosters-sub: UPDATE " + u3_id});
  Call(R"({"request_id":"i1","type":"MEET_INVITE_IN_MEET","object_id":"B1","data":{"emails":["u3@x"],"user_ids":["U3"]}})");
  Forget();
  // The invitation resets the invitee once the server has accepted it. The application's own
  // answer is posted first, then the list change.
  manager.Respond(0, "code: RESPONSE_SUCCESS");
  EXPECT_EQ(Property("invite_response", u3_id), "0");
  const std::vector<std::string> expected = {"i1: RESPONSE_SUCCESS", "rosters-sub: UPDATE " + u3_id};
  EXPECT_EQ(Posted(), expected);
  // The invitation starts a new wait, so a tick right after it must not turn the invitee back to
  // 1.
  meet->OnTimer(nullptr);
  EXPECT_EQ(Property("invite_response", u3_id), "0");
  // The member joins: the invitee goes.
  Push(R"(user_roster { id: "R3" sequence: 103 revision: 1 user { id: "U3" } })");
  Forget();
  // Joining alone leaves the invitee in the list; the next tick finds U3 among the participants
  // and removes it. The participant's own ADD was posted by the push and forgotten before.
  meet->OnTimer(nullptr);
  EXPECT_EQ(Posted(), std::vector<std::string>{"rosters-sub: DELETE " + u3_id});
}

// A tick that finds nothing new does nothing; each change an invitee depends
// on is seen by the next tick, and so is the end of an invitee's wait for an
// answer when nothing else changed. (A member made long ago is added as
// invited and reads "no answer" from the tick after.)
TEST_F(MeetTest, TickAfterAChangeBringsTheInviteesUpToDate) {
  // The real clock, read once. The rows place member 14 relative to it, so that the 30 second wait
  // is over, still running or about to end.
  const int64_t now = static_cast<int64_t>(CCacheUtil::GetCurrentTimeMillis());
  // Member 14 made at the given time, and the push that adds it to the board.
  const auto member_14 = [](int64_t made) {
    return "users { sequence: 14 status: BOARD_MEMBER created_time: " + std::to_string(made) +
           R"( user { id: "U4" email: "u4@x" } })";
  };
  // Gives the board holder the complete board first and then tells the meeting about the one new
  // member, so the next tick finds the member in the board it reads.
  const auto push_member_14 = [&](int64_t made) {
    CacheObject object;
    *object.mutable_board() = ParseTestBoard(std::string(kBoard) + member_14(made));
    meet->GetPBObject()->SetObject(object, true);
    CacheObject change;
    *change.mutable_board() = ParseTestBoard(R"(id: "B1" )" + member_14(made));
    meet->OnObjectUpdate(change, {});
  };
  struct Case {
    const char* change;
    std::function<void()> make;
    // What the first tick after the change posts, and below it what the tick after that posts,
    // with an optional real pause between them.
    std::vector<std::string> first_tick;
    std::vector<std::string> next_tick;
    std::chrono::milliseconds before_next_tick{0};
  };
  // Ages are measured against the 30000 ms wait. A member made 60000 ms ago is added first and
  // updated on the next tick. One made just now is updated once the server's time is 31000 ms
  // ahead. One made 29000 ms ago is added, and after the 1100 ms pause it is at 30100 ms, so the
  // tick then updates it with no other change.
  const Case cases[] = {
      {"nothing", [] {}, {}, {}},
      {"a participant left",
       [&] { Push(R"(user_roster { id: "R2" sequence: 102 is_deleted: true user { id: "U2" email: "u2@x" } })"); },
       {"rosters-sub: ADD 12"}, {}},
      {"a member joined the board", [&] { push_member_14(now - 60000); }, {"rosters-sub: ADD 14"},
       {"rosters-sub: UPDATE 14"}},
      {"the meeting reads a cached board where member 13 is someone else",
       [&] {
         auto holder = std::make_shared<PBObject>("B1");
         CacheObject object;
         std::string board = kBoard;
         // The 22 is the exact length of the text being replaced. Member 13 keeps its sequence and
         // gets another user, so the old invitee is deleted on one tick and the new one is added
         // under the same id on the next.
         board.replace(board.find(R"(id: "U3" email: "u3@x")"), 22, R"(id: "U9" email: "u9@x")");
         *object.mutable_board() = ParseTestBoard(board);
         holder->SetObject(object, true);
         meet->AdoptCachedBoard(holder);
       },
       {"rosters-sub: DELETE 13"}, {"rosters-sub: ADD 13"}},
      {"the server's clock is past a new member's wait",
       [&] {
         push_member_14(now);
         meet->OnTimer(nullptr);
         Push("timestamp: " + std::to_string(now + 31000));
       },
       {"rosters-sub: UPDATE 14"}, {}},
      {"a new member's wait runs out a second later", [&] { push_member_14(now - 29000); }, {"rosters-sub: ADD 14"},
       {"rosters-sub: UPDATE 14"}, std::chrono::milliseconds(1100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    SetUp();
    // The first tick moves U3 from invited to no answer, and the second has nothing left to do.
    // Without them the row that changes nothing would still see an update.
    meet->OnTimer(nullptr);
    meet->OnTimer(nullptr);
    c.make();
    // Drops what the change itself posted, so that the checks see the ticks' work alone.
    Forget();
    meet->OnTimer(nullptr);
    EXPECT_EQ(Posted(), c.first_tick);
    std::this_thread::sleep_for(c.before_next_tick);
    meet->OnTimer(nullptr);
    EXPECT_EQ(Posted(), c.next_tick);
  }
}

TEST_F(MeetTest, RosterRequestsCheckBeforeTheyRegister) {
  const std::string r2 = RosterItemId(102);
  // The status text is matched with its case: "Approved" is refused here and "approved" is
  // accepted below. The refused request must not reach the server, which is why one request in all
  // has been sent afterwards.
  EXPECT_EQ(Call(R"({"request_id":"u1","type":"UPDATE_WAITING_USER","object_id":"B1","item_id":")" + r2 +
                 R"(","data":{"waiting_user_status":"Approved"}})"),
            QV_RESULT_FAILED);
  EXPECT_EQ(LastAnswer(), "RESPONSE_FAILED 0 parameter error : invalid status");
  EXPECT_EQ(Call(R"({"request_id":"u1b","type":"UPDATE_WAITING_USER","object_id":"B1","item_id":")" + r2 +
                 R"(","data":{"waiting_user_status":"approved"}})"),
            QV_RESULT_PENDING);
  ASSERT_EQ(manager.sent().size(), 1u);
  // The approval travels in the board part of the request, as a waiting user, and not in the
  // session's roster.
  EXPECT_EQ(manager.sent()[0].request->object().board().waiting_users(0).waiting_room_status(),
            BOARD_WAITING_ROOM_STATUS_APPROVED);
  manager.Respond(0, "code: RESPONSE_SUCCESS");
  // A roster has no lists, and says so.
  EXPECT_EQ(Call(R"({"request_id":"u2","type":"RETRIEVE_LIST","object_id":"B1","item_id":")" + r2 + R"("})"),
            QV_RESULT_FAILED);
  // R2 and R1 are different users, so there is no match, and this is answered locally with 404.
  EXPECT_EQ(Call(R"({"request_id":"u3","type":"MATCH_ROSTER","object_id":"B1","item_id":")" + r2 +
                 R"(","data":{"roster_id":")" + RosterItemId(101) + R"("}})"),
            QV_RESULT_FAILED);
  EXPECT_EQ(LastAnswer(), "RESPONSE_FAILED 404 no roster match");
  EXPECT_TRUE(manager.AnswerProblems().empty()) << ::testing::PrintToString(manager.AnswerProblems());
}

// T1 carries the bare group id G1, without a type, and must still cover member 32. R1 has no group
// at all, and its empty id must not cover anyone. That leaves G2 as the one team outside the
// meeting.
TEST_F(MeetTest, TeamRostersMatchTeamMembersOnlyByGroupId) {
  auto holder = std::make_shared<PBObject>("B2");
  CacheObject object;
  *object.mutable_board() = ParseTestBoard(R"(id: "B2"
      users { sequence: 31 status: BOARD_MEMBER group { id: "G2" type: GROUP_TYPE_TEAM } }
      users { sequence: 32 status: BOARD_MEMBER group { id: "G1" type: GROUP_TYPE_TEAM } })");
  holder->SetObject(object, true);
  auto board_meet = std::make_shared<CQVMeet>(holder);
  board_meet->SetMeetContent(Parse<ActionObject>(R"(session_key: "K2"
      user_roster { id: "R1" sequence: 101 }
      user_roster { id: "T1" sequence: 150 group { id: "G1" } })"));
  board_meet->InitializeMeet();
  std::vector<CQVBoardUserPtr> outside;
  board_meet->GetBoardUsersNotInMeet(outside);
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_EQ(outside[0]->GetGroupId(), "G2");
}

// An invitee's roster names a team member at the meeting's start by the
// member's user and the team's id alone, and on a later tick by the whole
// team.
TEST_F(MeetTest, InviteesNameATeamByItsIdAtTheStartAndByTheWholeTeamOnATick) {
  // Member 31 has a user and a team and member 33 has a user alone; both are there from the start.
  // Member 34 is a team without a user and joins after the first tick.
  const std::string members = R"(id: "B3"
      users { sequence: 31 status: BOARD_MEMBER user { id: "U31" } group { id: "G2" type: GROUP_TYPE_TEAM name: "Two" } }
      users { sequence: 33 status: BOARD_MEMBER user { id: "U7" email: "u7@x" } })";
  const std::string joined = R"( users { sequence: 34 status: BOARD_MEMBER created_time: 1
      group { id: "G4" type: GROUP_TYPE_TEAM name: "Four" } })";
  auto holder = std::make_shared<PBObject>("B3");
  CacheObject object;
  *object.mutable_board() = ParseTestBoard(members);
  holder->SetObject(object, true);
  auto board_meet = std::make_shared<CQVMeet>(holder);
  board_meet->SetMeetContent(Parse<ActionObject>(R"(board_id: "B3" session_key: "K3"
      user_roster { id: "R1" sequence: 101 user { id: "U1" } })"));
  board_meet->InitializeMeet();
  // Ticks once before member 34 joins. The expected record of 31 is still the short one at the
  // end, so later ticks do not rewrite invitees that are already listed.
  board_meet->OnTimer(nullptr);
  *object.mutable_board() = ParseTestBoard(members + joined);
  holder->SetObject(object, true);
  CacheObject change;
  *change.mutable_board() = ParseTestBoard(R"(id: "B3")" + joined);
  board_meet->OnObjectUpdate(change, {});
  board_meet->OnTimer(nullptr);

  manager.Call(*board_meet, R"({"request_id":"l3","type":"RETRIEVE_LIST","object_id":"B3",
                                "data":{"property":"rosters"}})");
  // Keyed by roster id, so the order of the list plays no part in the comparison. Comparing whole
  // maps also fails when there is an entry too many.
  std::map<std::string, std::string> invitees;
  for (const Json::Value& entry : (*manager.answers().back())["data"]["rosters"]) {
    auto roster = std::dynamic_pointer_cast<CQVMeetRoster>(board_meet->GetItemObject(entry["id"].asString()));
    ASSERT_NE(roster, nullptr);
    std::string text;
    // Protobuf messages have no equality operator, so both sides are printed and compared as text.
    // This catches extra fields too, such as a team name in the record of member 31.
    google::protobuf::TextFormat::PrintToString(roster->GetRoster(), &text);
    invitees[roster->GetRoster().id()] = text;
  }
  std::map<std::string, std::string> expected;
  for (const char* record : {R"(id: "R1" sequence: 101 user { id: "U1" })", R"(id: "31" user { id: "U31" } group { id: "G2" })",
                             R"(id: "33" user { id: "U7" email: "u7@x" })",
                             R"(id: "34" group { id: "G4" type: GROUP_TYPE_TEAM name: "Four" })"}) {
    const ActionUserRoster roster = Parse<ActionUserRoster>(record);
    google::protobuf::TextFormat::PrintToString(roster, &expected[roster.id()]);
  }
  EXPECT_EQ(invitees, expected);
}

TEST_F(MeetTest, DesktopShareTokenNeverReachesTheLogs) {
  Push(R"(ds_conf { conf_id: "D1" server_addr: "h" token: "secret-token-1" })");
  Push(R"(ds_conf { conf_id: "D1" server_addr: "h" token: "secret-token-2" })");
  // The conference id is the same in both pushes and the token differs: the first starts the
  // conference and the second counts as an update.
  const std::vector<std::string> expected = {" MEET_DS_CONF_STARTED", " MEET_DS_CONF_UPDATED"};
  EXPECT_EQ(Events(), expected);
  // Searches for the part that both tokens share, so either of them in a log line fails the test.
  for (const std::string& line : host.meet_log) EXPECT_EQ(line.find("secret-token"), std::string::npos) << line;
}

// A meeting not initialised yet serves as its binder. A change the binder
// handed over (replayed from the store into the meeting) is logged as queued
// for it; a request of the application keeps the failure line.
TEST(UninitialisedMeet, LogsHandedOverChangesAsQueuedAndRequestsAsFailed) {
  qvtest::FakeMeetHost host;
  qvtest::FakeObjectMgr manager;
  auto holder = std::make_shared<PBObject>("B1");
  CacheObject object;
  *object.mutable_board() = ParseTestBoard(kBoard);
  holder->SetObject(object, true);
  // The plain board stores its change in the holder's offline object. The meeting below is built
  // on the same holder, and that is how the change gets handed over.
  auto binder = std::make_shared<CQVBoard>(holder);
  ASSERT_EQ(manager.Call(*binder, R"({"request_id":"handed","type":"UPDATE_BOARD","object_id":"B1",
                                      "data":{"name":"Renamed on the binder"}})"),
            QV_RESULT_PENDING);
  ASSERT_EQ(holder->GetOfflineObject().local_requests_size(), 1);
  auto meet = std::make_shared<CQVMeet>(holder);
  meet->SetMeetContent(Parse<ActionObject>(kSession));
  // Sends the replayed request to the meeting. The log is cleared next, so the lines counted later
  // come from the replay and from the request after it.
  manager.dispatch_to = meet.get();
  host.meet_log.clear();
  meet->InitOfflineData();
  // Unlike a refused request this returns pending; the difference from the replayed change is in
  // the log line alone.
  EXPECT_EQ(manager.Call(*meet, R"({"request_id":"asked","type":"UPDATE_BOARD","object_id":"B1",
                                     "data":{"name":"Renamed on the meeting"}})"),
            QV_RESULT_PENDING);

  // Both the text and the request id must be in the same line, so the two requests cannot be
  // counted for each other.
  const auto logged = [&](const std::string& request_id, const std::string& text) {
    return std::count_if(host.meet_log.begin(), host.meet_log.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos &&
             line.find("request id = [" + request_id + "]") != std::string::npos;
    });
  };
  // Each request has to be logged in exactly one of the two ways, and the zeros matter as much as
  // the ones.
  const struct {
    const char* request_id;
    long queued_lines;
    long failed_lines;
  } cases[] = {{"handed", 1, 0}, {"asked", 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request_id);
    EXPECT_EQ(logged(c.request_id, "change queued before the meet is initialized"), c.queued_lines);
    EXPECT_EQ(logged(c.request_id, "handle sdk request failed"), c.failed_lines);
  }
}

// The manager with its uploads recorded instead of handed to the resource
// manager.
class RecordingLogMgr : public QVMeetLogMgr {
 public:
  using QVMeetLogMgr::FlushDueLogs;
  using QVMeetLogMgr::NewLogFilePath;
  explicit RecordingLogMgr(const std::string& folder) : QVMeetLogMgr(folder) {}
  // Reports the upload as pending and does nothing more. It stays open until the test calls
  // OnResourceUploadError or OnResourceUploadReady with the tag kept here.
  long StartUpload(CQVResponseTagPtr& tag, ClientRequestPtr&, const std::string& path) override {
    uploads.push_back(path);
    tags.push_back(tag);
    return QV_RESULT_PENDING;
  }
  // The two lists grow together, so the tag at an index belongs to the path at the same index.
  std::vector<std::string> uploads;
  std::vector<CQVResponseTagPtr> tags;

 protected:
  // The protected destructor rules out stack objects and a plain delete; the tests create this
  // class through QvAppThread::MakeShared.
  ~RecordingLogMgr() override = default;
};

class MeetLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each percent sign is replaced by a random hexadecimal digit, so tests running at the same
    // time don't share a folder.
    folder = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("meetlogs-%%%%%%%%");
    boost::filesystem::create_directories(folder);
  }
  // Runs after the test body, when the local log managers have already gone out of scope.
  void TearDown() override { boost::filesystem::remove_all(folder); }
  // A file that cannot be opened gives an empty list, so check the size before using an index.
  std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  qvtest::FakeMeetHost host;
  boost::filesystem::path folder;
};

TEST_F(MeetLogTest, LinesAreStampedKeptAsideWithoutKeyAndDroppedWhenStopped) {
  const auto logs = QvAppThread::MakeShared<RecordingLogMgr>(folder.string());
  host.connected = false;  // nothing goes out
  // Has no meet key yet. The line is kept aside and written under K1 later, still ahead of the
  // line appended after it and marked as having come without a key.
  logs->AppendLog("early", "WEB", "", true);
  logs->AppendLog("first", "ISDK", "K1", false);
  JsonValuePtr stop = Json(R"({"request_id":"s","type":"RESET_MEET_LOG_SEND_STATUS","data":{"meet_key":"K1","is_stop":"yes"}})");
  JsonValuePtr answer = std::make_shared<Json::Value>();
  EXPECT_EQ(logs->HandleSdkRequest(stop, answer), QV_RESULT_ANSWERED);
  logs->AppendLog("dropped", "ISDK", "K1", false);
  // Lines for K1 are taken again from here. The one appended while stopped is lost and does not
  // come back.
  logs->ClearStopFlag("K1");
  for (int i = 0; i < 28; ++i) logs->AppendLog("line", "WEB", "K1", true);
  // The usual umask would let others read the file.
  const mode_t umask_before = ::umask(022);
  logs->FlushCachedLogs();
  ::umask(umask_before);
  ASSERT_EQ(logs->PendingFiles().size(), 1u);
  struct stat status {};
  ASSERT_EQ(::stat(logs->PendingFiles().front().c_str(), &status), 0);
  // The mask keeps the permission bits. A umask of 022 alone would let an ordinary file be
  // readable by everyone, so 0600 has to come from the log manager itself.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::vector<std::string> lines = Lines(logs->PendingFiles().front());
  // One early line, one first line and 28 from the loop make 30. The counter line that follows
  // them is the 31st, at index 30.
  ASSERT_EQ(lines.size(), 31u);
  EXPECT_EQ(lines[0].rfind("K1..WEB.", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(".early.no meet key"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("K1..ISDK.", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(".first"), std::string::npos);
  for (const std::string& line : lines) EXPECT_EQ(line.find("dropped"), std::string::npos);
  EXPECT_NE(lines[30].find("record meet log num is 30 record app meet log num is 28"), std::string::npos) << lines[30];
}

TEST_F(MeetLogTest, FlushesInOneMillisecondKeepBothFilesInWritingOrder) {
  const auto logs = QvAppThread::MakeShared<RecordingLogMgr>(folder.string());
  const std::string first = logs->NewLogFilePath(1700000000000);
  // The temporary stream writes and closes the file at once. It exists before the second path is
  // asked for with the same time, so that path must avoid it.
  std::ofstream(first) << "a\n";
  const std::string second = logs->NewLogFilePath(1700000000000);
  EXPECT_NE(first, second);
  std::ofstream(second) << "b\n";
  std::ofstream((folder / "meet_log_1700000000001.txt").string()) << "c\n";
  std::ofstream((folder / "meet_log_1700000000002.txt.part").string()) << "half\n";
  // A restart finds them oldest first and drops the half-written file.
  const auto restarted = QvAppThread::MakeShared<RecordingLogMgr>(folder.string());
  // The second name for one millisecond must sort after the first and still before the next
  // millisecond, since a restart has just the names to rebuild the order from.
  const std::list<std::string> expected = {first, second, (folder / "meet_log_1700000000001.txt").string()};
  EXPECT_EQ(restarted->PendingFiles(), expected);
  EXPECT_FALSE(boost::filesystem::exists(folder / "meet_log_1700000000002.txt.part"));
}

TEST_F(MeetLogTest, TransportFailuresGoFirstAgainAndRefusalsDelete) {
  std::ofstream((folder / "meet_log_1.txt").string()) << "a\n";
  std::ofstream((folder / "meet_log_2.txt").string()) << "b\n";
  const auto logs = QvAppThread::MakeShared<RecordingLogMgr>(folder.string());
  // The new manager has already found the two files in the folder and starts with the older one.
  EXPECT_EQ(logs->UploadNextLogFile(), QV_RESULT_PENDING);
  ASSERT_EQ(logs->uploads.size(), 1u);
  const std::string first = logs->uploads[0];
  EXPECT_EQ(logs->tags[0]->request_type, "MEET_LOG");
  // Failed in transport: first again, and not sent again at once.
  auto response = std::make_shared<ClientResponse>();
  // The response has no code set, which marks a failure without a server's verdict. The file goes
  // back to the front and the upload count stays at 1, so a broken connection causes no endless
  // loop of retries.
  logs->OnResourceUploadError("u", 7, 20, "", nullptr, response, logs->tags[0]);
  EXPECT_EQ(logs->PendingFiles().front(), first);
  EXPECT_EQ(logs->uploads.size(), 1u);
  EXPECT_TRUE(boost::filesystem::exists(first));
  // Refused by the server: deleted, the next one goes.
  EXPECT_EQ(logs->UploadNextLogFile(), QV_RESULT_PENDING);
  response->set_code(RESPONSE_ERROR_FAILED);
  logs->OnResourceUploadError("u", 500, 10, "", nullptr, response, logs->tags.back());
  EXPECT_FALSE(boost::filesystem::exists(first));
  // Three uploads: the first file, the same file again, and then the second one, which the refusal
  // started without being asked.
  ASSERT_EQ(logs->uploads.size(), 3u);
  logs->OnResourceUploadReady("u", logs->uploads.back(), nullptr, nullptr, logs->tags.back());
  EXPECT_TRUE(logs->PendingFiles().empty());
  EXPECT_FALSE(boost::filesystem::exists(folder / "meet_log_2.txt"));
}

// While no file can be written the cache keeps the newest lines only, the
// flushes the lines call for pause, and the file written at last says how
// many lines went.
TEST_F(MeetLogTest, AnUnwritableLogKeepsTheNewestLinesAndPausesItsFlushes) {
  const boost::filesystem::path missing = folder / "missing";
  // The folder does not exist yet, so writing fails until the test creates it further down.
  const auto logs = QvAppThread::MakeShared<RecordingLogMgr>(missing.string());
  host.connected = false;
  const size_t extra = 25;
  // Goes 25 lines past the limit without a successful write, so the cache has to give up its
  // oldest lines.
  for (size_t i = 0; i < QVMeetLogMgr::kMaxCachedLines + extra; ++i) {
    logs->AppendLog("line " + std::to_string(i), "ISDK", "K1", false);
  }
  logs->FlushDueLogs();  // cannot write: the folder is missing
  EXPECT_TRUE(logs->PendingFiles().empty());
  boost::filesystem::create_directories(missing);
  logs->FlushDueLogs();  // within the pause: not tried
  EXPECT_TRUE(logs->PendingFiles().empty());
  logs->FlushCachedLogs();  // asked for (a meeting ends): tried at once
  ASSERT_EQ(logs->PendingFiles().size(), 1u);
  const std::vector<std::string> lines = Lines(logs->PendingFiles().front());
  // A full cache plus the notice about the lost lines, which is put in front.
  ASSERT_EQ(lines.size(), QVMeetLogMgr::kMaxCachedLines + 1);
  // The counter lines take places too: more lines went than were added
  // beyond the limit.
  const std::string notice = lines[0];
  EXPECT_NE(notice.find("earlier meet log lines were dropped"), std::string::npos) << notice;
  // Skips two spaces and reads the number that follows the second one; the conversion stops at the
  // first character that is no digit. A change in the notice's wording before the number breaks
  // this.
  const uint64_t dropped = std::stoull(notice.substr(notice.find(' ', notice.find(' ') + 1) + 1));
  EXPECT_GE(dropped, extra);
  // The loop counts from 0, so the last line added has the number of the limit plus 24, and it
  // must be the last one in the file.
  EXPECT_NE(lines.back().find(".line " + std::to_string(QVMeetLogMgr::kMaxCachedLines + extra - 1)),
            std::string::npos)
      << lines.back();
  // Said once: the next file starts with its own lines.
  logs->AppendLog("after", "ISDK", "K1", false);
  logs->FlushCachedLogs();
  ASSERT_EQ(logs->PendingFiles().size(), 2u);
  const std::vector<std::string> next = Lines(logs->PendingFiles().back());
  ASSERT_EQ(next.size(), 1u);
  EXPECT_NE(next[0].find(".after"), std::string::npos) << next[0];
}

// The log manager answers an unknown type with 404 in the response passed to it, where the meeting
// answers with 400 and another text.
TEST(QVMeetLogMgr, AnswersUnknownTypesObjectNotFound) {
  const auto logs = QvAppThread::MakeShared<QVMeetLogMgr>();
  JsonValuePtr request = Json(R"({"request_id":"r1","type":"NO_SUCH_TYPE"})");
  JsonValuePtr response = std::make_shared<Json::Value>();
  EXPECT_EQ(logs->HandleSdkRequest(request, response), QV_RESULT_FAILED);
  EXPECT_EQ((*response)["error"]["detail_code"].asInt(), 404);
  EXPECT_EQ((*response)["error"]["description"].asString(), "object not found");
}

}  // namespace
