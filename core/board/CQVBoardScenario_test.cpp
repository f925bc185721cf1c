// test-label: e2e
// test-timeout: 300
// Binders through the whole core (real transport, SDK core, object manager)
// against the protocol test server seeded with the board fixture: a cached
// binder restored offline answers its lists and values; a push reaches the
// list, order and board subscribers; feeds page and merge up to the limit; a
// mention removed after load unmarks its feed; teams the user is not in are
// subscribed along with the binder and unsubscribed with it.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/feed/CQVFeed.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/QVHandlerResult.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

using quorvel::internal_sdk_core::CQVSDKCore;
using qvtest::JsonOf;

constexpr char kAda[] = "U0000000000000000000001";
constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kWorkshop[] = "BW000000000000000000001";
constexpr char kTeamRoom[] = "BT000000000000000000001";

// The item id of a record of that sequence.
std::string Id(uint64_t sequence) {
  const std::string digits = std::to_string(sequence);
  return "00000000-0000-0000-0000-" + std::string(12 - digits.size(), '0') + digits;
}

class BoardScenario : public qvtest::ScenarioCore {
 protected:
  void SetUp() override {
    StartServer("board.textproto", "board-scenario");
    for (const char* team : {"T_MINE", "T_OTHER"}) {
      ASSERT_EQ(Control("POST", "/groups",
                        std::string(R"({"group": "id: ')") + team + R"(' type: GROUP_TYPE_TEAM revision: 2"})"),
                200);
    }
    StartCore(true);
  }

  // A core on the cache; signed in with the fixture's token when online.
  void StartCore(bool online) {
    SDKCoreConfig config = qvtest::ScenarioCoreConfig(server_, cache_);
    config.domainEmail = "mail.example";
    ScenarioCore::StartCore(online ? kToken : "", config);
  }

  // A request to the board; rest holds further members, each after a comma.
  Json::Value OnBoard(const std::string& board, const std::string& request_id, const std::string& type,
                      const std::string& rest = "") {
    return Ask(R"({"request_id":")" + request_id + R"(","type":")" + type + R"(","object_id":")" + board + "\"" +
               rest + "}");
  }
  Json::Value List(const std::string& board, const std::string& request_id, const std::string& list,
                   const std::string& rest = "") {
    return OnBoard(board, request_id, "RETRIEVE_LIST", R"(,"data":{"property":")" + list + "\"}" + rest);
  }
  // Subscribed online, cached, and up to date.
  void Subscribe(const std::string& board, const std::string& request_id) {
    OnBoard(board, request_id, "SUBSCRIBE_BOARD");
    ASSERT_TRUE(loop_.RunUntil([&] { return Seen(request_id, "BOARD_STATE_UPTODATE"); })) << board;
  }
  // The groups of the requests of that type that reached the server; with a
  // board, of those made on the board's behalf only.
  std::vector<std::string> GroupsOf(const std::string& type, const std::string& board = "") {
    std::vector<std::string> groups;
    for (const Json::Value& request : Arrived(type)) {
      const Json::Value& group = request["json"]["object"]["group"];
      if (!board.empty() && group["boards"][0]["board"]["id"].asString() != board) continue;
      groups.push_back(group["id"].asString());
    }
    return groups;
  }
};

std::vector<std::string> Ids(const Json::Value& list) {
  std::vector<std::string> ids;
  for (const Json::Value& entry : list) ids.push_back(entry.isString() ? entry.asString() : entry["id"].asString());
  return ids;
}

// (1) The cached binder, restored by a core that starts offline, answers its
// lists and values from the cache.
TEST_F(BoardScenario, ACachedBinderRestoredOfflineAnswersListsAndValues) {
  Subscribe(kWorkshop, "s0");
  // Unloading the binder stores it.
  OnBoard(kWorkshop, "s0", "UNSUBSCRIBE_BOARD");
  ASSERT_TRUE(loop_.RunUntil([&] {
    return std::filesystem::exists(cache_ + "/" + kAda + "/" + kWorkshop + ".pb");
  })) << "the binder was not stored";
  StopCore();
  StartCore(false);
  ASSERT_EQ(core_->GetUserState(), CQVSDKCore::kUserStateOffline);
  OnBoard(kWorkshop, "s1", "SUBSCRIBE_BOARD");
  ASSERT_NE(Manager().GetBoardById(kWorkshop), nullptr) << "the binder did not come from the cache";

  // "todos" answers bare ids; "files" with pages their ids and page ids.
  const Json::Value files = List(kWorkshop, "f", "files", R"(,"filters":["is_load_pages"])")["data"]["files"];
  ASSERT_EQ(files.size(), 1u) << files;
  EXPECT_EQ(files[0]["id"].asString(), Id(10));
  EXPECT_EQ(Ids(files[0]["pages"]), (std::vector<std::string>{Id(20), Id(21)}));
  EXPECT_EQ(Ids(List(kWorkshop, "t", "todos")["data"]), (std::vector<std::string>{Id(31), Id(30), Id(32)}));
  EXPECT_EQ(Ids(List(kWorkshop, "t", "todos", R"(,"filters":["is_open"])")["data"]),
            (std::vector<std::string>{Id(30), Id(32)}));
  EXPECT_EQ(Ids(List(kWorkshop, "t", "todos", R"(,"filters":["is_complete"])")["data"]),
            (std::vector<std::string>{Id(31)}));
  EXPECT_EQ(Ids(List(kWorkshop, "t", "todos", R"(,"filters":["assign_to_me"])")["data"]),
            (std::vector<std::string>{Id(32)}));

  const Json::Value values = Properties(kWorkshop, {"access_type", "owner", "email_address", "has_cover"});
  EXPECT_EQ(values["access_type"].asInt(), BOARD_OWNER);
  EXPECT_EQ(values["owner"].asString(), Id(1));
  EXPECT_EQ(values["email_address"].asString(), "workshop@mail.example");
  EXPECT_TRUE(values["has_cover"].asBool());

  // Ada's own entries and to-dos, also offline.
  const Json::Value mine =
      Properties(kWorkshop, {"self_member", "self_board_user", "user_board", "assign_to_me_todo_count"});
  EXPECT_EQ(mine["self_member"].asString(), Id(1));
  EXPECT_EQ(mine["self_board_user"].asString(), Id(1));
  EXPECT_FALSE(mine["user_board"].asString().empty()) << mine;
  EXPECT_EQ(mine["assign_to_me_todo_count"].asInt(), 1);
  // Lists of values have no JSON form: the typed read gives them.
  const auto typed = [&](const std::string& name) {
    long result = QV_RESULT_ANSWERED;
    return Manager().GetBoardById(kWorkshop)->GetProperty("r", kWorkshop, "", name, result).StringListValue();
  };
  EXPECT_EQ(typed("assign_to_me_todo"), (std::vector<std::string>{Id(32)}));
  EXPECT_EQ(typed("created_by_me_todo"), (std::vector<std::string>{Id(30)}));
}

// (2) One push that adds, updates, deletes and reorders to-dos, renames the
// binder and shows members typing and entering.
TEST_F(BoardScenario, APushReachesListOrderAndBoardSubscribers) {
  Subscribe(kWorkshop, "s");
  List(kWorkshop, "t", "todos", R"(,"options":{"is_subscribe":true})");
  List(kWorkshop, "u", "users", R"(,"options":{"is_subscribe":true})");
  const size_t first = sink_.answers.size();
  // The change takes the server's time: a typing mark of now is current, one
  // of a minute ago is not.
  const uint64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_EQ(Push("board { id: 'BW000000000000000000001' name: 'Shop' description: 'Tools' "
                 "todos { sequence: 30 order_number: '5' revision: 10 } "
                 "todos { sequence: 31 is_deleted: true revision: 10 } "
                 "todos { sequence: 33 name: 'Varnish' order_number: '4' created_time: 1003 revision: 10 } "
                 "users { sequence: 1 accessed_time: 4999000 type_indication_timestamp: " + std::to_string(now - 60000) +
                 " revision: 10 } users { sequence: 2 type_indication_timestamp: " + std::to_string(now) +
                 " revision: 10 } }"),
            200);
  ASSERT_TRUE(loop_.RunUntil([&] { return Seen("t", "TODO_ORDER_UPDATED"); }));
  loop_.RunFor(std::chrono::milliseconds(200));

  const std::vector<Json::Value> todos = Since(first, "t");
  ASSERT_EQ(todos.size(), 2u);
  EXPECT_EQ(todos[0]["data"]["todos"], JsonOf(R"([{"id":")" + Id(33) + R"(","operation":"ADD"},{"id":")" + Id(30) +
                                              R"(","operation":"UPDATE"},{"id":")" + Id(31) +
                                              R"(","operation":"DELETE"}])"));
  EXPECT_EQ(todos[1]["data"]["event"][0]["name"].asString(), "TODO_ORDER_UPDATED");

  // The members' list event first, then the entering and typing events, then the name and description, each response
  // repeating the events of this change before it.
  std::vector<std::string> order;
  std::vector<std::string> board_events;
  for (size_t i = first; i < sink_.answers.size(); ++i) {
    const auto& [id, answer] = sink_.answers[i];
    if (id != "u" && id != "s") continue;
    order.push_back(id);
    if (id != "s") continue;
    std::string names;
    for (const Json::Value& event : answer["data"]["event"]) {
      names += (names.empty() ? "" : ",") + event["name"].asString();
      if (event.isMember("boarduser_id")) names += ":" + event["boarduser_id"].asString();
    }
    board_events.push_back(names);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"u", "s", "s", "s"}));
  EXPECT_EQ(board_events, (std::vector<std::string>{
                              "BOARD_USER_ENTER_BOARD:" + Id(1) + ",BOARD_USER_IS_TYPING:" + Id(2),
                              "BOARD_NAME_UPDATED",
                              "BOARD_NAME_UPDATED,BOARD_UPDATED",
                          }));
}

// (3) Feeds page from the cache; 100 feeds of one push merge one by one, 101
// are too many.
TEST_F(BoardScenario, FeedsPageAndMergeUpToTheLimit) {
  Subscribe(kWorkshop, "s");
  const Json::Value page = OnBoard(kWorkshop, "page", "GET_FEEDS_BY_PAGINATION", R"(,"data":{"prev_count":2})");
  EXPECT_EQ(Ids(page["data"]["feeds"]), (std::vector<std::string>{Id(42), Id(43)}));
  List(kWorkshop, "f", "feeds", R"(,"options":{"is_subscribe":true})");

  uint64_t sequence = 100;
  for (int count : {CQVBoard::kMaxMergedFeeds, CQVBoard::kMaxMergedFeeds + 1}) {
    std::string change = "board { id: 'BW000000000000000000001' ";
    for (int i = 0; i < count; ++i) {
      change += "feeds { type: FEED_BOARD_COMMENT revision: 10 sequence: " + std::to_string(++sequence) + " } ";
    }
    const size_t first = sink_.answers.size();
    ASSERT_EQ(Push(change + "}"), 200);
    ASSERT_TRUE(loop_.RunUntil([&] { return !Since(first, "f").empty(); })) << count;
    const Json::Value data = Since(first, "f")[0]["data"];
    if (count == CQVBoard::kMaxMergedFeeds) {
      EXPECT_EQ(data["feeds"].size(), static_cast<unsigned>(count));
    } else {
      EXPECT_EQ(data["event"][0]["name"].asString(), "BOARD_TOO_MANY_FEEDS");
    }
  }
}

// (4) A mention that a user push removes after the binder loaded unmarks
// the feed it marked.
TEST_F(BoardScenario, AMentionRemovedAfterLoadUnmarksItsFeed) {
  Subscribe(kWorkshop, "s");
  List(kWorkshop, "f", "feeds", R"(,"options":{"is_subscribe":true})");
  ASSERT_EQ(Push("user { id: 'U0000000000000000000001' mentionmes { sequence: 500 revision: 10 "
                 "board { id: 'BW000000000000000000001' feeds { sequence: 41 } } } }"),
            200);
  CQVFeedPtr feed;
  ASSERT_TRUE(loop_.RunUntil([&] {
    CQVBoardPtr board = Manager().GetBoardById(kWorkshop);
    feed = board ? board->GetFeed(41, "", false) : nullptr;
    return feed && feed->IsUserMentionMe();
  }));
  const size_t first = sink_.answers.size();
  ASSERT_EQ(Push("user { id: 'U0000000000000000000001' mentionmes { sequence: 500 is_deleted: true revision: 11 } }"), 200);
  ASSERT_TRUE(loop_.RunUntil([&] { return !feed->IsUserMentionMe(); }));
  loop_.RunFor(std::chrono::milliseconds(100));
  ASSERT_FALSE(Since(first, "f").empty());
  EXPECT_EQ(Since(first, "f")[0]["data"]["feeds"],
            JsonOf(R"([{"id":")" + Id(41) + R"(","operation":"UPDATE"}])"));
}

// (5) The team the user is not in follows the binder's subscription; the one
// the user is in gives the user its access.
TEST_F(BoardScenario, TeamsFollowTheBinderAndGiveAccess) {
  // The user's own teams come with the user's object after the sign-in; on a
  // busy machine the binder may be subscribed before they are known. The
  // user's own subscription of them may reach the server after the log was
  // cleared: only the binder's count here.
  ASSERT_TRUE(loop_.RunUntil([&] { return Manager().IsUserInGroup("T_MINE"); }));
  Control("DELETE", "/requests");
  Subscribe(kTeamRoom, "s");
  ASSERT_TRUE(loop_.RunUntil([&] { return !GroupsOf("GROUP_REQUEST_SUBSCRIBE", kTeamRoom).empty(); }));
  EXPECT_EQ(GroupsOf("GROUP_REQUEST_SUBSCRIBE", kTeamRoom), (std::vector<std::string>{"T_OTHER"}));
  // Ada is here only through her team: that entry is hers, no person entry is.
  const Json::Value values = Properties(kTeamRoom, {"access_type", "self_member", "self_board_user"});
  EXPECT_EQ(values["access_type"].asInt(), BOARD_READ);
  EXPECT_EQ(values["self_member"].asString(), Id(1));
  EXPECT_EQ(values["self_board_user"].asString(), "");

  EXPECT_EQ(OnBoard(kTeamRoom, "s", "UNSUBSCRIBE_BOARD")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_TRUE(loop_.RunUntil([&] { return !GroupsOf("GROUP_REQUEST_UNSUBSCRIBE").empty(); }));
  EXPECT_EQ(GroupsOf("GROUP_REQUEST_UNSUBSCRIBE"), (std::vector<std::string>{"T_OTHER"}));
}

}  // namespace
