// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the default
// fixture's token: an instant meeting started, watched, refused a leave and
// left; a start given up while its live board is held; a meeting
// scheduled, invited to and left; binders created, uploaded to, commented and
// left without being open; the app's configuration and a crash report.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "fakes/ScenarioCore.h"
#include "meet/CQVMeet.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";

// gtest builds a new fixture object for each test and runs SetUp on it again, which is why request
// ids such as "s1" and "x1" can recur from one test to the next.
class MeetScenario : public qvtest::ScenarioCore {
 protected:
  // The server comes up before the core, because the core signs in to it with the token.
  void SetUp() override {
    StartServer("", "meet-scenario");
    StartCore(kToken);
  }
  // A missing answer is recorded as a failure but does not stop the test. The null value is
  // returned, and reading a member of it gives an empty string or zero, so the caller's own ASSERT
  // on the code then ends the test without a crash.
  Json::Value Final(const std::string& id) {
    const Json::Value answer = WaitFinal(id);
    EXPECT_FALSE(answer.isNull()) << id << " not answered";
    return answer;
  }
  // The request as the server recorded it: the only one of its type.
  Json::Value OnlyArrived(const std::string& type) {
    // Counts whatever the server has recorded so far, so call it once the request has been
    // answered. With none recorded it returns null; with several it reports the failure and still
    // returns the first.
    const Json::Value arrived = Arrived(type);
    EXPECT_EQ(arrived.size(), 1u) << type;
    return arrived.empty() ? Json::Value() : arrived[0]["json"];
  }
};

TEST_F(MeetScenario, InstantMeetingStartedWatchedAndLeft) {
  Ask(R"({"type":"START_MEET","request_id":"s1","data":{}})");
  const Json::Value started = Final("s1");
  // Fatal, because the meet key and board id read from this answer are used by the rest of the
  // test.
  ASSERT_EQ(started["code"].asString(), "RESPONSE_SUCCESS");
  const std::string key = started["data"]["meet_key"].asString();
  const std::string board = started["data"]["board_id"].asString();
  ASSERT_FALSE(key.empty());
  // One START_MEET leads to two server requests: the board is created first, then a session is
  // started on it. The request's data is empty, so the topic here is the default one.
  const Json::Value created = OnlyArrived("BOARD_REQUEST_CREATE")["object"]["board"];
  EXPECT_EQ(created["name"].asString(), "Default Topic");
  EXPECT_TRUE(created["islive"].asBool());
  EXPECT_EQ(OnlyArrived("SESSION_REQUEST_START")["object"]["session"]["board_id"].asString(), board);

  On(board, "sub", "SUBSCRIBE_BOARD", "{}");
  // Either notice shows that the subscription is live, so the test does not depend on which one
  // comes first.
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub", "BOARD_STATE_UPTODATE") || Seen("sub", "MEET_STATE_UPTODATE"); }));

  // A refused leave leaves the meeting in: a lost connection reaches it.
  Control("POST", "/rules", R"({"type":"SESSION_REQUEST_LEAVE","code":403,"times":1})");
  // The rule above holds for one request only (times 1), so "l1" is refused with 403 and "l2"
  // below is let through.
  Ask(R"({"type":"LEAVE_MEET","request_id":"l1","data":{"meet_key":")" + key + R"("}})");
  EXPECT_EQ(Final("l1")["code"].asString(), "RESPONSE_FAILED");
  // Fatal, because the next line dereferences the meet. The leaving mark must be gone after the
  // refusal, leaving the meeting in the state it had before "l1".
  ASSERT_TRUE(Manager().GetMeet(key));
  EXPECT_FALSE(Manager().GetMeet(key)->IsLeaving());

  Ask(R"({"type":"LEAVE_MEET","request_id":"l2","data":{"meet_key":")" + key + R"("}})");
  const Json::Value left = Final("l2");
  EXPECT_EQ(left["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Finals("l2").size(), 1u);
  // Only a successful leave removes the meeting from the manager. The count below is 2 because the
  // refused request reached the server as well: one for "l1" and one for "l2".
  EXPECT_FALSE(Manager().GetMeet(key));
  EXPECT_EQ(Arrived("SESSION_REQUEST_LEAVE").size(), 2u);
}

TEST_F(MeetScenario, StartGivenUpWhileItsLiveBoardIsHeld) {
  // Holding the board's creation for 1500 ms keeps "s1" unanswered long enough for the cancel to
  // overtake it.
  Control("POST", "/rules", R"({"type":"BOARD_REQUEST_CREATE","delay_ms":1500,"times":1})");
  Ask(R"({"type":"START_MEET","request_id":"s1","data":{}})");
  // There is no meet key yet, so the cancel names the start by its request id. Ask returns the
  // answer to "d1" itself, and "s1" is answered separately below.
  const Json::Value cancelled =
      Ask(R"({"type":"delete_current_meet","request_id":"d1","data":{"start_meet_requestid":"s1"}})");
  EXPECT_EQ(cancelled["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value start = Final("s1");
  EXPECT_EQ(start["error"]["detail_code"].asInt(), 406);
  EXPECT_EQ(start["error"]["description"].asString(), "time out should ignore the meet");
  // Looked at only after the final answer to "s1": the given-up start must stop at the board and
  // never go on to a session.
  EXPECT_TRUE(Arrived("SESSION_REQUEST_START").empty());
  EXPECT_FALSE(Manager().FindSdkRequestById("s1"));
}

TEST_F(MeetScenario, ScheduledMeetingChangedInvitedToAndDeleted) {
  // Start and end are in milliseconds: 1800001800000 - 1800000000000 = 1800000, a meeting of 30
  // minutes.
  Ask(R"({"type":"SCHEDULE_MEET","request_id":"m1","data":{"topic":"Plan","scheduled_start_time":1800000000000,
        "scheduled_end_time":1800001800000,"auto_recording":true}})");
  const Json::Value scheduled = Final("m1");
  ASSERT_EQ(scheduled["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_FALSE(scheduled["data"]["meet_key"].asString().empty());
  const Json::Value sent = OnlyArrived("SESSION_REQUEST_SCHEDULE")["object"]["board"];
  // The request says nothing about joining early, so this value comes from the core: 1800000 ms,
  // or 30 minutes before the start.
  EXPECT_EQ(sent["sessions"][0]["session"]["milliseconds_allowed_to_join_before_start"].asString(), "1800000");
  const Json::Value& tags = sent["tags"];
  // Fatal, because the size is unsigned: with no tags, size() - 1 would wrap round to a huge
  // index. The recording tag is expected last.
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(tags[tags.size() - 1]["name"].asString(), "START_WITH_RECORDING");


  // This request is addressed to the board itself through On, whereas the deletion below names the
  // same board in its data. One address must give one invited user, and access type 200 must reach
  // the server as BOARD_READ.
  On("B0000000000000000000002", "i1", "MEET_INVITE", R"({"emails":["grace@example.test"],"access_type":200})");
  EXPECT_EQ(Final("i1")["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value invited = OnlyArrived("BOARD_REQUEST_INVITE")["object"]["board"]["users"];
  ASSERT_EQ(invited.size(), 1u);
  EXPECT_EQ(invited[0]["type"].asString(), "BOARD_READ");

  // Not the owner: the meeting is left, not deleted.
  Ask(R"({"type":"DELETE_MEET","request_id":"x1","data":{"object_id":"B0000000000000000000002"}})");
  EXPECT_EQ(Final("x1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Arrived("BOARD_REQUEST_LEAVE").size(), 1u);
  EXPECT_TRUE(Arrived("BOARD_REQUEST_DELETE").empty());
}

TEST_F(MeetScenario, BindersThatAreNotOpen) {
  Ask(R"({"type":"CREATE_BOARD","request_id":"b1","data":{"name":"Fresh","is_restricted":false}})");
  const Json::Value created = Final("b1");
  EXPECT_EQ(created["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_FALSE(created["data"]["id"].asString().empty());
  EXPECT_FALSE(OnlyArrived("BOARD_REQUEST_CREATE")["object"]["board"]["is_restricted"].asBool());

  const std::string file = cache_ + "/big.bin";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the upload reads it. It holds 3 * 1024 * 1024 = 3145728 bytes.
  std::ofstream(file) << std::string(3 * 1024 * 1024, 'q');
  // The path is pasted into the JSON text unescaped, so it must contain no quote or backslash.
  Ask(R"({"type":"COMMON_UPLOAD_FILE_TO_BOARD","request_id":"u1","data":{"board_id":"B0000000000000000000001",
        "file_name":"big.bin","file_path":")" + file + R"("}})");
  EXPECT_EQ(Final("u1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Finals("u1").size(), 1u);

  Ask(R"({"type":"CREATE_COMMENT_TO_BOARD","request_id":"k1","data":{"to_board_id":"B0000000000000000000001",
        "text":"hello"},"options":{"silent":true}})");
  EXPECT_EQ(Final("k1")["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value comment = OnlyArrived("BOARD_REQUEST_CREATE_COMMENT");
  // The silent option travels as a parameter of the request and not as part of the comment. Fatal,
  // because the next line reads the first parameter.
  ASSERT_EQ(comment["params"].size(), 1u);
  EXPECT_EQ(comment["params"][0]["name"].asString(), "BOARD_REQUEST_PUSH_NOTIFICATION_OFF");

  // The board is the one the scheduled meeting test leaves as a non-owner, and here too the
  // deletion goes out as a leave.
  Ask(R"({"type":"DELETE_BOARD","request_id":"x1","data":{"object_id":"B0000000000000000000002"}})");
  EXPECT_EQ(Final("x1")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Arrived("BOARD_REQUEST_LEAVE").size(), 1u);
}

TEST_F(MeetScenario, AppConfigurationAndCrashReport) {
  Ask(R"({"type":"READ_APP_CONFIG","request_id":"c1","data":{"client_id":"test-client"}})");
  const Json::Value config = Final("c1");
  EXPECT_EQ(config["code"].asString(), "RESPONSE_SUCCESS");
  // Compared as a whole object, so a missing tag and an unexpected extra one both fail.
  Json::Value tags;
  tags["theme"] = "dark";
  tags["locale"] = "en";
  EXPECT_EQ(config["data"]["tags"], tags);
  const Json::Value read = OnlyArrived("WEBAPP_REQUEST_READ");
  // OnlyArrived returns just the "json" part of a record. The sequence sits beside it, so it is
  // read from the record itself, and it carries the caller's request id "c1".
  EXPECT_EQ(Arrived("WEBAPP_REQUEST_READ")[0]["sequence"].asString(), "c1");
  EXPECT_EQ(read["object"]["webapp"]["client_id"].asString(), "test-client");

  // The space in the name is deliberate: it must arrive as %20 in the upload path. The content
  // "crashed" gives the length of 7 checked at the end.
  const std::string crash_file = cache_ + "/a b.txt";
  std::ofstream(crash_file) << "crashed";
  const Json::Value crash = Ask(R"({"type":"UPLOAD_CRASH_REPORT_FILE","request_id":"x1","data":{"crash_file":")" +
                                crash_file + R"("}})");
  EXPECT_EQ(crash["code"].asString(), "RESPONSE_SUCCESS");
  std::string uploads;
  // The answer to the request does not prove that the file has arrived, so the server is asked
  // again until the path shows up. The last reply stays in uploads for the checks below.
  EXPECT_TRUE(loop_.RunUntil([&] {
    Control("GET", "/uploads", {}, &uploads);
    return uploads.find("/crashreport/") != std::string::npos;
  }));
  const Json::Value kept = qvtest::JsonOf(uploads)["uploads"];
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["path"].asString(), "/crashreport/a%20b.txt");
  EXPECT_EQ(kept[0]["length"].asInt(), 7);
}

}  // namespace
