// bench-libs: qvmodel qvfakes
// A transaction of 50 steps over a FakeCoreApi: isActive of every step, as a
// view that draws the steps asks it, where each step's action logs (20 for
// each step but the last, which is current) are read through the core.
// Reports how many reads one pass makes of the core ("core_reads") and how
// long it takes (the time, in ms).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/ListAnswers.h"
#include "model/feed/QVTransaction.h"
#include "model/feed/QVTransactionStep.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

constexpr char kBinder[] = "B1";
constexpr char kTransaction[] = "T1";
constexpr char kUser[] = "U1";
constexpr int kSteps = 50;
constexpr int kLogsPerStep = 20;

// The transaction's steps, in reverse of their order numbers, and their logs.
struct FiftyStepTransaction {
  FiftyStepTransaction() {
    model.wrapper->setCurrentUserId(kUser);
    qvtest::FakeCoreApi& core = model.core();
    core.Script("RETRIEVE_LIST", {10000, benchtext::IdList("steps", "S", kSteps), {}, {}});
    core.SetProperty(kBinder, kTransaction, "is_active", true);
    for (int n = 0; n < kSteps; ++n) {
      const std::string step = "S" + std::to_string(n);
      core.SetProperty(kBinder, step, "order_number", kSteps - n);
      core.SetProperty(kBinder, step, "assignee", "A" + std::to_string(n));
      core.SetProperty(kBinder, "A" + std::to_string(n), "is_myself", true);
      Json::Value logs(Json::arrayValue);
      // The step of order number kSteps is the last one, still current.
      for (int l = 0; n > 0 && l < kLogsPerStep; ++l) logs.append(step + "-L" + std::to_string(l));
      core.SetProperty(kBinder, step, "action_logs", logs);
    }
  }

  qvtest::FakeModelCore model;
  std::shared_ptr<QVTransaction> transaction = std::make_shared<QVTransaction>(kTransaction, kBinder);
};

void BM_IsActiveOfFiftySteps(benchmark::State& state) {
  FiftyStepTransaction fixture;
  const QVEntityList<QVTransactionStep> steps = fixture.transaction->steps();
  if (steps.size() != static_cast<size_t>(kSteps)) state.SkipWithError("steps not listed");
  size_t reads = 0;
  for (auto _ : state) {
    fixture.model.core().reads.clear();
    int active = 0;
    for (const auto& step : steps) active += step->isActive();
    reads += fixture.model.core().reads.size();
    if (active != 1) state.SkipWithError("not exactly the current step is active");
    benchmark::DoNotOptimize(active);
  }
  state.counters["core_reads"] = static_cast<double>(reads) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IsActiveOfFiftySteps)->Unit(benchmark::kMillisecond);

}  // namespace
