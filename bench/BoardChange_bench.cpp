// bench-libs: qvcore qvfakes
// A board with 10,000 to-dos. "BOARD_REORDER_TODOS" of all of them: the time
// to the handler's return, which shows the new order at once as one change
// ("vs_recompute" is that time over one recomputation of the board's current
// content). "BOARD_REORDER_TODO" of one to-do there ("vs_sorted_todos" over
// sorting the to-dos alone, which the move needs).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/object/PBObject.h"
#include "core/workflow/CQVTodo.h"
#include "testing/fakes/FakeObjectMgr.h"

namespace {

// Both benchmarks build the same board in memory and hand it JSON requests through a fake object
// manager, timing each call until it returns. The reference work, a recomputation or a sort, is
// timed on the same board right after each call, so each ratio compares work at the same size.
// Reordering everything takes a new board per iteration, while moving one to-do keeps a single
// board throughout.
constexpr int kTodos = 10000;
using Clock = std::chrono::steady_clock;

CQVBoardPtr BoardWithTodos() {
  CacheObject object;
  Board* board = object.mutable_board();
  board->set_id("B1");
  board->set_revision(1);
  for (int i = 1; i <= kTodos; ++i) {
    BoardTodo* todo = board->add_todos();
    todo->set_sequence(i);
    todo->set_client_uuid("t" + std::to_string(i));
    todo->set_name("To-do");
    // Order numbers are text in steps of ten: to-do 3 gets "30".
    todo->set_order_number(std::to_string(i * 10));
  }
  auto holder = std::make_shared<PBObject>("board");
  holder->SetObject(object, true);
  auto made = std::make_shared<CQVBoard>(holder);
  made->Reset();
  return made;
}

// The to-dos' ids, last first.
std::string ReversedIds(CQVBoard& board) {
  // With an even count such as 10,000, reversing leaves no to-do at its old position, so the
  // request moves all of them.
  std::vector<CQVTodoPtr> todos;
  board.GetSortedTodos(todos);
  std::string list = "[";
  // The list holds only its bracket before the first id, so a length above 1 means a comma is due.
  for (auto it = todos.rbegin(); it != todos.rend(); ++it) list += (list.size() > 1 ? ",\"" : "\"") + (*it)->GetId() + "\"";
  return list + "]";
}

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void BM_ReorderTodos(benchmark::State& state) {
  qvtest::FakeObjectMgr fake;
  double handler = 0;
  double recompute = 0;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CQVBoardPtr board = BoardWithTodos();
    // The counter gives each request its own id (r0, r1, r2), as the fake manager is shared by all
    // iterations. Reading the order and building the text happen while timing is paused.
    const std::string request = R"({"request_id":"r)" + std::to_string(n++) +
                                R"(","type":"BOARD_REORDER_TODOS","object_id":"B1","data":{"todos":)" +
                                ReversedIds(*board) + "}}";
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    fake.Call(*board, request);
    handler += Seconds(Clock::now() - start);
    state.PauseTiming();
    // Runs after the handler, so it recomputes the board with the request already handled.
    const Clock::time_point again = Clock::now();
    board->UpdateCurrentObject();
    recompute += Seconds(Clock::now() - again);
    state.ResumeTiming();
  }
  state.counters["ms"] = handler * 1000 / static_cast<double>(state.iterations());
  // Both sums cover the same iterations, so their count cancels out: 180 ms over 60 ms gives 3.
  state.counters["vs_recompute"] = handler / recompute;
}
BENCHMARK(BM_ReorderTodos)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReorderTodo(benchmark::State& state) {
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = BoardWithTodos();
  std::vector<CQVTodoPtr> todos;
  board->GetSortedTodos(todos);
  // Index 5,000 of the sorted list; both ids are taken once, before any move.
  const std::string middle = todos[kTodos / 2]->GetId();
  const std::string first = todos.front()->GetId();
  double handler = 0;
  double sorting = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string request = R"({"request_id":"m)" + std::to_string(n++) +
                                R"(","type":"BOARD_REORDER_TODO","object_id":"B1","data":{"src_todo":")" + middle +
                                R"(","before_todo":")" + first + R"("}})";
    const Clock::time_point start = Clock::now();
    fake.Call(*board, request);
    handler += Seconds(Clock::now() - start);
    // The answer and the comparison sort stay out of the benchmark's own time, and the answer is
    // in neither sum.
    state.PauseTiming();
    // Answered, so the next move goes out at once too.
    fake.Respond(fake.sent().size() - 1, "code: RESPONSE_SUCCESS");
    const Clock::time_point again = Clock::now();
    board->GetSortedTodos(todos);
    sorting += Seconds(Clock::now() - again);
    state.ResumeTiming();
  }
  state.counters["ms"] = handler * 1000 / static_cast<double>(state.iterations());
  state.counters["vs_sorted_todos"] = handler / sorting;
}
BENCHMARK(BM_ReorderTodo)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
