// bench-libs: qvcore qvfakes
// A board of 10,000 files, each with its original resource, whose file
// objects exist and whose "files" list has a subscriber:
// - a push of 1,000 resource status changes (each a conversion-status event
//   of its file) and a push of 1,000 page-group changes (new order numbers:
//   list updates and the order event), through the board's update; the
//   status push's counter "vs_page_groups" is its time over the other's;
// - "BOARD_REORDER_FILE" moving the last file before the 5,000th when every
//   file has the number 0 (no room: 5,000 files renumbered) and when the
//   numbers leave room (one file changes); the renumbering's counter
//   "vs_none" is its time over the single change's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/file/CQVFile.h"
#include "core/object/PBObject.h"
#include "testing/fakes/FakeObjectMgr.h"

namespace {

constexpr int kFiles = 10000;
constexpr int kChanged = 1000;
using Clock = std::chrono::steady_clock;

struct Tree {
  std::shared_ptr<PBObject> holder = std::make_shared<PBObject>("board");
  CQVBoardPtr board;
  CacheObject content;
};

// Files 1..kFiles with originals 100001.. ; order numbers i * 100, or all 0.
Tree MakeTree(qvtest::FakeObjectMgr& fake, bool room) {
  Tree tree;
  Board* board = tree.content.mutable_board();
  board->set_id("B1");
  board->set_revision(1);
  for (int i = 1; i <= kFiles; ++i) {
    BoardPageGroup* file = board->add_page_groups();
    file->set_sequence(i);
    file->set_client_uuid("f" + std::to_string(i));
    file->set_order_number(room ? std::to_string(i * 100) : "0");
    file->set_original(100000 + i);
  }
  for (int i = 1; i <= kFiles; ++i) {
    BoardResource* resource = board->add_resources();
    resource->set_sequence(100000 + i);
    resource->set_status(BOARD_RESOURCE_STATUS_QUEUED);
  }
  tree.holder->SetObject(tree.content, true);
  tree.board = std::make_shared<CQVBoard>(tree.holder);
  tree.board->Reset();
  fake.Call(*tree.board, R"({"request_id":"sub","type":"RETRIEVE_LIST","object_id":"B1",)"
                         R"("data":{"property":"files"},"options":{"is_subscribe":true}})");
  return tree;
}

// The time of one push of the change, the content taking it first.
double PushSeconds(Tree& tree, const CacheObject& change) {
  tree.holder->SetObject(tree.content, true);
  const auto start = Clock::now();
  tree.board->OnObjectUpdate(change, {});
  return std::chrono::duration<double>(Clock::now() - start).count();
}

CacheObject StatusChange(Tree& tree, int round) {
  CacheObject change;
  change.mutable_board()->set_id("B1");
  for (int i = 1; i <= kChanged; ++i) {
    const auto status = round % 2 ? BOARD_RESOURCE_STATUS_CONVERTED : BOARD_RESOURCE_STATUS_CONVERTING;
    BoardResource* resource = change.mutable_board()->add_resources();
    resource->set_sequence(100000 + i * (kFiles / kChanged));
    resource->set_status(status);
    tree.content.mutable_board()->mutable_resources(i * (kFiles / kChanged) - 1)->set_status(status);
  }
  return change;
}

CacheObject PageGroupChange(Tree& tree, int round) {
  CacheObject change;
  change.mutable_board()->set_id("B1");
  for (int i = 1; i <= kChanged; ++i) {
    const int index = i * (kFiles / kChanged) - 1;
    const std::string order = std::to_string((index + 1) * 100 + round % 2);
    BoardPageGroup* file = change.mutable_board()->add_page_groups();
    file->set_sequence(index + 1);
    file->set_order_number(order);
    tree.content.mutable_board()->mutable_page_groups(index)->set_order_number(order);
  }
  return change;
}

double MeanPush(Tree& tree, CacheObject (*make)(Tree&, int), int rounds) {
  double total = 0;
  for (int round = 0; round < rounds; ++round) {
    CacheObject change = make(tree, round);
    total += PushSeconds(tree, change);
  }
  return total / rounds;
}

void BM_PushResourceStatus(benchmark::State& state) {
  qvtest::FakeObjectMgr fake;
  Tree tree = MakeTree(fake, true);
  int round = 0;
  double status_total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CacheObject change = StatusChange(tree, round++);
    tree.holder->SetObject(tree.content, true);
    state.ResumeTiming();
    const auto start = Clock::now();
    tree.board->OnObjectUpdate(change, {});
    status_total += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double groups = MeanPush(tree, PageGroupChange, 3);
  state.counters["vs_page_groups"] = status_total / static_cast<double>(state.iterations()) / groups;
}
BENCHMARK(BM_PushResourceStatus)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PushPageGroups(benchmark::State& state) {
  qvtest::FakeObjectMgr fake;
  Tree tree = MakeTree(fake, true);
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CacheObject change = PageGroupChange(tree, round++);
    tree.holder->SetObject(tree.content, true);
    state.ResumeTiming();
    tree.board->OnObjectUpdate(change, {});
  }
}
BENCHMARK(BM_PushPageGroups)->Unit(benchmark::kMillisecond)->Iterations(5);

// One reorder and the server's success, which takes the local changes out
// again; only the handler is timed.
double ReorderSeconds(qvtest::FakeObjectMgr& fake, Tree& tree, int round) {
  const std::string src = tree.board->GetFile(kFiles, "f" + std::to_string(kFiles))->GetId();
  const std::string before = tree.board->GetFile(kFiles / 2, "f" + std::to_string(kFiles / 2))->GetId();
  const auto start = Clock::now();
  fake.Call(*tree.board, R"({"request_id":"o)" + std::to_string(round) +
                             R"(","type":"BOARD_REORDER_FILE","object_id":"B1","data":{"src_file":")" + src +
                             R"(","before_file":")" + before + R"("}})");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  fake.Respond(fake.sent().size() - 1, "code: RESPONSE_SUCCESS");
  return seconds;
}

void BM_ReorderRenumbering(benchmark::State& state) {
  qvtest::FakeObjectMgr fake;
  Tree tree = MakeTree(fake, false);
  int round = 0;
  double total = 0;
  for (auto _ : state) {
    const double seconds = ReorderSeconds(fake, tree, round++);
    total += seconds;
    state.SetIterationTime(seconds);
  }
  qvtest::FakeObjectMgr other;
  Tree roomy = MakeTree(other, true);
  double none = 0;
  for (int i = 0; i < 3; ++i) none += ReorderSeconds(other, roomy, i);
  state.counters["vs_none"] = (total / static_cast<double>(state.iterations())) / (none / 3);
}
BENCHMARK(BM_ReorderRenumbering)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReorderWithRoom(benchmark::State& state) {
  qvtest::FakeObjectMgr fake;
  Tree tree = MakeTree(fake, true);
  int round = 0;
  for (auto _ : state) state.SetIterationTime(ReorderSeconds(fake, tree, round++));
}
BENCHMARK(BM_ReorderWithRoom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
