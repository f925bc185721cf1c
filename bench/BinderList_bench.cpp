// bench-libs: qvmodel qvfakes
// The shared binder list over a fake core: the first answer of 5,000 boards
// parsed and made into binders with their row values (beside parsing that
// answer alone, "list_to_parse"), and 10,000 changes, one answer each, told to
// the delegates of two handles ("changes_per_s").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/AloneMedian.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/records/QVISDKResponse.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

constexpr int kBoards = 5000;
constexpr int kChanges = 10000;

std::string BoardsAnswer() {
  std::string text = R"({"code":"RESPONSE_SUCCESS","data":{"boards":[)";
  for (int n = 0; n < kBoards; ++n) {
    const std::string id = std::to_string(n);
    text += std::string(n ? "," : "") + R"({"id":"E)" + id + R"(","real_board_id":"B)" + id +
            R"(","status":0,"last_feed_timestamp":)" + std::to_string(1700000000000LL + n) +
            R"(,"feed_unread_count":)" + std::to_string(n % 7) + R"(,"is_meet":false,"is_org_public_board":false})";
  }
  return text + "]}}";
}

struct Counter : QVBinderListModelDelegate {
  void binderListModelDidCreateBinders(QVBinderListModel&, const QVEntityList<QVBinder>& b) override { told += b.size(); }
  void binderListModelDidUpdateBinders(QVBinderListModel&, const QVEntityList<QVBinder>& b) override { told += b.size(); }
  void binderListModelDidDeleteBinders(QVBinderListModel&, const QVEntityList<QVBinder>& b) override { told += b.size(); }
  size_t told = 0;
};

double Seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Timed by the main thread's own processor time, which a loaded machine does
// not stretch as it does wall time; the mean of the runs.
void BM_FirstAnswerOf5000Boards(benchmark::State& state) {
  const std::string answer = BoardsAnswer();
  double parse_s = 0;
  double list_s = 0;
  for (auto _ : state) {
    const double parse_start = qvbench::ThreadSeconds();
    QVISDKResponse parsed;
    parsed.parseFromString(answer);
    benchmark::DoNotOptimize(parsed.data());
    parse_s += qvbench::ThreadSeconds() - parse_start;

    qvtest::FakeModelCore model;
    model.wrapper->setCurrentUserId("U1");
    model.core().Script("RETRIEVE_TIMELINE_V1", {10000, answer, {}, {}});
    const auto handle = QVBinderListModel::initWithDelegate(nullptr);
    const double list_start = qvbench::ThreadSeconds();
    const QVEntityList<QVBinder> binders = (*handle)->binders();
    list_s += qvbench::ThreadSeconds() - list_start;
    benchmark::DoNotOptimize(binders.back()->lastFeedTimestamp());
    state.counters["binders"] = static_cast<double>(binders.size());
    QVBinderListModelImp::releaseSharedInstance();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["first_answer_ms"] = list_s * 1000 / runs;
  state.counters["parse_ms"] = parse_s * 1000 / runs;
  // How many times longer making the list takes than reading its answer.
  state.counters["list_to_parse"] = list_s / parse_s;
}
BENCHMARK(BM_FirstAnswerOf5000Boards)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ChangesToTwoHandles(benchmark::State& state) {
  const std::string answer = BoardsAnswer();
  for (auto _ : state) {
    qvtest::FakeModelCore model;
    model.wrapper->setCurrentUserId("U1");
    model.core().Script("RETRIEVE_TIMELINE_V1", {10000, answer, {}, {}});
    const auto first = std::make_shared<Counter>();
    const auto second = std::make_shared<Counter>();
    const auto firstHandle = QVBinderListModel::initWithDelegate(first);
    const auto secondHandle = QVBinderListModel::initWithDelegate(second);
    (*firstHandle)->binders();
    const std::string requestId = model.core().requests().back().requestId;
    // A third each: an update of a listed binder, an addition, a deletion.
    std::vector<std::string> changes;
    changes.reserve(kChanges);
    for (int i = 0; i < kChanges; ++i) {
      const std::string id = i % 3 == 1 ? "N" + std::to_string(i) : "E" + std::to_string((i * 7) % kBoards);
      static const char* const kOperations[] = {"UPDATE", "ADD", "DELETE"};
      changes.push_back(R"({"code":"RESPONSE_SUCCESS","data":{"boards":[{"id":")" + id + R"(","operation":")" +
                        kOperations[i % 3] + "\"}]}}");
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (const std::string& change : changes) model.core().Play(requestId, change);
    const double seconds = Seconds(Clock::now() - start);
    state.counters["told"] = static_cast<double>(first->told + second->told);
    state.counters["changes_per_s"] = kChanges / seconds;
    QVBinderListModelImp::releaseSharedInstance();
  }
}
BENCHMARK(BM_ChangesToTwoHandles)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
