// bench-libs: qvcore qvtesting
// The object manager with 5,000 subscribed boards of a signed-in user: board
// pushes through the core's push entry (cache merge, change file, the loaded
// board), beside the bare merge of the same changes into the disk cache, the
// floor; and the new server subscription of every board after a reconnect.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

constexpr int kBoards = 5000;

std::string BoardId(int i) { return "B" + std::to_string(100000 + i); }

// A signed-in user whose boards are all cached and subscribed.
std::unique_ptr<qvtest::ManagerOnFakeConnection> SubscribedBoards() {
  auto m = std::make_unique<qvtest::ManagerOnFakeConnection>(
      "user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok' }");
  for (int i = 0; i < kBoards; ++i) {
    const std::string id = BoardId(i);
    m->AddHolder(id, "board { id: '" + id + "' revision: 1 local_revision: 1 name: 'Board' }");
    m->Call(R"({"type":"SUBSCRIBE_BOARD","request_id":"s)" + id + R"(","object_id":")" + id + R"("})");
  }
  m->Sent().clear();
  m->TakePosted();
  return m;
}

// The change of one board under the next revision.
ClientResponsePtr BoardChange(int i, uint64_t revision) {
  auto response = std::make_shared<ClientResponse>();
  response->set_code(RESPONSE_SUBSCRIPTION_DATA);
  Board* board = response->mutable_object()->mutable_board();
  board->set_id(BoardId(i));
  board->set_revision(revision);
  board->set_local_revision(revision);
  board->set_name("Board " + std::to_string(revision));
  return response;
}

void BM_PushesThroughTheManager(benchmark::State& state) {
  auto m = SubscribedBoards();
  uint64_t revision = 1;
  int i = 0;
  for (auto _ : state) {
    ClientResponsePtr push = BoardChange(i, ++revision);
    m->Core().OnSubscriptionData(push);
    i = (i + 1) % kBoards;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PushesThroughTheManager)->Unit(benchmark::kMicrosecond);

void BM_BareCacheMerge(benchmark::State& state) {
  auto m = SubscribedBoards();
  PBObjectMgr* store = m->Manager().GetPBObjectMgr();
  uint64_t revision = 1;
  int i = 0;
  for (auto _ : state) {
    ClientResponsePtr push = BoardChange(i, ++revision);
    store->PartialObjectUpdate(BoardId(i), push->object());
    i = (i + 1) % kBoards;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareCacheMerge)->Unit(benchmark::kMicrosecond);

void BM_ReSubscribeBoards(benchmark::State& state) {
  auto m = SubscribedBoards();
  for (auto _ : state) {
    m->Manager().ReSubscribeBoards();
    state.PauseTiming();
    if (m->Sent().size() != kBoards) state.SkipWithError("not every board was subscribed");
    m->Sent().clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ReSubscribeBoards)->Unit(benchmark::kMillisecond);

}  // namespace
