// test-label: e2e
// test-timeout: 300
// The signed-in user of the whole core over the real transport library against
// the protocol test server, signed in with a token of an account whose record
// holds every collection: pushed boards reach the "boards" subscriber as one
// answer, a team board's change its team under "categories"; categories pushed
// in a new order; the picture downloaded once for two reads, and a failed
// download; a meeting whose end has passed leaves the list at the meet timer's
// tick; a start from the cache answers before any connection, and a push made
// meanwhile merges once connected.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/request/QVHandlerResult.h"
#include "core/user/CQVUser.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

using namespace std::chrono_literals;
using qvtest::JsonOf;

constexpr char kGrace[] = "U0000000000000000000002";
constexpr char kToken[] = "fixture-token-grace-0001";

// The entry sequence an item id of the user's entries ends in.
uint64_t SequenceOf(const std::string& item_id) {
  const std::string digits = item_id.substr(item_id.rfind('-') + 1);
  return digits.empty() || !std::all_of(digits.begin(), digits.end(), ::isdigit) ? 0 : std::stoull(digits);
}

// An item id as "sequence", or "kind/sequence" for items of another kind
// than the user's entries (the id's second group).
std::string KeyOf(const std::string& item_id) {
  const std::string kind = item_id.size() > 13 ? item_id.substr(9, 4) : std::string();
  const std::string sequence = std::to_string(SequenceOf(item_id));
  return kind.empty() || kind == "0000" ? sequence : kind + "/" + sequence;
}

class UserScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("user.textproto", "user-scenario");
    ASSERT_EQ(Control("POST", "/groups",
                      R"({"group": "id: 'G_ORG_GRACE' type: GROUP_TYPE_ORG name: 'Compilers' revision: 2"})"),
              200);
  }

  // A core on the cache, subscribed to the user; signed in with the token
  // when asked, else left to start from the cache.
  void Start(bool sign_in) {
    core_ = CreateSDKCore(qvtest::ScenarioCoreConfig(server_, cache_), &sink_);
    qvtest::AllowPlainHttpTransfers();
    Ask(R"({"type":"SUBSCRIBE_USER_STATE","request_id":"state"})");
    Ask(std::string(R"({"type":"SUBSCRIBE_USER","request_id":"me","object_id":")") + kGrace + R"("})");
    if (!sign_in) return;
    core_->ReConnect(kToken);
    ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_ONLINE"; }));
  }
  void Stop() { StopCore(); }

  std::pair<long, Json::Value> List(const std::string& request_id, const std::string& name, bool subscribe,
                                    const std::string& properties = "[]") {
    return Call(R"({"request_id":")" + request_id + R"(","type":"RETRIEVE_LIST","object_id":")" + kGrace +
                R"(","data":{"property":")" + name + R"(","properties":)" + properties + "}" +
                (subscribe ? R"(,"options":{"is_subscribe":true})" : "") + "}");
  }
  std::pair<long, Json::Value> Read(const std::string& request_id, const std::string& names) {
    return Call(R"({"request_id":")" + request_id + R"(","type":"RETRIEVE_PROPERTY","object_id":")" + kGrace +
                R"(","data":{"properties":[)" + names + "]}}");
  }
  // Sequences of the entries a list answer names, in order.
  static std::vector<uint64_t> Sequences(const Json::Value& entries) {
    std::vector<uint64_t> sequences;
    for (const Json::Value& entry : entries) sequences.push_back(SequenceOf(entry["id"].asString()));
    return sequences;
  }
  // "OPERATION sequence" of each entry of the list events that reached the
  // request id, one text per answer.
  std::vector<std::string> Events(const std::string& request_id, const std::string& list) const {
    std::vector<std::string> texts;
    for (const Json::Value& answer : sink_.To(request_id)) {
      std::string text;
      for (const Json::Value& entry : answer["data"][list]) {
        text += entry["operation"].asString() + " " + KeyOf(entry["id"].asString()) + ", ";
      }
      if (!text.empty()) texts.push_back(text);
    }
    return texts;
  }
  // The user events that reached "me", by name.
  size_t UserEvents(const std::string& name) const {
    size_t count = 0;
    for (const Json::Value& answer : sink_.To("me")) {
      for (const Json::Value& event : answer["data"]["event"]) count += event["name"].asString() == name;
    }
    return count;
  }

  int PushUser(const std::string& text) {
    return Control("POST", "/push", std::string(R"({"object": "user { id: ')") + kGrace + "' " + text + R"( }"})");
  }
  int Downloads(const std::string& path) {
    std::string body;
    Control("GET", "/user-downloads", {}, &body);
    return JsonOf(body)["downloads"][path].asInt();
  }
};

TEST_F(UserScenario, PushedBoardsReachTheBoardsAndCategoriesSubscribers) {
  Start(true);
  const auto [listed, boards] = List("boards", "boards", true);
  ASSERT_EQ(listed, QV_RESULT_ANSWERED);
  const std::vector<uint64_t> sequences = Sequences(boards["data"]["boards"]);
  for (uint64_t sequence : {100, 101, 102}) {
    EXPECT_NE(std::find(sequences.begin(), sequences.end(), sequence), sequences.end()) << sequence;
  }
  List("categories", "categories", true);

  // A new, a changed and a deleted board: one answer.
  ASSERT_EQ(PushUser("boards { board { id: 'BG00000000000000000009' name: 'New' } status: BOARD_MEMBER "
                     "sequence: 103 revision: 4 } "
                     "boards { board { id: 'BG00000000000000000001' name: 'Renamed' } status: BOARD_MEMBER "
                     "type: BOARD_OWNER category: 20 sequence: 100 revision: 4 } "
                     "boards { sequence: 101 is_deleted: true revision: 4 }"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Events("boards", "boards").empty(); }));
  loop_.RunFor(300ms);
  EXPECT_EQ(Events("boards", "boards"), (std::vector<std::string>{"ADD 103, UPDATE 100, DELETE 101, "}));
  // Each board's category: the new one's default category, the deleted one's
  // own, though its entry now comes without it.
  ASSERT_FALSE(Events("categories", "categories").empty());
  EXPECT_EQ(Events("categories", "categories").front(), "UPDATE 0003/0, UPDATE 20, UPDATE 21, ");

  // A team board's change is its team's UPDATE under "categories".
  ASSERT_EQ(PushUser("boards { board { id: 'BG00000000000000000003' name: 'Navy, renamed' "
                     "users { group { id: 'G_TEAM_NAVY' } status: BOARD_MEMBER type: BOARD_READ_WRITE sequence: 1 } } "
                     "status: BOARD_MEMBER is_group: true sequence: 102 revision: 5 }"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return Events("categories", "categories").size() > 1; }));
  EXPECT_EQ(Events("categories", "categories").back(), "UPDATE 11, ");
}

TEST_F(UserScenario, APushedOrganisationBoardIsListedAsAGroupBoard) {
  Start(true);
  // The timeline that asks for the organisation's boards, subscribed.
  const auto timeline = [&](const std::string& request_id, bool subscribe) {
    return Call(R"({"request_id":")" + request_id + R"(","type":"RETRIEVE_TIMELINE_V1","object_id":")" + kGrace +
                R"(","data":{"properties":["is_org_public_board"]},"options":{"show_org_public_board":true)" +
                (subscribe ? R"(,"is_subscribe":true)" : "") + "}}");
  };
  // Whether the timeline lists the entry of that sequence as a group board.
  const auto group_board = [&](const std::string& request_id, uint64_t sequence) {
    const Json::Value answer = timeline(request_id, false).second;
    for (const Json::Value& board : answer["data"]["boards"]) {
      if (SequenceOf(board["id"].asString()) == sequence) return board["is_org_public_board"].asBool();
    }
    ADD_FAILURE() << "not listed: " << sequence;
    return false;
  };
  ASSERT_EQ(timeline("timeline", true).first, QV_RESULT_ANSWERED);
  const char* shared = "users { group { id: 'G_ORG_GRACE' } status: BOARD_MEMBER type: BOARD_READ sequence: 1 }";
  ASSERT_EQ(PushUser(std::string("boards { board { id: 'BG00000000000000000010' name: 'Everyone' ") + shared +
                     " } status: BOARD_MEMBER sequence: 105 revision: 4 }"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Events("timeline", "boards").empty(); }));
  EXPECT_EQ(Events("timeline", "boards"), (std::vector<std::string>{"ADD 105, "}));
  EXPECT_TRUE(group_board("shared", 105));
  // No longer shared with the organisation: a plain entry again, one UPDATE.
  ASSERT_EQ(PushUser("boards { board { id: 'BG00000000000000000010' name: 'Some' "
                     "users { group { id: 'G_ORG_GRACE' } is_deleted: true sequence: 1 } } "
                     "status: BOARD_MEMBER sequence: 105 revision: 5 }"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return Events("timeline", "boards").size() > 1; }));
  EXPECT_EQ(Events("timeline", "boards").back(), "UPDATE 105, ");
  EXPECT_FALSE(group_board("unshared", 105));
}

TEST_F(UserScenario, CategoriesPushedInANewOrder) {
  Start(true);
  List("categories", "categories", true);
  const auto read = [&](const std::string& id) {
    return List(id, "categories", false, R"(["boards_count","name"])").second["data"]["categories"];
  };
  const Json::Value before = read("before");
  ASSERT_TRUE(before.isArray());
  // The default category, the teams and the unordered category sort as 0,
  // then by sequence; the ordered ones by their numbers.
  std::vector<std::string> names;
  for (const Json::Value& entry : before) names.push_back(entry["name"].isNull() ? "-" : entry["name"].asString());
  EXPECT_EQ(names.back(), "Later");
  EXPECT_EQ(names[names.size() - 2], "Sooner");

  ASSERT_EQ(PushUser("categories { name: 'Later' order_number: '5' sequence: 20 revision: 4 }"), 200);
  ASSERT_TRUE(loop_.RunUntil([&] { return UserEvents("CATEGORY_ORDER_UPDATED") > 0; }));
  const Json::Value after = read("after");
  ASSERT_EQ(after.size(), before.size());
  std::map<std::string, int> counts;
  for (const Json::Value& entry : after) {
    if (entry["name"].isString()) counts[entry["name"].asString()] = entry["boards_count"].asInt();
  }
  EXPECT_EQ(after[after.size() - 1]["name"].asString(), "Sooner");
  EXPECT_EQ(after[after.size() - 2]["name"].asString(), "Later");
  EXPECT_EQ(counts["Later"], 1);
  EXPECT_EQ(counts["Sooner"], 1);
  EXPECT_EQ(counts["Unordered"], 0);
}

TEST_F(UserScenario, ThePictureDownloadsOnceForTwoReadsAndAFailureSaysSo) {
  Start(true);
  const auto [first, first_answer] = Read("p1", R"("picture2x")");
  const auto [second, second_answer] = Read("p2", R"("picture2x")");
  EXPECT_EQ(first, QV_RESULT_PENDING);
  EXPECT_EQ(second, QV_RESULT_PENDING);
  EXPECT_EQ(first_answer["code"].asString(), "RESPONSE_PENDING");
  ASSERT_TRUE(loop_.RunUntil([&] { return !sink_.To("p1").empty() && !sink_.To("p2").empty(); }));
  loop_.RunFor(300ms);
  for (const char* id : {"p1", "p2"}) {
    const std::vector<Json::Value> answers = sink_.To(id);
    ASSERT_EQ(answers.size(), 1u) << id;
    EXPECT_EQ(answers[0]["code"].asString(), "RESPONSE_SUCCESS") << id;
    const std::string path = answers[0]["data"]["properties"]["picture2x"].asString();
    EXPECT_TRUE(std::filesystem::exists(path)) << id << ": " << path;
  }
  EXPECT_EQ(Downloads("/user/40"), 1);

  // The server refuses the next transfer: the read fails with the transport's error type.
  ASSERT_EQ(Control("POST", "/transfers", R"({"status": 500, "times": 1})"), 200);
  EXPECT_EQ(Read("s1", R"("signature")").first, QV_RESULT_PENDING);
  ASSERT_TRUE(loop_.RunUntil([&] { return !sink_.To("s1").empty(); }));
  const Json::Value failed = sink_.To("s1").back();
  EXPECT_NE(failed["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_TRUE(failed.isMember("tp_error_type")) << QVJsonUtility::WriteJson(failed);
  EXPECT_EQ(Downloads("/user/signature"), 1);
}

TEST_F(UserScenario, AMeetingWhoseEndPassedLeavesTheListAtTheTimersTick) {
  Start(true);
  const auto listed = [&](const std::string& request_id, uint64_t sequence) {
    const std::vector<uint64_t> sequences = Sequences(List(request_id, "boards", true).second["data"]["boards"]);
    return std::find(sequences.begin(), sequences.end(), sequence) != sequences.end();
  };
  // Started, scheduled ahead and recurring are listed; ended, or an
  // invitation whose end has passed, are not.
  EXPECT_TRUE(listed("boards", 110));
  EXPECT_TRUE(listed("boards", 111));
  EXPECT_TRUE(listed("boards", 112));
  EXPECT_FALSE(listed("boards", 113));
  EXPECT_FALSE(listed("boards", 114));

  // An invitation to a meeting that ends in three seconds.
  const uint64_t end = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::system_clock::now().time_since_epoch())
                                                 .count()) +
                       3000;
  ASSERT_EQ(PushUser("boards { board { id: 'BM00000000000000000006' name: 'Short meeting' islive: true "
                     "sessions { session { session_key: '100000006' session_status: SESSION_SCHEDULED "
                     "scheduled_end_time: " +
                     std::to_string(end) +
                     " } sequence: 1 } } status: BOARD_INVITED type: BOARD_READ_WRITE sequence: 115 revision: 4 }"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Events("boards", "boards").empty(); }));
  EXPECT_EQ(Events("boards", "boards"), (std::vector<std::string>{"ADD 115, "}));
  // Read while it runs: listed, and so watched by the timer, which ticks
  // every ten seconds.
  ASSERT_TRUE(listed("read", 115));
  ASSERT_TRUE(loop_.RunUntil([&] { return Events("boards", "boards").size() > 1; }, 25s));
  EXPECT_EQ(Events("boards", "boards"), (std::vector<std::string>{"ADD 115, ", "DELETE 115, "}));
}

TEST_F(UserScenario, AStartFromTheCacheAnswersAndMergesAPushOnceConnected) {
  // Signed in with the password: the login saves the last user.
  Start(false);
  Ask(R"({"type":"SUBSCIBE_NETWORK_STATE","request_id":"net"})");
  ASSERT_TRUE(loop_.RunUntil([&] { return core_->GetNetworkState() == 2; })) << "never connected";
  Ask(R"({"request_id":"login","type":"LOGIN","data":{"type":"email","email":"grace@example.test",)"
      R"("password":"cobol-1959"}})");
  ASSERT_TRUE(loop_.RunUntil([&] { return LastState() == "USER_STATE_ONLINE"; }));
  ASSERT_TRUE(List("warm", "boards", false).second["data"]["boards"].isArray());
  // The meetings set aside at loading: the ended one and the overdue invitation.
  EXPECT_EQ(Manager().GetCurrentUser()->GetSetAsideBoardIndexes().size(), 2u);
  Stop();

  // Changed while the client was away.
  ASSERT_EQ(PushUser("boards { board { id: 'BG00000000000000000008' name: 'Meanwhile' } status: BOARD_MEMBER "
                     "sequence: 104 revision: 4 }"),
            200);
  ASSERT_EQ(Control("POST", "/rules", R"({"type": "CLIENT_REQUEST_CONNECT", "delay_ms": 1500})"), 200);
  Start(false);
  const auto [listed, boards] = List("boards", "boards", true);
  EXPECT_EQ(listed, QV_RESULT_ANSWERED);
  const std::vector<uint64_t> sequences = Sequences(boards["data"]["boards"]);
  EXPECT_NE(std::find(sequences.begin(), sequences.end(), 100u), sequences.end());
  EXPECT_EQ(std::find(sequences.begin(), sequences.end(), 104u), sequences.end());
  const auto [read, properties] = Read("props", R"("email","first_name")");
  EXPECT_EQ(read, QV_RESULT_ANSWERED);
  EXPECT_EQ(properties["data"]["properties"]["email"].asString(), "grace@example.test");
  EXPECT_NE(LastState(), "USER_STATE_ONLINE");

  // The connection's answer brings the whole user again: the board is new.
  core_->ReConnect(kToken);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Events("boards", "boards").empty(); }));
  EXPECT_NE(Events("boards", "boards").front().find("ADD 104, "), std::string::npos);
  EXPECT_EQ(Sequences(List("again", "boards", false).second["data"]["boards"]).size(), sequences.size() + 1);
}

}  // namespace
