// test-label: e2e
// test-timeout: 300
// The whole core over the real transport library against the protocol test
// server, signed in with the fixture's token: board subscriptions shared by
// two subscribers, unsubscribed once each; pushes of a board and of the user;
// the organisation subscribed without its members; after a dropped connection
// boards and groups subscribed again with their revisions; the organisation's
// expiry signs the user out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "boarddef.pb.h"
#include "core/cache/PBObjectMgr.h"
#include "core/object/PBObject.h"
#include "core/request/QVHandlerResult.h"
#include "testing/fakes/ScenarioCore.h"

namespace {


constexpr char kAda[] = "U0000000000000000000001";
constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBoard[] = "B0000000000000000000001";

// What reached one request id: "data" "state", or the event names, or "code".
std::vector<std::string> To(const qvtest::RecordingCoreSink& sink, const std::string& request_id) {
  std::vector<std::string> seen;
  for (const Json::Value& answer : sink.To(request_id)) {
    if (answer["data"].isMember("state")) {
      seen.push_back(answer["data"]["state"].asString());
    } else if (answer["data"].isMember("event")) {
      for (const Json::Value& event : answer["data"]["event"]) seen.push_back(event["name"].asString());
    } else {
      seen.push_back(answer["code"].asString());
    }
  }
  return seen;
}

size_t Count(const qvtest::RecordingCoreSink& sink, const std::string& request_id, const std::string& what) {
  const std::vector<std::string> seen = To(sink, request_id);
  return static_cast<size_t>(std::count(seen.begin(), seen.end(), what));
}

class SubscriptionScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("", "scenario");
    // Ada is a member of the organisation G_ORG, which has members.
    ASSERT_EQ(Control("POST", "/groups",
                      R"({"group": "id: 'G_ORG' type: GROUP_TYPE_ORG name: 'Analytical' revision: 4 )"
                      R"(members { user { id: 'U0000000000000000000001' } status: GROUP_MEMBER sequence: 1 }"})"),
              200);
    ASSERT_EQ(Control("POST", "/push",
                      R"({"object": "user { id: 'U0000000000000000000001' groups { group { id: 'G_ORG' )"
                      R"(type: GROUP_TYPE_ORG } status: GROUP_MEMBER sequence: 10 revision: 4 } }"})"),
              200);
    core_ = CreateSDKCore(qvtest::ScenarioCoreConfig(server_, cache_), &sink_);
    Ask(R"({"type":"SUBSCRIBE_USER_STATE","request_id":"state"})");
    Ask(std::string(R"({"type":"SUBSCRIBE_USER","request_id":"me","object_id":")") + kAda + R"("})");
    core_->ReConnect(kToken);
    ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_ONLINE"; }));
    ASSERT_EQ(Manager().GetCurrentUserId(), kAda);
  }

  std::pair<long, Json::Value> Board(const char* type, const std::string& request_id) {
    long result = 0;
    Json::Value answer = On(kBoard, request_id, type, "{}", "", &result);
    return {result, answer};
  }
  uint64_t CachedRevision(const std::string& key) {
    PBObjectPtr holder = Manager().GetPBObjectMgr()->GetPBObjectByKey(key);
    return holder ? PBObjectMgr::GetCacheObjectRevision(holder->GetObject()) : 0;
  }
};

TEST_F(SubscriptionScenario, BoardsUserAndOrganisationStayCurrent) {
  // The organisation is subscribed without its members and reported up to date.
  ASSERT_TRUE(loop_.RunUntil([&] { return Count(sink_, "me", "ORG_UPTODATE") > 0; }));
  const Json::Value groups = Arrived("GROUP_REQUEST_SUBSCRIBE");
  ASSERT_GE(groups.size(), 1u);
  EXPECT_EQ(groups[0]["json"]["object"]["group"]["id"].asString(), "G_ORG");
  EXPECT_EQ(groups[0]["json"]["params"][0]["name"].asString(), "SUBSCRIBE_REQUEST_NO_GROUP_MEMBERS");
  EXPECT_EQ(Manager().GetSubscribedGroups().count("G_ORG"), 1u);

  // A first subscription brings the board into the cache.
  Board("SUBSCRIBE_BOARD", "s0");
  ASSERT_TRUE(loop_.RunUntil([&] { return Count(sink_, "s0", "BOARD_STATE_UPTODATE") > 0; }));
  const uint64_t revision = CachedRevision(kBoard);
  ASSERT_GT(revision, 0u);
  EXPECT_EQ(Board("UNSUBSCRIBE_BOARD", "s0").second["code"].asString(), "RESPONSE_SUCCESS");
  // The unsubscription is answered before it is sent: let it reach the server
  // before its list of arrived requests is cleared, or it would count below.
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_UNSUBSCRIBE").size() == 1; }));
  Control("DELETE", "/requests");

  // Two subscriptions of the cached board share one server subscription.
  const auto [first, first_answer] = Board("SUBSCRIBE_BOARD", "s1");
  EXPECT_EQ(first, QV_RESULT_PENDING);
  EXPECT_EQ(first_answer["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(first_answer["data"]["state"].asString(), "BOARD_STATE_READY");
  const auto [second, second_answer] = Board("SUBSCRIBE_BOARD", "s2");
  EXPECT_EQ(second, QV_RESULT_ANSWERED);
  EXPECT_EQ(second_answer["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_TRUE(loop_.RunUntil([&] {
    return Count(sink_, "s1", "BOARD_STATE_UPTODATE") > 0 && Count(sink_, "s2", "BOARD_STATE_UPTODATE") > 0;
  }));
  EXPECT_EQ(To(sink_, "s2"), (std::vector<std::string>{"BOARD_STATE_READY", "BOARD_STATE_UPTODATE"}));
  const Json::Value subscriptions = Arrived("BOARD_REQUEST_SUBSCRIBE");
  ASSERT_EQ(subscriptions.size(), 1u);
  EXPECT_EQ(subscriptions[0]["json"]["object"]["board"]["revision"].asString(), std::to_string(revision));

  // A pushed change of the board reaches its cache and its change file.
  ASSERT_EQ(Control("POST", "/push", R"({"object": "board { id: 'B0000000000000000000001' name: 'Mill' }"})"), 200);
  ASSERT_TRUE(loop_.RunUntil([&] { return CachedRevision(kBoard) > revision; }));
  EXPECT_TRUE(std::filesystem::exists(cache_ + "/" + kAda + "/" + kBoard + ".latest.pb"));

  // A pushed change of the user's verification is told with its new value.
  ASSERT_EQ(Control("POST", "/push", R"({"object": "user { id: 'U0000000000000000000001' email_verified: false }"})"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return Count(sink_, "me", "EMAIL_VERIFY_CHANGED") > 0; }));
  for (const auto& [id, answer] : sink_.answers) {
    if (id == "me" && answer["data"]["event"][0]["name"] == "EMAIL_VERIFY_CHANGED") {
      EXPECT_FALSE(answer["data"]["event"][0]["is_verified"].asBool());
    }
  }

  // Each unsubscription is answered once, at once; nothing stays pending.
  for (const char* id : {"s1", "s2"}) {
    const auto [result, answer] = Board("UNSUBSCRIBE_BOARD", id);
    EXPECT_EQ(result, QV_RESULT_ANSWERED);
    EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
  }
  ASSERT_TRUE(loop_.RunUntil([&] { return Arrived("BOARD_REQUEST_UNSUBSCRIBE").size() == 1; }));
  loop_.RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(Count(sink_, "s1", "RESPONSE_SUCCESS") + Count(sink_, "s2", "RESPONSE_SUCCESS"), 0u);
  EXPECT_EQ(Manager().FindSdkRequestById("s1"), nullptr);
  EXPECT_EQ(Manager().FindSdkRequestById("s2"), nullptr);
}

TEST_F(SubscriptionScenario, AfterADroppedConnectionBoardsAndGroupsAreSubscribedAgainAndExpirySignsOut) {
  ASSERT_TRUE(loop_.RunUntil([&] { return Count(sink_, "me", "ORG_UPTODATE") > 0; }));
  Board("SUBSCRIBE_BOARD", "s1");
  ASSERT_TRUE(loop_.RunUntil([&] { return Count(sink_, "s1", "BOARD_STATE_UPTODATE") > 0; }));
  const uint64_t revision = CachedRevision(kBoard);
  Control("DELETE", "/requests");

  ASSERT_EQ(Control("POST", "/drop", R"({"transport": "ws"})"), 200);
  ASSERT_TRUE(loop_.RunUntil([&] {
    return Arrived("BOARD_REQUEST_SUBSCRIBE").size() == 1 && Arrived("GROUP_REQUEST_SUBSCRIBE").size() == 1;
  })) << "boards and groups were not subscribed again";
  const Json::Value board = Arrived("BOARD_REQUEST_SUBSCRIBE")[0]["json"]["object"]["board"];
  EXPECT_EQ(board["revision"].asString(), std::to_string(revision));
  const Json::Value group = Arrived("GROUP_REQUEST_SUBSCRIBE")[0]["json"]["object"]["group"];
  EXPECT_EQ(group["revision"].asString(), "4");
  ASSERT_TRUE(loop_.RunUntil([&] { return Count(sink_, "s1", "BOARD_STATE_UPTODATE") > 1; }));

  // The organisation's subscription ends: the user is signed out.
  const size_t signed_out = Count(sink_, "state", "USER_STATE_NONE");
  ASSERT_EQ(Control("POST", "/push",
                    R"({"response": "code: RESPONSE_SUBSCRIPTION_DATA object { group { id: 'G_ORG' )"
                    R"(type: GROUP_TYPE_ORG status: GROUP_EXPIRED_SUBSCRIPTION } }"})"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return Count(sink_, "state", "USER_STATE_NONE") > signed_out; }));
  EXPECT_TRUE(Manager().GetCurrentUserId().empty());
}

}  // namespace
