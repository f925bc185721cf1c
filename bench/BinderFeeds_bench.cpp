// bench-libs: qvmodel qvfakes
// A binder's activity feed over a FakeCoreApi: 5,000 feeds tracked by paging,
// then one subscription answer of 10,000 mixed changes (a third each UPDATE,
// ADD, DELETE) fanned to the delegates of two handles ("changes_per_s"),
// beside parsing that answer alone ("apply_to_parse": how many times longer
// keeping the feed takes).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/ListAnswers.h"
#include "bench/TwoHandleChanges.h"
#include "model/binder/QVBinderModel.h"

namespace {

constexpr char kFeedBinder[] = "B1";
constexpr int kFeeds = 5000;
constexpr int kFeedChanges = 10000;

struct CountingFeeds : QVBinderModelDelegate {
  void binderModelDidCreateFeeds(QVBinderModel&, const Feeds& f) override { told += f.size(); }
  void binderModelDidUpdateFeeds(QVBinderModel&, const Feeds& f) override { told += f.size(); }
  void binderModelDidDeleteFeeds(QVBinderModel&, const Feeds& f) override { told += f.size(); }
  size_t told = 0;
};

// A binder whose feed is tracked and subscribed, open in two handles.
struct FeedBinder {
  FeedBinder() {
    benchtext::ScriptSubscribedBinder(model);
    model.core().Script("GET_FEEDS_BY_PAGINATION", {10000, benchtext::IdList("feeds", "F", kFeeds), {}, {}});
    model.core().Script("RETRIEVE_BOARD_FEEDS_V1", {10001, R"({"code":"RESPONSE_PENDING"})", {}, {}});
    for (int n = 0; n < 2; ++n) {
      delegates.push_back(std::make_shared<CountingFeeds>());
      binders.push_back(QVBinderModel::initWithBinderID(kFeedBinder, delegates.back()));
    }
    QVBinderModelImp& imp = *binders.front()->binderModelImp();
    tracked = imp.getFeedsWithStartFeed(nullptr, 0, kFeeds).size();
    imp.subscribeFeedsWithCompletion(nullptr);
    requestId = imp.subscribeFeedsRequest();
  }
  ~FeedBinder() { QVBinderModelImp::releaseAllInstance(); }

  qvtest::FakeModelCore model;
  std::vector<std::shared_ptr<CountingFeeds>> delegates;
  std::vector<std::shared_ptr<QVBinderModel>> binders;
  size_t tracked = 0;
  std::string requestId;
};

void BM_TenThousandFeedChangesToTwoHandles(benchmark::State& state) {
  benchtext::MeasureChangesToTwoHandles<FeedBinder>(
      state, benchtext::MixedChanges("feeds", "F", kFeeds, kFeedChanges), kFeedChanges,
      [](FeedBinder& b) { return b.tracked == static_cast<size_t>(kFeeds) && !b.requestId.empty(); });
}
BENCHMARK(BM_TenThousandFeedChangesToTwoHandles)->Unit(benchmark::kMillisecond);

}  // namespace
