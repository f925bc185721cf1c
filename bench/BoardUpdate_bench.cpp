// bench-libs: qvcore
// A large binder (10,000 to-dos, 5,000 feeds, 2,000 files in 20 folders,
// three teams) with subscribers of its "todos" and "feeds" lists:
// - a push changing 1,000 to-dos (new name and order) and adding 100 feeds,
//   through the board's update (content, item objects, list events), beside
//   the disk cache's revisioned merge of the same push, which every push goes
//   through first ("vs_cache_merge": the board's time over the merge's);
// - a one-to-do push with a change of another to-do waiting, beside the same
//   push to a board without ("vs_no_change");
// - the "todos" list of all 10,000 to-dos, on a board that has built no to-do
//   object yet ("first") and again, beside sorting 10,000 doubles
//   ("vs_sort_doubles").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/DroppingPoster.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/interfaces/IQVResponsePoster.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/PBObject.h"
#include "core/reflection/CCacheProto.h"

namespace {

constexpr int kTodos = 10000;
constexpr int kFeeds = 5000;
constexpr int kFiles = 2000;
constexpr int kFolders = 20;
constexpr int kChangedTodos = 1000;
constexpr int kAddedFeeds = 100;
constexpr char kBoardId[] = "BL";

// Numbered as the server numbers records: rising in every list. To-dos come
// first (sequences 1..kTodos), so feed i is about to-do i.
CacheObject LargeBoard() {
  CacheObject object;
  Board* board = object.mutable_board();
  board->set_id(kBoardId);
  board->set_revision(1);
  uint64_t sequence = 0;
  for (int i = 0; i < kTodos; ++i) {
    BoardTodo* todo = board->add_todos();
    todo->set_sequence(++sequence);
    todo->set_revision(1);
    todo->set_name("To-do " + std::to_string(i));
    todo->set_order_number(std::to_string(i + 1));
    todo->set_created_time(1000 + i);
  }
  for (int t = 0; t < 3; ++t) {
    BoardUser* team = board->add_users();
    team->set_sequence(++sequence);
    team->set_revision(1);
    team->set_status(BOARD_MEMBER);
    team->mutable_group()->set_id("T" + std::to_string(t));
    team->mutable_group()->set_type(GROUP_TYPE_TEAM);
  }
  for (int f = 0; f < kFolders; ++f) {
    BoardFolder* folder = board->add_folders();
    folder->set_sequence(++sequence);
    folder->set_revision(1);
    for (int i = 0; i < kFiles / kFolders; ++i) {
      BoardPageGroup* file = folder->add_files();
      file->set_sequence(++sequence);
      file->set_revision(1);
      file->set_order_number(std::to_string(i + 1));
    }
  }
  for (int i = 0; i < kFeeds; ++i) {
    ObjectFeed* feed = board->add_feeds();
    feed->set_sequence(++sequence);
    feed->set_revision(1);
    feed->set_type(FEED_TODO_CREATE);
    feed->set_created_time(1000 + i);
    feed->mutable_board()->add_todos()->set_sequence(i + 1);
  }
  return object;
}

// Every tenth to-do renamed and moved, and 100 new feeds after `last_feed`.
CacheObject Push(uint64_t revision, uint64_t& last_feed) {
  CacheObject push;
  Board* board = push.mutable_board();
  board->set_id(kBoardId);
  board->set_revision(revision);
  for (int i = 0; i < kChangedTodos; ++i) {
    BoardTodo* todo = board->add_todos();
    todo->set_sequence(1 + i * (kTodos / kChangedTodos));
    todo->set_revision(revision);
    todo->set_name("Renamed " + std::to_string(revision));
    todo->set_order_number(std::to_string(revision) + "." + std::to_string(i));
  }
  for (int i = 0; i < kAddedFeeds; ++i) {
    ObjectFeed* feed = board->add_feeds();
    feed->set_sequence(++last_feed);
    feed->set_revision(revision);
    feed->set_type(FEED_BOARD_COMMENT);
    feed->set_created_time(1'000'000 + last_feed);
  }
  return push;
}

JsonValuePtr Request(const std::string& text) {
  auto request = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *request);
  return request;
}

void Call(CQVBoard& board, const std::string& text) {
  JsonValuePtr request = Request(text);
  auto response = std::make_shared<Json::Value>();
  board.HandleSdkRequest(JsonRequestParameters(request), request, response);
  benchmark::DoNotOptimize(response);
}

std::shared_ptr<CQVBoard> LoadedBoard(const std::shared_ptr<PBObject>& holder) {
  auto board = std::make_shared<CQVBoard>(holder);
  board->Reset();
  return board;
}

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

void BM_BoardPush(benchmark::State& state) {
  DroppingPoster poster;
  QVCoreServices::Install(&poster, nullptr);
  auto holder = std::make_shared<PBObject>("board");
  holder->SetObject(LargeBoard(), true);
  std::shared_ptr<CQVBoard> board = LoadedBoard(holder);
  for (const char* list : {"todos", "feeds"}) {
    Call(*board, std::string(R"({"request_id":")") + list + R"(","type":"RETRIEVE_LIST","object_id":"BL",)" +
                     R"("data":{"property":")" + list + R"("},"options":{"is_subscribe":true}})");
  }
  uint64_t revision = 1;
  uint64_t last_feed = holder->GetObject().board().feeds(kFeeds - 1).sequence();
  double merge_seconds = 0;
  double update_seconds = 0;
  for (auto _ : state) {
    const CacheObject push = Push(++revision, last_feed);
    CacheObject merged = holder->GetObject();
    const auto merge_start = std::chrono::steady_clock::now();
    CCacheProto::ForceMergeRevisionedData(&push, &merged);
    merge_seconds += Seconds(std::chrono::steady_clock::now() - merge_start);
    holder->SwapObject(merged, true);
    const auto update_start = std::chrono::steady_clock::now();
    board->OnObjectUpdate(push, {});
    update_seconds += Seconds(std::chrono::steady_clock::now() - update_start);
  }
  state.counters["ms"] = 1000 * update_seconds / static_cast<double>(state.iterations());
  state.counters["vs_cache_merge"] = update_seconds / merge_seconds;
  QVCoreServices::Install(nullptr, nullptr);
}
BENCHMARK(BM_BoardPush)->Unit(benchmark::kMillisecond)->UseRealTime();

// A push renaming one to-do.
CacheObject OneTodoPush(uint64_t revision) {
  CacheObject push;
  Board* board = push.mutable_board();
  board->set_id(kBoardId);
  board->set_revision(revision);
  BoardTodo* todo = board->add_todos();
  todo->set_sequence(1 + revision % kTodos);
  todo->set_revision(revision);
  todo->set_name("Renamed " + std::to_string(revision));
  return push;
}

// One-to-do pushes through the holder's merge and the board's update, to two
// boards in turn: one with a change of another to-do waiting, one without.
// "vs_no_change" is the first's update time over the second's: with a change
// waiting, only what the push named is merged again.
void BM_BoardPushWhileChangeWaits(benchmark::State& state) {
  DroppingPoster poster;
  QVCoreServices::Install(&poster, nullptr);
  struct Loaded {
    std::shared_ptr<PBObject> holder = std::make_shared<PBObject>("board");
    std::shared_ptr<CQVBoard> board;
    double seconds = 0;
  } waiting, plain;
  for (Loaded* loaded : {&waiting, &plain}) {
    loaded->holder->SetObject(LargeBoard(), true);
    loaded->board = LoadedBoard(loaded->holder);
  }
  auto change = std::make_shared<CacheObject>();
  BoardTodo* renamed = change->mutable_board()->add_todos();
  renamed->set_sequence(kTodos / 2);
  renamed->set_name("Renamed here");
  waiting.board->AddOfflineChange(change, "queued");
  waiting.board->UpdateCurrentObject();
  uint64_t revision = 1;
  for (auto _ : state) {
    const CacheObject push = OneTodoPush(++revision);
    for (Loaded* loaded : {&waiting, &plain}) {
      loaded->holder->UpdateObject(push);
      const auto start = std::chrono::steady_clock::now();
      loaded->board->OnObjectUpdate(push, {});
      loaded->seconds += Seconds(std::chrono::steady_clock::now() - start);
    }
  }
  state.counters["vs_no_change"] = waiting.seconds / plain.seconds;
  QVCoreServices::Install(nullptr, nullptr);
}
BENCHMARK(BM_BoardPushWhileChangeWaits)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The time of sorting 10,000 shuffled doubles, the list's yardstick.
double SortDoublesSeconds() {
  std::vector<double> values(kTodos);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> any(0, kTodos);
  for (double& value : values) value = any(random);
  const auto start = std::chrono::steady_clock::now();
  std::sort(values.begin(), values.end());
  benchmark::DoNotOptimize(values);
  return Seconds(std::chrono::steady_clock::now() - start);
}

void BM_TodosList(benchmark::State& state) {
  const bool first = state.range(0) != 0;
  auto holder = std::make_shared<PBObject>("board");
  holder->SetObject(LargeBoard(), true);
  std::shared_ptr<CQVBoard> board = LoadedBoard(holder);
  const std::string list = R"({"request_id":"t","type":"RETRIEVE_LIST","object_id":"BL","data":{"property":"todos"}})";
  if (!first) Call(*board, list);
  double list_seconds = 0;
  double sort_seconds = 0;
  for (auto _ : state) {
    if (first) {
      state.PauseTiming();
      board = LoadedBoard(holder);
      state.ResumeTiming();
    }
    const auto start = std::chrono::steady_clock::now();
    Call(*board, list);
    list_seconds += Seconds(std::chrono::steady_clock::now() - start);
    sort_seconds += SortDoublesSeconds();
  }
  state.counters["ms"] = 1000 * list_seconds / static_cast<double>(state.iterations());
  state.counters["vs_sort_doubles"] = list_seconds / sort_seconds;
}
BENCHMARK(BM_TodosList)->Arg(1)->Arg(0)->ArgName("first")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
