// bench-libs: qvcore qvfakes
// A binder's activities at size: the list filter (shown and not about a
// deleted object) and every reserved property over 10,000 activities of
// mixed kinds, and the members' read times of one activity with 500 members
// and 50,000 read marks, beside one plain pass over those marks.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/feed/CQVFeed.h"
#include "core/object/PBObject.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// Two in-memory boards feed the benchmarks here, each built on first use and then kept for the
// rest of the program, so that setup stays outside the timed loops. The first is parsed from text
// and pairs every activity with a feed object found by its sequence; the list filter and the
// property reads walk those objects. The second holds one activity and a large set of read marks,
// and keeps a plain copy of the marks. The read status request runs through the board's feed
// object while the baseline scans the copy, and both count marks as items, so their rates compare
// directly.
constexpr int kFeeds = 10000;
constexpr int kMembers = 500;
constexpr int kReadsPerMember = 100;

const char* const kKeys[] = {
    "type", "status", "actor", "owner_delegate", "resource", "board_comment", "page_comment", "first_page",
    "is_server_feed", "todo", "todo_comment", "todo_reference", "todo_due_date", "board_name", "is_todo_feed",
    "pages_count", "email_attachment_files_count", "page_comments_count", "file", "files", "file_name",
    "is_email_feed", "email_subject", "sender_email", "is_meet_feed", "is_meet_deleted", "meet_topic",
    "meet_board_id", "meet_key", "meet_status", "meet_last_status", "meet_schedule_start_time",
    "meet_schedule_end_time", "meet_started_time", "meet_ended_time", "meet_dtstart", "meet_rrule",
    "meet_timezone", "folder", "meet", "favorite_timestamp", "board_id", "todo_attachment_is_deleted", "userboard",
    "is_favorite", "files_count", "effected_users", "pages", "email_attachment_files", "call_log_status",
    "call_log_start_time", "call_log_end_time", "activity_todo", "feed_signature_file", "feed_signature_signee",
    "feed_original_signature_file", "feed_is_self_sign", "view_token_sequence", "webapp_callback_url",
    "view_tokens_token", "feed_sequence", "current_user_id", "current_user_token", "view_token_actor_file_as",
    "flow", "is_flow_reply", "flow_comment", "page_position_comment", "signature_name", "is_position_comment",
    "is_position_comment_reply", "is_file_reply", "is_signature_reply", "is_session_reply", "transaction",
    "transaction_steps", "transaction_step_logs", "title", "is_active", "display_status", "session_recording_url",
    "session_recording_name", "session_recording_sequence",
};

// Snapshots of the kinds a binder reports, each naming objects of the board.
const char* const kSnapshots[] = {
    "type: FEED_PAGES_CREATE board { pages { sequence: 11 client_uuid: 'P11' } }",
    "type: FEED_PAGES_COMMENT board { pages { sequence: 11 client_uuid: 'P11' comments { sequence: 41 } } }",
    "type: FEED_BOARD_COMMENT board { comments { sequence: 40 client_uuid: 'C40' } }",
    "type: FEED_TODO_COMMENT board { todos { sequence: 80 comments { sequence: 85 } } }",
    "type: FEED_TODO_ATTACHMENT board { todos { sequence: 80 references { sequence: 86 } } }",
    "type: FEED_SESSION_START board { sessions { sequence: 75 session { topic: 'w' } } }",
    "type: FEED_SIGNATURE_STATUS_UPDATE board { signatures { sequence: 90 signees { sequence: 5 } } }",
    "type: FEED_TRANSACTION_CREATE board { transactions { sequence: 97 steps { sequence: 1 } } }",
    "type: FEED_VIEWTOKEN_CREATE board { view_tokens { sequence: 31 } }",
    "type: FEED_RELATIONSHIP_INVITE board { users { sequence: 70 user { id: 'U1' } } }",
};

// The fixed part defines the objects that the snapshots name by sequence: page 11, comment 40,
// to-do 80 with comment 85 and reference 86, and so on. A number changed here has to change in the
// snapshots too, or an activity names an object the board lacks.
std::string FeedsBoard() {
  std::string text = R"(id: "B1"
    pages { sequence: 11 client_uuid: "P11" page_group: "F21" comments { sequence: 41 client_uuid: "PC41" } }
    page_groups { sequence: 21 client_uuid: "F21" name: "Plans.pdf" }
    users { sequence: 70 status: BOARD_MEMBER user { id: "U1" } }
    view_tokens { sequence: 31 actor_file_as { type: USER_TYPE_SERVICE } token: "T31" }
    sessions { sequence: 75 session { topic: "live" } }
    comments { sequence: 40 client_uuid: "C40" }
    todos { sequence: 80 client_uuid: "T80" comments { sequence: 85 client_uuid: "TC85" }
            references { sequence: 86 client_uuid: "TR86" } }
    signatures { sequence: 90 client_uuid: "S90" signees { sequence: 5 client_uuid: "E5" } }
    transactions { sequence: 97 client_uuid: "X97" steps { sequence: 1 client_uuid: "st1" } })";
  // Counted from the table, so a snapshot added there joins the rotation by itself and changes the
  // share of each kind.
  constexpr int kinds = sizeof(kSnapshots) / sizeof(kSnapshots[0]);
  for (int i = 1; i <= kFeeds; ++i) {
    // With ten snapshots, i = 1 takes index 1 and i = 10 takes index 0, so each kind occurs 1,000
    // times, evenly interleaved. The sequences run from 1001 to 11000.
    text += " feeds { sequence: " + std::to_string(1000 + i) + " actor { id: 'U1' } " + kSnapshots[i % kinds] + " }";
  }
  return text;
}

// Members are built in the order declared, so the fake object manager exists before the board and
// is destroyed after it.
struct FeedBoard {
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeTestBoard(FeedsBoard());
  std::vector<CQVFeedPtr> feeds;
  FeedBoard() {
    for (int i = 1; i <= kFeeds; ++i) {
      // 1000 + i repeats the numbering of FeedsBoard; the two loops must stay in step for each
      // object to stand for an activity of the board.
      feeds.push_back(std::make_shared<CQVFeed>(board, 1000 + i, std::string()));
      board->SaveItemObject(feeds.back(), "feed-" + std::to_string(i));
    }
  }
};

// Allocated once and never deleted, so the library's repeated calls of a benchmark reuse the board
// and no destructor runs for it at exit.
FeedBoard& Feeds() {
  static FeedBoard* shared = new FeedBoard();
  return *shared;
}

void BM_ListFilter(benchmark::State& state) {
  FeedBoard& board = Feeds();
  for (auto _ : state) {
    int shown = 0;
    // The deletion check runs only for activities that are displayable, so the cost per item
    // depends on the mix of kinds.
    for (const CQVFeedPtr& feed : board.feeds) shown += feed->IsDisplayable() && !feed->IsObjectDeleted();
    benchmark::DoNotOptimize(shown);
  }
  state.SetItemsProcessed(state.iterations() * kFeeds);
}
BENCHMARK(BM_ListFilter)->Unit(benchmark::kMillisecond);

void BM_AllKeysPerActivity(benchmark::State& state) {
  FeedBoard& board = Feeds();
  for (auto _ : state) {
    for (const CQVFeedPtr& feed : board.feeds) {
      for (const char* key : kKeys) {
        // Set anew for each key, so that no call starts from the result of the one before.
        long result = 10000;
        benchmark::DoNotOptimize(feed->GetProperty("r", "B1", feed->GetId(), key, result));
      }
    }
  }
  // An item is one activity with all its keys read, not one property; a longer key list lowers the
  // rate.
  state.SetItemsProcessed(state.iterations() * kFeeds);
}
BENCHMARK(BM_AllKeysPerActivity)->Unit(benchmark::kMillisecond);

// 500 members, each with 100 read marks spread around the activity's time.
struct ReadBoard {
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board;
  CQVFeedPtr feed;
  Board marks;
  ReadBoard() {
    std::string text = "id: 'B1' feeds { sequence: 500 type: FEED_PAGES_CREATE timestamp: 50000 } ";
    for (int m = 1; m <= kMembers; ++m) {
      text += "users { sequence: " + std::to_string(m) + " status: BOARD_MEMBER user { id: 'U" + std::to_string(m) +
              "' } } ";
    }
    marks = ParseTestBoard(text);
    // Runs on across members, which gives the marks the distinct sequences 1 to 50,000.
    uint64_t sequence = 0;
    for (int m = 1; m <= kMembers; ++m) {
      for (int r = 0; r < kReadsPerMember; ++r) {
        BoardUserActivity* mark = marks.add_user_activities();
        mark->set_sequence(++sequence);
        // Member 1 gets 1, 1001, up to 99001 and member 500 gets 500, 1500, up to 99500. Rounds 0
        // to 49 end at 49500 and round 50 starts at 50001, so each member has 50 marks before the
        // activity's time of 50000, 50 after it and none exactly on it. The marks lie grouped by
        // member, not sorted by time over the whole list.
        mark->set_timestamp(1000 * r + m);
        mark->mutable_actor()->mutable_user()->set_id("U" + std::to_string(m));
      }
    }
    // The board object gets its own copy of the content through the holder, while the marks member
    // stays behind for the plain pass.
    auto holder = std::make_shared<PBObject>("board");
    CacheObject object;
    *object.mutable_board() = marks;
    holder->SetObject(object, true);
    board = std::make_shared<CQVBoard>(holder);
    feed = std::make_shared<CQVFeed>(board, 500, std::string());
  }
};

ReadBoard& Reads() {
  static ReadBoard* shared = new ReadBoard();
  return *shared;
}

void BM_ReadStatus(benchmark::State& state) {
  ReadBoard& reads = Reads();
  int round = 0;
  for (auto _ : state) {
    // The round makes each request's id differ within a run: the first is "rs0", the next "rs1".
    // Building this text is part of the measured time.
    reads.fake.Call(*reads.feed,
                    R"({"request_id":"rs)" + std::to_string(round++) + R"(","type":"FEED_GET_READ_STATUS"})");
  }
  // Counts the 50,000 marks, not the request, to match the unit of the plain pass.
  state.SetItemsProcessed(state.iterations() * kMembers * kReadsPerMember);
}
BENCHMARK(BM_ReadStatus)->Unit(benchmark::kMillisecond);

// The floor the read status is measured against: one look at every mark.
void BM_OnePassOverReadMarks(benchmark::State& state) {
  ReadBoard& reads = Reads();
  for (auto _ : state) {
    uint64_t later = 0;
    // The bound repeats the activity's timestamp in ReadBoard and must change with it. Half of the
    // marks pass, so the sum is 25,000.
    for (const BoardUserActivity& mark : reads.marks.user_activities()) later += mark.timestamp() >= 50000;
    benchmark::DoNotOptimize(later);
  }
  state.SetItemsProcessed(state.iterations() * kMembers * kReadsPerMember);
}
BENCHMARK(BM_OnePassOverReadMarks)->Unit(benchmark::kMillisecond);

}  // namespace
