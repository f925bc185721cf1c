// bench-libs: qvcore qvtesting
// The manager's synchronous property read among 1,000 live meets held only in
// the meet map: an id found as a loaded object (the first place it looks), an
// access board among the inner boards (the second), and a meet's board id,
// which walks the meet map. Each read's rate is reported as reads_per_s.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/board/CQVInnerBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

constexpr int kMeets = 1000;

std::string MeetBoard(int i) { return "MB" + std::to_string(100000 + i); }

// Signed in, one loaded board, one inner board and kMeets started meetings
// whose boards are not loaded.
std::unique_ptr<qvtest::ManagerOnFakeConnection> Held() {
  auto m = std::make_unique<qvtest::ManagerOnFakeConnection>(
      "user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok' }");
  CacheObject loaded;
  loaded.mutable_board()->set_id("LOADED");
  loaded.mutable_board()->set_name("Loaded");
  m->Manager().AddObject("LOADED", m->Manager().CreateBoardObject("LOADED", loaded));
  static Board inner_record;
  inner_record.set_id("INNER");
  inner_record.set_name("Inner");
  auto inner = std::make_shared<CQVInnerBoard>("access_INNER", &inner_record);
  inner->ReloadContent(false);
  m->Manager().AddInnerBoard(inner);
  for (int i = 0; i < kMeets; ++i) {
    const std::string key = "K" + std::to_string(i);
    m->Call(R"({"type":"START_MEET","request_id":"s)" + key + R"(","data":{"meet_key":")" + key + R"("}})");
    m->Answer(m->Sent().size() - 1, "code: RESPONSE_SUCCESS object { session { session_key: '" + key +
                                        "' board_id: '" + MeetBoard(i) + "' topic: 'T' } }");
    m->Manager().RemoveObject(MeetBoard(i));
  }
  m->Sent().clear();
  m->TakePosted();
  return m;
}

void Read(benchmark::State& state, const std::string& id, const char* name) {
  auto m = Held();
  long result = 0;
  for (auto _ : state) {
    CQVVariant value = m->Manager().GetProperty("", id, "", name, result);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reads_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}

void BM_LoadedObject(benchmark::State& state) { Read(state, "LOADED", "name"); }
BENCHMARK(BM_LoadedObject)->Unit(benchmark::kMicrosecond);

void BM_InnerBoard(benchmark::State& state) { Read(state, "access_INNER", "name"); }
BENCHMARK(BM_InnerBoard)->Unit(benchmark::kMicrosecond);

// The last of the meets in key order: the walk passes all others first.
void BM_MeetInMap(benchmark::State& state) { Read(state, MeetBoard(kMeets - 1), "topic"); }
BENCHMARK(BM_MeetInMap)->Unit(benchmark::kMicrosecond);

}  // namespace
