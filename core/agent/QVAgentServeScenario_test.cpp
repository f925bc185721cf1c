// test-label: e2e
// test-timeout: 300
// The whole core over the real transport library against the protocol test
// server: this computer registers as a file agent and goes online; signed
// requests of another device reach the application and its answers go back
// to the channel that asked; unsound ones never reach it; files are uploaded
// into a binder; stop announces the agent offline; and the user browses
// another agent's folders and imports a file from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/agent/QVAgentServeMgr.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

using qvtest::JsonOf;

// The browsing test spells this id out again inside its pushed user text, so a change here has to
// be made there as well.
constexpr char kAda[] = "U0000000000000000000001";
constexpr char kToken[] = "fixture-token-ada-0001";
// One code plays three parts: it is the pass code the agent starts with, the key that pushes are
// signed with unless a test names another, and the text the first test looks for in the logs. The
// browsing test repeats it literally for the remote agent.
constexpr char kCode[] = "s3cret";

// Drops the line end the writer may leave. Push cuts the last character off this text to add more
// members, so that character has to be the closing brace.
std::string Compact(const Json::Value& value) {
  std::string text = QVJsonUtility::WriteJson(value);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Each test gets a fresh server and core from SetUp. StartOnline has to run before Push, because
// Push addresses its requests with the agent_id_ that StartOnline fills in.
class AgentScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("", "agent-scenario");
    // Made before the core starts; LocalFile writes into the same directory later, and an ofstream
    // does not create directories.
    std::filesystem::create_directories(cache_);
    StartCore(kToken);
  }

  Json::Value ControlJson(const std::string& path) {
    std::string body;
    Control("GET", path, {}, &body);
    return JsonOf(body);
  }
  // Asks the server again on each call, so it can be polled inside RunUntil. The tests rely on the
  // index being the order of publishing.
  Json::Value Published() { return ControlJson("/agents")["published"]; }
  // The item ids of the events of that name, in order.
  std::vector<std::string> Events(const std::string& name) {
    std::vector<std::string> ids;
    // Events arrive as answers to the request that started the agent, so this finds something only
    // after StartOnline, whose request_id is "start". One answer may carry several events, hence
    // the inner loop.
    for (const Json::Value& answer : sink_.To("start")) {
      for (const Json::Value& event : answer["data"]["event"]) {
        if (event["name"].asString() == name) ids.push_back(event["AGENTSERVE_ITEM_ID"].asString());
      }
    }
    return ids;
  }

  // Started with the access code, online.
  void StartOnline() {
    // The id is left in agent_id_ rather than returned because the ASSERT macros need a void
    // function. A failed ASSERT ends this helper only, not the test that called it.
    Json::Value request;
    request["type"] = "START_AGENT_SERVE";
    request["request_id"] = "start";
    request["data"]["unique_id"] = "mac-1";
    request["data"]["name"] = "desk";
    request["data"]["os_type"] = 100;
    request["data"]["pass_code"] = kCode;
    EXPECT_EQ(Call(Compact(request)).first, QV_RESULT_PENDING);
    ASSERT_TRUE(loop_.RunUntil([&] { return !Finals("start").empty(); }));
    // Read only after the final answer to the start request, since registration is what gives this
    // computer its id.
    agent_id_ = quorvel::Singleton<QVAgentServeMgr>::Instance()->GetAgentId();
    ASSERT_FALSE(agent_id_.empty());
  }
  // A request of another device, signed with the code when one is given.
  void Push(const std::string& entry, const std::string& sign_with = kCode, const std::string& extra = "") {
    // The entry is protobuf text with this agent's id put in front: for agent_id_ A1 and
    // "request_type: X" it becomes "agent_id: 'A1' request_type: X". A request for another agent
    // therefore has to be built by hand.
    Json::Value body;
    body["user_id"] = kAda;
    body["entry"] = "agent_id: '" + agent_id_ + "' " + entry;
    // With no code given the member is left out altogether instead of being sent empty.
    if (!sign_with.empty()) body["sign_with"] = sign_with;
    std::string text = Compact(body);
    // Splices raw JSON members in beside user_id and entry: {"user_id":"U"} with the extra "n":1
    // becomes {"user_id":"U","n":1}. The extra text brings its own quotes and no leading comma.
    if (!extra.empty()) text = text.substr(0, text.size() - 1) + "," + extra + "}";
    ASSERT_EQ(Control("POST", "/agents/push", text), 200);
  }
  // Runs the loop until that many answers have been published to devices.
  bool PublishedReaches(Json::ArrayIndex count) {
    // Uses >= so that a surplus answer does not make the wait time out; the tests check the exact
    // number afterwards.
    return loop_.RunUntil([&] { return Published().size() >= count; });
  }
  // Lets the pushes and answers in flight arrive.
  void Settle() {
    // That something did not happen cannot be waited for with RunUntil. The tests therefore keep
    // the loop running a fixed 300 ms before they check that an event or answer is absent.
    Call(R"({"type":"SUBSCRIBE_AGENTSERVE","request_id":"settle"})");
    loop_.RunFor(std::chrono::milliseconds(300));
  }
  std::string LocalFile(const std::string& name, const std::string& content) {
    const std::string path = cache_ + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before its path is handed to an upload.
    std::ofstream(path) << content;
    return path;
  }

  std::string agent_id_;
};

TEST_F(AgentScenario, FirstStartRegistersGoesOnlineAndKeepsTheAccessCodeHere) {
  StartOnline();
  const std::vector<Json::Value> finals = Finals("start");
  // The start request must be closed by exactly one final answer.
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0]["code"].asString(), "RESPONSE_SUCCESS");
  std::string requests;
  Control("GET", "/requests", {}, &requests);
  for (const char* type : {"USER_REQUEST_REGISTER_AGENT", "USER_REQUEST_UPDATE_AGENT", "AGENT_REQUEST_ONLINE"}) {
    EXPECT_NE(requests.find(type), std::string::npos) << type;
  }
  // Neither the name of the field nor its value may occur in what the server received.
  EXPECT_EQ(requests.find("pass_code"), std::string::npos);
  EXPECT_EQ(requests.find(kCode), std::string::npos);
  EXPECT_TRUE(ControlJson("/agents")["online"][agent_id_].asBool());
  const std::string log = qvtest::ReadAppLog();
  // Finding an expected line first shows that the log was really read; otherwise the next check
  // would also pass on an empty log.
  EXPECT_NE(log.find("start server register myself"), std::string::npos);
  EXPECT_EQ(log.find(kCode), std::string::npos);
  // The line on the server's online table tests what was announced; this one tests the core's own
  // view of it.
  EXPECT_TRUE(quorvel::Singleton<QVAgentServeMgr>::Instance()->IsOnline());
}

TEST_F(AgentScenario, ListingsGoBackToTheChannelThatAsked) {
  StartOnline();
  // Four backslashes in the source leave two in the string, which protobuf text reads as one:
  // C:\Users. The JSON writer adds and the server's JSON reader removes a further level.
  Push("request_type: AGENT_REQUEST_LIST_FOLDER channel_id: 'ch-A' parent_path: 'C:\\\\Users'");
  Push("request_type: AGENT_REQUEST_LIST_FOLDER channel_id: 'ch-B' parent_path: 'D:'");
  ASSERT_TRUE(loop_.RunUntil([&] { return Events("AGENTSERVE_LIST_FOLDER").size() == 2; }));
  // The ids stand in the order of the pushes, so ids[0] belongs to ch-A and ids[1] to ch-B. Both
  // must be there before the loop below can answer them in reverse.
  const std::vector<std::string> ids = Events("AGENTSERVE_LIST_FOLDER");
  // Answered in reverse order.
  const char* names[] = {"Photos", "Music"};
  for (int i = 1; i >= 0; --i) {
    const std::string id = ids[i];
    // The entries are attached to the request's item first; SEND_RESPONSE then names the same id
    // as entry_id. For i = 1 that is Music for ch-B, for i = 0 Photos for ch-A.
    Call(R"({"type":"AGENT_ENTRY_ADD_ENTRIES","request_id":"fill)" + std::to_string(i) +
        R"(","object_id":")" + kAda + R"(","item_id":")" + id + R"(","data":{"entries":[{"type":"folder","name":")" +
        names[i] + R"(","count":1,"modified":2,"parent_path":"P"}]}})");
    EXPECT_EQ(Call(R"({"type":"SEND_RESPONSE","request_id":"send)" + std::to_string(i) +
                  R"(","data":{"entry_id":")" + id + R"(","message":"ok"}})")
                  .first,
              QV_RESULT_PENDING);
  }
  ASSERT_TRUE(loop_.RunUntil([&] { return !Finals("send0").empty() && !Finals("send1").empty(); }));
  const Json::Value published = Published();
  ASSERT_EQ(published.size(), 2u);
  // ch-B comes first because it was answered first. Each name has to stand with its own channel,
  // which shows that answers are matched by entry id and not by the order of asking.
  EXPECT_EQ(published[0]["channel_id"].asString(), "ch-B");
  EXPECT_EQ(published[0]["contents"][0].asString(), "Music");
  EXPECT_EQ(published[1]["channel_id"].asString(), "ch-A");
  EXPECT_EQ(published[1]["contents"][0].asString(), "Photos");
  EXPECT_EQ(published[1]["agent_code"].asInt(), 200);
}

TEST_F(AgentScenario, UnsoundRequestsNeverReachTheApplication) {
  StartOnline();
  Push("request_type: AGENT_REQUEST_LIST_FOLDER channel_id: 'forged' parent_path: 'C:'", "not-the-code");
  Push("request_type: AGENT_REQUEST_LIST_FOLDER channel_id: 'unsigned' parent_path: 'C:'", "");
  // Signed with the right code but dated 90,000,000 ms, that is 25 hours, in the past.
  Push("request_type: AGENT_REQUEST_LIST_FOLDER channel_id: 'stale' parent_path: 'C:'", kCode,
       R"("created_offset_ms":-90000000)");
  // The signature and the date are in order here; the name that climbs out of the folder is the
  // only reason to refuse.
  Push("request_type: AGENT_REQUEST_LIST_FOLDER channel_id: 'slash' parent_path: 'C:' name: '../x'");
  ASSERT_TRUE(PublishedReaches(4));
  Settle();
  EXPECT_TRUE(Events("AGENTSERVE_LIST_FOLDER").empty());
  const Json::Value published = Published();
  ASSERT_EQ(published.size(), 4u);
  // The four different causes give the same pair of codes, so the answer does not tell the device
  // which check failed.
  for (const Json::Value& refusal : published) {
    EXPECT_EQ(refusal["agent_code"].asInt(), 400);
    EXPECT_EQ(refusal["agent_detail_code"].asInt(), 40301);
  }
  // Another agent's request is not this one's to answer.
  Json::Value body;
  body["user_id"] = kAda;
  body["entry"] = "agent_id: 'somebody-else' request_type: AGENT_REQUEST_LIST_FOLDER";
  Control("POST", "/agents/push", Compact(body));
  // Taken once; its re-delivery publishes nothing.
  Push("request_type: AGENT_REQUEST_LIST_FOLDER channel_id: 'once' parent_path: 'C:'");
  Control("POST", "/agents/push", R"({"redeliver": true})");
  ASSERT_TRUE(loop_.RunUntil([&] { return !Events("AGENTSERVE_LIST_FOLDER").empty(); }));
  Settle();
  EXPECT_EQ(Events("AGENTSERVE_LIST_FOLDER").size(), 1u);
  // Still the four refusals: the foreign request drew no answer, and the one named 'once' went to
  // the application, which sends none in this test.
  EXPECT_EQ(Published().size(), 4u);
}

TEST_F(AgentScenario, FilesGoIntoABinderAndPreviewsAreAnsweredOnce) {
  StartOnline();
  // The board id travels beside the entry as a member of the pushed body, not inside the entry
  // text.
  Push("request_type: AGENT_REQUEST_UPLOAD_RESOURCE channel_id: 'up' parent_path: 'C:\\\\a.txt' "
       "upload_sequence: 'u1'",
       kCode, R"("board_id":"B0000000000000000000001")");
  Push("request_type: AGENT_REQUEST_PREVIEW_FILE channel_id: 'pre' parent_path: 'C:\\\\a.txt'");
  Push("request_type: AGENT_REQUEST_UPLOAD_RESOURCE channel_id: 'refused' parent_path: 'C:\\\\b.txt' "
       "upload_sequence: 'u2'",
       kCode, R"("board_id":"B0000000000000000000001")");
  ASSERT_TRUE(loop_.RunUntil([&] { return Events("AGENTSERVE_UPLOAD_RESOURCE").size() == 2 &&
                                   Events("AGENTSERVE_PREVIEW_FILE").size() == 1; }));
  // In push order again: uploads[0] is the request of channel 'up', uploads[1] that of 'refused'.
  const std::vector<std::string> uploads = Events("AGENTSERVE_UPLOAD_RESOURCE");
  const std::string preview = Events("AGENTSERVE_PREVIEW_FILE")[0];
  auto send_file = [&](const std::string& request_id, const std::string& entry_id, const std::string& path) {
    return Call(R"({"type":"SEND_FILE_RESPONSE","request_id":")" + request_id + R"(","data":{"entry_id":")" +
               entry_id + R"(","file_path":")" + path + R"(","file_name":"a b.txt","board_id":"B0000000000000000000001"}})")
        .first;
  };
  EXPECT_EQ(send_file("file-up", uploads[0], LocalFile("a.txt", std::string(5000, 'a'))), QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Finals("file-up").empty(); }));
  ASSERT_EQ(Finals("file-up").back()["data"]["upload_status"], "DONE") << Compact(Finals("file-up").back());
  for (const Json::Value& report : sink_.To("file-up")) {
    // Progress is reported as a fraction, so a finished upload is 1.0 and not 100.
    if (report["data"]["upload_status"] == "UPLOADING") {
      EXPECT_LE(report["data"]["progress"].asDouble(), 1.0);
    }
  }
  // The preview's upload is its answer: one report, nothing published.
  EXPECT_EQ(send_file("file-pre", preview, LocalFile("empty.txt", "")), QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Finals("file-pre").empty(); }));
  // A refused upload into the binder: its failure is published to the device.
  ASSERT_EQ(Control("POST", "/transfers", R"({"status": 403, "times": 1})"), 200);
  // The server was told to refuse one transfer only. Both earlier uploads have already ended, so
  // this one is sure to meet the refusal.
  EXPECT_EQ(send_file("file-refused", uploads[1], LocalFile("b.txt", "bbb")), QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Finals("file-refused").empty(); }));
  EXPECT_EQ(Finals("file-refused")[0]["data"]["upload_status"].asString(), "ERROR");
  ASSERT_TRUE(PublishedReaches(2));
  Settle();
  // Counted after Settle, so that a second report for the preview would have had time to arrive.
  EXPECT_EQ(Finals("file-pre").size(), 1u);
  EXPECT_EQ(Finals("file-pre")[0]["data"]["upload_status"].asString(), "DONE");
  const Json::Value published = Published();
  // Two, not three: one for each upload into the binder and none for the preview.
  ASSERT_EQ(published.size(), 2u);
  EXPECT_EQ(published[0]["channel_id"].asString(), "up");
  EXPECT_EQ(published[0]["agent_code"].asInt(), 200);
  EXPECT_EQ(published[1]["channel_id"].asString(), "refused");
  EXPECT_NE(published[1]["agent_code"].asInt(), 200);
  const Json::Value kept = ControlJson("/uploads")["uploads"];
  bool into_binder = false, preview_served = false;
  for (const Json::Value& upload : kept) {
    // rfind with position 0 tests for a prefix. The prefix stops after the "a" of "a b.txt", so
    // the test does not depend on how the path writes the space.
    into_binder |= upload["path"].asString().rfind("/board/B0000000000000000000001/a", 0) == 0;
    preview_served |= upload["path"].asString().rfind("/agent/pre/serve", 0) == 0;
  }
  EXPECT_TRUE(into_binder);
  EXPECT_TRUE(preview_served);
}

TEST_F(AgentScenario, StopAnswersAtOnceAndAnnouncesOffline) {
  StartOnline();
  // Unlike the start, which is pending, stopping returns its answer from the call itself.
  auto [result, answer] = Call(R"({"type":"STOP_AGENT_SERVE","request_id":"stop"})");
  EXPECT_EQ(result, QV_RESULT_ANSWERED);
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
  // The announcement follows the answer and has to be waited for. The comparison is with a JSON
  // false, so an entry missing from the table, which reads as null, does not count as offline.
  ASSERT_TRUE(loop_.RunUntil([&] { return ControlJson("/agents")["online"][agent_id_] == false; }));
  Push("request_type: AGENT_REQUEST_LIST_FOLDER channel_id: 'late' parent_path: 'C:'");
  Settle();
  EXPECT_TRUE(Events("AGENTSERVE_LIST_FOLDER").empty());
  // Once stopped, the agent does not even publish a refusal.
  EXPECT_EQ(Published().size(), 0u);
}

TEST_F(AgentScenario, BrowsingAnotherAgentAndImportingAFile) {
  // StartOnline is not called: here the core is the side that asks, and the test server plays the
  // other agent.
  ASSERT_EQ(Control("POST", "/push",
                    R"({"object": "user { id: 'U0000000000000000000001' agents { sequence: 50 agent { id: 'R1' )"
                    R"(name: 'office' unique_id: 'pc-2' os_type: OS_TYPE_WINDOWS passcode_protected: true } } }"})"),
            200);
  ASSERT_EQ(Control("POST", "/agents/remote",
                    R"({"agent_id": "R1", "access_code": "s3cret", "progress": 60, "listings": {)"
                    R"("": "contents { name: 'C:' type: ENTRY_DRIVE }", )"
                    R"("C:": "contents { name: 'a.png' type: ENTRY_FILE previewable: true }"}})"),
            200);
  // The pushed agent arrives some time later, so the list is asked for until it holds one.
  ASSERT_TRUE(loop_.RunUntil([&] {
    auto [result, answer] = Call(std::string(R"({"type":"RETRIEVE_LIST","request_id":"agents","object_id":")") +
                                kAda + R"(","data":{"property":"agents"}})");
    return answer["data"]["agents"].size() == 1;
  }));
  // The item id is taken from the list; the later requests use it and not the 'R1' of the push.
  const std::string agent = Call(std::string(R"({"type":"RETRIEVE_LIST","request_id":"agents2","object_id":")") +
                                kAda + R"(","data":{"property":"agents"}})")
                                .second["data"]["agents"][0]["id"]
                                .asString();
  auto ask_item = [&](const std::string& type, const std::string& request_id, const std::string& item,
                      const std::string& data) {
    return Call(R"({"type":")" + type + R"(","request_id":")" + request_id + R"(","object_id":")" + kAda +
               R"(","item_id":")" + item + R"(","data":)" + data + "}");
  };
  auto entries = [&](const std::string& item) {
    return ask_item("RETRIEVE_LIST", "entries-" + item, item, R"({"property":"entries"})").second["data"]["entries"];
  };
  // The push declares the agent passcode protected, so the code is set before the first listing is
  // asked for.
  ask_item("AGENT_REQUEST_SET_PASSCODE", "code", agent, R"({"passcode":"s3cret"})");
  EXPECT_EQ(ask_item("AGENT_REQUEST_LIST_FOLDER", "root", agent, "{}").first, QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Finals("root").empty(); }));
  EXPECT_EQ(Finals("root")[0]["code"].asString(), "RESPONSE_SUCCESS");
  // The id of a listed entry serves as the item of the next request, which is how the test goes
  // down one level from agent to drive to file.
  const std::string drive = entries(agent)[0]["id"].asString();
  EXPECT_EQ(ask_item("AGENT_REQUEST_LIST_FOLDER", "sub", drive, "{}").first, QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Finals("sub").empty(); }));
  EXPECT_EQ(Finals("sub")[0]["code"].asString(), "RESPONSE_SUCCESS");
  const std::string file = entries(drive)[0]["id"].asString();
  // The thumbnail, fetched with a signed preview path.
  auto [thumb_result, thumb] = ask_item("RETRIEVE_PROPERTY", "thumb", file, R"({"properties":["thumbnail_path"]})");
  // The property may come at once or later; both ways leave the answer in thumb for the check
  // below.
  if (thumb_result == QV_RESULT_PENDING) {
    ASSERT_TRUE(loop_.RunUntil([&] { return !Finals("thumb").empty(); }));
    thumb = Finals("thumb")[0];
  }
  EXPECT_EQ(thumb["code"].asString(), "RESPONSE_SUCCESS") << Compact(thumb);
  // Import into a binder, then its progress.
  EXPECT_EQ(ask_item("AGENT_REQUEST_UPLOAD_RESOURCE", "import", agent,
                     R"({"entry_id":")" + file + R"(","board_id":"B0000000000000000000001"})")
                .first,
            QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Finals("import").empty(); }));
  EXPECT_EQ(Finals("import")[0]["code"].asString(), "RESPONSE_SUCCESS");
  // The upload_sequence is the request_id of the import above, which ties the question to that
  // import.
  EXPECT_EQ(ask_item("AGENT_REQUEST_QUERY_UPLOAD_PROGRESS", "progress", agent,
                     R"({"entry_id":")" + file + R"(","upload_sequence":"import"})")
                .first,
            QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Finals("progress").empty(); }));
  // The 60 is the progress given to the server when the remote agent was set up.
  EXPECT_EQ(Finals("progress")[0]["data"]["upload_progress"].asInt(), 60);
}

}  // namespace
