// bench-libs: qvmodel qvfakes
// A binder's comment list over a FakeCoreApi: 5,000 comments listed, then one
// answer of 10,000 mixed changes (a third each UPDATE, ADD, DELETE) fanned to
// the delegates of two handles ("changes_per_s"), beside parsing that answer
// alone ("apply_to_parse": how many times longer keeping the list takes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ListAnswers.h"
#include "binder/QVBinderModel.h"
#include "binder/QVBinderModelImp.h"
#include "fakes/FakeModelCore.h"
#include "records/QVISDKResponse.h"

namespace {

constexpr char kBinder[] = "B1";
constexpr int kComments = 5000;
constexpr int kChanges = 10000;

struct CountingComments : QVBinderModelDelegate {
  void binderModelDidCreateComments(QVBinderModel&, const Comments& c) override { told += c.size(); }
  void binderModelDidUpdateComments(QVBinderModel&, const Comments& c) override { told += c.size(); }
  void binderModelDidDeleteComments(QVBinderModel&, const Comments& c) override { told += c.size(); }
  size_t told = 0;
};

// A binder whose comment list answered with its comments, open in two handles.
struct CommentedBinder {
  CommentedBinder() {
    QVBinderModelImp::releaseAllInstance();
    model.core().Script("IS_BOARD_SUBSCRIBED",
                        {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})", {}, {}});
    model.core().Script("SUBSCRIBE_BOARD",
                        {10000, R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})", {}, {}});
    model.core().Script("RETRIEVE_LIST", {10000, benchtext::IdList("comments", "C", kComments), {}, {}});
    for (int n = 0; n < 2; ++n) {
      delegates.push_back(std::make_shared<CountingComments>());
      binders.push_back(QVBinderModel::initWithBinderID(kBinder, delegates.back()));
    }
    binders.front()->binderModelImp()->allComments();
    for (const auto& request : model.core().requests()) {
      if (request.json["data"]["property"].asString() == "comments") listRequestId = request.requestId;
    }
  }
  ~CommentedBinder() { QVBinderModelImp::releaseAllInstance(); }

  qvtest::FakeModelCore model;
  std::vector<std::shared_ptr<CountingComments>> delegates;
  std::vector<std::shared_ptr<QVBinderModel>> binders;
  std::string listRequestId;
};

void BM_TenThousandCommentChangesToTwoHandles(benchmark::State& state) {
  const std::string changes = benchtext::MixedChanges("comments", "C", kComments, kChanges);
  double seconds = 0;
  double parseSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto binder = std::make_unique<CommentedBinder>();
    if (binder->binders.front()->binderModelImp()->allComments().size() != static_cast<size_t>(kComments)) {
      state.SkipWithError("comments not listed");
    }
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    binder->model.core().Play(binder->listRequestId, changes);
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
  state.counters["changes_per_s"] = static_cast<double>(kChanges) * static_cast<double>(state.iterations()) / seconds;
  state.counters["apply_to_parse"] = seconds / parseSeconds;
}
BENCHMARK(BM_TenThousandCommentChangesToTwoHandles)->Unit(benchmark::kMillisecond);

}  // namespace
