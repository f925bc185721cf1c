// Local changes shown at once and the ends of their queued requests: what a
// completion undoes, answers and leaves waiting.
#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <json/json.h>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVContentMerge.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/object/PBObject.h"
#include "core/request/CQVResponseTag.h"
#include "testing/fakes/FakeObjectMgr.h"

namespace {

// Holds one board over an in-memory record, a fake that keeps the answers sent to callers, and the
// request and tag that a server completion carries. The tests start a request through the fake,
// then call the completion themselves, so they choose when and how the server answers.
class CQVBoardLocalChanges : public testing::Test {
 protected:
  void SetUp() override {
    auto holder = std::make_shared<PBObject>("board");
    CacheObject object;
    google::protobuf::TextFormat::ParseFromString(R"(board { id: "B1" name: "Plans" signatures { sequence: 70 } })",
                                                  &object);
    // The record must be in the holder before the board is built on it. Its signature 70 is the
    // one that Wait asks to delete.
    holder->SetObject(object, true);
    board = std::make_shared<CQVBoard>(holder);
    board->Reset();
    // The completion returns early without a request or a tag, and it looks up the waiting request
    // by the tag's request_id, so both are filled in here.
    request->set_sequence("7");
    tag->request_id = "d";
  }
  // A request that waits in the board for its server answer.
  void Wait(const std::string& id = "d") {
    // The tag takes the id of the request sent below; with another id the completion would find no
    // waiting request and only log a warning.
    tag->request_id = id;
    // The signature id ends in 70, the sequence set up in SetUp. A failed ASSERT here leaves only
    // this helper, not the test that called it.
    ASSERT_EQ(fake.Call(*board, R"({"request_id":")" + id + R"(","type":"DELETE_BOARD_SIGNATURE","object_id":"B1",)"
                                R"("data":{"signature_id":"00000000-0000-0000-0000-000000000070"}})"),
              QV_RESULT_PENDING);
  }
  void Subscribe(const std::string& id, const std::string& list) {
    fake.Call(*board, R"({"request_id":")" + id + R"(","type":"RETRIEVE_LIST","object_id":"B1",)"
                      R"("data":{"property":")" + list + R"("},"options":{"is_subscribe":true}})");
  }
  // The "data" of each list event a subscriber heard after its list.
  std::vector<std::string> Heard(const std::string& id) {
    std::vector<std::string> heard;
    const std::vector<JsonValuePtr> answers = fake.AnswersOf(id);
    // Answer 0 is the list itself, so events start at 1. An id with one answer or none gives an
    // empty result.
    for (size_t i = 1; i < answers.size(); ++i) heard.push_back(Compact((*answers[i])["data"]));
    return heard;
  }
  static std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder writer;
    // An empty indentation writes the JSON on one line without spaces, which lets the tests
    // compare it with Event as plain strings.
    writer["indentation"] = "";
    return Json::writeString(writer, value);
  }
  // The member order matters because strings are compared: jsoncpp writes members sorted by name,
  // so "id" stands before "operation".
  static std::string Event(const std::string& list, const std::string& id, const char* operation) {
    return R"({")" + list + R"(":[{"id":")" + id + R"(","operation":")" + operation + R"("}]})";
  }
  ClientResponsePtr Response(const std::string& text) {
    auto response = std::make_shared<ClientResponse>();
    google::protobuf::TextFormat::ParseFromString(text, response.get());
    return response;
  }

  // Declared before the board and therefore destroyed after it.
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board;
  ClientRequestPtr request = std::make_shared<ClientRequest>();
  CQVResponseTagPtr tag = std::make_shared<CQVResponseTag>();
};

// The change may be gone already (a switch of the local mode drops waiting
// changes): the refusal must still stop showing it.
TEST_F(CQVBoardLocalChanges, ARefusedChangeStopsShowingAlsoWhenItWasTakenOutBefore) {
  Board change;
  change.set_name("Renamed");
  // The key "d" equals the tag's request_id, which is the key the completion uses to take a change
  // out. The board is its own owner here, so the change is not noted among those that leave with
  // the local mode.
  board->ApplyLocalChange(change, board, "d");
  EXPECT_EQ(board->GetContent().name(), "Renamed");
  // The change carries no id, and merging it must not clear the one from the record.
  EXPECT_EQ(board->GetObjectId(), "B1");
  ASSERT_TRUE(board->RemoveOfflineChange("d"));
  // Nothing waits under "d", as Wait was not called, so nobody is answered. The name comes back
  // because the completion recomputes the board's snapshot whether or not a change was left to
  // remove.
  CQVBoard::OnOfflineRequestCallback(board, board, Response("code: RESPONSE_ERROR_PERMISSION"), request, tag);
  EXPECT_EQ(board->GetContent().name(), "Plans");
}

// A new change is merged over the snapshot alone; whatever else happened to
// the changes or the server record, the snapshot is what merging the waiting
// changes over the server record anew gives.
TEST_F(CQVBoardLocalChanges, TheSnapshotIsAlwaysTheServerRecordWithTheWaitingChanges) {
  // A failed parse leaves only the lambda; the streamed text tells which change was malformed.
  const auto apply = [&](const char* text, const char* id) {
    Board change;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &change)) << text;
    board->ApplyLocalChange(change, board, id);
  };
  // Touches the holder alone. The board is not told, so the test has to follow with
  // UpdateCurrentObject or a new change before it reads the content.
  const auto replace_server = [&](const char* text) {
    CacheObject object;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &object)) << text;
    board->GetPBObject()->SetObject(object, true);
  };
  // Signatures are listed in their stored order with "x" after a deleted one, so a wrong order or
  // a record merged twice shows up as well as a wrong value.
  const auto content = [&] {
    const Board& shown = board->GetContent();
    std::string signatures;
    for (const BoardSignature& signature : shown.signatures()) {
      signatures += std::to_string(signature.sequence()) + (signature.is_deleted() ? "x " : " ");
    }
    return shown.name() + "|" + shown.description() + "|" + signatures;
  };
  apply(R"(name: "A")", "a");
  apply(R"(description: "D" signatures { sequence: 70 is_deleted: true })", "b");
  apply(R"(signatures { sequence: 71 })", "c");
  // Change "b" finds signature 70 by its sequence and marks it deleted in place, while 71 is
  // unknown to the record and is appended.
  EXPECT_EQ(content(), "A|D|70x 71 ");
  // The first change leaves: the others stay, each merged once.
  ASSERT_TRUE(board->RemoveOfflineChange("a"));
  board->UpdateCurrentObject();
  // Only "a" had set the name, so the server's "Plans" shows again; what "b" and "c" brought
  // stays.
  EXPECT_EQ(content(), "Plans|D|70x 71 ");
  // A push: the record changes in place, then the snapshot is recomputed.
  replace_server(R"(board { id: "B1" name: "Pushed" signatures { sequence: 70 } signatures { sequence: 72 } })");
  board->UpdateCurrentObject();
  // The merge starts from the new record with 70 and 72. Then "b" deletes 70 and "c" appends 71,
  // which is why 71 now comes after 72.
  EXPECT_EQ(content(), "Pushed|D|70x 72 71 ");
  apply(R"(description: "E")", "d");
  // Both "b" and "d" set the description, and the later change wins.
  EXPECT_EQ(content(), "Pushed|E|70x 72 71 ");
  // A record of a new revision under a change that joins at the same time.
  replace_server(R"(board { id: "B1" revision: 9 name: "Again" })");
  apply(R"(name: "F")", "e");
  // The new record has no signatures, so 72 is gone, while 70 and 71 come back from "b" and "c".
  // Merging "e" over the old snapshot would have kept 72.
  EXPECT_EQ(content(), "F|E|70x 71 ");
}

TEST_F(CQVBoardLocalChanges, CompletionAnswersTheWaitingRequestOnce) {
  // A detail code with a mapping of its own decides the answer, as in the virus case with 2040.
  // The unmapped 777 falls back to the response code, and a permission error gives 403.
  struct Case {
    const char* response;  // "" for none
    const char* code;
    int detail;
  } cases[] = {
      {"code: RESPONSE_SUCCESS", "RESPONSE_SUCCESS", 0},
      {"code: RESPONSE_ERROR_PERMISSION detail_code: ERROR_VIRUS_DETECTED", "RESPONSE_FAILED", 2040},
      {"code: RESPONSE_ERROR_PERMISSION detail_code: 777", "RESPONSE_FAILED", 403},
      // No response at all: the request must not wait for ever.
      {"", "RESPONSE_FAILED", 500},
  };
  for (const Case& c : cases) {
    // Three cases share RESPONSE_FAILED, so the detail is added to keep the request ids distinct,
    // for example "RESPONSE_FAILED403".
    Wait(c.code + std::to_string(c.detail));
    // Counted after Wait, so only what the completion sends makes the difference of one.
    const size_t before = fake.answers().size();
    // An empty text becomes a null response, not an empty message.
    CQVBoard::OnOfflineRequestCallback(board, board, *c.response ? Response(c.response) : nullptr, request, tag);
    ASSERT_EQ(fake.answers().size(), before + 1) << c.response;
    const Json::Value& answer = *fake.answers().back();
    EXPECT_EQ(answer["code"].asString(), c.code) << c.response;
    // On success there is no error member; jsoncpp reads a missing value as 0, which matches the 0
    // in the first case.
    EXPECT_EQ(answer["error"]["detail_code"].asInt(), c.detail) << c.response;
  }
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(CQVBoardLocalChanges, ALostConnectionLeavesTheRequestWaiting) {
  Wait();
  const size_t before = fake.answers().size();
  // A lost connection does not tell whether the server did the work, so the completion returns
  // before it removes or answers anything.
  CQVBoard::OnOfflineRequestCallback(board, board, Response("code: RESPONSE_ERROR_DISCONNECTED"), request, tag);
  EXPECT_EQ(fake.answers().size(), before);
  // The same tag completes again and is answered now, which proves that the first call left the
  // request in the pending table.
  CQVBoard::OnOfflineRequestCallback(board, board, Response("code: RESPONSE_SUCCESS"), request, tag);
  EXPECT_EQ(fake.answers().size(), before + 1);
}

TEST_F(CQVBoardLocalChanges, ProgressCountsAboveTwoGigabytesKeepTheirValue) {
  Wait();
  tag->SetVariant("item_id", std::string("F1"));
  // The property names the member that carries the item id in the progress data, so "F1" is
  // expected under "file_id".
  tag->SetVariant("property", std::string("file_id"));
  tag->SetVariant("feed_item_id", std::string("FEED1"));
  // The total comes first, then the transferred bytes. Cut to 32 bits, 3000000000 would turn
  // negative as a signed number, and 5000000000 would become 705032704 even as an unsigned one.
  EXPECT_EQ(board->OnOfflineRequestProgressCallback(tag, 5000000000ull, 3000000000ull), QV_RESULT_PENDING);
  const Json::Value& progress = *fake.answers().back();
  EXPECT_EQ(progress["code"].asString(), "RESPONSE_PENDING");
  EXPECT_EQ(progress["data"]["file_id"].asString(), "F1");
  EXPECT_EQ(progress["data"]["feed_id"].asString(), "FEED1");
  EXPECT_EQ(progress["data"]["bytes"].asUInt64(), 3000000000ull);
  EXPECT_EQ(progress["data"]["total_bytes"].asUInt64(), 5000000000ull);
  // Progress looks the request up without taking it out, so the completion can still give the
  // final answer.
  CQVBoard::OnOfflineRequestCallback(board, board, Response("code: RESPONSE_SUCCESS"), request, tag);
  EXPECT_TRUE(fake.AnswerProblems().empty());
}

TEST_F(CQVBoardLocalChanges, FeedUpdatesReachTheFeedSubscribers) {
  Board change;
  change.add_comments()->set_client_uuid("c1");
  CQVFeedPtr feed = board->CreateLocalFeed(change, FEED_BOARD_COMMENT, "00000000-0000-0000-0000-0000000000c1");
  ASSERT_TRUE(feed);
  std::vector<JsonValuePtr> events;
  // Nobody listens yet; a null feed tells nothing.
  board->NotifyFeedUpdate(feed, false, events);
  board->NotifyFeedUpdate(nullptr, true, events);
  EXPECT_TRUE(events.empty());
  Subscribe("sub-feeds", "feeds");
  board->NotifyFeedUpdate(feed, false, events);
  // This call posts its event itself, unlike NotifyFeedUpdate, which only adds to the vector it is
  // given.
  board->NotifyFeedsCreated({feed});
  // Makes the check after the delete meaningful: the feed is among the items until then.
  EXPECT_EQ(board->GetItemObject(feed->GetId()), feed);
  board->NotifyFeedUpdate(feed, true, events);
  // Deleted: also gone from the board's items.
  EXPECT_EQ(board->GetItemObject(feed->GetId()), nullptr);
  // The update and the delete; the ADD was posted directly. Since these two are sent only now, the
  // subscriber hears ADD first although the update was made before it.
  ASSERT_EQ(events.size(), 2u);
  for (const JsonValuePtr& event : events) fake.PostSdkResponse(event);
  EXPECT_EQ(Heard("sub-feeds"), (std::vector<std::string>{Event("feeds", feed->GetId(), "ADD"),
                                                          Event("feeds", feed->GetId(), "UPDATE"),
                                                          Event("feeds", feed->GetId(), "DELETE")}));
}

TEST_F(CQVBoardLocalChanges, ALocalItemChangeShowsOnTheItemAndTellsItsListByKind) {
  Subscribe("sub-files", "files");
  Subscribe("sub-feeds", "feeds");
  // A feed needs both create_feed and a kind that adds an item. Kind 7 is none of the known ones:
  // the change is still applied, but the list has nothing to tell.
  struct Case {
    int kind;
    bool create_feed;
    const char* operation;  // "" when the list hears nothing
    bool feed_made;
  } const cases[] = {
      {CQVBoard::kLocalItemAdded, true, "ADD", true},
      {CQVBoard::kLocalItemUploaded, true, "ADD", true},
      {CQVBoard::kLocalItemAdded, false, "ADD", false},
      {CQVBoard::kLocalItemUpdated, true, "UPDATE", false},
      {CQVBoard::kLocalItemDeleted, true, "DELETE", false},
      {7, true, "", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The counter supplies the last digit, so each case has its own item and change key. A tenth
    // case would make the id one character too long.
    const std::string uuid = "00000000-0000-0000-0000-00000000000" + std::to_string(++n);
    Board change;
    change.set_id("B1");
    BoardPageGroup* group = change.add_page_groups();
    group->set_client_uuid(uuid);
    group->set_name("File " + std::to_string(n));
    // The file carries the uuid of the group in the change, by which the change is matched to it.
    auto file = std::make_shared<CQVFile>(board, 0, uuid, nullptr, "B1");
    std::vector<JsonValuePtr> events;
    CQVFeedPtr feed = board->ApplyLocalItemChange(uuid, uuid, "files", c.kind, change, file,
                                                  board->GetListSubscribers("files"), c.create_feed,
                                                  FEED_PAGES_CREATE, events);
    // Holds for every kind, also delete and the unknown 7, because the change is applied and the
    // item added before the kind is looked at.
    EXPECT_EQ(file->GetName(), "File " + std::to_string(n)) << c.kind;
    EXPECT_EQ(board->GetItemObject(file->GetId()), file) << c.kind;
    EXPECT_EQ(feed != nullptr, c.feed_made) << c.kind;
    // The order is part of the check: the item's list is told before the feeds.
    std::vector<std::string> expected;
    if (*c.operation) expected.push_back(Event("files", file->GetId(), c.operation));
    if (feed) expected.push_back(Event("feeds", feed->GetId(), "ADD"));
    std::vector<std::string> heard;
    for (const JsonValuePtr& event : events) heard.push_back(Compact((*event)["data"]));
    EXPECT_EQ(heard, expected) << c.kind;
  }
  std::vector<JsonValuePtr> events;
  Board change;
  // Without an item the call returns before it makes a feed or an event, even with an adding kind
  // and create_feed set.
  EXPECT_EQ(board->ApplyLocalItemChange("k", "k", "files", CQVBoard::kLocalItemAdded, change, nullptr,
                                        board->GetListSubscribers("files"), true, FEED_PAGES_CREATE, events),
            nullptr);
  EXPECT_TRUE(events.empty());
}

// While changes wait, a push mends only what it names; the board then shows
// exactly what merging every change over the server's record gives. Each push
// goes through the holder's own merge, as a server push does.
TEST(CQVBoardPushWhileChangesWait, TheBoardShowsWhatTheWholeMergeGives) {
  constexpr char kServer[] = R"(board { id: "B1" revision: 1 name: "Plans"
      todos { sequence: 2 revision: 1 name: "two" } todos { sequence: 4 revision: 1 name: "four" }
      todos { sequence: 8 revision: 1 name: "eight" }
      comments { sequence: 10 revision: 1 text: "ten" } })";
  // The changes are queued first, in order; then the pushes arrive one by one, and the board is
  // compared after each, so an early error is not hidden by a later push.
  struct Case {
    const char* name;
    std::vector<const char*> changes;
    std::vector<const char*> pushes;
    bool replaced_between = false;
  } const cases[] = {
      {"a change of another record", {R"(todos { sequence: 4 name: "mine" })"},
       {R"(revision: 2 todos { sequence: 2 revision: 2 name: "theirs" })",
        R"(revision: 3 todos { sequence: 8 revision: 3 name: "later" })"}},
      {"a change of the pushed record", {R"(todos { sequence: 2 name: "mine" is_completed: true })"},
       {R"(revision: 2 todos { sequence: 2 revision: 2 name: "theirs" })"}},
      {"a waiting delete of the pushed record", {R"(todos { sequence: 4 is_deleted: true })"},
       {R"(revision: 2 todos { sequence: 4 revision: 2 name: "theirs" })"}},
      {"a pushed delete beside a waiting change", {R"(todos { sequence: 4 name: "mine" })"},
       {R"(revision: 2 todos { sequence: 2 revision: 2 is_deleted: true })"}},
      {"a record made here, then others added and it numbered",
       {R"(todos { client_uuid: "local" name: "made here" })"},
       {R"(revision: 2 todos { sequence: 3 revision: 2 name: "between" })",
        R"(revision: 3 todos { sequence: 9 revision: 3 name: "last" })",
        R"(revision: 4 todos { sequence: 12 revision: 4 client_uuid: "local" name: "numbered" })"}},
      {"a change of a record the server adds", {R"(todos { sequence: 6 name: "early" })"},
       {R"(revision: 2 todos { sequence: 6 revision: 2 name: "late" })"}},
      {"board fields on both sides", {R"(name: "mine" description: "D")"},
       {R"(revision: 2 name: "theirs" todos { sequence: 2 revision: 2 name: "x" })"}},
      {"two lists pushed, one changed", {R"(comments { sequence: 10 text: "mine" })", R"(name: "N")"},
       {R"(revision: 2 todos { sequence: 4 revision: 2 name: "x" } comments { sequence: 11 revision: 2 text: "new" })"}},
      {"a pushed record without sequence", {R"(todos { sequence: 4 name: "mine" })"},
       {R"(revision: 2 todos { client_uuid: "pushed" revision: 2 name: "unnumbered" })"}},
      {"the holder changed by more than the push", {R"(todos { sequence: 4 name: "mine" })"},
       {R"(revision: 2 todos { sequence: 2 revision: 2 name: "theirs" })"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fake, holder and board for each case, so no change or revision carries over.
    qvtest::FakeObjectMgr fake;
    auto holder = std::make_shared<PBObject>("B1");
    CacheObject server;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(kServer, &server));
    holder->SetObject(server, true);
    auto board = std::make_shared<CQVBoard>(holder);
    board->Reset();
    std::vector<Board> changes;
    for (const char* text : c.changes) {
      auto change = std::make_shared<CacheObject>();
      ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, change->mutable_board())) << text;
      // The index makes each key distinct: "queued0", then "queued1".
      board->AddOfflineChange(change, "queued" + std::to_string(changes.size()));
      board->UpdateCurrentObject();
      // Kept in queue order, because the expected board below is merged in that order and a later
      // change wins over an earlier one.
      changes.push_back(change->board());
    }
    for (const char* text : c.pushes) {
      // Sets an equal copy of the record without telling the board. The shown content must still
      // come out right when the holder was changed by something other than the push.
      if (c.replaced_between) holder->SetObject(CacheObject(holder->GetObject()), true);
      CacheObject push;
      ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(text, push.mutable_board())) << text;
      push.mutable_board()->set_id("B1");
      // The holder takes the push first, so its record is already current when the board is told
      // what changed.
      holder->UpdateObject(push);
      board->OnObjectUpdate(push, {});
      // The expected board is a copy of the server's record after the push, with each waiting
      // change merged over it from scratch.
      Board whole = holder->GetObject().board();
      for (const Board& change : changes) CQVContentMerge::MergeByKey(change, &whole);
      // The text form gives a readable difference on failure; the line below compares the encoded
      // bytes too.
      EXPECT_EQ(board->GetContent().DebugString(), whole.DebugString()) << text;
      EXPECT_EQ(board->GetContent().SerializeAsString(), whole.SerializeAsString()) << text;
    }
  }
}

}  // namespace
