// test-label: e2e
// test-timeout: 300
// The whole core against the protocol test server, signed in with the
// fixture's token, on a binder's activities: favourites set and removed as the
// user's pushes tell, approval status sent and refused, web-app tokens, and
// when each member read an activity.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/board/CQVBoard.h"
#include "core/feed/CQVFeed.h"
#include "testing/fakes/ScenarioCore.h"

namespace {

constexpr char kToken[] = "fixture-token-ada-0001";
constexpr char kBoard[] = "BFEEDS00000000000000001";

// A 64-bit field of a request as the server recorded it (JSON gives it as text).
uint64_t Number(const Json::Value& value) { return value.isString() ? std::stoull(value.asString()) : value.asUInt64(); }

// Gives the tests a subscribed board and short ways to act on one activity. Feed turns a sequence
// into an item id, Property reads one value of that item, and ToFeed sends it a request. Sent
// keeps the result code of such a request, and Final waits for the later answer under the same
// request id, so a test passes one id to both.
class FeedScenario : public qvtest::ScenarioCore {
 protected:
  // The order matters: the server must run before the core starts against it, and the core must be
  // signed in before it can subscribe to the board.
  void SetUp() override {
    StartServer("feeds.textproto", "feeds");
    StartCore(kToken);
    On(kBoard, "sub", "SUBSCRIBE_BOARD");
    // Listing activities needs the board's content, so the test body waits for the up-to-date
    // state. A fatal failure here makes gtest skip the body.
    ASSERT_TRUE(loop_.RunUntil([&] { return Seen("sub", "BOARD_STATE_UPTODATE"); }));
  }

  // The item id of the activity of that sequence, found among the board's
  // listed activities.
  std::string Feed(uint64_t sequence) {
    // The page covers the first 50 activities; one listed further down would be reported as
    // missing.
    const Json::Value list = On(kBoard, "feeds-" + std::to_string(sequence), "GET_FEEDS_BY_PAGINATION",
                                R"({"start_feed":0,"next_count":50})");
    for (const Json::Value& entry : list["data"]["feeds"]) {
      const std::string id = entry["id"].asString();
      // The sequence is read through a property request for the entry's id, one request per entry
      // until the match.
      if (Property(id, "feed_sequence").asUInt64() == sequence) return id;
    }
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and the test runs on with an empty id.
    ADD_FAILURE() << "no activity " << sequence << " in " << list;
    return std::string();
  }
  Json::Value Property(const std::string& feed, const std::string& name) {
    return Properties(kBoard, feed, {name})[name];
  }
  Json::Value ToFeed(const std::string& feed, const std::string& id, const std::string& type,
                     const std::string& data = "{}", long* result = nullptr) {
    // The item id is passed as a bare JSON member without braces, such as "item_id":"abc", and the
    // id is inserted unescaped.
    return On(kBoard, id, type, data, R"("item_id":")" + feed + "\"", result);
  }
  // The result of a request that goes to the server (10001 once it went).
  long Sent(const std::string& feed, const std::string& id, const std::string& type, const std::string& data = "{}") {
    // Starting from 0 means a result that was never filled in cannot pass for 10001.
    long result = 0;
    ToFeed(feed, id, type, data, &result);
    return result;
  }
  Json::Value Final(const std::string& id) {
    const Json::Value answer = WaitFinal(id);
    // The check is not fatal: a null answer is still returned, and reading members of it gives
    // nulls, so the caller's own comparisons run without a crash.
    EXPECT_FALSE(answer.isNull()) << id << " not answered";
    return answer;
  }
};

TEST_F(FeedScenario, FavouriteSetAndRemovedFollowingTheUsersPushes) {
  const std::string feed = Feed(2601);
  EXPECT_FALSE(Property(feed, "is_favorite").asBool());
  EXPECT_EQ(Property(feed, "favorite_timestamp").asInt64(), 0);

  // Setting goes out as a board request naming the activity's sequence, while removing goes out as
  // a user request naming the favourite's sequence.
  ASSERT_EQ(Sent(feed, "set", "FEED_SET_FAVORITE"), 10001);
  EXPECT_EQ(Final("set")["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value set = Arrived("BOARD_REQUEST_CREATE_FAVORITE");
  // Fatal, because the next line indexes the first recorded request.
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(Number(set[0]["json"]["object"]["board"]["feeds"][0]["sequence"]), 2601u);
  // The flag is polled rather than read once, since the successful answer alone does not promise
  // that it has changed.
  ASSERT_TRUE(loop_.RunUntil([&] { return Property(feed, "is_favorite").asBool(); }));
  EXPECT_GT(Property(feed, "favorite_timestamp").asInt64(), 0);

  ASSERT_EQ(Sent(feed, "remove", "FEED_REMOVE_FAVORITE"), 10001);
  EXPECT_EQ(Final("remove")["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value removed = Arrived("USER_REQUEST_REMOVE_FAVORITE");
  ASSERT_EQ(removed.size(), 1u);
  // The favourite's own sequence, which the server gave it, not the activity's.
  const uint64_t favorite = Number(removed[0]["json"]["object"]["user"]["favorites"][0]["sequence"]);
  // The bound tells the two sequences apart: sending the activity's 2601 by mistake would fail it.
  EXPECT_GE(favorite, 400000u);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Property(feed, "is_favorite").asBool(); }));
  EXPECT_EQ(Property(feed, "favorite_timestamp").asInt64(), 0);
}

TEST_F(FeedScenario, FavouriteMarkedBeforeSignInShowsFromTheStartAndGoesByItsOwnSequence) {
  const std::string feed = Feed(2602);
  // Read without waiting, and with no set request in this test: the favourite has to be known by
  // the time the board is up to date.
  EXPECT_TRUE(Property(feed, "is_favorite").asBool());
  EXPECT_EQ(Property(feed, "favorite_timestamp").asInt64(), 3500);
  ASSERT_EQ(Sent(feed, "remove", "FEED_REMOVE_FAVORITE"), 10001);
  EXPECT_EQ(Final("remove")["code"].asString(), "RESPONSE_SUCCESS");
  const Json::Value removed = Arrived("USER_REQUEST_REMOVE_FAVORITE");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(Number(removed[0]["json"]["object"]["user"]["favorites"][0]["sequence"]), 390001u);
  ASSERT_TRUE(loop_.RunUntil([&] { return !Property(feed, "is_favorite").asBool(); }));
}

TEST_F(FeedScenario, ActorNameAndMeetingEntryOfTheSignedInUser) {
  auto board = std::dynamic_pointer_cast<CQVBoard>(Manager().GetObjectById(kBoard));
  ASSERT_TRUE(board);
  // The cast gives null when the item is not an activity, so callers assert the pointer before
  // using it.
  const auto activity = [&](uint64_t sequence) {
    return std::dynamic_pointer_cast<CQVFeed>(board->GetItemObject(Feed(sequence)));
  };
  CQVFeedPtr pages = activity(2601);
  ASSERT_TRUE(pages);
  // The actor carries no name: the member who did it.
  EXPECT_EQ(pages->GetActorName(), "Bob Example");
  EXPECT_FALSE(pages->HasMeetWithoutUserBoard());
  // A meeting whose binder Ada does not have: an entry made for it alone.
  CQVFeedPtr meeting = activity(2604);
  ASSERT_TRUE(meeting);
  EXPECT_TRUE(meeting->HasMeetWithoutUserBoard());
  EXPECT_FALSE(Property(Feed(2604), "meet").asString().empty());
}

TEST_F(FeedScenario, LocalActivityIsRefusedWithNothingSent) {
  // Going offline first keeps the new to-do pending, which leaves its activity without a server
  // sequence.
  Offline();
  const Json::Value todo = On(kBoard, "todo", "CREATE_TODO", R"({"name":"Offline"})");
  ASSERT_EQ(todo["code"].asString(), "RESPONSE_PENDING");
  const std::string local = todo["data"]["feed_id"].asString();
  ASSERT_FALSE(local.empty()) << todo;
  long result = 0;
  const Json::Value refused = ToFeed(local, "fav", "FEED_SET_FAVORITE", "{}", &result);
  EXPECT_EQ(result, 10002);
  EXPECT_EQ(refused["error"]["detail_code"].asInt(), 406);
  EXPECT_EQ(refused["error"]["description"].asString(), "feed has no sequence");
  // The favourite count is checked after reconnecting and after the to-do is answered, so a
  // request that had been queued instead of refused would have a chance to show up.
  Online();
  EXPECT_EQ(Final("todo")["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(Arrived("BOARD_REQUEST_CREATE_FAVORITE").size(), 0u);
}

TEST_F(FeedScenario, StatusRoundTripRefusalAndServerFailure) {
  const std::string feed = Feed(2610);
  EXPECT_EQ(Property(feed, "status").asInt(), 10);
  ASSERT_EQ(Sent(feed, "approve", "FEED_SET_STATUS", R"({"status":20})"), 10001);
  EXPECT_EQ(Final("approve")["code"].asString(), "RESPONSE_SUCCESS");
  ASSERT_TRUE(loop_.RunUntil([&] { return Property(feed, "status").asInt() == 20; }));

  long result = 0;
  // Status 7 is refused on the spot with 10002, so the server's count stays at the one approval.
  const Json::Value refused = ToFeed(feed, "seven", "FEED_SET_STATUS", R"({"status":7})", &result);
  EXPECT_EQ(result, 10002);
  EXPECT_EQ(refused["error"]["detail_code"].asInt(), 400);
  EXPECT_EQ(Arrived("BOARD_REQUEST_SET_FEED_STATUS").size(), 1u);

  // Posted after the approval has succeeded, because the rule names the same request type. The
  // error must then carry the rule's detail code 100, not its 403.
  ASSERT_EQ(Control("POST", "/rules",
                    R"({"type":"BOARD_REQUEST_SET_FEED_STATUS","code":403,"detail_code":100,"message":"no"})"),
            200);
  ASSERT_EQ(Sent(feed, "deny", "FEED_SET_STATUS", R"({"status":30})"), 10001);
  const Json::Value failed = Final("deny");
  EXPECT_EQ(failed["error"]["detail_code"].asInt(), 100);
  EXPECT_EQ(failed["error"]["description"].asString(), "no");
  // The failed change to 30 must leave the approved 20 in place.
  EXPECT_EQ(Property(feed, "status").asInt(), 20);
}

TEST_F(FeedScenario, WebappTokenWithAndWithoutDataAndWithTheConnectionDown) {
  const std::string with_token = Feed(2609);
  const std::string without = Feed(2601);
  ASSERT_EQ(Sent(with_token, "t1", "BOARD_CREATE_WEBAPP_TOKEN"), 10001);
  EXPECT_EQ(Final("t1")["data"]["account_link_token"].asString(), "webapp-token-2609");
  ASSERT_EQ(Sent(without, "t2", "BOARD_CREATE_WEBAPP_TOKEN"), 10001);
  const Json::Value empty = Final("t2");
  EXPECT_EQ(empty["code"].asString(), "RESPONSE_SUCCESS");
  EXPECT_EQ(empty["data"]["account_link_token"].asString(), "");

  Offline();
  // Counted before the offline attempt, so the last check compares against the requests that had
  // already arrived.
  const size_t sent = Arrived("BOARD_REQUEST_CREATE_WEBAPP_TOKEN").size();
  long result = 0;
  const Json::Value down = ToFeed(with_token, "t3", "BOARD_CREATE_WEBAPP_TOKEN", "{}", &result);
  EXPECT_NE(result, 10001);
  EXPECT_EQ(down["error"]["detail_code"].asInt(), 3000) << down;
  // Answered once, at once: nothing follows.
  loop_.RunFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(Finals("t3").empty());
  EXPECT_EQ(Arrived("BOARD_REQUEST_CREATE_WEBAPP_TOKEN").size(), sent);
}

TEST_F(FeedScenario, ReadStatusOfTheMembers) {
  const std::string feed = Feed(2610);  // at 5000
  long result = 0;
  const Json::Value answer = ToFeed(feed, "read", "FEED_GET_READ_STATUS", "{}", &result);
  // This request is answered directly with 10000, so the members are in the returned value and no
  // final answer is awaited.
  EXPECT_EQ(result, 10000);
  EXPECT_EQ(answer["code"].asString(), "RESPONSE_SUCCESS");
  // Bob read before and after (exact), Cleo's first read is later, Dan only
  // entered later, Eve never; Ada herself and the team are not listed.
  std::vector<std::pair<uint64_t, bool>> times;
  for (const Json::Value& member : answer["data"]["members"]) {
    times.emplace_back(member["timestamp"].asUInt64(), member["is_exact_time"].asBool());
  }
  // Sorting by time makes the comparison independent of the order in which members are listed.
  std::sort(times.begin(), times.end());
  // The activity is at 5000. Time 0 stands for never having read it, 6000 is the one exact time,
  // and 7000 and 8000 are later but inexact. Comparing whole vectors also fixes the count at four,
  // so an extra member would fail.
  const std::vector<std::pair<uint64_t, bool>> expected = {{0, false}, {6000, true}, {7000, false}, {8000, false}};
  EXPECT_EQ(times, expected) << answer;
}

}  // namespace
