// bench-libs: qvcore
// To-dos and flows of a large binder:
// - a push changing all 10,000 to-dos (a new name, a local revision and a
//   new comment each), handed to each to-do as the board's merge hands it
//   (SetTodo, then OnTodoUpdate), with a subscriber on every to-do; beside
//   the disk cache's revisioned merge of the same push alone
//   ("vs_cache_merge": the to-dos' time over the merge's);
// - the "todo_activities" list of a to-do with 5,000 activities and the
//   "activities" list of a flow on a board comment with 5,000 replies, each
//   answered from activities already built.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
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
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVTodo.h"

namespace {

constexpr int kTodos = 10000;
constexpr int kActivities = 5000;
constexpr char kBoardId[] = "BT";

CacheObject TodoBoard() {
  CacheObject object;
  Board* board = object.mutable_board();
  board->set_id(kBoardId);
  board->set_revision(1);
  for (int i = 0; i < kTodos; ++i) {
    BoardTodo* todo = board->add_todos();
    todo->set_sequence(i + 1);
    todo->set_revision(1);
    todo->set_name("To-do " + std::to_string(i));
    BoardComment* comment = todo->add_comments();
    comment->set_sequence(1);
    comment->set_text("first");
  }
  return object;
}

// Every to-do renamed, with a new comment of the revision's sequence.
CacheObject Push(uint64_t revision) {
  CacheObject push;
  Board* board = push.mutable_board();
  board->set_id(kBoardId);
  board->set_revision(revision);
  for (int i = 0; i < kTodos; ++i) {
    BoardTodo* todo = board->add_todos();
    todo->set_sequence(i + 1);
    todo->set_revision(revision);
    todo->set_local_revision(revision);
    todo->set_name("Renamed " + std::to_string(revision));
    BoardComment* comment = todo->add_comments();
    comment->set_sequence(revision);
    comment->set_text("more");
  }
  return push;
}

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

long Call(QVObject& object, const std::string& text) {
  auto request = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *request);
  auto response = std::make_shared<Json::Value>();
  const long result = object.HandleSdkRequest(JsonRequestParameters(request), request, response);
  benchmark::DoNotOptimize(response);
  return result;
}

void BM_TodoPush(benchmark::State& state) {
  DroppingPoster poster;
  QVCoreServices::Install(&poster, nullptr);
  auto holder = std::make_shared<PBObject>("board");
  holder->SetObject(TodoBoard(), true);
  auto board = std::make_shared<CQVBoard>(holder);
  board->Reset();
  std::vector<CQVTodoPtr> todos;
  for (int i = 0; i < kTodos; ++i) {
    todos.push_back(board->GetTodo(i + 1, std::string()));
    Call(*todos.back(), R"({"request_id":"s","type":"SUBSCRIBE_BOARD_TODO","object_id":"BT","item_id":")" +
                            todos.back()->GetId() + R"("})");
  }
  uint64_t revision = 1;
  double merge_seconds = 0;
  double update_seconds = 0;
  for (auto _ : state) {
    const CacheObject push = Push(++revision);
    CacheObject merged = holder->GetObject();
    const auto merge_start = std::chrono::steady_clock::now();
    CCacheProto::ForceMergeRevisionedData(&push, &merged);
    merge_seconds += Seconds(std::chrono::steady_clock::now() - merge_start);
    holder->SwapObject(merged, true);
    const Board& content = board->GetContent();
    const auto update_start = std::chrono::steady_clock::now();
    for (int i = 0; i < kTodos; ++i) {
      todos[i]->SetTodo(content.todos(i));
      todos[i]->OnTodoUpdate(push.board().todos(i));
    }
    update_seconds += Seconds(std::chrono::steady_clock::now() - update_start);
  }
  state.counters["todos_per_s"] = kTodos * static_cast<double>(state.iterations()) / update_seconds;
  state.counters["vs_cache_merge"] = update_seconds / merge_seconds;
  QVCoreServices::Install(nullptr, nullptr);
}
BENCHMARK(BM_TodoPush)->Unit(benchmark::kMillisecond)->UseRealTime();

// One to-do (sequence 1) and one board comment (sequence 2), each with 5,000
// activities.
CacheObject ActivityBoard() {
  CacheObject object;
  Board* board = object.mutable_board();
  board->set_id(kBoardId);
  board->set_revision(1);
  BoardTodo* todo = board->add_todos();
  todo->set_sequence(1);
  todo->set_name("busy");
  BoardComment* comment = board->add_comments();
  comment->set_sequence(2);
  comment->set_text("talk");
  uint64_t sequence = 10;
  for (int i = 0; i < kActivities; ++i) {
    ObjectFeed* feed = board->add_feeds();
    feed->set_sequence(++sequence);
    feed->set_type(FEED_TODO_UPDATE);
    feed->set_created_time(kActivities - i);
    feed->mutable_board()->add_todos()->set_sequence(1);
  }
  for (int i = 0; i < kActivities; ++i) {
    ObjectFeed* feed = board->add_feeds();
    feed->set_sequence(++sequence);
    feed->set_type(FEED_BOARD_COMMENT);
    feed->set_timestamp(kActivities - i);
    BoardComment* reply = feed->mutable_board()->add_comments();
    reply->set_sequence(1000 + i);
    reply->set_original_comment(2);
  }
  return object;
}

void BM_ActivityList(benchmark::State& state) {
  const bool flow = state.range(0) != 0;
  auto holder = std::make_shared<PBObject>("board");
  holder->SetObject(ActivityBoard(), true);
  auto board = std::make_shared<CQVBoard>(holder);
  board->Reset();
  QVObjectPtr target;
  std::string request;
  if (flow) {
    Board base;
    base.add_comments()->set_sequence(2);
    auto made = std::make_shared<CQVFlow>(board, base);
    board->AddItemObject(made);
    target = made;
    request =
        R"({"request_id":"l","type":"RETRIEVE_LIST","object_id":"BT","data":{"property":"activities"}})";
  } else {
    target = board->GetTodo(1, std::string());
    request =
        R"({"request_id":"l","type":"RETRIEVE_LIST","object_id":"BT","data":{"property":"todo_activities"}})";
  }
  Call(*target, request);  // builds the activities
  for (auto _ : state) Call(*target, request);
}
BENCHMARK(BM_ActivityList)->ArgName("flow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
