// Server changes reaching the board's subscribers: list events per
// collection, the to-do order event, cumulative board events, the feed limit
// and the user's marks of feeds.
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <json/json.h>

#include <algorithm>
#include <list>
#include <tuple>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/feed/CQVObjectFeedRule.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/object/PBObject.h"
#include "core/reflection/CProtoBase.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/workflow/CQVBoardFlowHandler.h"
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVTodo.h"
#include "core/workflow/CQVTransaction.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

// An empty indentation makes the writer put the value on one line without spaces. Json::Value
// keeps object keys sorted, so "id" comes before "operation" and the text can be compared with a
// literal whatever order the keys were set in.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// Writes the sequence in decimal and fills the last group with zeros to 12 places, so Id(72) is
// 00000000-0000-0000-0000-000000000072. The sequence may have at most 12 digits, since the padding
// length is an unsigned subtraction that would wrap.
std::string Id(uint64_t sequence) {
  const std::string digits = std::to_string(sequence);
  return "00000000-0000-0000-0000-" + std::string(12 - digits.size(), '0') + digits;
}

// A board on a fake object manager. A test runs Load, then subscribes, then pushes, and reads with
// Pushed what the push sent. The fake keeps every answer for the whole test, so first_pushed marks
// where the answers of interest begin. Events are compared as exact text, which also fixes the
// order of their entries.
class CQVBoardUpdates : public testing::Test {
 protected:
  // Puts a new board over the same holder. The fake's answers, board_subscribers and first_pushed
  // are left as they are, so a test that loads in a loop has to subscribe to lists again on the
  // new board, which also moves first_pushed past the earlier pass.
  void Load(const std::string& content) {
    CacheObject object;
    *object.mutable_board() = ParseTestBoard(content);
    holder->SetObject(object, true);
    board = std::make_shared<CQVBoard>(holder);
    board->Reset();
  }
  // The server's change: the holder takes the new content, the board the change.
  void Push(const std::string& content, const std::string& change, uint64_t updated_time = 0) {
    // The holder is changed first because the board's update code may read the content while it
    // handles the change, and should find the new state there. The two texts are independent and
    // nothing checks that they agree; several tests push a deletion that the content does not
    // show.
    CacheObject object;
    *object.mutable_board() = ParseTestBoard(content);
    holder->SetObject(object, true);
    CacheObject pushed;
    *pushed.mutable_board() = ParseTestBoard(change);
    // 0 stands for no time given and leaves the field unset, so a change time of 0 cannot be
    // pushed explicitly.
    if (updated_time) pushed.set_updated_time(updated_time);
    board->OnObjectUpdate(pushed, board_subscribers);
  }
  // Writes the subscriber straight into the map that Push hands to the board, so unlike Subscribe
  // it causes no answer and does not move first_pushed. The second value of the pair starts out as
  // an empty JSON value. The same id again replaces the entry.
  void SubscribeBoard(const std::string& id) {
    auto request = std::make_shared<Json::Value>();
    (*request)["request_id"] = id;
    board_subscribers[id] = {request, std::make_shared<Json::Value>()};
  }
  // Asks the board for a list as a client would, with the option that keeps the request
  // subscribed. The request id given here is the one to pass to Pushed later.
  void Subscribe(const std::string& id, const std::string& list) {
    fake.Call(*board, R"({"request_id":")" + id + R"(","type":"RETRIEVE_LIST","object_id":"B1",)"
                      R"("data":{"property":")" + list + R"("},"options":{"is_subscribe":true}})");
    // The call is itself answered with the list, and that answer must not count as pushed. Each
    // later Subscribe moves the mark again, so subscribe to everything a test needs before the
    // push whose events it checks.
    first_pushed = fake.answers().size();
  }
  // The "data" of the answers to the request id given by pushes, in order.
  std::vector<std::string> Pushed(const std::string& id) {
    // Only reads: the mark is not moved, so several request ids can be looked at after one push.
    // To see a second push alone, the test sets first_pushed to the current number of answers
    // before it.
    std::vector<std::string> data;
    for (size_t i = first_pushed; i < fake.answers().size(); ++i) {
      const Json::Value& answer = *fake.answers()[i];
      // Other subscribers' answers lie in between and are skipped, so the result shows the order
      // within one request id only. PushedOrder gives the order across request ids.
      if (answer["request_id"].asString() == id) data.push_back(Compact(answer["data"]));
    }
    return data;
  }

  // Declared before the board, so it is destroyed after the fixture has let go of its board.
  qvtest::FakeObjectMgr fake;
  std::shared_ptr<PBObject> holder = std::make_shared<PBObject>("board");
  CQVBoardPtr board;
  // Handed to the board with every Push; empty unless SubscribeBoard was called, and then only the
  // list subscribers hear of a change.
  QVJsonRequestMap board_subscribers;
  // Index into the fake's answers of the first one that counts as pushed.
  size_t first_pushed = 0;
};

// One change with all kinds of entries. The event groups them as ADD, UPDATE, DELETE and not as
// they stand in the change: to-do 1 comes first there but last in the event, while 2 and 3 keep
// their order among the updates. The order text of to-do 3 goes from "3" to "0.5", which brings
// the order event as a second answer of its own.
TEST_F(CQVBoardUpdates, TodosAddedUpdatedDeletedAndReorderedThenTheOrderEvent) {
  Load(R"(id: "B1" revision: 1 todos { sequence: 1 order_number: "1" } todos { sequence: 2 order_number: "2" }
          todos { sequence: 3 order_number: "3" })");
  Subscribe("t", "todos");
  Push(R"(id: "B1" revision: 2 todos { sequence: 1 is_deleted: true } todos { sequence: 2 order_number: "2" name: "x" }
          todos { sequence: 3 order_number: "0.5" } todos { sequence: 4 order_number: "4" })",
       R"(todos { sequence: 1 is_deleted: true } todos { sequence: 2 name: "x" } todos { sequence: 3 order_number: "0.5" }
          todos { sequence: 4 })");
  EXPECT_EQ(Pushed("t"), (std::vector<std::string>{
                             R"({"todos":[{"id":")" + Id(4) + R"(","operation":"ADD"},{"id":")" + Id(2) +
                                 R"(","operation":"UPDATE"},{"id":")" + Id(3) + R"(","operation":"UPDATE"},{"id":")" +
                                 Id(1) + R"(","operation":"DELETE"}]})",
                             R"({"event":[{"name":"TODO_ORDER_UPDATED"}]})"}));

  // A change that leaves every order text as it was has no order event.
  first_pushed = fake.answers().size();
  // The change does mention an order_number for to-do 2, but with the text "2" the content already
  // had. Being mentioned is not enough; the text has to differ.
  Push(R"(id: "B1" revision: 3 todos { sequence: 2 order_number: "2" name: "y" } todos { sequence: 3 order_number: "0.5" }
          todos { sequence: 4 order_number: "4" })",
       R"(todos { sequence: 2 name: "y" order_number: "2" })");
  EXPECT_EQ(Pushed("t"), (std::vector<std::string>{R"({"todos":[{"id":")" + Id(2) + R"(","operation":"UPDATE"}]})"}));
}

// A deleted to-do's activities leave "feeds" with it, deleted here or by the
// server; one without a list of activities takes its creation along.
TEST_F(CQVBoardUpdates, ADeletedTodosActivitiesLeaveTheFeeds) {
  // Feed 61 is the to-do's creation and 62 a comment on it. Both have to go, although the change
  // that deletes the to-do names neither of them.
  const std::string content = R"(id: "B1" revision: 1 todos { sequence: 5 client_uuid: "t5" }
    feeds { sequence: 61 type: FEED_TODO_CREATE board { todos { sequence: 5 } } }
    feeds { sequence: 62 type: FEED_TODO_COMMENT board { todos { sequence: 5 } } })";
  const std::string deleted = R"(id: "B1" revision: 2 todos { sequence: 5 client_uuid: "t5" is_deleted: true }
    feeds { sequence: 61 type: FEED_TODO_CREATE board { todos { sequence: 5 } } }
    feeds { sequence: 62 type: FEED_TODO_COMMENT board { todos { sequence: 5 } } })";
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "deleted here" : "deleted by the server");
    // Loaded anew for each pass, as the first one deletes the to-do and then brings it back.
    Load(content);
    ASSERT_TRUE(board->GetTodo(5, ""));
    Subscribe("f", "feeds");
    if (local) {
      // The client's own request to the board. The "feeds" events it causes come after the mark
      // that Subscribe set, so Pushed finds them just like those of a server change.
      fake.Call(*board, R"({"request_id":"d","type":"DELETE_TODO","object_id":"B1","data":{"todo_id":")" + Id(5) +
                            R"("}})");
    } else {
      // The content still holds both feeds, so their DELETE entries can only follow from the
      // deletion of the to-do.
      Push(deleted, "todos { sequence: 5 is_deleted: true }");
    }
    // Searches every "feeds" event for the two deletions, so it does not matter whether they come
    // in one event or two. A feed told deleted in two events would be listed twice and fail the
    // comparison. Within one event 61 is looked for first, so the order of entries there is not
    // checked.
    std::vector<std::string> told;
    for (const std::string& data : Pushed("f")) {
      for (uint64_t sequence : {61, 62}) {
        // The pattern runs from the id into the operation, so a DELETE that belongs to another
        // entry of the same event does not match.
        if (data.find(Id(sequence) + R"(","operation":"DELETE")") != std::string::npos) {
          told.push_back(std::to_string(sequence));
        }
      }
    }
    EXPECT_EQ(told, (std::vector<std::string>{"61", "62"}));
    // The rest concerns a refused request, and a server change has no request that could be
    // refused.
    if (!local) continue;
    // Refused, the to-do comes back with its activities.
    fake.Respond(fake.sent().size() - 1, "code: RESPONSE_ERROR_NOT_FOUND");
    // The last event is taken because the earlier ones, with the deletions, are still among the
    // answers after the mark.
    const std::string back = Pushed("f").back();
    for (uint64_t sequence : {61, 62}) {
      EXPECT_NE(back.find(Id(sequence) + R"(","operation":"ADD")"), std::string::npos) << back;
    }
  }
}

// A pushed activity of a to-do whose list is built joins that list; "feeds"
// hears of it once. One whose list is not built waits for the list.
TEST_F(CQVBoardUpdates, APushedActivityJoinsItsTodosBuiltList) {
  const std::string content = R"(id: "B1" revision: 1 todos { sequence: 5 client_uuid: "t5" }
    todos { sequence: 6 client_uuid: "t6" }
    feeds { sequence: 61 type: FEED_TODO_CREATE board { todos { sequence: 5 } } })";
  Load(content);
  CQVTodoPtr todo = board->GetTodo(5, "");
  CQVTodoPtr unbuilt = board->GetTodo(6, "");
  ASSERT_TRUE(todo && unbuilt);
  // Asked on to-do 5 itself, not on the board: this builds its list of activities and subscribes
  // to it. To-do 6 gets no such request, so its list stays unbuilt until the end of the test.
  fake.Call(*todo, R"({"request_id":"a","type":"RETRIEVE_LIST","object_id":"B1","item_id":")" + todo->GetId() +
                       R"(","data":{"property":"todo_activities"},"options":{"is_subscribe":true}})");
  // Subscribed after the to-do's own list, so the mark lies behind the first answers of both
  // requests.
  Subscribe("f", "feeds");
  Push(content + R"( feeds { sequence: 62 type: FEED_TODO_COMMENT board { todos { sequence: 5 } } }
    feeds { sequence: 63 type: FEED_TODO_COMMENT board { todos { sequence: 6 } } })",
       R"(feeds { sequence: 62 type: FEED_TODO_COMMENT board { todos { sequence: 5 } } }
    feeds { sequence: 63 type: FEED_TODO_COMMENT board { todos { sequence: 6 } } })");
  // Only feed 62 belongs to to-do 5. Feed 63 comes in the same change but is about to-do 6 and
  // must not show up here.
  EXPECT_EQ(Pushed("a"), std::vector<std::string>{R"({"todo_activities":[{"id":")" + Id(62) + R"(","operation":"ADD"}]})"});
  // "feeds" gets both activities in one event, each once, although 62 also went into the to-do's
  // own list.
  EXPECT_EQ(Pushed("f"), std::vector<std::string>{R"({"feeds":[{"id":")" + Id(62) + R"(","operation":"ADD"},{"id":")" +
                                                  Id(63) + R"(","operation":"ADD"}]})"});
  std::vector<CQVFeedPtr> activities;
  todo->GetActivities(activities, false);
  // The creation 61, which was there when the list was built, and the pushed 62. A third entry
  // would mean that 62 was added twice.
  EXPECT_EQ(activities.size(), 2u);
  activities.clear();
  // This call builds the list of to-do 6, now from content that has feed 63. It has to appear
  // exactly once, although it was pushed before the list existed.
  unbuilt->GetActivities(activities, false);
  ASSERT_EQ(activities.size(), 1u);
  EXPECT_EQ(activities[0]->GetSequence(), 63u);
}

// The events of one change gather in one response, which is sent again each time one is added.
// Name and description change here, so the subscriber gets two answers: the first with the name
// event, the second with the name event and BOARD_UPDATED. A subscriber that adds up the answers
// would count the name event twice.
TEST_F(CQVBoardUpdates, BoardEventsAreCumulativeWithinOneChange) {
  Load(R"(id: "B1" name: "Plans" description: "d" iscall: false)");
  SubscribeBoard("b");
  first_pushed = fake.answers().size();
  Push(R"(id: "B1" name: "New" description: "e")", R"(name: "New" description: "e")");
  EXPECT_EQ(Pushed("b"), (std::vector<std::string>{R"({"event":[{"name":"BOARD_NAME_UPDATED"}]})",
                                                   R"({"event":[{"name":"BOARD_NAME_UPDATED"},{"name":"BOARD_UPDATED"}]})"}));
  // The second push is looked at alone. Its first answer starts with one event again, so nothing
  // gathered in the previous change is carried over.
  first_pushed = fake.answers().size();
  // The same call flag still counts; the recording tag counts once.
  Push(R"(id: "B1" name: "New")", R"(iscall: false tags { name: "START_WITH_RECORDING" } tags { name: "START_WITH_RECORDING" })");
  // The change has three entries, the flag and two equal tags, but gives two events: one for the
  // flag and one for both tags together. The second answer repeats the first event, as the
  // response is cumulative.
  EXPECT_EQ(Pushed("b"), (std::vector<std::string>{R"({"event":[{"name":"BOARD_UPDATED"}]})",
                                                   R"({"event":[{"name":"BOARD_UPDATED"},{"name":"BOARD_UPDATED"}]})"}));
}

// A board can exist before its content has arrived. Empty text parses to a board without id or
// name, and the first push has to supply both.
TEST_F(CQVBoardUpdates, ABoardMadeWithoutContentTakesItsIdAndNameFromTheFirstChange) {
  Load("");
  ASSERT_EQ(board->GetObjectId(), "");
  SubscribeBoard("b");
  // The content has the name, the change does not mention it.
  Push(R"(id: "B1" name: "Plans" revision: 1)", R"(id: "B1" revision: 1)");
  // Both getters are checked, as both have to follow the id that came with the change.
  EXPECT_EQ(board->GetObjectId(), "B1");
  EXPECT_EQ(board->GetBoardId(), "B1");
  // The same name again is no change.
  first_pushed = fake.answers().size();
  // The change mentions the name, but with the value the board took over in the first push. No
  // answer at all is expected, so the new revision number causes no event either.
  Push(R"(id: "B1" name: "Plans" revision: 2)", R"(name: "Plans" revision: 2)");
  EXPECT_EQ(Pushed("b"), std::vector<std::string>{});
}

// The feeds of a change: up to the limit each one is merged; above it the
// subscribers hear that there were too many.
TEST_F(CQVBoardUpdates, FeedsMergedOneByOneUpToTheLimit) {
  // Runs at the limit and one above it, so a limit that is off by one fails in one of the two
  // passes.
  for (int count : {CQVBoard::kMaxMergedFeeds, CQVBoard::kMaxMergedFeeds + 1}) {
    Load(R"(id: "B1")");
    Subscribe("f", "feeds");
    Subscribe("d", "delegate_feeds");
    std::string content = R"(id: "B1" )";
    std::string change;
    for (int i = 1; i <= count; ++i) {
      // The first feed is a pending invitation and the others are of a type the delegate list does
      // not take. That list is therefore expected to get exactly one entry, whatever the count.
      const std::string type = i == 1 ? "FEED_RELATIONSHIP_INVITE_PENDING" : "FEED_BOARD_CREATE";
      content += "feeds { sequence: " + std::to_string(i) + " type: " + type + " } ";
      change += "feeds { sequence: " + std::to_string(i) + " type: " + type + " } ";
    }
    first_pushed = fake.answers().size();
    Push(content, change);
    const std::vector<std::string> feeds = Pushed("f");
    // One answer in both passes: either a single event that lists every feed, or a single event
    // saying there were too many. An answer per feed would fail here.
    ASSERT_EQ(feeds.size(), 1u) << count;
    Json::Value parsed;
    ASSERT_TRUE(Json::Reader().parse(feeds[0], parsed));
    if (count <= CQVBoard::kMaxMergedFeeds) {
      // At the limit every feed of the change has its own entry, so the array is as long as the
      // count.
      EXPECT_EQ(parsed["feeds"].size(), static_cast<unsigned>(count));
    } else {
      // Above the limit the event replaces the list entirely; the exact text shows that no "feeds"
      // array comes with it.
      EXPECT_EQ(feeds[0], R"({"event":[{"name":"BOARD_TOO_MANY_FEEDS"}]})");
    }
    // The pending invitation reaches the delegate list either way.
    EXPECT_EQ(Pushed("d"), (std::vector<std::string>{R"({"delegate_feeds":[{"id":")" + Id(1) + R"(","operation":"ADD"}]})"}))
        << count;
  }
}

// Mention 500 points to feed 10 of this board. Mention 501 points to a feed with the same sequence
// on another board, so that only a comparison of the board id keeps the two apart.
TEST_F(CQVBoardUpdates, AMentionRemovedLaterUnmarksItsFeed) {
  Load(R"(id: "B1" feeds { sequence: 10 type: FEED_BOARD_CREATE })");
  Subscribe("f", "feeds");
  CacheObject user;
  google::protobuf::TextFormat::ParseFromString(
      R"(user { mentionmes { sequence: 500 board { id: "B1" feeds { sequence: 10 } } }
                mentionmes { sequence: 501 board { id: "OTHER" feeds { sequence: 10 } } } })",
      &user);
  board->OnUserObjectUpdate(user);
  // The pointer is kept over the next update: the same feed object must change its mark, not a new
  // one made in its place.
  CQVFeedPtr feed = board->GetFeed(10, "", false);
  ASSERT_NE(feed, nullptr);
  EXPECT_TRUE(feed->IsUserMentionMe());

  // The removal carries only the mention's own sequence, without board or feed. The board must
  // therefore remember from the first update that mention 500 marked feed 10. Mention 501 remains
  // and must not keep the mark alive.
  CacheObject removal;
  google::protobuf::TextFormat::ParseFromString(R"(user { mentionmes { sequence: 500 is_deleted: true } })", &removal);
  board->OnUserObjectUpdate(removal);
  EXPECT_FALSE(feed->IsUserMentionMe());
  // One UPDATE for setting the mark and one for taking it away. The mention of the other board
  // adds no entry.
  EXPECT_EQ(Pushed("f"), (std::vector<std::string>{R"({"feeds":[{"id":")" + Id(10) + R"(","operation":"UPDATE"}]})",
                                                   R"({"feeds":[{"id":")" + Id(10) + R"(","operation":"UPDATE"}]})"}));
}

// Members: who joins, stays or leaves the "users" list, then one response
// per board subscriber with the typing and entering events of the change,
// typing counting up to 999 ms from the change's time.
TEST_F(CQVBoardUpdates, MembersThenTheirTypingAndEnteringEvents) {
  Load(R"(id: "B1" users { sequence: 70 status: BOARD_MEMBER } users { sequence: 71 status: BOARD_MEMBER })");
  // The members exist before the push, so the update has a former state to compare with: 70 and 71
  // are in, the others are not.
  board->BuildMembers();
  Subscribe("u", "users");
  SubscribeBoard("b");
  const uint64_t now = 1'000'000;
  // User 70 stays a member, 71 falls back to a mere request and leaves, 72 joins as invited and 73
  // as a member. User 74 is new but only requested, so it neither joins nor leaves and gets no
  // entry.
  Push(R"(id: "B1" users { sequence: 70 status: BOARD_MEMBER } users { sequence: 71 status: BOARD_MEMBER_REQUESTED }
          users { sequence: 72 status: BOARD_INVITED } users { sequence: 73 status: BOARD_MEMBER }
          users { sequence: 74 status: BOARD_MEMBER_REQUESTED })",
       R"(users { sequence: 72 status: BOARD_INVITED type_indication_timestamp: 999001 }
          users { sequence: 73 status: BOARD_MEMBER type_indication_timestamp: 999000 }
          users { sequence: 70 status: BOARD_MEMBER type_indication_timestamp: 1000999 accessed_time: 5000 }
          users { sequence: 71 status: BOARD_MEMBER_REQUESTED }
          users { sequence: 74 status: BOARD_MEMBER_REQUESTED })",
       now);
  // Grouped as ADD, UPDATE, DELETE, with the two additions in the order of the change. User 74 is
  // absent.
  EXPECT_EQ(Pushed("u"), (std::vector<std::string>{
                             R"({"users":[{"id":")" + Id(72) + R"(","operation":"ADD"},{"id":")" + Id(73) +
                             R"(","operation":"ADD"},{"id":")" + Id(70) + R"(","operation":"UPDATE"},{"id":")" +
                             Id(71) + R"(","operation":"DELETE"}]})"}));
  // The list event comes before the board subscriber's events.
  std::vector<std::string> order;
  // Takes the request ids of all answers since the mark, whoever they are for, since the order
  // between two subscribers is what counts here.
  for (size_t i = first_pushed; i < fake.answers().size(); ++i) order.push_back((*fake.answers()[i])["request_id"].asString());
  EXPECT_EQ(order, (std::vector<std::string>{"u", "b"}));
  const std::vector<std::string> events = Pushed("b");
  // Unlike the name and description events of a board, these come in one response for the whole
  // change.
  ASSERT_EQ(events.size(), 1u);
  Json::Value parsed;
  ASSERT_TRUE(Json::Reader().parse(events[0], parsed));
  const Json::Value& list = parsed["event"];
  ASSERT_EQ(list.size(), 3u) << events[0];
  // The change's time is 1000000. User 72 typed at 999001, 999 ms before, and counts; 73 typed at
  // 999000, 1000 ms before, and does not. User 70 is at 1000999, 999 ms after, and counts too, so
  // the distance is taken in both directions. The typing events carry the change's time, the
  // entering event the accessed_time of 5000.
  const std::vector<std::tuple<std::string, std::string, uint64_t>> expected = {
      {"BOARD_USER_IS_TYPING", Id(72), now},
      {"BOARD_USER_IS_TYPING", Id(70), now},
      {"BOARD_USER_ENTER_BOARD", Id(70), 5000},
  };
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i]["name"].asString(), std::get<0>(expected[i])) << i;
    EXPECT_EQ(list[i]["boarduser_id"].asString(), std::get<1>(expected[i])) << i;
    EXPECT_EQ(list[i]["timestamp"].asUInt64(), std::get<2>(expected[i])) << i;
  }
  // User 71 has left and 74 never joined, so neither is found by sequence, although the content
  // still has both. An invited user such as 72 is found.
  EXPECT_EQ(board->GetBoardUserBySequence(71), nullptr);
  EXPECT_EQ(board->GetBoardUserBySequence(74), nullptr);
  ASSERT_NE(board->GetBoardUserBySequence(72), nullptr);
  // A member that left is still reachable by its item id.
  EXPECT_NE(board->GetItemObject(Id(71)), nullptr);
}

// Read marks: removed and repeated reads keep their times, each user's
// times stay in ascending order.
TEST_F(CQVBoardUpdates, ReadMarksKeepEveryTimeInOrder) {
  Load(R"(id: "B1")");
  // Of the four marks only the first two count: the third has no user and the fourth has sequence
  // 0. The times arrive as 30 and 10 and are kept as 10, 30.
  Push(R"(id: "B1")", R"(user_activities { sequence: 1 timestamp: 30 actor { user { id: "U1" } } }
                         user_activities { sequence: 2 timestamp: 10 actor { user { id: "U1" } } }
                         user_activities { sequence: 3 timestamp: 10 actor { } }
                         user_activities { sequence: 0 timestamp: 10 actor { user { id: "U2" } } })");
  EXPECT_EQ(board->GetUserActivityTimes("U1"), (std::list<uint64_t>{10, 30}));
  EXPECT_TRUE(board->GetUserActivityTimes("U2").empty());
  // Mark 2 repeats time 10, which is added a second time. The removal of mark 1 leaves its 30 in
  // place, and the removed mark 9 does not bring in its 5. That gives 10, 10, 30.
  Push(R"(id: "B1")", R"(user_activities { sequence: 2 timestamp: 10 actor { user { id: "U1" } } }
                         user_activities { sequence: 1 is_deleted: true actor { user { id: "U1" } } }
                         user_activities { sequence: 9 is_deleted: true timestamp: 5 actor { user { id: "U1" } } })");
  EXPECT_EQ(board->GetUserActivityTimes("U1"), (std::list<uint64_t>{10, 10, 30}));
}

// Comments and signatures: their feeds go out first ("feeds"), then the
// collection's own list; a deletion takes the item out of the index.
TEST_F(CQVBoardUpdates, CommentsAndSignaturesReportTheirFeedsFirst) {
  Load(R"(id: "B1" comments { sequence: 5 } signatures { sequence: 6 } signatures { sequence: 7 }
          feeds { sequence: 20 type: FEED_BOARD_COMMENT board { comments { sequence: 5 } } }
          feeds { sequence: 21 type: FEED_SIGNATURE_STATUS_UPDATE board { signatures { sequence: 6 } } })");
  board->GetFeed(20, "", true);
  board->GetFeed(21, "", true);
  ASSERT_NE(board->GetComment(5, ""), nullptr);
  Subscribe("f", "feeds");
  Subscribe("c", "comments");
  Subscribe("s", "signatures");
  // Comment 5 and signature 7 are updated, comment 8 and signature 9 are new, and signature 6 is
  // deleted. Feed 20 is about comment 5 and feed 21 about signature 6; the change names neither
  // feed.
  Push(R"(id: "B1" comments { sequence: 5 text: "x" } comments { sequence: 8 } signatures { sequence: 6 is_deleted: true }
          signatures { sequence: 7 } signatures { sequence: 9 }
          feeds { sequence: 20 type: FEED_BOARD_COMMENT board { comments { sequence: 5 } } }
          feeds { sequence: 21 type: FEED_SIGNATURE_STATUS_UPDATE board { signatures { sequence: 6 } } })",
       R"(comments { sequence: 5 text: "x" } comments { sequence: 8 } signatures { sequence: 6 is_deleted: true }
          signatures { sequence: 7 } signatures { sequence: 9 })");
  // Two separate events, the signature's feed before the comment's, although the comments stand
  // first in the change. The new items and signature 7 have no feeds and add nothing.
  EXPECT_EQ(Pushed("f"), (std::vector<std::string>{R"({"feeds":[{"id":")" + Id(21) + R"(","operation":"DELETE"}]})",
                                                   R"({"feeds":[{"id":")" + Id(20) + R"(","operation":"UPDATE"}]})"}));
  // Again ADD, UPDATE, DELETE, whatever the order in the change: 6 is deleted first there but
  // listed last.
  EXPECT_EQ(Pushed("s"), (std::vector<std::string>{R"({"signatures":[{"id":")" + Id(9) + R"(","operation":"ADD"},{"id":")" +
                                                   Id(7) + R"(","operation":"UPDATE"},{"id":")" + Id(6) +
                                                   R"(","operation":"DELETE"}]})"}));
  EXPECT_EQ(Pushed("c"), (std::vector<std::string>{R"({"comments":[{"id":")" + Id(8) + R"(","operation":"ADD"},{"id":")" +
                                                   Id(5) + R"(","operation":"UPDATE"}]})"}));
  EXPECT_EQ(board->GetSignature(6), nullptr);

  first_pushed = fake.answers().size();
  // Comment 8 is only in the content and not in the change, so the comments' list must not mention
  // it. Comment 5 was updated by the first push and is now deleted.
  Push(R"(id: "B1" comments { sequence: 5 is_deleted: true } comments { sequence: 8 }
          feeds { sequence: 20 type: FEED_BOARD_COMMENT board { comments { sequence: 5 } } })",
       R"(comments { sequence: 5 is_deleted: true })");
  EXPECT_EQ(Pushed("c"), (std::vector<std::string>{R"({"comments":[{"id":")" + Id(5) + R"(","operation":"DELETE"}]})"}));
  EXPECT_EQ(board->GetComment(5, ""), nullptr);
}

// The request ids of the answers pushes gave, in order.
std::vector<std::string> PushedOrder(const qvtest::FakeObjectMgr& fake, size_t first) {
  // Keeps the ids of every request, also of flows and board subscribers, so a test that cares for
  // only some of them has to drop the others.
  std::vector<std::string> ids;
  for (size_t i = first; i < fake.answers().size(); ++i) ids.push_back((*fake.answers()[i])["request_id"].asString());
  return ids;
}

std::string LastEvent(const qvtest::FakeObjectMgr& fake, const std::string& request_id) {
  const std::vector<JsonValuePtr> answers = fake.AnswersOf(request_id);
  return answers.empty() ? "<none>" : (*answers.back())["data"]["event"][0]["name"].asString();
}

// A flow on the item the base message names, registered with the board's
// flow handler and subscribed under the request id.
CQVFlowPtr SubscribedFlow(qvtest::FakeObjectMgr& fake, const CQVBoardPtr& board, const std::string& base,
                          const std::string& request_id) {
  auto flow = std::make_shared<CQVFlow>(board, ParseTestBoard(base));
  // Registration has to come before the push, as the board finds the flows affected by a change
  // through this handler. The flow's own client uuid is the key.
  board->GetFlowHandler()->OnFlowCreated(flow->GetClientUuid(), flow);
  fake.Call(*flow, R"({"request_id":")" + request_id + R"(","type":"SUBSCRIBE_BOARD_FLOW"})");
  // Some callers drop this pointer and still expect the flow's last event, so they count on the
  // flow being kept elsewhere once it is registered and subscribed.
  return flow;
}

// A deleted signature or transaction: its feeds go as DELETE and the flow
// on it ends; a changed transaction's feeds go as UPDATE after the
// transactions' own list.
TEST_F(CQVBoardUpdates, DeletedSignaturesAndTransactionsEndTheirFlowsAndTellTheirFeeds) {
  struct Case {
    const char* list;  // also the collection's field
    const char* feed_type;
    // Request ids in the order they are answered: "f" is the feeds, "l" the collection's own list.
    // Signatures tell their feeds before their list, transactions after it.
    std::vector<std::string> order;
    // Object 5 is updated and object 6 deleted in both cases. Only for transactions does the
    // update tell feed 30 as well; for signatures the event has just the deletion of feed 31.
    std::string feeds;
  } const cases[] = {
      {"signatures", "FEED_SIGNATURE_STATUS_UPDATE", {"f", "l"},
       R"({"feeds":[{"id":")" + Id(31) + R"(","operation":"DELETE"}]})"},
      {"transactions", "FEED_TRANSACTION_UPDATE", {"l", "f"},
       R"({"feeds":[{"id":")" + Id(30) + R"(","operation":"UPDATE"},{"id":")" + Id(31) +
           R"(","operation":"DELETE"}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const std::string field = c.list;
    const std::string type = c.feed_type;
    // A request id for each case, because the fake keeps the answers of both passes and LastEvent
    // searches them all. With a shared id the second pass could read the FLOW_DELETED of the
    // first.
    const std::string flow_request = "g-" + field;
    Load(R"(id: "B1" )" + field + " { sequence: 5 } " + field + R"( { sequence: 6 }
            feeds { sequence: 30 type: )" + type + " board { " + field + R"( { sequence: 5 } } }
            feeds { sequence: 31 type: )" + type + " board { " + field + " { sequence: 6 } } }");
    board->GetFeed(30, "", true);
    board->GetFeed(31, "", true);
    // The flow is on object 6, the one the push deletes.
    SubscribedFlow(fake, board, field + " { sequence: 6 }", flow_request);
    Subscribe("f", "feeds");
    Subscribe("l", c.list);
    // The content keeps feeds 30 and 31, so what is told about them comes from the change of their
    // objects alone.
    Push(R"(id: "B1" )" + field + R"( { sequence: 5 revision: 2 } )" + field + R"( { sequence: 6 is_deleted: true }
            feeds { sequence: 30 type: )" + type + " board { " + field + R"( { sequence: 5 } } }
            feeds { sequence: 31 type: )" + type + " board { " + field + " { sequence: 6 } } }",
         field + R"( { sequence: 5 revision: 2 } )" + field + " { sequence: 6 is_deleted: true }");
    EXPECT_EQ(LastEvent(fake, flow_request), "FLOW_DELETED");
    EXPECT_EQ(Pushed("f"), std::vector<std::string>{c.feeds});
    std::vector<std::string> order = PushedOrder(fake, first_pushed);
    // The flow's own answers are taken out, as their place between the feeds and the list is not
    // part of what is checked.
    order.erase(std::remove(order.begin(), order.end(), flow_request), order.end());
    EXPECT_EQ(order, c.order);
  }
}

// The ids of a flow's activities, as its list request answers them.
std::vector<std::string> ListedActivities(qvtest::FakeObjectMgr& fake, CQVFlow& flow, const std::string& request_id) {
  fake.Call(flow, R"({"request_id":")" + request_id + R"(","type":"RETRIEVE_LIST","data":{"property":"activities"}})");
  std::vector<std::string> ids;
  // Reads the latest answer to the id, because a test may use the same request id in each pass of
  // its loop.
  for (const Json::Value& entry : (*fake.AnswersOf(request_id).back())["data"]["activities"]) {
    ids.push_back(entry["id"].asString());
  }
  // Sorted, so callers compare which activities there are and not the order the flow lists them
  // in. The ids have equal length, so the order of text is the order of sequences.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A comment made about a signature document or a transaction (linked by its
// `original_signature` or `original_transaction`) is one of that object's
// flow activities, and is told deleted with the object's own activities
// when the server deletes the object.
TEST_F(CQVBoardUpdates, CommentsAboutADocumentOrATransactionAreItsActivitiesAndGoWithIt) {
  // The two kinds differ only in three names: the collection, the comment field that links to an
  // object of it, and the type of the object's own activities.
  struct Case {
    const char* field;
    const char* link;
    const char* own_type;
  } const cases[] = {
      {"signatures", "original_signature", "FEED_SIGNATURE_STATUS_UPDATE"},
      {"transactions", "original_transaction", "FEED_TRANSACTION_UPDATE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const std::string field = c.field;
    // Feed 61 is the object's own activity. Feed 62 is about comment 30, which is linked to object
    // 90, and feed 63 about comment 31, which has no link and has to stay out of both results.
    const std::string content = R"(id: "B1" comments { sequence: 30 } comments { sequence: 31 } )" + field +
                                " { sequence: 90 } feeds { sequence: 61 type: " + c.own_type + " board { " + field +
                                " { sequence: 90 } } } feeds { sequence: 62 type: FEED_BOARD_COMMENT board { "
                                "comments { sequence: 30 " + c.link + ": 90 } } } feeds { sequence: 63 type: "
                                "FEED_BOARD_COMMENT board { comments { sequence: 31 } } }";
    Load(content);
    CQVFlowPtr flow = SubscribedFlow(fake, board, field + " { sequence: 90 }", "g");
    EXPECT_EQ(ListedActivities(fake, *flow, "a"), (std::vector<std::string>{Id(61), Id(62)}));
    Subscribe("f", "feeds");
    // The content is pushed unchanged, so the object is still there without a deletion mark. The
    // deletion is known from the change alone.
    Push(content, field + " { sequence: 90 is_deleted: true }");
    // Newest first, the linked comment's 62 before the object's own 61. The unlinked 63 is
    // missing.
    EXPECT_EQ(Pushed("f"), std::vector<std::string>{R"({"feeds":[{"id":")" + Id(62) + R"(","operation":"DELETE"},)"
                                                    R"({"id":")" + Id(61) + R"(","operation":"DELETE"}]})"});
  }
}

// A comment the server edits or deletes tells the activities of its replies
// with its own, newest first.
TEST_F(CQVBoardUpdates, AnEditedOrDeletedCommentTellsItsRepliesActivities) {
  // Comment 22 is a reply to 21 through original_comment, and 23 stands alone. Its feed 53 is the
  // newest, so it would come first if the walk failed to tell the comments apart.
  const std::string content = R"(id: "B1" comments { sequence: 21 } comments { sequence: 22 original_comment: 21 }
    comments { sequence: 23 }
    feeds { sequence: 51 type: FEED_BOARD_COMMENT board { comments { sequence: 21 } } }
    feeds { sequence: 52 type: FEED_BOARD_COMMENT board { comments { sequence: 22 original_comment: 21 } } }
    feeds { sequence: 53 type: FEED_BOARD_COMMENT board { comments { sequence: 23 } } })";
  const std::pair<const char*, const char*> cases[] = {
      {R"(comments { sequence: 21 text: "edited" })", "UPDATE"},
      {"comments { sequence: 21 is_deleted: true }", "DELETE"},
  };
  for (const auto& [change, operation] : cases) {
    SCOPED_TRACE(change);
    Load(content);
    for (uint64_t sequence : {51, 52, 53}) board->GetFeed(sequence, "", true);
    ASSERT_NE(board->GetComment(21, ""), nullptr);
    Subscribe("f", "feeds");
    Push(content, change);
    const std::string op = operation;
    // The change names only comment 21, yet the reply's feed 52 gets the same operation as the
    // comment's own 51, also when the comment is deleted and the reply is not.
    EXPECT_EQ(Pushed("f"), std::vector<std::string>{R"({"feeds":[{"id":")" + Id(52) + R"(","operation":")" + op +
                                                    R"("},{"id":")" + Id(51) + R"(","operation":")" + op + R"("}]})"});
  }
}

// The sequences of feeds, in order.
std::vector<uint64_t> SequencesOf(const std::vector<CQVFeedPtr>& feeds) {
  std::vector<uint64_t> sequences;
  // A null feed becomes 0, so a gap in a list shows up as a wrong sequence in the comparison and
  // does not crash the test.
  for (const CQVFeedPtr& feed : feeds) sequences.push_back(feed ? feed->GetSequence() : 0);
  return sequences;
}

// The "feeds" event a push gives for the feeds of those sequences.
std::string FeedsEvent(const std::vector<uint64_t>& sequences, const std::string& operation) {
  // Keeps the order given, as the events are compared as text: 92 and 90 give the entry of 92, a
  // comma and the entry of 90, each with the same operation.
  std::string entries;
  for (uint64_t sequence : sequences) {
    entries += std::string(entries.empty() ? "" : ",") + R"({"id":")" + Id(sequence) + R"(","operation":")" +
               operation + R"("})";
  }
  return R"({"feeds":[)" + entries + "]}";
}

// The activity lists of one object, row by row: the item manager's own list
// (feed objects built), the same feeds told by the board's update code for a
// server change of the object (the one walk over the feeds it makes for all
// the objects of a change, building nothing), and the activities of a flow on
// the object. The creation met is handed to its object.
TEST_F(CQVBoardUpdates, EachObjectsActivitiesAreOneListForTheManagerTheUpdatesAndItsFlow) {
  // The kinds end their lists in different ways. Comments and to-dos stop at the object's
  // creation, signatures and sessions at the first activity of their kinds older than the object,
  // and transactions at whichever of the two comes first. An activity of another object of the
  // same kind can end a list by its age, while one of a foreign type is passed over however old it
  // is.
  struct Row {
    const char* name;
    CQVObjectFeedRule::Kind kind;
    uint64_t object;
    std::string content;
    // The feeds are walked from the last to the first. For document 90, created at 100, feed 83
    // has a foreign type and is skipped despite its time of 10, and 82 at 150 is taken. Feed 81 at
    // 90 is about another document but ends the list, so 80 is not reached. An activity at exactly
    // 100, such as feed 70 of the row before, still belongs to the list.
    std::vector<uint64_t> expected;  // newest first
    // Also 0 where the walk ends by age before any creation, and for signatures and sessions,
    // where the switch below reads none.
    uint64_t creation;               // handed to the object; 0: none
    // Only the sessions row leaves it empty; the update of sessions is covered by a test of its
    // own at the end.
    std::string change;              // "": no server change lists them
    const char* operation;
  } const rows[] = {
      {"a comment's replies and their deletions, down to its own creation", CQVObjectFeedRule::kComment, 21,
       R"(comments { sequence: 21 } comments { sequence: 22 original_comment: 21 } comments { sequence: 24 }
          feeds { sequence: 51 type: FEED_BOARD_COMMENT board { comments { sequence: 21 } } }
          feeds { sequence: 52 type: FEED_BOARD_COMMENT board { comments { sequence: 22 original_comment: 21 } } }
          feeds { sequence: 53 type: FEED_BOARD_COMMENT_DELETE board { comments { sequence: 22 original_comment: 21 } } }
          feeds { sequence: 54 type: FEED_BOARD_COMMENT board { comments { sequence: 24 } } })",
       {53, 52, 51}, 51, R"(comments { sequence: 21 text: "x" })", "UPDATE"},
      {"a reply listed before the comment's own creation is not collected", CQVObjectFeedRule::kComment, 21,
       R"(comments { sequence: 21 } comments { sequence: 23 original_comment: 21 }
          feeds { sequence: 50 type: FEED_BOARD_COMMENT board { comments { sequence: 23 original_comment: 21 } } }
          feeds { sequence: 51 type: FEED_BOARD_COMMENT board { comments { sequence: 21 } } })",
       {51}, 51, R"(comments { sequence: 21 text: "x" })", "UPDATE"},
      {"the deletion of the comment itself is not collected", CQVObjectFeedRule::kComment, 21,
       R"(comments { sequence: 21 }
          feeds { sequence: 51 type: FEED_BOARD_COMMENT board { comments { sequence: 21 } } }
          feeds { sequence: 55 type: FEED_BOARD_COMMENT_DELETE board { comments { sequence: 21 } } })",
       {51}, 51, "comments { sequence: 21 is_deleted: true }", "DELETE"},
      {"a to-do's activities down to its creation, other types left out", CQVObjectFeedRule::kTodo, 5,
       R"(todos { sequence: 5 } todos { sequence: 6 }
          feeds { sequence: 60 type: FEED_TODO_UPDATE board { todos { sequence: 5 } } }
          feeds { sequence: 61 type: FEED_TODO_CREATE board { todos { sequence: 5 } } }
          feeds { sequence: 62 type: FEED_TODO_COMMENT board { todos { sequence: 5 } } }
          feeds { sequence: 63 type: FEED_TODO_UPDATE board { todos { sequence: 6 } } }
          feeds { sequence: 64 type: FEED_BOARD_COMMENT board { todos { sequence: 5 } } })",
       {62, 61}, 61, R"(todos { sequence: 5 name: "x" })", "UPDATE"},
      {"FEED_TODO_DELETE is never collected", CQVObjectFeedRule::kTodo, 5,
       R"(todos { sequence: 5 }
          feeds { sequence: 61 type: FEED_TODO_CREATE_WITH_RESOURCE board { todos { sequence: 5 } } }
          feeds { sequence: 65 type: FEED_TODO_DELETE board { todos { sequence: 5 } } })",
       {61}, 61, R"(todos { sequence: 5 name: "x" })", "UPDATE"},
      {"a document's status and renames and the comments about it", CQVObjectFeedRule::kSignature, 90,
       R"(signatures { sequence: 90 created_time: 100 } signatures { sequence: 91 created_time: 100 }
          feeds { sequence: 70 created_time: 100 type: FEED_SIGNATURE_STATUS_UPDATE board { signatures { sequence: 90 } } }
          feeds { sequence: 71 created_time: 110 type: FEED_BOARD_COMMENT board { comments { sequence: 30 original_signature: 90 } } }
          feeds { sequence: 72 created_time: 120 type: FEED_SIGNATURE_RENAME board { signatures { sequence: 90 } } }
          feeds { sequence: 73 created_time: 130 type: FEED_BOARD_CREATE board { signatures { sequence: 90 } } }
          feeds { sequence: 74 created_time: 140 type: FEED_BOARD_COMMENT_DELETE board { comments { sequence: 30 original_signature: 90 } } }
          feeds { sequence: 75 created_time: 150 type: FEED_SIGNATURE_STATUS_UPDATE board { signatures { sequence: 91 } } })",
       {74, 72, 71, 70}, 0, "signatures { sequence: 90 is_deleted: true }", "DELETE"},
      {"a document's list stops at the first activity of its kinds older than it", CQVObjectFeedRule::kSignature, 90,
       R"(signatures { sequence: 90 created_time: 100 } signatures { sequence: 91 created_time: 10 }
          feeds { sequence: 80 created_time: 50 type: FEED_SIGNATURE_STATUS_UPDATE board { signatures { sequence: 90 } } }
          feeds { sequence: 81 created_time: 90 type: FEED_SIGNATURE_RENAME board { signatures { sequence: 91 } } }
          feeds { sequence: 82 created_time: 150 type: FEED_BOARD_COMMENT board { comments { sequence: 30 original_signature: 90 } } }
          feeds { sequence: 83 created_time: 10 type: FEED_BOARD_CREATE board { signatures { sequence: 90 } } })",
       {82}, 0, "signatures { sequence: 90 is_deleted: true }", "DELETE"},
      {"a meeting's activities and the comments made in it, back to the first older one",
       CQVObjectFeedRule::kSession, 7,
       R"(sessions { sequence: 7 created_time: 100 } sessions { sequence: 8 created_time: 10 }
          feeds { sequence: 40 created_time: 40 type: FEED_SESSION_RESCHEDULE board { sessions { sequence: 7 } } }
          feeds { sequence: 41 created_time: 60 type: FEED_SESSION_START board { sessions { sequence: 8 } } }
          feeds { sequence: 42 created_time: 100 type: FEED_SESSION_SCHEDULE board { sessions { sequence: 7 } } }
          feeds { sequence: 43 created_time: 110 type: FEED_BOARD_COMMENT board { comments { sequence: 30 original_session: 7 } } }
          feeds { sequence: 44 created_time: 120 type: FEED_SESSION_CANCEL board { sessions { sequence: 7 } } }
          feeds { sequence: 45 created_time: 130 type: FEED_SESSION_END board { sessions { sequence: 8 } } })",
       {44, 43, 42}, 0, "", ""},
      {"a transaction's activities and the comments about it, down to its creation", CQVObjectFeedRule::kTransaction,
       80,
       R"(transactions { sequence: 80 created_time: 100 } transactions { sequence: 81 created_time: 100 }
          feeds { sequence: 90 created_time: 100 type: FEED_TRANSACTION_UPDATE board { transactions { sequence: 80 } } }
          feeds { sequence: 91 created_time: 100 type: FEED_TRANSACTION_CREATE board { transactions { sequence: 80 } } }
          feeds { sequence: 92 created_time: 110 type: FEED_TRANSACTION_STEP_SUBMIT board { transactions { sequence: 80 } } }
          feeds { sequence: 93 created_time: 120 type: FEED_BOARD_COMMENT board { comments { sequence: 30 original_transaction: 80 } } }
          feeds { sequence: 94 created_time: 130 type: FEED_BOARD_COMMENT_DELETE board { comments { sequence: 30 original_transaction: 80 } } }
          feeds { sequence: 95 created_time: 140 type: FEED_TRANSACTION_UPDATE board { transactions { sequence: 81 } } })",
       {94, 93, 92, 91}, 91, "transactions { sequence: 80 revision: 2 }", "UPDATE"},
      {"a transaction's list stops at the first activity of its kinds older than it",
       CQVObjectFeedRule::kTransaction, 80,
       R"(transactions { sequence: 80 created_time: 100 } transactions { sequence: 81 created_time: 10 }
          feeds { sequence: 96 created_time: 50 type: FEED_TRANSACTION_UPDATE board { transactions { sequence: 80 } } }
          feeds { sequence: 97 created_time: 90 type: FEED_TRANSACTION_DELETE board { transactions { sequence: 81 } } }
          feeds { sequence: 98 created_time: 150 type: FEED_TRANSACTION_UPDATE board { transactions { sequence: 80 } } })",
       {98}, 0, "transactions { sequence: 80 is_deleted: true }", "DELETE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string content = R"(id: "B1" )" + row.content;
    // A new board for each row, so no list, feed or creation from the row before can help this
    // one.
    Load(content);
    CQVBoardItemObjMgrPtr items = board->GetItemObjMgr();
    std::vector<CQVFeedPtr> listed;
    CQVFeedPtr handed;
    // The collection of the object the flow is made on. It stays empty for to-dos, which skips the
    // flow check.
    std::string base;
    switch (row.kind) {
      case CQVObjectFeedRule::kComment: {
        CQVCommentPtr comment = board->GetComment(row.object, "");
        listed = items->GetCommentFeeds(comment, true);
        // Read after the list was asked for, because it is the walk that hands the comment its
        // creation. The same holds for to-dos and transactions below.
        handed = comment->GetFeed();
        base = "comments";
        break;
      }
      case CQVObjectFeedRule::kTodo: {
        CQVTodoPtr todo = board->GetTodo(row.object, "");
        listed = items->GetTodoFeeds(todo, true);
        handed = todo->GetBaseObjectFeed();
        // The update below lists what the walk gives, not the to-do's own list.
        EXPECT_FALSE(todo->IsActivitiesInitialized());
        break;
      }
      case CQVObjectFeedRule::kSignature:
        listed = items->GetSignatureFeeds(board->GetSignature(row.object), true);
        base = "signatures";
        break;
      case CQVObjectFeedRule::kSession:
        // Sessions are passed as the record in the board's content, found there by its sequence,
        // and not as an object of their own.
        listed = items->GetSessionFeeds(
            CProtoBase::GetObjectFromRepeatedObjects(board->GetContent().sessions(), row.object), true);
        base = "sessions";
        break;
      case CQVObjectFeedRule::kTransaction: {
        CQVTransactionPtr transaction = board->GetTransaction(row.object);
        listed = items->GetTransactionFeeds(transaction, true);
        handed = transaction->GetFeed();
        base = "transactions";
        break;
      }
    }
    EXPECT_EQ(SequencesOf(listed), row.expected);
    EXPECT_EQ(handed ? handed->GetSequence() : 0, row.creation);
    if (!base.empty()) {
      // Used just to list its activities. It is not registered with the flow handler, so the push
      // below does not reach it.
      auto flow = std::make_shared<CQVFlow>(board, ParseTestBoard(base + " { sequence: " + std::to_string(row.object) + " }"));
      std::vector<CQVFeedPtr> activities;
      flow->GetActivities(activities, false);
      // Both sides are sorted, since the flow need not list newest first. Only the set of
      // activities has to agree.
      std::vector<uint64_t> sorted = row.expected;
      std::sort(sorted.begin(), sorted.end());
      std::vector<uint64_t> found = SequencesOf(activities);
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, sorted) << "the flow's activities";
    }
    if (row.change.empty()) continue;
    // Subscribed only now, so the lists asked for above cannot add answers after the mark.
    Subscribe("f", "feeds");
    // Only the change mentions the object's new state; the content, and with it the feeds to walk,
    // stays as loaded.
    Push(content, row.change);
    // The same sequences in the same order as the manager's list, all with the one operation of
    // the row. If the two ways of listing drift apart, this line fails.
    EXPECT_EQ(Pushed("f"), std::vector<std::string>{FeedsEvent(row.expected, row.operation)}) << "the update";
  }
}

// One walk for the objects of one change gives each its own list: two
// transactions of different ages, whose activities are interleaved.
TEST_F(CQVBoardUpdates, OneWalkGivesEachObjectOfAChangeItsOwnList) {
  // Transaction 80 dates from 100 and 81 from 300. Walked from the end, the feeds are 92 for 80,
  // 91 for 81, then 90 for 80 at time 150. That last one is older than 81 and ends its list, but
  // it must not end the walk for 80.
  const std::string content = R"(id: "B1"
    transactions { sequence: 80 created_time: 100 } transactions { sequence: 81 created_time: 300 }
    feeds { sequence: 90 created_time: 150 type: FEED_TRANSACTION_UPDATE board { transactions { sequence: 80 } } }
    feeds { sequence: 91 created_time: 320 type: FEED_TRANSACTION_UPDATE board { transactions { sequence: 81 } } }
    feeds { sequence: 92 created_time: 350 type: FEED_TRANSACTION_UPDATE board { transactions { sequence: 80 } } })";
  Load(content);
  CQVBoardItemObjMgrPtr items = board->GetItemObjMgr();
  const std::vector<CQVTransactionPtr> both = {board->GetTransaction(80), board->GetTransaction(81)};
  const CQVBoardItemObjMgr::FeedLists lists = items->GetObjectFeeds(both, true);
  EXPECT_EQ(SequencesOf(CQVBoardItemObjMgr::FeedsOf(lists, 80)), (std::vector<uint64_t>{92, 90}));
  EXPECT_EQ(SequencesOf(CQVBoardItemObjMgr::FeedsOf(lists, 81)), (std::vector<uint64_t>{91}));
  for (const CQVTransactionPtr& transaction : both) {
    // Asking for one transaction alone gives the same feeds in the same order as the shared walk,
    // whatever other objects took part in it.
    EXPECT_EQ(items->GetTransactionFeeds(transaction, false),
              CQVBoardItemObjMgr::FeedsOf(lists, transaction->GetRecordSequence()));
  }
  Subscribe("f", "feeds");
  Push(content, "transactions { sequence: 80 revision: 2 } transactions { sequence: 81 revision: 2 }");
  // One event for both objects, grouped by object and not sorted over the whole: 92 and 90 of
  // transaction 80, then 91 of 81.
  EXPECT_EQ(Pushed("f"), std::vector<std::string>{FeedsEvent({92, 90, 91}, "UPDATE")});
}

// A deleted meeting session: its schedule stays as UPDATE, its other
// activities go as DELETE but the cancel, and its flow ends; a live session's
// activities are told as UPDATE.
TEST_F(CQVBoardUpdates, SessionsTellTheirFlowsActivities) {
  // The flows of sessions are found only while somebody is signed in.
  qvtest::ManagerOnFakeConnection core(R"(user { id: "U1" revision: 3 tokens: "tok" })");
  QVCoreServices::Install(&fake, &fake);
  // Session 7 has a schedule, a start and a cancel and will be deleted. Session 8 has only a start
  // and lives on.
  Load(R"(id: "B1" sessions { sequence: 7 } sessions { sequence: 8 }
          feeds { sequence: 40 type: FEED_SESSION_SCHEDULE board { sessions { sequence: 7 } } }
          feeds { sequence: 41 type: FEED_SESSION_START board { sessions { sequence: 7 } } }
          feeds { sequence: 42 type: FEED_SESSION_CANCEL board { sessions { sequence: 7 } } }
          feeds { sequence: 43 type: FEED_SESSION_START board { sessions { sequence: 8 } } })");
  // Each session has a flow with its own request id, so the end of one can be told from the other
  // going on.
  SubscribedFlow(fake, board, "sessions { sequence: 7 }", "g7");
  SubscribedFlow(fake, board, "sessions { sequence: 8 }", "g8");
  Subscribe("f", "feeds");
  Push(R"(id: "B1" sessions { sequence: 7 is_deleted: true } sessions { sequence: 8 }
          feeds { sequence: 40 type: FEED_SESSION_SCHEDULE board { sessions { sequence: 7 } } }
          feeds { sequence: 41 type: FEED_SESSION_START board { sessions { sequence: 7 } } }
          feeds { sequence: 42 type: FEED_SESSION_CANCEL board { sessions { sequence: 7 } } }
          feeds { sequence: 43 type: FEED_SESSION_START board { sessions { sequence: 8 } } })",
       R"(sessions { sequence: 7 is_deleted: true } sessions { sequence: 8 })");
  // Both sessions share one event, with the updates before the deletions: schedule 40 of the
  // deleted session, start 43 of the live one, then start 41 as deleted. Cancel 42 has no entry at
  // all.
  EXPECT_EQ(Pushed("f"), (std::vector<std::string>{R"({"feeds":[{"id":")" + Id(40) + R"(","operation":"UPDATE"},)"
                                                   R"({"id":")" + Id(43) + R"(","operation":"UPDATE"},)"
                                                   R"({"id":")" + Id(41) + R"(","operation":"DELETE"}]})"}));
  EXPECT_EQ(LastEvent(fake, "g7"), "FLOW_DELETED");
  // Holds for any other last event and also when the flow had none; it only rules out that the
  // deletion of session 7 ended this flow as well.
  EXPECT_NE(LastEvent(fake, "g8"), "FLOW_DELETED");
}

}  // namespace
