/*
 * Drives a whole CQVMeet through fakes and checks the answers it posts. The fixture builds a
 * board, loads a session, initialises the meeting and registers two subscribers, one for events
 * and one for the roster list. A test then pushes a partial session as an update and compares the
 * text lines made from the new answers. A counter of answers already seen separates one step from
 * the next, so reading the answers also uses them up.
 */
#include "meet/CQVMeet.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "base/CCacheUtil.h"
#include "base/QVCoreServices.h"
#include "board/CQVBoardUser.h"
#include "board/MakeTestBoard.h"
#include "boarddef.pb.h"
#include "cache/PBObject.h"
#include "fakes/FakeObjectMgr.h"
#include "json/QVJsonUtility.h"
#include "meet/IQVMeetHost.h"

namespace {

// What a meeting reaches of the object manager, kept in the test.
class FakeMeetHost : public IQVMeetHost {
 public:
  // The fake is the installed host for exactly as long as it lives. Two at once would not work:
  // the destructor installs null and so would also remove the other.
  FakeMeetHost() { IQVMeetHost::Install(this); }
  ~FakeMeetHost() override { IQVMeetHost::Install(nullptr); }
  void GetBoardSubscribers(const std::string& board_id, QVJsonRequestMap& out) override {
    // For another board id the output map keeps what the caller put in it.
    if (board_id == "B1") out = board_subscribers;
  }
  std::string GetSessionId() override { return session_id; }
  std::string GetCurrentUserId() override { return user_id; }
  bool IsNetworkConnected() override { return connected; }
  std::string GetZone() override { return "eu"; }
  std::string GetPersonalRoomSessionKey() override { return room_key; }
  bool IsNetworkReachable() override { return connected; }
  std::string GetCurrentMeetKey() override { return current_meet_key; }
  std::string GetMeetKeyOfObject(const std::string&) override { return std::string(); }
  void WriteMeetLog(const std::string& key, const std::string& text, const char*, int) override {
    meet_log.push_back(key + ":" + text);
  }

  QVJsonRequestMap board_subscribers;
  std::string session_id = "R1";
  std::string user_id = "U1";
  bool connected = true;
  std::string room_key;
  std::string current_meet_key;
  std::vector<std::string> meet_log;
};

JsonValuePtr Json(const std::string& text) {
  auto value = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *value);
  return value;
}

// A text that does not parse is reported together with its content, but the test goes on with
// whatever was read. ASSERT_TRUE cannot be used here, as it returns without a value and this
// function returns a message.
template <class T>
T Parse(const std::string& text) {
  T message;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &message)) << text;
  return message;
}

// Items are named in answers by an id made from their sequence, so RosterItemId(101) is R1 and
// RosterItemId(102) is R2 throughout the tests.
std::string RosterItemId(uint64_t sequence) { return CCacheUtil::MakeSequenceObjectId(sequence, 0); }

// U1, U2 and U3 are members, but kSession lists just the first two, which makes U3 the invitee.
// The last page has no sequence, so an update that names pages by sequence can reach 21 and 22
// only.
constexpr const char* kBoard = R"(
  id: "B1"
  users { sequence: 11 status: BOARD_MEMBER user { id: "U1" email: "u1@x" } }
  users { sequence: 12 status: BOARD_MEMBER user { id: "U2" email: "u2@x" } }
  users { sequence: 13 status: BOARD_MEMBER user { id: "U3" email: "u3@x" } }
  pages { sequence: 21 client_uuid: "P21" }
  pages { sequence: 22 client_uuid: "P22" }
  pages { client_uuid: "P-local" }
)";

// R1 matches the session id and U1 the user id of FakeMeetHost, so the own participant starts as
// host and presenter. Both rosters start at revision 1; a pushed entry needs at least 2 to change
// them.
constexpr const char* kSession = R"(
  board_id: "B1" session_key: "K1" topic: "weekly" start_time: 1000 revision: 3
  user_roster { id: "R1" sequence: 101 revision: 1 is_host: true is_presenter: true user { id: "U1" email: "u1@x" } }
  user_roster { id: "R2" sequence: 102 revision: 1 user { id: "U2" email: "u2@x" } audio_status { is_in_session: true ssrc: 7 } }
)";

class MeetTest : public ::testing::Test {
 protected:
  // Also called by a test directly to get a fresh meeting, so it must not rely on running once per
  // fixture.
  void SetUp() override {
    auto holder = std::make_shared<PBObject>("B1");
    CacheObject object;
    *object.mutable_board() = ParseTestBoard(kBoard);
    holder->SetObject(object, true);
    meet = std::make_shared<CQVMeet>(holder);
    // The order matters: SetMeetContent clears the initialised flag and the rosters, so
    // InitializeMeet has to follow it.
    meet->SetMeetContent(Parse<ActionObject>(kSession));
    meet->InitializeMeet();
    JsonValuePtr subscription = Json(R"({"request_id":"board-sub","type":"SUBSCRIBE_BOARD","object_id":"B1"})");
    // The event subscriber is put straight into the host's map, while the roster subscriber goes
    // through a real request. Events therefore come back under "board-sub" and list changes under
    // "rosters-sub".
    host.board_subscribers["board-sub"] = {subscription, std::make_shared<Json::Value>()};
    manager.Call(*meet, R"({"request_id":"rosters-sub","type":"RETRIEVE_LIST","object_id":"B1",
                            "data":{"property":"rosters"},"options":{"is_subscribe":true}})");
    // Drops the answer to the subscription itself, so the first look in a test starts empty.
    Forget();
  }

  // Moves the mark to the end without reading; the answers themselves stay in the manager.
  void Forget() { seen = manager.answers().size(); }

  // Each answer posted since the last look, as "request id: names", where the
  // names are the events or the list changes it carries.
  std::vector<std::string> Posted() {
    std::vector<std::string> lines;
    for (size_t i = seen; i < manager.answers().size(); ++i) {
      const Json::Value& answer = *manager.answers()[i];
      std::string line = answer["request_id"].asString() + ":";
      const Json::Value& data = answer["data"];
      // Three shapes are told apart: an event answer gives its event names, a list change gives
      // operation and id pairs such as "rosters-sub: ADD <id>", and an answer without object data
      // gives its code.
      if (data.isMember("event")) {
        for (const Json::Value& event : data["event"]) line += " " + event["name"].asString();
      } else if (data.isObject()) {
        for (const std::string& list : data.getMemberNames()) {
          // Members of the data that are not lists carry no changes and are left out of the line.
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
    // Marks these answers as seen, so a second call right away returns nothing.
    Forget();
    return lines;
  }

  // Keeps the event lines and cuts off the request id. The space after the colon stays, which is
  // why expected values begin with one, as in " MEET_UPDATED". Roster-list lines are read and
  // dropped here, so a later Posted will not show them.
  std::vector<std::string> Events() {
    std::vector<std::string> names;
    for (const std::string& line : Posted()) {
      if (line.rfind("board-sub:", 0) == 0) names.push_back(line.substr(std::string("board-sub:").size()));
    }
    return names;
  }

  // The property as its JSON text; "empty" for the empty value.
  std::string Property(const std::string& name, const std::string& item_id = std::string()) {
    long result = QV_RESULT_ANSWERED;
    CQVVariant value = meet->GetProperty("p1", "B1", item_id, name, result);
    if (value.m_nType == VARIANT_TYPE_EMPTY) return "empty";
    Json::Value json;
    QVJsonUtility::VariantToJson(value, json);
    std::string text = QVJsonUtility::WriteJson(json);
    // The written text ends in a line break, which would spoil the comparison with the expected
    // values.
    text.pop_back();
    return text;
  }

  long Call(const std::string& json) { return manager.Call(*meet, json); }
  // The last answer as "code detail description".
  std::string LastAnswer() {
    const Json::Value& answer = *manager.answers().back();
    return answer["code"].asString() + " " + answer["error"]["detail_code"].asString() + " " +
           answer["error"]["description"].asString();
  }
  void Push(const std::string& update) { meet->OnMeetUpdate(Parse<ActionObject>(update)); }

  // Members are destroyed in reverse order, so the meeting goes before the manager and the host it
  // works with. Keep meet declared after both.
  FakeMeetHost host;
  qvtest::FakeObjectMgr manager;
  CQVMeetPtr meet;
  size_t seen = 0;
};


TEST_F(MeetTest, InitializesRostersInviteesAndRoles) {
  EXPECT_TRUE(meet->IsInitialized());
  EXPECT_EQ(meet->GetMeetKey(), "K1");
  EXPECT_EQ(meet->GetMyRosterId(), "R1");
  EXPECT_TRUE(meet->IsHost());
  EXPECT_TRUE(meet->IsPresenter());
  // The count covers the participants in the session only; the list below has three entries
  // because it adds the invitee.
  EXPECT_EQ(meet->GetRosterCount(), 2);
  // U3 is a member outside the meeting: an invitee, listed after the rosters.
  Call(R"({"request_id":"l1","type":"RETRIEVE_LIST","object_id":"B1","data":{"property":"rosters"}})");
  const Json::Value& ids = (*manager.answers().back())["data"]["rosters"];
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[0]["id"].asString(), RosterItemId(101));
  EXPECT_EQ(ids[1]["id"].asString(), RosterItemId(102));
  // The invitee's id is taken from the answer, as it has no roster sequence in the session to
  // build one from.
  const std::string invitee_id = ids[2]["id"].asString();
  auto invitee = std::dynamic_pointer_cast<CQVMeetRoster>(meet->GetItemObject(invitee_id));
  ASSERT_NE(invitee, nullptr);
  EXPECT_EQ(invitee->GetUserId(), "U3");
  EXPECT_EQ(invitee->GetInviteResponse(), CQVMeetRoster::kInvited);
  // A new roster item starts with 2 here, so the 0 shows that initialisation set the invited
  // state.
  EXPECT_EQ(Property("invite_response", invitee_id), "0");
  EXPECT_EQ(Property("isonline", invitee_id), "false");
  EXPECT_EQ(Property("isonline", RosterItemId(102)), "true");
}

// SetMeetContent drops the fixture's session, so the text repeats kSession in full and adds the
// conference fields to it; the two strings parse as one message.
TEST_F(MeetTest, MeetPropertiesReadTheSession) {
  meet->SetMeetContent(Parse<ActionObject>(std::string(kSession) + R"(
    audio_conf { conf_id: "A1" server_addr: "10.0.0.1" server_url: "https://a" port: 5000 tcp_port: 443 token: "t"
                 edge_servers { availability_zone: "z1" server_addr: "1.1.1.1" server_name: "edge1" port: 1 tcp_port: 2 } }
    ds_conf { conf_id: "D1" server_url: "https://d" port: 9 }
    ds_state { page_sequence: 22 status: DS_STARTED revision: 4 }
    page_switch { page_sequence: 22 }
    telephony_conf { }
    recording_state { status: RECORDING_STARTED } recording_state { status: RECORDING_PAUSED }
    rrule: "FREQ=DAILY" dtstart: 77 is_locked: true)"));
  meet->InitializeMeet();
  // A null expectation stands for R1's item id, which is computed at run time. Several rows pin
  // which source field is used: the TCP port 443 comes from tcp_port and the UDP port 5000 from
  // port, the video address is the server_addr although a server_url is present, and an edge
  // server's server_addr shows its server_name, "edge1".
  const std::pair<const char*, const char*> cases[] = {
      {"meet_key", "\"K1\""},
      {"is_host", "true"},
      {"myself_roster", nullptr},
      {"host_roster", nullptr},
      {"is_audio_conf_in_progress", "true"},
      {"is_video_conf_in_progress", "true"},
      {"video_conf_address", "\"10.0.0.1\""},
      {"audio_tcp_port", "443"},
      {"video_udp_port", "5000"},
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
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    if (expected) {
      EXPECT_EQ(Property(name), expected);
    } else {
      EXPECT_EQ(Property(name), "\"" + RosterItemId(101) + "\"");
    }
  }
  // A name that is no meeting property is the board's.
  EXPECT_FALSE(CQVMeet::IsMeetProperty("name"));
  // Without a roster of this connection the roster properties have no value.
  host.session_id = "R9";
  // The changed session id takes effect without another InitializeMeet, so the own roster has to
  // be looked up on each read. R9 is in no roster entry.
  EXPECT_EQ(Property("myself_roster"), "empty");
  EXPECT_EQ(Property("is_presenter"), "false");
}

TEST_F(MeetTest, UpdateMergeRaisesEventsInOrder) {
  // Each string in events is one posted answer, and two names within a string are two events
  // carried together in that order. An empty list means the board subscriber must hear nothing.
  struct Case {
    const char* name;
    const char* update;
    std::vector<std::string> events;
    // An update pushed first, for rows that need a state to start from: sharing can only stop, or
    // be repeated, once page 21 is shared.
    const char* before = nullptr;
  };
  // In the row with two states of one page, revision 5 is followed by 4; the older one must not
  // raise a second event.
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
    // Each row gets a new meeting, so the topic or shared page left by one row cannot change the
    // events of the next.
    SetUp();
    if (c.before) {
      Push(c.before);
      // The events of the preparing update are not part of the expectation.
      Forget();
    }
    Push(c.update);
    EXPECT_EQ(Events(), c.events);
  }
}

TEST_F(MeetTest, DeletedUpdateEndsTheMeetingAndLaterUpdatesAreIgnored) {
  // Starts the timer; without this the check that it no longer runs would prove nothing.
  meet->OnMeetStarted();
  Push("is_locked: true is_deleted: true user_roster { id: \"R3\" sequence: 103 }");
  // One answer carries both events, with the end last. The lock change in the same update is still
  // reported before the meeting ends. Events drops roster-list lines, so what happens to R3 is not
  // checked here.
  EXPECT_EQ(Events(), std::vector<std::string>{" MEET_LOCK_STATUS_CHANGED MEET_ENDED"});
  EXPECT_FALSE(meet->IsTimerRunning());
  Push("topic: \"later\"");
  // Uses Posted and not Events, so the roster subscriber must stay silent too.
  EXPECT_TRUE(Posted().empty());
}

TEST_F(MeetTest, TimestampPostsElapsedTimeFirst) {
  Push("timestamp: 61000 topic: \"t2\"");
  // The elapsed time goes out as an answer of its own, ahead of the one that carries the merge's
  // events.
  const std::vector<std::string> expected = {"board-sub: MEET_ELAPSED_TIME", "board-sub: MEET_UPDATED"};
  EXPECT_EQ(Posted(), expected);
}

TEST_F(MeetTest, RosterMergeFollowsRolesChangesAndTheOwnParticipant) {
  // R2 becomes host and presenter: one event each, after all entries.
  Push(R"(user_roster { id: "R2" sequence: 102 revision: 2 is_host: true is_presenter: true }
          user_roster { id: "R4" sequence: 104 revision: 1 user { id: "U4" } })");
  // The order is fixed by kind and not by arrival: the presenter event precedes the host event,
  // and the added R4 precedes the updated R2, although R2 comes first in the update.
  std::vector<std::string> expected = {"board-sub: MEET_PRESENTER_CHANGED MEET_HOST_CHANGED",
                                       "rosters-sub: ADD " + RosterItemId(104) + " UPDATE " + RosterItemId(102)};
  EXPECT_EQ(Posted(), expected);
  // A stale revision changes no roster but still reaches the session copy.
  Push(R"(user_roster { id: "R2" sequence: 102 revision: 2 roster_tag: "late" })");
  // An equal revision counts as stale: R2 already holds 2, so the next change to it below uses 3.
  EXPECT_TRUE(Posted().empty());
  // Muted by someone else; a tag and telephone change give their codes.
  Push(R"(user_roster { id: "R1" sequence: 101 revision: 2 requestor_id: "R2" audio_status { is_mute: true } })");
  // R1 is the own participant and the requestor is R2, which makes this a mute by someone else.
  EXPECT_EQ(Events(), std::vector<std::string>{" MEET_AUDIO_MUTED_BY_HOST"});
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
  // A deleted roster that returns is reported as new and not as an update. Revision 5 beats the 4
  // of the deletion.
  EXPECT_EQ(Posted(), std::vector<std::string>{"rosters-sub: ADD " + RosterItemId(102)});
  // The own participant leaves without a leave request: time-out, timer stops.
  meet->OnMeetStarted();
  Push(R"(user_roster { id: "R1" sequence: 101 revision: 9 is_deleted: true })");
  EXPECT_EQ(Events(), std::vector<std::string>{" MEET_TIMEOUT"});
  EXPECT_FALSE(meet->IsTimerRunning());
}

// Reads a roster's change codes when the list change is posted, which is
// when the model layer reads them.
class CodeReadingPoster : public IQVResponsePoster {
 public:
  explicit CodeReadingPoster(CQVMeetRosterPtr roster) : roster_(std::move(roster)) {
    // Only the poster is replaced; the sender in place is handed back unchanged.
    QVCoreServices::Install(this, QVCoreServices::Sender());
  }
  // Removes the sender as well, so whoever creates this object has to save the sender and install
  // both again.
  ~CodeReadingPoster() { QVCoreServices::Install(nullptr, nullptr); }
  void PostSdkResponse(JsonValuePtr) override {
    // The codes are copied during the post because they are emptied once the report is made; after
    // Push returns there would be nothing to read.
    codes.emplace_back(roster_->GetUpdateTypes().begin(), roster_->GetUpdateTypes().end());
  }
  std::vector<std::vector<int32_t>> codes;

 private:
  CQVMeetRosterPtr roster_;
};

TEST_F(MeetTest, RosterUpdateCodesAreCollectedInOrder) {
  auto r2 = std::dynamic_pointer_cast<CQVMeetRoster>(meet->GetItemObject(RosterItemId(102)));
  ASSERT_NE(r2, nullptr);
  // Fetched before the block, since the poster's destructor uninstalls the sender.
  IQVRequestSender* sender = QVCoreServices::Sender();
  {
    CodeReadingPoster poster(r2);
    Push(R"(user_roster { id: "R2" sequence: 102 revision: 2 roster_tag: "x" })");
    Push(R"(user_roster { id: "R2" sequence: 102 revision: 3 telephone_status { is_in_session: true ssrc: 9 }
                           audio_status { is_in_session: true ssrc: 9 } })");
    EXPECT_EQ(Property("ssrc", RosterItemId(102)), "9");
    Push(R"(user_roster { id: "R2" sequence: 102 revision: 4 video_status { is_in_session: false is_broadcast: true } })");
    // One inner list per posted answer, three for three updates, so an extra event answer would
    // fail the test. The tag gives 8, telephone and audio together give 2 then 1, and video gives
    // 4.
    const std::vector<std::vector<int32_t>> expected = {{8}, {2, 1}, {4}};
    EXPECT_EQ(poster.codes, expected);
  }
  // Puts the fixture's manager and the saved sender back in place of the nulls the destructor
  // left.
  QVCoreServices::Install(&manager, sender);
}

TEST_F(MeetTest, SessionCopyFindsEntriesBySequenceInAnyOrder) {
  // Arrival order is not sequence order: R5 (105) arrives before R3 (103).
  Push(R"(user_roster { id: "R5" sequence: 105 revision: 1 } user_roster { id: "R3" sequence: 103 revision: 1 })");
  Push(R"(user_roster { id: "R3" sequence: 103 revision: 2 roster_tag: "t" })");
  int copies = 0;
  for (const ActionUserRoster& entry : meet->GetMeetContent().user_roster()) copies += entry.id() == "R3";
  // A search that relied on ascending sequences could miss 103 behind 105 and append R3 a second
  // time, giving 2.
  EXPECT_EQ(copies, 1);
  // The next initialisation keeps the merged entry.
  meet->InitializeMeet();
  auto r3 = std::dynamic_pointer_cast<CQVMeetRoster>(meet->GetItemObject(RosterItemId(103)));
  ASSERT_NE(r3, nullptr);
  EXPECT_EQ(r3->GetRoster().roster_tag(), "t");
}

TEST_F(MeetTest, OwnParticipantFoundLaterInTheSameUpdateKeepsOthersStatus) {
  // Without an own participant the others' status is still merged: the own
  // entry comes later in the same update.
  host.session_id = "R7";
  // R2 stands before R7 on purpose: while its status is merged, no roster matches the session id
  // yet.
  Push(R"(user_roster { id: "R2" sequence: 102 revision: 2 audio_status { is_in_session: true is_mute: true ssrc: 7 } }
          user_roster { id: "R7" sequence: 107 revision: 1 })");
  EXPECT_EQ(Property("is_voip_muted", RosterItemId(102)), "true");
  EXPECT_EQ(Posted(), std::vector<std::string>{"rosters-sub: ADD " + RosterItemId(107) + " UPDATE " + RosterItemId(102)});
}

}  // namespace
