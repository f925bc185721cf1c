// bench-libs: qvmodel qvfakes
// An open binder over a FakeCoreApi: one member answer fanned out to the
// delegates of 20 handles ("us_per_handle"), and one answer of 10,000 member
// changes (a third each UPDATE of a member, ADD of a new one, DELETE of a
// member) applied to a binder of 5,000 members and told to two handles
// ("changes_per_s").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/ListAnswers.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

// Each benchmark builds an OpenBinder, which scripts a fake core, opens several handles on one
// binder and reads its members once. That read leaves a request id behind, and playing further
// answers under this id sends changes through the model to the counting delegates. The delegates'
// totals show that the changes arrived, while a steady clock around the play alone gives the
// figures.
constexpr char kBinder[] = "B1";
constexpr int kHandles = 20;
constexpr int kMembers = 5000;
constexpr int kChanges = 10000;

// Adds up members told, not callbacks: one call carrying three members adds 3.
struct Counting : QVBinderModelDelegate {
  void binderModelDidCreateMembers(QVBinderModel&, const Members& m) override { told += m.size(); }
  void binderModelDidUpdateMembers(QVBinderModel&, const Members& m) override { told += m.size(); }
  void binderModelDidDeleteMembers(QVBinderModel&, const Members& m) override { told += m.size(); }
  size_t told = 0;
};

std::string Users(int count) { return benchtext::IdList("users", "M", count); }

std::string MixedChanges() { return benchtext::MixedChanges("users", "M", kMembers, kChanges); }

// A loaded binder whose member list answered with members, and its handles.
struct OpenBinder {
  // At least one handle is needed, because the first one is used to read the members.
  explicit OpenBinder(int handles, int members) {
    QVBinderModelImp::releaseAllInstance();
    // The answers are scripted before a handle exists, so they are ready whenever opening or
    // reading asks for them.
    model.core().Script("IS_BOARD_SUBSCRIBED",
                        {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})", {}, {}});
    model.core().Script("SUBSCRIBE_BOARD",
                        {10000, R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})", {}, {}});
    model.core().Script("RETRIEVE_LIST", {10000, Users(members), {}, {}});
    for (int n = 0; n < handles; ++n) {
      delegates.push_back(std::make_shared<Counting>());
      binders.push_back(QVBinderModel::initWithBinderID(kBinder, delegates.back()));
    }
    (*binders.front())->members();
    // The last list request wins; the id stays empty if none was recorded.
    for (const auto& request : model.core().requests()) {
      if (request.json["type"].asString() == "RETRIEVE_LIST") membersRequestId = request.requestId;
    }
  }
  // This body runs before the fields are destroyed, so the fake core, delegates and handles still
  // exist during the release.
  ~OpenBinder() { QVBinderModelImp::releaseAllInstance(); }
  size_t Told() const {
    size_t told = 0;
    for (const auto& delegate : delegates) told += delegate->told;
    return told;
  }

  // Declared first and so destroyed last, after the handles and their delegates.
  qvtest::FakeModelCore model;
  std::vector<std::shared_ptr<Counting>> delegates;
  std::vector<std::shared_ptr<QVBinderModel>> binders;
  std::string membersRequestId;
};

void BM_MemberAnswerToTwentyHandles(benchmark::State& state) {
  OpenBinder binder(kHandles, 10);
  const std::string update = R"({"code":"RESPONSE_SUCCESS","data":{"users":[{"id":"M1","operation":"UPDATE"}]}})";
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    binder.model.core().Play(binder.membersRequestId, update);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Each play must add exactly 1 per handle, so 100 iterations need 2,000. Anything told while the
  // binder was being opened would break the equality too.
  if (binder.Told() != static_cast<size_t>(kHandles) * state.iterations()) state.SkipWithError("not every handle told");
  state.counters["us_per_handle"] = seconds * 1e6 / (static_cast<double>(state.iterations()) * kHandles);
}
BENCHMARK(BM_MemberAnswerToTwentyHandles);

void BM_TenThousandMemberChanges(benchmark::State& state) {
  const std::string changes = MixedChanges();
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The changes add and delete members, so each iteration starts from a newly loaded binder;
    // building and releasing it stay outside both clocks.
    auto binder = std::make_unique<OpenBinder>(2, kMembers);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    binder->model.core().Play(binder->membersRequestId, changes);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (binder->Told() == 0) state.SkipWithError("no change told");
    binder.reset();
    state.ResumeTiming();
  }
  // Three iterations taking 0.06 s together give 30,000 / 0.06 = 500,000 changes per second.
  state.counters["changes_per_s"] = static_cast<double>(kChanges) * static_cast<double>(state.iterations()) / seconds;
}
BENCHMARK(BM_TenThousandMemberChanges)->Unit(benchmark::kMillisecond);

}  // namespace
