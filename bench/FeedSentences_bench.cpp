// bench-libs: qvapp qvfakes
// The timeline's feed sentences: 10,000 feeds of mixed kinds (comments, pages,
// members, meetings, calls, to-dos) read from a fake core, each sentence in
// the compact form worked out afresh, as the timeline does on every reload;
// reported as sentences per second. The fake core's reads (a map of strings)
// stand in for the core's and are part of what is measured.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/popup/QVFeedSentence.h"
#include "model/feed/QVFeed.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

constexpr int kFeeds = 10000;
constexpr char kInner[] = "I1";
constexpr unsigned kTypes[] = {102, 200, 260, 500, 502, 604, 800, 1000, 1100, 1222};

struct Feeds {
  qvtest::FakeModelCore model;
  std::vector<std::shared_ptr<QVFeed>> feeds;
  Feeds() {
    model.signIn("U0");
    qvtest::FakeCoreApi& core = model.core();
    Json::Value members(Json::arrayValue);
    for (const char* id : {"M1", "M2", "M3"}) {
      members.append(id);
      core.SetProperty(kInner, id, "first_name", std::string("Member ") + id);
      core.SetProperty(kInner, id, "last_name", "Smith");
    }
    core.SetProperty(kInner, "A", "first_name", "Alice");
    core.SetProperty(kInner, "A", "last_name", "Smith");
    core.SetProperty(kInner, "C", "text", "The plans for the next quarter are in the binder");
    core.SetProperty(kInner, "P", "page_type", 10);
    for (int i = 0; i < kFeeds; ++i) {
      const std::string id = "F" + std::to_string(i);
      core.SetProperty(kInner, id, "type", kTypes[i % std::size(kTypes)]);
      core.SetProperty(kInner, id, "actor", "A");
      core.SetProperty(kInner, id, "effected_users", members);
      core.SetProperty(kInner, id, "board_comment", "C");
      core.SetProperty(kInner, id, "page_comment", "C");
      core.SetProperty(kInner, id, "first_page", "P");
      core.SetProperty(kInner, id, "meet_topic", "Weekly review");
      core.SetProperty(kInner, id, "call_log_status", 230);
      core.SetProperty(kInner, id, "call_log_end_time", 95000);
      core.SetProperty(kInner, id, "status", 10);
      core.SetProperty(kInner, id, "display_status", R"({"text":"Approved"})");
      feeds.push_back(std::make_shared<QVFeed>(id, kInner));
    }
  }
};

void BM_FeedSentencesCompact(benchmark::State& state) {
  Feeds made;
  // The fake core records every read: room for one pass of them, emptied
  // outside the timing, so that the list's growth is not measured.
  std::vector<std::tuple<std::string, std::string, std::string>>& reads = made.model.core().reads;
  reads.reserve(kFeeds * 64);
  for (auto _ : state) {
    state.PauseTiming();
    reads.clear();
    state.ResumeTiming();
    for (const std::shared_ptr<QVFeed>& feed : made.feeds) {
      benchmark::DoNotOptimize(QVFeedSentence::actionDescriptionWithCompact(*feed, true));
    }
  }
  state.SetItemsProcessed(state.iterations() * kFeeds);
}
BENCHMARK(BM_FeedSentencesCompact)->Unit(benchmark::kMillisecond);

}  // namespace
