// bench-libs: qvmodel qvfakes
// A live session of 1,000 participants over a FakeCoreApi: one roster update
// that changes all of them, through the roster subscription to the session
// delegate ("updates_per_s"), beside parsing the same answer
// ("update_to_parse"); and joinedSessionRosters over the 1,000 ("us_per_call").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "bench/ListAnswers.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/meet/QVLiveSessionModel.h"
#include "model/meet/QVSessionRoster.h"
#include "model/records/QVISDKResponse.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

// Measures the cost of roster traffic in the model layer, with a scripted core in place of a
// server. Each bench builds a RunningSession, which scripts the answers first, then creates the
// session and lists its rosters so that a RETRIEVE_LIST request exists. The update bench plays a
// further answer to that request in each iteration, while the joined bench only reads the session.
// Both check their result after the loop, so that a run that reached too few rosters reports an
// error instead of a good time.
constexpr char kMeet[] = "M1";
constexpr int kRosters = 1000;

struct Counting : QVLiveSessionModelDelegate {
  void liveSessionModelDidRosterUpdate(QVLiveSessionModel&, const std::shared_ptr<QVSessionRoster>&) override {
    // One call stands for one roster, and the total runs on over all iterations without a reset.
    ++told;
  }
  size_t told = 0;
};

// Every listed roster changed once.
std::string UpdateOfAll() {
  std::string text = R"({"code":"RESPONSE_SUCCESS","data":{"rosters":[)";
  for (int n = 0; n < kRosters; ++n) {
    text += std::string(n ? "," : "") + R"({"id":"R)" + std::to_string(n) + R"(","operation":"UPDATE"})";
  }
  return text + "]}}";
}

// A running session whose roster subscription listed kRosters rosters, every
// other one online.
struct RunningSession {
  RunningSession() {
    QVBinderModelImp::releaseAllInstance();
    model.signIn("U0");
    // The scripts must stand before createWithBinderId and allSessionRosters run, because those
    // calls send the requests that they answer.
    model.core().Script("IS_BOARD_SUBSCRIBED",
                        {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})", {}, {}});
    model.core().Script("SUBSCRIBE_BOARD", {10001, R"({"code":"RESPONSE_PENDING"})", {}, {}});
    model.core().Script("RETRIEVE_LIST", {10000, benchtext::IdList("rosters", "R", kRosters), {}, {}});
    // R0, R2 up to R998 go online, 500 in all, which is the kRosters / 2 that the joined bench
    // expects; an odd kRosters would put one more online than that.
    for (int n = 0; n < kRosters; n += 2) model.core().SetProperty(kMeet, "R" + std::to_string(n), "isonline", true);
    session = QVLiveSessionModel::createWithBinderId(nullptr, delegate, kMeet);
    session->allSessionRosters();
    for (const auto& request : model.core().requests()) {
      // Play needs the id that the model gave its own request, so it is looked up among the
      // recorded requests; the last match wins.
      if (request.json["type"].asString() == "RETRIEVE_LIST") rostersRequestId = request.requestId;
    }
  }
  // The body runs before the members are destroyed, so the core, delegate and session still exist
  // while the instances are released.
  ~RunningSession() { QVBinderModelImp::releaseAllInstance(); }

  qvtest::FakeModelCore model;
  std::shared_ptr<Counting> delegate = std::make_shared<Counting>();
  std::shared_ptr<QVLiveSessionModel> session;
  std::string rostersRequestId;
};

double Seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

void BM_RosterUpdateOfAThousand(benchmark::State& state) {
  RunningSession running;
  const std::string update = UpdateOfAll();
  double updating = 0;
  double parsing = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    running.model.core().Play(running.rostersRequestId, update);
    updating += Seconds(std::chrono::steady_clock::now() - start);
    start = std::chrono::steady_clock::now();
    QVISDKResponse parsed;
    parsed.parseFromString(update);
    benchmark::DoNotOptimize(parsed.data());
    parsing += Seconds(std::chrono::steady_clock::now() - start);
  }
  // Three iterations must give 3,000 calls, so the delegate has to be told before the loop ends.
  if (running.delegate->told != static_cast<size_t>(kRosters) * state.iterations()) {
    state.SkipWithError("not every roster told");
  }
  state.counters["updates_per_s"] = static_cast<double>(state.iterations()) / updating;
  // Both sums cover the same iterations, so their number cancels out: 0.6 s of updating over 0.2 s
  // of parsing gives 3.
  state.counters["update_to_parse"] = updating / parsing;
}
BENCHMARK(BM_RosterUpdateOfAThousand)->Unit(benchmark::kMillisecond);

void BM_JoinedSessionRostersOfAThousand(benchmark::State& state) {
  RunningSession running;
  double seconds = 0;
  size_t joined = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    joined = running.session->joinedSessionRosters().size();
    seconds += Seconds(std::chrono::steady_clock::now() - start);
  }
  if (joined != kRosters / 2) state.SkipWithError("not every online roster listed");
  state.counters["us_per_call"] = seconds * 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_JoinedSessionRostersOfAThousand)->Unit(benchmark::kMicrosecond);

}  // namespace
