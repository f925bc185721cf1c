// bench-libs: qvcore
// A category of the signed-in user holding 5,000 binders: its "boards" list
// with 8 properties per binder, beside reading the same 8 fields of each
// entry's record by reflection ("vs_reflection"). And the latest activity of
// 5,000 entries whose boards have 50 members, each composed into a feed
// object, beside a bare copy of the summary board ("vs_copy").
#include <benchmark/benchmark.h>

#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/feed/CQVFeed.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/PBObject.h"
#include "core/object/QVPropertyTable.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"

namespace {

constexpr int kBoards = 5000;
constexpr int kMembers = 50;
// Kept as a JSON array because it is pasted unchanged into the request text; the reflection loop
// takes its names from that same parsed request, so an edit here changes both sides of the
// comparison.
constexpr char kProperties[] =
    R"(["name","board_id","total_members","total_todos","feed_unread_count","is_favorite","status","sequence"])";

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// Binders of category 21, each with "members" members and a latest feed.
CacheObject UserWithBoards(int members) {
  CacheObject object;
  User* user = object.mutable_user();
  user->set_id("U1");
  user->set_revision(1);
  // This sequence has to match the category set on each entry below and the 21 that
  // BM_CategoryBoardsList looks up.
  user->add_categories()->set_sequence(21);
  for (int i = 1; i <= kBoards; ++i) {
    UserBoard* entry = user->add_boards();
    entry->set_sequence(i);
    entry->set_status(BOARD_MEMBER);
    entry->set_category(21);
    Board* board = entry->mutable_board();
    board->set_id("B" + std::to_string(i));
    board->set_name("Board " + std::to_string(i));
    board->set_total_members(members);
    for (int m = 1; m <= members; ++m) {
      BoardUser* member = board->add_users();
      member->set_sequence(m);
      member->mutable_user()->set_id("U" + std::to_string(m));
      member->mutable_user()->set_name("Member " + std::to_string(m));
    }
    ObjectFeed* feed = board->add_feeds();
    feed->set_sequence(100);
    // The actor rotates through the members: with 50 of them, board 49 gets U50, board 50 gets U1
    // and board 51 gets U2; with one member it is U1 throughout. A count of 0 would divide by zero
    // here.
    feed->mutable_actor()->set_id("U" + std::to_string(1 + i % members));
    // The feed names its user by sequence alone, and it is the actor's own: member m was added
    // above with sequence m and id "U" plus m.
    feed->mutable_board()->add_users()->set_sequence(1 + i % members);
  }
  return object;
}

// Builds the user the way both benchmarks need it: the record goes into the holder first, then the
// user is made over that holder and initialized.
std::shared_ptr<CQVUser> MakeUser(int members) {
  auto holder = std::make_shared<PBObject>("user");
  holder->SetObject(UserWithBoards(members), true);
  auto user = std::make_shared<CQVUser>(holder, nullptr);
  user->Initialize();
  return user;
}

void BM_CategoryBoardsList(benchmark::State& state) {
  // One member per board keeps the records small, as none of the listed properties reads the
  // member entries.
  std::shared_ptr<CQVUser> user = MakeUser(1);
  CQVUserBoardCategoryPtr category = user->GetUserBoardCategory(21);
  std::vector<CQVUserBoardPtr> boards;
  user->GetUserBoardsInCategory(*category, boards);
  // The closing braces end "data" and then the request itself.
  const std::string text = std::string(R"({"request_id":"l","type":"RETRIEVE_LIST","item_id":")") +
                           category->GetId() + R"(","data":{"property":"boards","properties":)" + kProperties + "}}";
  std::list<std::string> names;
  auto parsed = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *parsed);
  QVJsonUtility::GetProperties(parsed, names);
  // The benchmark's own time covers both halves of an iteration plus the copying of the request,
  // so each half is summed separately for the counters.
  double list_seconds = 0;
  double reflection_seconds = 0;
  size_t listed = 0;
  for (auto _ : state) {
    // Each iteration handles its own copy, made before the clock starts, so neither the copying
    // nor anything left in an earlier request or response counts.
    auto request = std::make_shared<Json::Value>(*parsed);
    auto response = std::make_shared<Json::Value>();
    const auto list_start = std::chrono::steady_clock::now();
    category->HandleSdkRequest(JsonRequestParameters(request), request, response);
    list_seconds += Seconds(std::chrono::steady_clock::now() - list_start);
    // Read after the clock has stopped, and checked once the loop is over.
    listed = (*response)["data"]["boards"].size();
    const auto bare_start = std::chrono::steady_clock::now();
    for (const CQVUserBoardPtr& board : boards) {
      for (const std::string& name : names) {
        // Keeps the compiler from dropping reads whose results go unused.
        benchmark::DoNotOptimize(qvkit::ReadRecordField(board->GetRecord(), name));
      }
    }
    reflection_seconds += Seconds(std::chrono::steady_clock::now() - bare_start);
  }
  if (listed != static_cast<size_t>(kBoards)) state.SkipWithError("the list lacks boards");
  state.counters["list_ms"] = 1000 * list_seconds / state.iterations();
  state.counters["vs_reflection"] = list_seconds / reflection_seconds;
}
BENCHMARK(BM_CategoryBoardsList)->Unit(benchmark::kMillisecond);

void BM_LastFeed(benchmark::State& state) {
  std::shared_ptr<CQVUser> user = MakeUser(kMembers);
  std::vector<CQVUserBoardPtr> boards;
  // Sequences run from 1 to kBoards, as UserWithBoards numbers them.
  for (int i = 1; i <= kBoards; ++i) boards.push_back(user->GetUserBoardBySequence(i));
  double feed_seconds = 0;
  double copy_seconds = 0;
  for (auto _ : state) {
    const auto feed_start = std::chrono::steady_clock::now();
    for (const CQVUserBoardPtr& board : boards) benchmark::DoNotOptimize(board->GetLastFeed());
    feed_seconds += Seconds(std::chrono::steady_clock::now() - feed_start);
    const auto copy_start = std::chrono::steady_clock::now();
    for (const CQVUserBoardPtr& board : boards) {
      // A deep copy by value, all 50 members included; binding a reference instead would leave
      // nothing to measure.
      Board copy = board->GetUserBoard()->board();
      benchmark::DoNotOptimize(copy);
    }
    copy_seconds += Seconds(std::chrono::steady_clock::now() - copy_start);
  }
  // Microseconds per board: 0.05 s over 2 iterations is 0.05 / 10,000 s, or 5 us each.
  state.counters["us_each"] = 1e6 * feed_seconds / (static_cast<double>(state.iterations()) * kBoards);
  state.counters["vs_copy"] = feed_seconds / copy_seconds;
}
BENCHMARK(BM_LastFeed)->Unit(benchmark::kMillisecond);

}  // namespace
