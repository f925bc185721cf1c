// bench-libs: qvmodel qvfakes
// Signature documents and file lists over a FakeCoreApi: the state of every
// signee of a document with 100 signees ("ms", "core_reads", and
// "ratio_to_list_read", the time over that of one read of the signee list),
// and 10,000 file changes (a third each UPDATE, ADD, DELETE) into the lists
// of 2,000 files of two handles ("changes_per_s").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/ListAnswers.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/file/QVFile.h"
#include "model/sign/QVSignFile.h"
#include "model/sign/QVSigneeMember.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

// Measures signee states and file-list changes against a scripted fake core, so the times hold
// model work and no real core. Both benchmarks script the answers first, then open the model
// objects, and only then time the calls. Each sums its own steady_clock seconds, because its
// counters cover a narrower stretch than the whole iteration.
constexpr char kBinder[] = "B1";
constexpr int kSignees = 100;
constexpr int kFiles = 2000;
constexpr int kChanges = 10000;

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_StateOfHundredSignees(benchmark::State& state) {
  qvtest::FakeModelCore model;
  auto& core = model.core();
  core.Script("RETRIEVE_LIST", {10000, benchtext::IdList("signee", "G", kSignees), {}, {}});
  core.SetProperty(kBinder, "S1", "status", 20);
  for (int n = 0; n < kSignees; ++n) {
    const std::string id = "G" + std::to_string(n);
    core.SetProperty(kBinder, id, "current_signature", "S1");
    core.SetProperty(kBinder, id, "elements_count", 1);
    // True for G0 to G49 and false for G50 to G99, so the timed loop meets both cases equally
    // often.
    core.SetProperty(kBinder, id, "is_submitted", n < kSignees / 2);
    core.SetProperty(kBinder, id, "submitted_elements_count", 1);
  }
  const auto file = std::make_shared<QVSignFile>("S1", kBinder);
  // Read once outside the loop, so the same signee objects are asked in every iteration and
  // building them is not part of the state time.
  const QVEntityList<QVSigneeMember> signees = file->orderedSignees();
  double stateSeconds = 0;
  double listSeconds = 0;
  size_t reads = 0;
  for (auto _ : state) {
    // Property reads and requests are logged separately, so their sizes are added. The difference
    // is taken before the list read below, which therefore does not count towards "core_reads".
    const size_t before = core.reads.size() + core.requests().size();
    auto start = std::chrono::steady_clock::now();
    int sum = 0;
    for (const auto& signee : signees) sum += signee->state();
    stateSeconds += Seconds(start);
    reads += core.reads.size() + core.requests().size() - before;
    benchmark::DoNotOptimize(sum);
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(file->orderedSignees());
    listSeconds += Seconds(start);
    // Emptying both logs keeps them from growing with the number of iterations.
    core.reads.clear();
    core.ClearRequests();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ms"] = stateSeconds * 1e3 / iterations;
  state.counters["core_reads"] = static_cast<double>(reads) / iterations;
  // Both sums cover the same iterations, so the iteration count cancels out: 6 ms of states over 2
  // ms of lists gives 3. The test keeps a zero list time from being divided by.
  state.counters["ratio_to_list_read"] = listSeconds > 0 ? stateSeconds / listSeconds : 0;
}
BENCHMARK(BM_StateOfHundredSignees)->Unit(benchmark::kMillisecond);

// Adds up the files named in all three kinds of callback. The total serves only to show that a
// handle was told something.
struct Counting : QVBinderModelDelegate {
  void binderModelDidCreatedFiles(QVBinderModel&, const Files& f) override { told += f.size(); }
  void binderModelDidUpdatedFiles(QVBinderModel&, const Files& f) override { told += f.size(); }
  void binderModelDidDeletedFiles(QVBinderModel&, const Files& f) override { told += f.size(); }
  size_t told = 0;
};

// The first answer of a file list: the ids as a plain array.
std::string FileIds(int count) {
  std::string text = R"({"code":"RESPONSE_SUCCESS","data":[)";
  // The comma goes before every id but the first, so a count of 2 gives "F0","F1" and a count of 0
  // leaves an empty array.
  for (int n = 0; n < count; ++n) text += std::string(n ? "," : "") + "\"F" + std::to_string(n) + "\"";
  return text + "]}";
}

void BM_TenThousandFileChangesToTwoHandles(benchmark::State& state) {
  const std::string changes = benchtext::MixedChanges("files", "F", kFiles, kChanges);
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Instances are released before the new fake core is made and again after it is gone, so no
    // binder state carries over from one iteration to the next.
    QVBinderModelImp::releaseAllInstance();
    auto model = std::make_unique<qvtest::FakeModelCore>();
    model->core().Script("IS_BOARD_SUBSCRIBED",
                         {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})", {}, {}});
    model->core().Script("SUBSCRIBE_BOARD", {10001, R"({"code":"RESPONSE_PENDING"})", {}, {}});
    model->core().Script("RETRIEVE_LIST", {10000, FileIds(kFiles), {}, {}});
    std::vector<std::shared_ptr<Counting>> delegates{std::make_shared<Counting>(), std::make_shared<Counting>()};
    std::vector<std::shared_ptr<QVBinderModel>> handles;
    for (const auto& delegate : delegates) handles.push_back(QVBinderModel::initWithBinderID(kBinder, delegate));
    // Drops the requests made while the handles were opened, so the ones collected below come from
    // the filesInFolder calls alone.
    model->core().ClearRequests();
    for (const auto& handle : handles) handle->filesInFolder(nullptr);
    std::vector<std::string> lists;
    for (const auto& request : model->core().requests()) lists.push_back(request.requestId);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    // Each list request gets the whole text of changes under its own id, one after the other.
    for (const std::string& list : lists) model->core().Play(list, changes);
    seconds += Seconds(start);
    state.PauseTiming();
    if (delegates[0]->told == 0 || delegates[1]->told == 0) state.SkipWithError("a handle heard nothing");
    // The handles go before the fake core they were opened on.
    handles.clear();
    model.reset();
    QVBinderModelImp::releaseAllInstance();
    state.ResumeTiming();
  }
  // The 2.0 is for the two handles, each played all 10,000 changes: one iteration of 0.5 s gives
  // 40,000 per second.
  state.counters["changes_per_s"] = seconds > 0 ? 2.0 * kChanges * static_cast<double>(state.iterations()) / seconds : 0;
}
BENCHMARK(BM_TenThousandFileChangesToTwoHandles)->Unit(benchmark::kMillisecond);

}  // namespace
