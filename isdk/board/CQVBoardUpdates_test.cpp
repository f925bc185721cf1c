// Server changes reaching the board's subscribers: list events per
// collection, the to-do order event, cumulative board events, the feed limit
// and the user's marks of feeds.
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <json/json.h>

#include "board/CQVBoard.h"
#include "board/CQVBoardItemObjMgr.h"
#include "board/CQVFeed.h"
#include "board/MakeTestBoard.h"
#include "boarddef.pb.h"
#include "cache/PBObject.h"
#include "fakes/FakeObjectMgr.h"

namespace {

// Without indentation the writer puts out one line with no blanks, so answers can be compared as
// plain text; jsoncpp orders object members by name.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, value);
}

// The object id expected for a sequence: 10 gives 00000000-0000-0000-0000-000000000010. The
// sequence may have at most 12 digits, since a longer one makes the padding count wrap round.
std::string Id(uint64_t sequence) {
  const std::string digits = std::to_string(sequence);
  return "00000000-0000-0000-0000-" + std::string(12 - digits.size(), '0') + digits;
}

// Drives a board over a fake object manager. Load must come first, as it makes the board;
// Subscribe then moves the start of the pushed answers past the direct ones, and Push adds those
// the tests compare.
class CQVBoardUpdates : public testing::Test {
 protected:
  void Load(const std::string& content) {
    CacheObject object;
    *object.mutable_board() = ParseTestBoard(content);
    holder->SetObject(object, true);
    board = std::make_shared<CQVBoard>(holder);
    board->Reset();
  }
  // The server's change: the holder takes the new content, the board the change.
  void Push(const std::string& content, const std::string& change) {
    CacheObject object;
    *object.mutable_board() = ParseTestBoard(content);
    // The holder has the new content before the board is told, so the change is handled against
    // the state it led to.
    holder->SetObject(object, true);
    CacheObject pushed;
    *pushed.mutable_board() = ParseTestBoard(change);
    board->OnObjectUpdate(pushed, board_subscribers);
  }
  void Subscribe(const std::string& id, const std::string& list) {
    fake.Call(*board, R"({"request_id":")" + id + R"(","type":"RETRIEVE_LIST","object_id":"B1",)"
                      R"("data":{"property":")" + list + R"("},"options":{"is_subscribe":true}})");
    // The answers so far, the list's own among them, are left out of Pushed; a second Subscribe
    // moves the mark past its answer too.
    first_pushed = fake.answers().size();
  }
  // The "data" of the answers to the request id given by pushes, in order.
  std::vector<std::string> Pushed(const std::string& id) {
    std::vector<std::string> data;
    for (size_t i = first_pushed; i < fake.answers().size(); ++i) {
      const Json::Value& answer = *fake.answers()[i];
      if (answer["request_id"].asString() == id) data.push_back(Compact(answer["data"]));
    }
    return data;
  }

  qvtest::FakeObjectMgr fake;
  std::shared_ptr<PBObject> holder = std::make_shared<PBObject>("board");
  CQVBoardPtr board;
  QVJsonRequestMap board_subscribers;
  size_t first_pushed = 0;
};

TEST_F(CQVBoardUpdates, TodosAddedUpdatedDeletedAndReorderedThenTheOrderEvent) {
  Load(R"(id: "B1" revision: 1 todos { sequence: 1 order_number: "1" } todos { sequence: 2 order_number: "2" }
          todos { sequence: 3 order_number: "3" })");
  Subscribe("t", "todos");
  // To-do 3 moves from "3" to "0.5", to-do 4 is new, and to-do 1 is deleted but stays in the
  // content as a marked record.
  Push(R"(id: "B1" revision: 2 todos { sequence: 1 is_deleted: true } todos { sequence: 2 order_number: "2" name: "x" }
          todos { sequence: 3 order_number: "0.5" } todos { sequence: 4 order_number: "4" })",
       R"(todos { sequence: 1 is_deleted: true } todos { sequence: 2 name: "x" } todos { sequence: 3 order_number: "0.5" }
          todos { sequence: 4 })");
  // The entries come grouped as added, updated, deleted, so 4, then 2 and 3, then 1, not in the
  // order of the change. The order event follows as an answer of its own.
  EXPECT_EQ(Pushed("t"), (std::vector<std::string>{
                             R"({"todos":[{"id":")" + Id(4) + R"(","operation":"ADD"},{"id":")" + Id(2) +
                                 R"(","operation":"UPDATE"},{"id":")" + Id(3) + R"(","operation":"UPDATE"},{"id":")" +
                                 Id(1) + R"(","operation":"DELETE"}]})",
                             R"({"event":[{"name":"TODO_ORDER_UPDATED"}]})"}));

  // A change that leaves every order text as it was has no order event.
  first_pushed = fake.answers().size();
  // The change does carry an order number, but "2" is what to-do 2 had before, so its presence
  // alone is not enough for the event.
  Push(R"(id: "B1" revision: 3 todos { sequence: 2 order_number: "2" name: "y" } todos { sequence: 3 order_number: "0.5" }
          todos { sequence: 4 order_number: "4" })",
       R"(todos { sequence: 2 name: "y" order_number: "2" })");
  EXPECT_EQ(Pushed("t"), (std::vector<std::string>{R"({"todos":[{"id":")" + Id(2) + R"(","operation":"UPDATE"}]})"}));
}

TEST_F(CQVBoardUpdates, BoardEventsAreCumulativeWithinOneChange) {
  Load(R"(id: "B1" name: "Plans" description: "d" iscall: false)");
  auto request = std::make_shared<Json::Value>();
  (*request)["request_id"] = "b";
  // The subscriber is put by hand into the map that Push gives to OnObjectUpdate, so there is no
  // direct answer to skip.
  board_subscribers["b"] = {request, std::make_shared<Json::Value>()};
  first_pushed = fake.answers().size();
  Push(R"(id: "B1" name: "New" description: "e")", R"(name: "New" description: "e")");
  // Name and description each cause an answer, and the second repeats the first one's event before
  // its own.
  EXPECT_EQ(Pushed("b"), (std::vector<std::string>{R"({"event":[{"name":"BOARD_NAME_UPDATED"}]})",
                                                   R"({"event":[{"name":"BOARD_NAME_UPDATED"},{"name":"BOARD_UPDATED"}]})"}));
  first_pushed = fake.answers().size();
  // The same call flag still counts; the recording tag counts once.
  Push(R"(id: "B1" name: "New")", R"(iscall: false tags { name: "START_WITH_RECORDING" } tags { name: "START_WITH_RECORDING" })");
  EXPECT_EQ(Pushed("b"), (std::vector<std::string>{R"({"event":[{"name":"BOARD_UPDATED"}]})",
                                                   R"({"event":[{"name":"BOARD_UPDATED"},{"name":"BOARD_UPDATED"}]})"}));
}

// The feeds of a change: up to the limit each one is merged; above it the
// subscribers hear that there were too many.
TEST_F(CQVBoardUpdates, FeedsMergedOneByOneUpToTheLimit) {
  // The limit itself and one above it, so a boundary shifted by one fails in one of the rounds.
  for (int count : {CQVBoard::kMaxMergedFeeds, CQVBoard::kMaxMergedFeeds + 1}) {
    Load(R"(id: "B1")");
    Subscribe("f", "feeds");
    Subscribe("d", "delegate_feeds");
    std::string content = R"(id: "B1" )";
    std::string change;
    for (int i = 1; i <= count; ++i) {
      // Only the first feed is a pending invitation, so the delegate list has exactly one entry to
      // show in both rounds.
      const std::string type = i == 1 ? "FEED_RELATIONSHIP_INVITE_PENDING" : "FEED_BOARD_CREATE";
      content += "feeds { sequence: " + std::to_string(i) + " type: " + type + " } ";
      change += "feeds { sequence: " + std::to_string(i) + " type: " + type + " } ";
    }
    first_pushed = fake.answers().size();
    Push(content, change);
    const std::vector<std::string> feeds = Pushed("f");
    ASSERT_EQ(feeds.size(), 1u) << count;
    Json::Value parsed;
    ASSERT_TRUE(Json::Reader().parse(feeds[0], parsed));
    if (count <= CQVBoard::kMaxMergedFeeds) {
      EXPECT_EQ(parsed["feeds"].size(), static_cast<unsigned>(count));
    } else {
      EXPECT_EQ(feeds[0], R"({"event":[{"name":"BOARD_TOO_MANY_FEEDS"}]})");
    }
    // The pending invitation reaches the delegate list either way.
    EXPECT_EQ(Pushed("d"), (std::vector<std::string>{R"({"delegate_feeds":[{"id":")" + Id(1) + R"(","operation":"ADD"}]})"}))
        << count;
  }
}

TEST_F(CQVBoardUpdates, AMentionRemovedLaterUnmarksItsFeed) {
  Load(R"(id: "B1" feeds { sequence: 10 type: FEED_BOARD_CREATE })");
  Subscribe("f", "feeds");
  CacheObject user;
  // Both mentions name feed 10, but the second one on another board; it must not mark or announce
  // anything here.
  google::protobuf::TextFormat::ParseFromString(
      R"(user { mentionmes { sequence: 500 board { id: "B1" feeds { sequence: 10 } } }
                mentionmes { sequence: 501 board { id: "OTHER" feeds { sequence: 10 } } } })",
      &user);
  board->OnUserObjectUpdate(user);
  CQVFeedPtr feed = board->GetFeed(10, "", false);
  ASSERT_NE(feed, nullptr);
  EXPECT_TRUE(feed->IsUserMentionMe());

  // The removal carries only sequence 500, neither board nor feed, so the feed has to be found
  // from the earlier mention.
  CacheObject removal;
  google::protobuf::TextFormat::ParseFromString(R"(user { mentionmes { sequence: 500 is_deleted: true } })", &removal);
  board->OnUserObjectUpdate(removal);
  EXPECT_FALSE(feed->IsUserMentionMe());
  // One update for the mark and one for its removal; the mention on the other board adds none.
  EXPECT_EQ(Pushed("f"), (std::vector<std::string>{R"({"feeds":[{"id":")" + Id(10) + R"(","operation":"UPDATE"}]})",
                                                   R"({"feeds":[{"id":")" + Id(10) + R"(","operation":"UPDATE"}]})"}));
}

}  // namespace
