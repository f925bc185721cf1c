// The live session's state against a FakeCoreApi: session reads, edge
// servers, the call flag, the roster getters and the one roster
// subscription with its updates, and the deliveries held until the session
// is live; then its events row by row.
#include "model/meet/QVLiveSessionModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/LiveSessionRecorder.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::EventsOf;
using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::LiveSessionRecorder;
using Strings = std::vector<std::string>;

// Binder id of the meeting that the fixture opens. A property set under this id with an empty item
// id belongs to the meeting itself, such as its topic; with an item id, such as R2, it belongs to
// that one item.
constexpr char kMeet[] = "M1";

// Wraps the given roster objects, already joined by commas, in a success answer. The text goes in
// verbatim, so an empty string gives a valid answer with an empty list, which is not the same as a
// refused one.
std::string RosterItems(const std::string& items) {
  return R"({"code":"RESPONSE_SUCCESS","data":{"rosters":[)" + items + "]}}";
}

// Each test starts with U0 signed in and a running session on M1. Tests feed the model in three
// ways: Script prepares the answer to a request, so it must come before the call that sends it;
// SetProperty changes what a getter reads; Play pushes a later answer to a request already sent.
// Results show in the session's getters, in the requests the core recorded, and in
// recorder_->calls, the delegate calls written as text in the order they came.
class LiveSessionStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model_.signIn("U0");
    session_ = qvtest::OpenRunningSession(core(), kMeet, recorder_);
    // Forgets the requests of signing in and opening the session, so that a test counts just the
    // ones it causes itself.
    core().ClearRequests();
  }
  FakeCoreApi& core() { return model_.core(); }
  // The requests of the roster subscription sent so far.
  std::vector<Json::Value> RosterSubscriptions() {
    std::vector<Json::Value> found;
    for (const Json::Value& sent : core().RequestsOf("RETRIEVE_LIST")) {
      // Tags, files and left rosters are read with the same request type. Both conditions are
      // needed: the property picks rosters, and the subscribe option leaves out the one-time read
      // that leftRosters() sends.
      if (sent["data"]["property"] == "rosters" && sent["options"]["is_subscribe"].asBool()) found.push_back(sent);
    }
    return found;
  }
  // Subscribes the rosters with R1 and R2 listed, and plays an update.
  void Subscribe() {
    // The entry with the empty id is there to be skipped: later checks expect R1 and R2 alone.
    core().Script("RETRIEVE_LIST", {10000, RosterItems(R"({"id":"R1"},{"id":"R2"},{"id":""})"), {}, {}});
    session_->allSessionRosters();
  }
  void PlayRosterUpdate(const std::string& items) {
    // Goes to the newest subscription, even one that has since failed. A test must have caused at
    // least one before calling this, because back() needs a non-empty vector.
    core().Play(RosterSubscriptions().back()["request_id"].asString(), RosterItems(items));
  }
  static Strings Ids(const QVEntityList<QVSessionRoster>& rosters) {
    Strings ids;
    for (const auto& roster : rosters) ids.push_back(roster->uuid());
    // Sorted so that tests compare which rosters are listed, not their order; expected lists must
    // be written in ascending order.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Members are destroyed in reverse order, so the fixture lets go of the session first, then the
  // recorder, and the core last. Keep model_ on top so that the session never outlasts the core it
  // talks to.
  FakeModelCore model_;
  std::shared_ptr<LiveSessionRecorder> recorder_ = std::make_shared<LiveSessionRecorder>();
  std::shared_ptr<QVLiveSessionModel> session_;
};

TEST_F(LiveSessionStateTest, MakersSetTheSessionFlags) {
  EXPECT_TRUE(session_->meetInProgress());
  EXPECT_TRUE(session_->meetStarted());
  EXPECT_EQ(session_->objectId(), kMeet);
  EXPECT_EQ(session_->myPrivilege(), 0xFFFFu);
  const auto fresh = QVLiveSessionModel::create(nullptr, recorder_);
  EXPECT_FALSE(fresh->meetInProgress());
  EXPECT_FALSE(fresh->meetStarted());
  // With no binder given, the object id is that of the signed-in user, U0 from SetUp, and creating
  // the model subscribes to no board.
  EXPECT_EQ(fresh->objectId(), "U0");
  EXPECT_TRUE(core().RequestsOf("SUBSCRIBE_BOARD").empty());
  // Both makers start with no earlier meeting logs, which stay the caller's.
  for (const auto& made : {session_, fresh}) EXPECT_TRUE(made->previousMeetLogs().empty());
  fresh->previousMeetLogs().push_back(Json::Value("log"));
  EXPECT_EQ(fresh->previousMeetLogs().size(), 1u);
  EXPECT_TRUE(session_->previousMeetLogs().empty());
}

TEST_F(LiveSessionStateTest, SessionReadsGoToTheMeetingBinder) {
  struct Row {
    const char* key;
    Json::Value value;
    // Each read returns text so that one table can hold strings, flags and numbers: std::to_string
    // of a true flag gives "1".
    std::function<std::string()> read;
    const char* expected;
  };
  const auto& s = session_;
  const std::vector<Row> rows = {
      {"meet_key", "123", [&] { return s->sessionKey(); }, "123"},
      {"topic", "Plan", [&] { return s->sessionTopic(); }, "Plan"},
      {"is_locked", true, [&] { return std::to_string(s->locked()); }, "1"},
      {"is_host", true, [&] { return std::to_string(s->isHost()); }, "1"},
      {"audio_conf_token", "tok", [&] { return s->audioConfToken(); }, "tok"},
      {"audio_udp_port", Json::UInt64(9000), [&] { return std::to_string(s->audioUDPPort()); }, "9000"},
      {"desktop_share_is_in_progress", true, [&] { return std::to_string(s->isDesktopShareConfInProgress()); }, "1"},
      {"desktop_share_status", 4, [&] { return std::to_string(s->desktopShareStatus()); }, "4"},
      {"recording_status", 2, [&] { return std::to_string(s->recordingStatus()); }, "2"},
      {"session_video_status", Json::UInt64(7), [&] { return std::to_string(s->videoStatus()); }, "7"},
      {"page_share_sharing_page", "P9", [&] { return s->sharingPageOrFile()->uuid(); }, "P9"},
  };
  // These two checks must run before the properties are set below: they show that an absent
  // sharing page reads as null and absent telephone numbers as no value.
  EXPECT_EQ(s->sharingPageOrFile(), nullptr);
  EXPECT_FALSE(s->telephoneNumbers());
  for (const Row& row : rows) {
    core().SetProperty(kMeet, "", row.key, row.value);
    EXPECT_EQ(row.read(), row.expected) << row.key;
  }
  // The property is a string holding a JSON array, not an array value, so the getter has to parse
  // it.
  core().SetProperty(kMeet, "", "telephone_numbers", R"(["+1 555"])");
  EXPECT_EQ((*s->telephoneNumbers())[0], "+1 555");
}

TEST_F(LiveSessionStateTest, AudioEdgeServersParsedFromTheirText) {
  // No property gives no value, while the text "[]" gives a value that holds an empty list.
  // Callers can tell the two apart.
  EXPECT_FALSE(session_->audioEdgeServers());
  core().SetProperty(kMeet, "", "audio_edge_servers", "[]");
  ASSERT_TRUE(session_->audioEdgeServers());
  EXPECT_TRUE(session_->audioEdgeServers()->empty());
  core().SetProperty(kMeet, "", "audio_edge_servers",
                     R"([{"availability_Zone":"eu","server_addr":"10.0.0.1","port":"3478","tcp_port":443},)"
                     R"({"server_addr":"10.0.0.2"}])");
  const auto servers = *session_->audioEdgeServers();
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].availabilityZone, "eu");
  EXPECT_EQ(servers[0].serverAddr, "10.0.0.1");
  // The port arrives as the text "3478" and tcp_port as the number 443; both end up as numbers.
  // The second server names no port and reads as 0.
  EXPECT_EQ(servers[0].port, 3478);
  EXPECT_EQ(servers[0].tcpPort, 443);
  EXPECT_EQ(servers[1].port, 0);
}

TEST_F(LiveSessionStateTest, CallFlagNeedsATrueValue) {
  // Case and a leading space do not matter to the value: "YES" and " 1" count as true. The key
  // must match as well, so "other" with "true" is no call.
  struct Row {
    const char* key;
    const char* value;
    bool call;
  } const rows[] = {
      {"API_QVCallFlag", "true", true}, {"API_QVCallFlag", "YES", true}, {"API_QVCallFlag", " 1", true},
      {"API_QVCallFlag", "0", false},   {"API_QVCallFlag", "false", false}, {"other", "true", false},
  };
  int binder = 0;
  // The tags are read from a loaded binder.
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"tags":[{"id":"T1"}]}})", {}, {}});
  // Scripted once for the whole table: the answers must serve more than one binder, since the
  // first three rows each open their own and expect true.
  core().Script("SUBSCRIBE_BOARD", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})",
                                    {}, {}});
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.key) + "=" + row.value);
    // The tags are read once per binder: each row opens its own.
    const std::string meet = "M" + std::to_string(++binder + 1);
    core().SetProperty(meet, "T1", "key", row.key);
    core().SetProperty(meet, "T1", "value", row.value);
    EXPECT_EQ(QVLiveSessionModel::createWithBinderId(nullptr, nullptr, meet)->isUCCall(), row.call);
  }
}

TEST_F(LiveSessionStateTest, RosterGettersKeepTheLastNamedRoster) {
  EXPECT_EQ(session_->myselfRoster(), nullptr);
  Subscribe();
  core().SetProperty(kMeet, "", "myself_roster", "R1");
  core().SetProperty(kMeet, "", "host_roster", "R9");
  const auto mine = session_->myselfRoster();
  // Compares pointers: a roster that is already listed is handed out as the same object, not as a
  // second one with the same id.
  EXPECT_EQ(mine, session_->allSessionRostersMap().at("R1"));
  const auto host = session_->hostRoster();
  // R9 is not in the list, so the getter returns a roster made for that id on the meeting's
  // binder. The check on the map below shows that this does not add it to the list.
  EXPECT_EQ(host->uuid(), "R9");
  EXPECT_EQ(host->objectId(), kMeet);
  EXPECT_EQ(session_->allSessionRostersMap().count("R9"), 0u);
  // Clearing the property does not clear the answer: the getter goes on returning the roster it
  // last found.
  core().SetProperty(kMeet, "", "myself_roster", "");
  EXPECT_EQ(session_->myselfRoster(), mine);
  core().SetProperty(kMeet, "", "presenter_roster", "R2");
  EXPECT_EQ(session_->presenterRoster()->uuid(), "R2");
}

TEST_F(LiveSessionStateTest, RostersBeforeTheSessionIsLiveSendNothing) {
  session_->setMeetStarted(false);
  // Before the session is live the result is no value at all, unlike the empty list of a live
  // subscription with nobody in it.
  EXPECT_FALSE(session_->allSessionRosters());
  EXPECT_TRUE(session_->joinedSessionRosters().empty());
  EXPECT_TRUE(RosterSubscriptions().empty());
}

TEST_F(LiveSessionStateTest, OneRosterSubscriptionServesEveryRead) {
  core().Script("RETRIEVE_LIST", {10000, RosterItems(""), {}, {}});
  // An empty list is still a live subscription.
  EXPECT_TRUE(session_->allSessionRosters()->empty());
  session_->allSessionRosters();
  session_->joinedSessionRosters();
  ASSERT_EQ(RosterSubscriptions().size(), 1u);
  const Json::Value sent = RosterSubscriptions()[0];
  EXPECT_EQ(sent["object_id"], kMeet);
  PlayRosterUpdate(R"({"id":"R1","operation":"ADD"},{"id":"R2","operation":"ADD"})");
  // Both rosters are listed, but only R2 is marked online, and that is what separates the joined
  // rosters from all of them.
  core().SetProperty(kMeet, "R2", "isonline", true);
  EXPECT_EQ(Ids(session_->joinedSessionRosters()), (Strings{"R2"}));
  EXPECT_EQ(RosterSubscriptions().size(), 1u);
}

TEST_F(LiveSessionStateTest, ARefusedOrFailedSubscriptionIsEndedAndAskedAgain) {
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_FAILED","error":{"detail_code":500}})", {}, {}});
  // A refused subscription still reads as an empty list, not as no value, so the result alone does
  // not show the refusal. What shows it is that the next read sends a new request.
  EXPECT_TRUE(session_->allSessionRosters()->empty());
  Subscribe();
  EXPECT_EQ(Ids(*session_->allSessionRosters()), (Strings{"R1", "R2"}));
  // Three reads but two requests: the refused one and the one sent by Subscribe(). The read just
  // above was served by the live subscription.
  ASSERT_EQ(RosterSubscriptions().size(), 2u);
  // The live one fails later: its handler goes, and the next read subscribes again.
  const std::string live = RosterSubscriptions().back()["request_id"].asString();
  core().Play(live, R"({"code":"RESPONSE_FAILED","error":{"detail_code":3000}})");
  // Still addressed to the failed subscription, as no newer one exists yet. If its handler had
  // stayed, the recorder would now hold "enter R7".
  PlayRosterUpdate(R"({"id":"R7","operation":"ADD"})");
  EXPECT_TRUE(recorder_->calls.empty());
  session_->allSessionRosters();
  EXPECT_EQ(RosterSubscriptions().size(), 3u);
}

TEST_F(LiveSessionStateTest, RosterUpdatesReportEnteredUpdatedAndLeft) {
  Subscribe();
  // Item by item: R3 is new and enters; R1 is already listed, so its ADD tells nothing; R2 is
  // updated; R8 is unknown, so its UPDATE is ignored; R1 leaves; R9 is unknown, so its DELETE is
  // ignored; the empty id is skipped. One closing call then sums up the entered, updated and left
  // rosters, in that order.
  PlayRosterUpdate(R"({"id":"R3","operation":"ADD"},{"id":"R1","operation":"ADD"},)"
                   R"({"id":"R2","operation":"UPDATE"},{"id":"R8","operation":"UPDATE"},)"
                   R"({"id":"R1","operation":"DELETE"},{"id":"R9","operation":"DELETE"},{"id":"","operation":"ADD"})");
  EXPECT_EQ(recorder_->calls, (Strings{"enter R3", "update R2", "left R1", "rosters [R3] [R2] [R1]"}));
  EXPECT_EQ(Ids(*session_->allSessionRosters()), (Strings{"R2", "R3"}));
  recorder_->calls.clear();
  // An item without a list operation is no departure.
  PlayRosterUpdate(R"({"id":"R2"},{"id":"R3","operation":"NONE"})");
  // An update that changes nothing still makes the closing call, with three empty lists.
  EXPECT_EQ(recorder_->calls, (Strings{"rosters [] [] []"}));
  EXPECT_EQ(Ids(*session_->allSessionRosters()), (Strings{"R2", "R3"}));
}

TEST_F(LiveSessionStateTest, LeftRostersAreReadOnce) {
  core().Script("RETRIEVE_LIST", {10000, RosterItems(R"({"id":"R4"},{"id":""},{"id":"R5"})"), {}, {}});
  const auto left = session_->leftRosters();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0]->uuid(), "R4");
  EXPECT_EQ(left[1]->uuid(), "R5");
  // A plain read filtered to deleted rosters, with no subscription behind it. The result is not
  // kept: the second call below gets the failed answer and returns an empty list, not R4 and R5
  // again.
  const Json::Value sent = core().RequestsOf("RETRIEVE_LIST").back();
  EXPECT_EQ(sent["filters"][0], "is_deleted");
  EXPECT_FALSE(sent["options"]["is_subscribe"].asBool());
  core().Script("RETRIEVE_LIST", {10002, R"({"code":"RESPONSE_FAILED"})", {}, {}});
  EXPECT_TRUE(session_->leftRosters().empty());
}

TEST_F(LiveSessionStateTest, ConferenceStartsWaitForTheSessionInOrder) {
  session_->setMeetStarted(false);
  session_->handleEventUpdate(EventsOf(
      R"([{"name":"MEET_AUDIO_CONF_STARTED","conf_id":"A1","server_address":"a","port":1,"token":"t1"},)"
      R"({"name":"MEET_AUDIO_CONF_UPDATED","conf_id":"A1","server_address":"b","port":2,"token":"t2"},)"
      R"({"name":"MEET_VIDEO_CONF_STARTED","conf_id":"V1","server_address":"v","port":3,"token":"t3"}])"));
  // Only the starts are held back; the update goes to the delegate at once, even though its
  // conference's start has not been told yet.
  EXPECT_EQ(recorder_->calls, (Strings{"audio update A1 b 2 t2"}));
  EXPECT_EQ(session_->savedCallbacksBeforeJoinStartMeetSuccess().size(), 2u);
  session_->setMeetStarted(true);
  // Setting the flag again must replay nothing. The held starts were told in order of arrival and
  // with their own values, so A1 starts with "a 1 t1" although "b 2 t2" was already reported.
  session_->setMeetStarted(true);
  EXPECT_EQ(recorder_->calls, (Strings{"audio update A1 b 2 t2", "audio start A1 a 1 t1", "video start V1 v 3 t3"}));
  EXPECT_TRUE(session_->savedCallbacksBeforeJoinStartMeetSuccess().empty());
}

TEST_F(LiveSessionStateTest, EventTableRowByRow) {
  // The host and presenter events below carry no roster id; the delegate gets the rosters named by
  // these properties.
  core().SetProperty(kMeet, "", "host_roster", "R4");
  core().SetProperty(kMeet, "", "presenter_roster", "R5");
  struct Row {
    const char* event;
    Strings calls;
  };
  // Fields missing from an event are told as empty text or 0, as in "video update V  0 ". An empty
  // list of calls means the event must tell nothing: a video status without a page id, or desktop
  // sharing with status 2 on P404, a page this test never sets up. With status 0 the same page id
  // is passed on.
  const std::vector<Row> rows = {
      {R"({"name":"MEET_UPDATED"})", {"updated"}},
      {R"({"name":"MEET_EXPIRED"})", {"expired"}},
      {R"({"name":"MEET_LASER_POINT_CLEARED"})", {"laser clear"}},
      {R"({"name":"MEET_LASER_POINT_MOVED","laser_px":10,"laser_py":20})", {"laser 10 20"}},
      {R"({"name":"MEET_AUDIO_MUTED_BY_HOST"})", {"muted by host"}},
      {R"({"name":"MEET_HOST_CHANGED"})", {"host R4"}},
      {R"({"name":"MEET_PRESENTER_CHANGED"})", {"presenter R5"}},
      {R"({"name":"MEET_VIDEO_STATUS_UPDATE","page_id":"P1","status":2,"timestamp":99})", {"video status 2 99 (none)"}},
      {R"({"name":"MEET_VIDEO_STATUS_UPDATE","status":2})", {}},
      {R"({"name":"MEET_AUDIO_CONF_STARTED","conf_id":"A","server_address":"h","port":5,"token":"x"})",
       {"audio start A h 5 x"}},
      {R"({"name":"MEET_VIDEO_CONF_UPDATED","conf_id":"V"})", {"video update V  0 "}},
      {R"({"name":"MEET_VIDEO_CONF_ENDED"})", {"video end"}},
      {R"({"name":"MEET_DS_CONF_STARTED","conf_id":"D","server_address":"h","server_ip":"1.2.3.4","port":7,"token":"y"})",
       {"ds start 1.2.3.4 D h 7 y"}},
      {R"({"name":"MEET_DS_CONF_UPDATED","conf_id":"D","server_ip":"ip"})", {"ds update ip D  0 "}},
      {R"({"name":"MEET_DS_STATUS_UPDATED","status":0,"page_id":"P404"})", {"ds status 0 P404"}},
      {R"({"name":"MEET_DS_STATUS_UPDATED","status":2,"page_id":"P404"})", {}},
      {R"({"name":"MEET_AUDIO_CONF_ENDED"})", {"audio end"}},
      {R"({"name":"MEET_DS_CONF_ENDED"})", {"ds end"}},
      {R"({"name":"MEET_ANNOTATION_ENABLED"})", {"annotation on"}},
      {R"({"name":"MEET_ANNOTATION_DISABLED"})", {"annotation off"}},
      {R"({"name":"MEET_RECORDING_UPDATE","status":1})", {"recording 1"}},
      {R"({"name":"MEET_DISCONNECTED"})", {"disconnected"}},
      {R"({"name":"MEET_RECONNECTED"})", {"connected"}},
      {R"({"name":"MEET_TIMEOUT"})", {"end error 5 Failed to connect the meet. Please rejoin."}},
      {R"({"name":"MEET_LOCK_STATUS_CHANGED"})", {"lock"}},
      {R"({"name":"MEET_SESSION_VIDEO_STATUS_UPDATED","status":3})", {"session video 3"}},
      {R"({"name":"MEET_SOMETHING_NEW"})", {}},
  };
  for (const Row& row : rows) {
    // One session serves all rows, so its state carries over from row to row; only the recorded
    // calls start afresh.
    recorder_->calls.clear();
    session_->handleEventUpdate(EventsOf(std::string("[") + row.event + "]"));
    EXPECT_EQ(recorder_->calls, row.calls) << row.event;
  }
  EXPECT_TRUE(session_->meetStarted());  // the time-out changes no flag
  EXPECT_TRUE(session_->meetInProgress());
}

TEST_F(LiveSessionStateTest, PageSharingStartsOncePerRun) {
  session_->handleEventUpdate(EventsOf(R"([{"name":"MEET_PAGE_SHARING_SWITCHED","page_id":"P1"},)"
                                       R"({"name":"MEET_PAGE_SHARING_SWITCHED","page_id":"P2"},)"
                                       R"({"name":"MEET_PAGE_SHARING_STOPPED"},)"
                                       R"({"name":"MEET_PAGE_SHARING_SWITCHED"}])"));
  // The first switch reports the page and then the start; the second reports only the page, as
  // sharing already runs. After the stop, a switch without a page id starts sharing again but
  // reports no page.
  EXPECT_EQ(recorder_->calls, (Strings{"page switch (none)", "sharing start", "page switch (none)", "sharing stop",
                                       "sharing start"}));
  EXPECT_TRUE(session_->sharingStarted());
}

TEST_F(LiveSessionStateTest, EndsAndElapsedTime) {
  session_->handleEventUpdate(EventsOf(R"([{"name":"MEET_ELAPSED_TIME","elapsed_time":90000}])"));
  const auto started = *session_->sessionStartTimeLocal();
  const auto ago = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - started);
  // The event gives 90000 milliseconds, so the start time lies 90 seconds back. One second of
  // tolerance covers the time that passes before the check.
  EXPECT_NEAR(ago.count(), 90, 1);
  session_->handleEventUpdate(EventsOf(R"([{"name":"MEET_ENDED"},{"name":"MEET_ENDED"}])"));
  EXPECT_EQ(recorder_->calls, (Strings{"elapsed 90000", "end ok"}));
  EXPECT_FALSE(session_->meetStarted());
  EXPECT_FALSE(session_->meetInProgress());
  // The second end came while no session was in progress: held for a join.
  EXPECT_TRUE(session_->hasHoldMeetEndCallback());
}

TEST_F(LiveSessionStateTest, FlagsChangeWithoutADelegate) {
  session_->setSessionDelegate(nullptr);
  session_->setMeetStarted(false);
  session_->handleEventUpdate(EventsOf(R"([{"name":"MEET_PAGE_SHARING_SWITCHED","page_id":"P1"},)"
                                       R"({"name":"MEET_AUDIO_CONF_STARTED"}])"));
  // The sharing flag follows the events with nobody listening. The audio start, which would be
  // held for a delegate before the session is live, is dropped here and cannot be replayed to one
  // set later.
  EXPECT_TRUE(session_->sharingStarted());
  EXPECT_TRUE(session_->savedCallbacksBeforeJoinStartMeetSuccess().empty());
}

TEST_F(LiveSessionStateTest, LastPageDeletedStopsThePresentersSharing) {
  struct Row {
    const char* name;
    Json::Value pages;
    bool presenter;
    size_t stops;
  };
  // What is left after the deletion is read from the pages of F1, the one file listed below. An
  // empty array means that the last page is gone.
  Json::Value onePage(Json::arrayValue);
  onePage.append("P1");
  const std::vector<Row> rows = {
      {"no page left, presenter", Json::Value(Json::arrayValue), true, 1},
      {"a page left", onePage, true, 0},
      {"not the presenter", Json::Value(Json::arrayValue), false, 0},
  };
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"files":[{"id":"F1","operation":"ADD"}]}})", {}, {}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this, the stop request sent in the first row would be counted in the later rows,
    // which expect none.
    core().ClearRequests();
    core().SetProperty(kMeet, "", "is_presenter", row.presenter);
    core().SetProperty(kMeet, "F1", "pages", row.pages);
    // No deleted pages are passed in: the outcome depends on the pages F1 still has and on whether
    // the user is the presenter.
    session_->pagesDidDelete({});

    EXPECT_EQ(core().RequestsOf("STOP_PAGE_SHARING").size(), row.stops);
  }
}

}  // namespace
