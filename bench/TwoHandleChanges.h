// Measures one answer of list changes played to a binder open in two handles,
// beside parsing that answer alone. Shared by the model benches whose lists
// take such answers.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "model/binder/QVBinderModelImp.h"
#include "model/records/QVISDKResponse.h"
#include "testing/fakes/FakeModelCore.h"

namespace benchtext {

// A binder subscribed in the fake core, as each list's fixture starts.
inline void ScriptSubscribedBinder(qvtest::FakeModelCore& model) {
  QVBinderModelImp::releaseAllInstance();
  model.core().Script("IS_BOARD_SUBSCRIBED",
                      {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})", {}, {}});
  model.core().Script(
      "SUBSCRIBE_BOARD",
      {10000, R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})", {}, {}});
}

// Makes a Binder for each iteration (it has `model`, `delegates` each with a
// `told` count, and `requestId`, the list's answer to play; ready() says
// whether it was set up), plays changes (count of them) and counts
// "changes_per_s" and "apply_to_parse": how many times longer keeping the
// list takes than parsing the answer.
template <typename Binder, typename Ready>
void MeasureChangesToTwoHandles(benchmark::State& state, const std::string& changes, int count, Ready ready) {
  double seconds = 0;
  double parseSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto binder = std::make_unique<Binder>();
    if (!ready(*binder)) state.SkipWithError("the list was not set up");
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    binder->model.core().Play(binder->requestId, changes);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    QVISDKResponse parsed;
    parsed.parseFromString(changes);
    parseSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (binder->delegates[0]->told == 0 || binder->delegates[0]->told != binder->delegates[1]->told) {
      state.SkipWithError("the handles were not told alike");
    }
    binder.reset();
    state.ResumeTiming();
  }
  state.counters["changes_per_s"] =
      static_cast<double>(count) * static_cast<double>(state.iterations()) / seconds;
  state.counters["apply_to_parse"] = seconds / parseSeconds;
}

}  // namespace benchtext
