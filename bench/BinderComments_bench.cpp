// bench-libs: qvmodel qvfakes
// A binder's comment list over a FakeCoreApi: 5,000 comments listed, then one
// answer of 10,000 mixed changes (a third each UPDATE, ADD, DELETE) fanned to
// the delegates of two handles ("changes_per_s"), beside parsing that answer
// alone ("apply_to_parse": how many times longer keeping the list takes).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ListAnswers.h"
#include "bench/TwoHandleChanges.h"
#include "model/binder/QVBinderModel.h"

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
    benchtext::ScriptSubscribedBinder(model);
    model.core().Script("RETRIEVE_LIST", {10000, benchtext::IdList("comments", "C", kComments), {}, {}});
    for (int n = 0; n < 2; ++n) {
      delegates.push_back(std::make_shared<CountingComments>());
      binders.push_back(QVBinderModel::initWithBinderID(kBinder, delegates.back()));
    }
    binders.front()->binderModelImp()->allComments();
    for (const auto& request : model.core().requests()) {
      if (request.json["data"]["property"].asString() == "comments") requestId = request.requestId;
    }
  }
  ~CommentedBinder() { QVBinderModelImp::releaseAllInstance(); }

  qvtest::FakeModelCore model;
  std::vector<std::shared_ptr<CountingComments>> delegates;
  std::vector<std::shared_ptr<QVBinderModel>> binders;
  std::string requestId;
};

void BM_TenThousandCommentChangesToTwoHandles(benchmark::State& state) {
  benchtext::MeasureChangesToTwoHandles<CommentedBinder>(
      state, benchtext::MixedChanges("comments", "C", kComments, kChanges), kChanges, [](CommentedBinder& b) {
        return b.binders.front()->binderModelImp()->allComments().size() == static_cast<size_t>(kComments);
      });
}
BENCHMARK(BM_TenThousandCommentChangesToTwoHandles)->Unit(benchmark::kMillisecond);

}  // namespace
