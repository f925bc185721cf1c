// test-label: e2e
// test-timeout: 300
// The whole core over the real transport library against the protocol test
// server, signed in with the user-board fixture's token: muting a binder as a
// member and through a team, filing a binder under a category and renaming
// it, the cover of a binder, an invited weekly series whose end moves into
// the past, and the profile tag and call log changes with the server's
// refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "boarddef.pb.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/json/QVJsonUtility.h"
#include "core/net/TransportWrapper.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVHandlerResult.h"
#include "core/sdk/CQVSDKCore.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/fakes/RecordingCoreSink.h"
#include "testing/fakes/ScenarioCoreConfig.h"
#include "testing/server/QvTestLoop.h"
#include "testing/server/QvTestServer.h"

namespace {

using quorvel::internal_sdk_core::CQVSDKCore;
using qvtest::JsonOf;

// The user id that requests address as their object_id and that the pushed update names. It has to
// be the user the fixture ties to the token below, or the item requests would address somebody
// else.
constexpr char kGrace[] = "U0000000000000000000009";
constexpr char kToken[] = "fixture-token-grace-0009";

// Starts a test server, a fresh cache folder and a real core for each test, so no test sees
// another's changes. Requests go in as JSON through Ask; immediate answers come back as its return
// value, while later ones and subscription updates are collected by the sink under their request
// id. Waiting is done by running the loop until a condition holds.
class UserBoardScenario : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(std::string(QV_SOURCE_DIR) + "/testing/server/fixtures/userboards.textproto"));
    cache_ = qvtest::FreshTestFolder("userboards");
    core_ = CreateSDKCore(qvtest::ScenarioCoreConfig(server_, cache_), &sink_);
    qvtest::AllowPlainHttpTransfers();
    // Subscribed before connecting, so the change to online can't slip by before anyone listens.
    Ask(R"({"type":"SUBSCRIBE_USER_STATE","request_id":"state"})");
    core_->ReConnect(kToken);
    // Any answer so far may hold the online state, since earlier states are collected under the
    // same request id. The tests need the user's data, so they start after this point.
    ASSERT_TRUE(loop_.RunUntil([&] {
      for (const Json::Value& answer : sink_.To("state")) {
        if (answer["data"]["state"].asString() == "USER_STATE_ONLINE") return true;
      }
      return false;
    }));
    ASSERT_TRUE(User());
  }
  // The core was given the address of the sink, so it is destroyed here, before the fixture's
  // members go.
  void TearDown() override { DestroySDKCore(core_); }

  // Fetched anew on each call, so a test does not hold on to a user object between steps.
  std::shared_ptr<CQVUser> User() { return quorvel::Singleton<QVObjectMgr>::Instance()->GetCurrentUser(); }
  // An empty string means the user has no entry with that sequence; tests assert on it before
  // using the id.
  std::string Entry(uint64_t sequence) {
    CQVUserBoardPtr entry = User()->GetUserBoardBySequence(sequence);
    return entry ? entry->GetId() : std::string();
  }

  // Returns the result code together with the immediate response. The request id is taken out of
  // the JSON, so a test states it once and can use the same id with the sink.
  std::pair<long, Json::Value> Ask(const std::string& request) {
    std::string response;
    const long result = core_->HandleSdkRequest(request, JsonOf(request)["request_id"].asString(), response);
    return {result, JsonOf(response)};
  }
  // A request to an item of the user.
  std::pair<long, Json::Value> AskItem(const std::string& item_id, const std::string& type,
                                       const std::string& request_id, const std::string& rest = "") {
    // The rest is pasted straight after the item id's closing quote, so it must be empty or begin
    // with a comma. Values are not escaped, which is fine for the plain ids used here.
    return Ask(R"({"type":")" + type + R"(","request_id":")" + request_id + R"(","object_id":")" + kGrace +
               R"(","item_id":")" + item_id + "\"" + rest + "}");
  }
  // Reads the value from the immediate response, so it suits names that are answered at once and
  // not a cover that has to be downloaded. The p- prefix keeps these reads, which are repeated
  // while polling, apart from the request ids whose answers are counted.
  Json::Value Property(const std::string& item_id, const std::string& name) {
    return AskItem(item_id, "RETRIEVE_PROPERTY", "p-" + name, R"(,"data":{"properties":[")" + name + R"("]})")
        .second["data"]["properties"][name];
  }
  // The final answers that reached the request id.
  std::vector<Json::Value> Final(const std::string& request_id) {
    // A pending notice may precede the real answer under the same id, so it is filtered out before
    // tests count answers.
    std::vector<Json::Value> found;
    for (const Json::Value& answer : sink_.To(request_id)) {
      if (answer["code"].asString() != "RESPONSE_PENDING") found.push_back(answer);
    }
    return found;
  }
  bool Answered(const std::string& request_id) {
    return loop_.RunUntil([&] { return !Final(request_id).empty(); });
  }
  // The requests of that type that reached the server, as JSON, oldest first.
  Json::Value Arrived(const std::string& type) {
    // Asks the test server what it received, which lets a test check the message itself and not
    // just its effect.
    std::string body;
    server_.Control("GET", "/requests?type=" + type, {}, &body);
    return JsonOf(body)["requests"];
  }

  qvtest::QvTestLoop loop_;
  qvtest::QvTestServer server_;
  qvtest::RecordingCoreSink sink_;
  std::string cache_;
  // Null until SetUp creates the core. GoogleTest runs TearDown even when an assertion in SetUp
  // fails, so the pointer needs a defined value from the start.
  CQVSDKCore* core_ = nullptr;
};

// Runs the same request on two entries that take the two branches of MuteUnMuteBoard: entry 1 has
// the user as a direct member and must send a board update, entry 2 is reached through a team and
// must send a user update.
TEST_F(UserBoardScenario, MuteAsAMemberAndThroughATeam) {
  struct Case {
    uint64_t entry;
    const char* request_type;
  } const cases[] = {{1, "BOARD_REQUEST_UPDATE"}, {2, "USER_REQUEST_UPDATE_USER_BOARD"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request_type);
    const std::string id = Entry(c.entry);
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(Property(id, "is_notification_off").asBool());
    const std::string request_id = "mute-" + std::to_string(c.entry);
    EXPECT_EQ(AskItem(id, "MUTE_BOARD", request_id).first, QV_RESULT_PENDING);
    ASSERT_TRUE(Answered(request_id));
    // The flag is awaited separately from the answer, as the changed record need not be in place
    // when the answer arrives.
    ASSERT_TRUE(loop_.RunUntil([&] { return Property(id, "is_notification_off").asBool(); }));
    // Leaves time for a second answer to turn up, so that the count of one below means something.
    loop_.RunFor(std::chrono::milliseconds(300));
    ASSERT_EQ(Final(request_id).size(), 1u);
    EXPECT_EQ(Final(request_id)[0]["data"]["item_id"].asString(), id);
    const Json::Value sent = Arrived(c.request_type);
    // The two cases use different request types, so each expects one request of its type even
    // though both run in the same core.
    ASSERT_EQ(sent.size(), 1u);
    if (c.entry == 1) {
      // The member's own sequence.
      EXPECT_EQ(sent[0]["json"]["object"]["board"]["users"][0]["sequence"].asString(), "2");
    } else {
      // The sequence of the user's entry, in contrast to the member's sequence checked in the
      // other branch.
      EXPECT_EQ(sent[0]["json"]["object"]["user"]["boards"][0]["sequence"].asString(), "2");
    }
  }
}

// Subscribes to the category's list first and files the entry afterwards, so the entry's id can
// show up under work-boards as a result of the change.
TEST_F(UserBoardScenario, AFiledBinderJoinsItsCategorysSubscribedListAndTheCategoryIsRenamed) {
  CQVUserBoardCategoryPtr category = User()->GetUserBoardCategory(21);
  ASSERT_TRUE(category);
  const std::string category_id = category->GetId();
  AskItem(category_id, "RETRIEVE_LIST", "work-boards",
          R"(,"data":{"property":"boards","properties":["name"]},"options":{"is_subscribe":true})");
  const std::string entry = Entry(1);
  EXPECT_EQ(AskItem(entry, "ASSIGN_BOARD_TO_CATEGORY", "file", R"(,"data":{"category_id":")" + category_id + R"("})")
                .first,
            QV_RESULT_PENDING);
  ASSERT_TRUE(Answered("file"));
  EXPECT_EQ(Final("file")[0]["code"].asString(), "RESPONSE_SUCCESS");
  // Searches the whole answer as text for the entry's id, which keeps the test independent of how
  // the update is laid out.
  ASSERT_TRUE(loop_.RunUntil([&] {
    for (const Json::Value& answer : sink_.To("work-boards")) {
      if (QVJsonUtility::WriteJson(answer).find(entry) != std::string::npos) return true;
    }
    return false;
  }));

  AskItem(category_id, "UPDATE_CATEGORY", "rename", R"(,"data":{"category_name":"projects"})");
  ASSERT_TRUE(Answered("rename"));
  // A successful answer alone would not show that the local category changed, so the name is
  // polled until the new one is read back.
  ASSERT_TRUE(loop_.RunUntil([&] { return Property(category_id, "name").asString() == "projects"; }));
}

// Covers both ways a cover is answered: a download is pending first and then answered once through
// the sink, while a locally set path is returned immediately and nothing follows.
TEST_F(UserBoardScenario, ACoverIsAnsweredOnce) {
  const std::string entry = Entry(1);
  const auto [result, now] = AskItem(entry, "RETRIEVE_PROPERTY", "cover", R"(,"data":{"properties":["cover_path"]})");
  EXPECT_EQ(result, QV_RESULT_PENDING);
  EXPECT_EQ(now["code"].asString(), "RESPONSE_PENDING");
  ASSERT_TRUE(Answered("cover"));
  // A duplicate answer would arrive after the first, so the loop runs on briefly before counting.
  loop_.RunFor(std::chrono::milliseconds(300));
  ASSERT_EQ(Final("cover").size(), 1u);
  const std::string path = Final("cover")[0]["data"]["properties"]["cover_path"].asString();
  ASSERT_FALSE(path.empty()) << QVJsonUtility::WriteJson(Final("cover")[0]);
  EXPECT_TRUE(std::filesystem::exists(path));

  // A cover set here and waiting for upload is the answer at once.
  quorvel::Singleton<QVOfflineCacheMgr>::Instance()->SetLocalResourcePath("B0000000000000000000091", "/tmp/c.png");
  // Uses a new request id, so anything that arrived for it later would be visible on its own.
  const auto [local_result, local] =
      AskItem(entry, "RETRIEVE_PROPERTY", "local", R"(,"data":{"properties":["cover_path"]})");
  EXPECT_EQ(local_result, QV_RESULT_ANSWERED);
  EXPECT_EQ(local["data"]["properties"]["cover_path"].asString(), "/tmp/c.png");
  loop_.RunFor(std::chrono::milliseconds(300));
  // The immediate response was the whole answer; an entry in the sink would mean the request had
  // been answered twice.
  EXPECT_TRUE(sink_.To("local").empty());
}

TEST_F(UserBoardScenario, AnInvitedSeriesEndsWhenAPushMovesItsEndIntoThePast) {
  Ask(std::string(R"({"type":"RETRIEVE_LIST","request_id":"list","object_id":")") + kGrace +
      R"(","data":{"property":"boards"},"options":{"is_subscribe":true}})");
  // The id is kept as a string because the entry is expected to leave the list, and the deletion
  // notice is matched against it.
  const std::string series = Entry(5);
  ASSERT_FALSE(series.empty());
  // Shows that the series counts as active before the push, so the later removal is caused by the
  // new end.
  ASSERT_TRUE(User()->GetUserBoardBySequence(5)->IsActiveMeet());
  // The pushed rule repeats weekly on Mondays and its UNTIL falls in the same month as the start,
  // long past for any current clock. The single meeting lasts 1389002400000 - 1388998800000 =
  // 3600000 milliseconds, one hour. With no occurrence left, the series should drop out of the
  // subscribed list.
  ASSERT_EQ(server_.Control("POST", "/push",
                            std::string(R"({"object": "user { id: ')") + kGrace +
                                R"(' boards { sequence: 5 status: BOARD_INVITED board { id: 'M0000000000000000000095' )"
                                R"(islive: true sessions { sequence: 1 session { session_status: SESSION_SCHEDULED )"
                                R"(dtstart: 1388998800000 rrule: 'FREQ=WEEKLY;UNTIL=20140131T000000Z;BYDAY=MO' )"
                                R"(scheduled_start_time: 1388998800000 scheduled_end_time: 1389002400000 } } } } }"})"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] {
    for (const Json::Value& answer : sink_.To("list")) {
      const std::string text = QVJsonUtility::WriteJson(answer);
      // Both texts must be in the same answer, so a deletion of some other entry does not satisfy
      // the wait.
      if (text.find("DELETE") != std::string::npos && text.find(series) != std::string::npos) return true;
    }
    return false;
  }));
  // The series without an end stays.
  EXPECT_TRUE(User()->GetUserBoardBySequence(6));
}

// Each part takes the first item of a list, changes it and inspects the request the server
// received. The call log part goes on to two refused changes.
TEST_F(UserBoardScenario, TagAndCallLogChangesAndRefusals) {
  const auto tags = Ask(std::string(R"({"type":"RETRIEVE_LIST","request_id":"tags","object_id":")") + kGrace +
                        R"(","data":{"property":"tags"}})");
  ASSERT_GE(tags.second["data"]["tags"].size(), 1u) << QVJsonUtility::WriteJson(tags.second);
  const std::string tag = tags.second["data"]["tags"][0]["id"].asString();
  AskItem(tag, "USER_UPDATE_TAG", "tag", R"(,"data":{"value":"red"})");
  ASSERT_TRUE(Answered("tag"));
  EXPECT_EQ(Final("tag")[0]["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value sent_tag = Arrived("USER_REQUEST_UPDATE");
  ASSERT_EQ(sent_tag.size(), 1u);
  EXPECT_EQ(sent_tag[0]["json"]["object"]["user"]["tags"][0]["string_value"].asString(), "red");
  // An update carries the changed value alone; sending the name as well would show that unchanged
  // fields leak into the message.
  EXPECT_FALSE(sent_tag[0]["json"]["object"]["user"]["tags"][0].isMember("name"));

  const auto logs = Ask(std::string(R"({"type":"RETRIEVE_LIST","request_id":"logs","object_id":")") + kGrace +
                        R"(","data":{"property":"call_logs"}})");
  ASSERT_GE(logs.second["data"]["call_logs"].size(), 1u) << QVJsonUtility::WriteJson(logs.second);
  const std::string log = logs.second["data"]["call_logs"][0]["id"].asString();
  AskItem(log, "USER_UPDATE_CALL_LOG", "log", R"(,"data":{"call_status":230,"peer_sip_address":"sip:x"})");
  ASSERT_TRUE(Answered("log"));
  EXPECT_EQ(Final("log")[0]["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value sent_log = Arrived("USER_REQUEST_UPDATE_CALL_LOG");
  // Counted before the refusals below, which send more requests of this same type.
  ASSERT_EQ(sent_log.size(), 1u);
  const Json::Value& entry = sent_log[0]["json"]["object"]["user"]["call_logs"][0];
  // The client's number 230 has to reach the server as the ended status, and the flat
  // peer_sip_address as a field inside peer.
  EXPECT_EQ(entry["status"].asString(), "CALL_STATUS_ENDED");
  EXPECT_EQ(entry["peer"]["sip_address"].asString(), "sip:x");
  EXPECT_EQ(sent_log[0]["json"]["object"]["user"]["id"].asString(), kGrace);

  // Refused: the detail code when the server gives one, else its code (202
  // is no success either).
  struct Refusal {
    const char* rule;
    int detail_code;
  } const refusals[] = {
      {R"({"type":"USER_REQUEST_UPDATE_CALL_LOG","code":202,"times":1})", 202},
      {R"({"type":"USER_REQUEST_UPDATE_CALL_LOG","code":403,"detail_code":2000,"times":1})", 2000},
  };
  // Gives each refusal its own request id, refused-0 and refused-1, so the first final answer read
  // below belongs to the current rule.
  int index = 0;
  for (const Refusal& refusal : refusals) {
    // The rule is installed right before the request it is meant for, and the request is made only
    // if the server accepted the rule.
    ASSERT_EQ(server_.Control("POST", "/rules", refusal.rule), 200);
    const std::string id = "refused-" + std::to_string(index++);
    AskItem(log, "USER_UPDATE_CALL_LOG", id, R"(,"data":{"call_status":230})");
    ASSERT_TRUE(Answered(id));
    // For the first rule the response code 202 is reported, since no detail code is given; for the
    // second, 2000 takes the place of 403.
    EXPECT_EQ(Final(id)[0]["error"]["detail_code"].asInt(), refusal.detail_code) << refusal.rule;
  }
}

}  // namespace
