// bench-libs: qvmodel
// A list model of 5,000 entries kept in step by the second synchroniser form:
// the first full answer, then one answer of 10,000 mixed items (a third each
// UPDATE of a listed entry, ADD of a new one, DELETE of a listed one) told to
// two listeners, beside parsing the two answer texts ("sync_to_parse").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/ListAnswers.h"
#include "model/entry/QVDelegateMap.h"
#include "model/entry/QVEntryBase.h"
#include "model/records/QVISDKResponse.h"

namespace {

// Measures how long a list model takes to follow its answers, relative to reading them. The
// iteration parses both texts under one clock, builds an empty model with two listeners, then
// applies the answers under a second clock. The full answer has to go first, since the updates and
// deletes of the mixed one name entries that it creates.
constexpr int kEntries = 5000;
constexpr int kItems = 10000;

struct Entry : QVEntryBase {
  Entry(std::string id, std::string object) : QVEntryBase(std::move(id), std::move(object)) {}
};

struct Listener {
  // The three methods share one signature, which the selectors need, and add up entries rather
  // than calls.
  void Added(std::string&, const QVEntityList<Entry>& entries) { told += entries.size(); }
  void Updated(std::string&, const QVEntityList<Entry>& entries) { told += entries.size(); }
  void Deleted(std::string&, const QVEntityList<Entry>& entries) { told += entries.size(); }
  size_t told = 0;
};

struct ListModel : QVEntryBase {
  ListModel() : QVEntryBase("", "U1") {}
  // The same entries are held in order here and by id in byId; both synchroniser calls get the two
  // together so that they stay in step.
  QVEntityList<Entry> entries;
  QVEntityMap<Entry> byId;
};

std::string FullAnswer() { return benchtext::IdList("boards", "E", kEntries); }

std::string MixedAnswer() { return benchtext::MixedChanges("boards", "E", kEntries, kItems); }

double Milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_SecondFormOverMixedItems(benchmark::State& state) {
  const std::string full_text = FullAnswer();
  const std::string mixed_text = MixedAnswer();
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point parse_start = Clock::now();
    QVISDKResponse full;
    QVISDKResponse mixed;
    full.parseFromString(full_text);
    mixed.parseFromString(mixed_text);
    const double parse_ms = Milliseconds(Clock::now() - parse_start);

    const auto model = std::make_shared<ListModel>();
    const auto first = std::make_shared<std::string>("first");
    const auto second = std::make_shared<std::string>("second");
    const auto first_listener = std::make_shared<Listener>();
    const auto second_listener = std::make_shared<Listener>();
    QVDelegateMap<std::string, Listener> listeners;
    listeners.setListener(first, first_listener);
    listeners.setListener(second, second_listener);
    const QVListSelectors<Listener, std::string, Entry> selectors{&Listener::Added, &Listener::Updated,
                                                                  &Listener::Deleted};
    // Makes the entry for an id that is not yet listed, under the same "U1" as the model.
    const QVCreateObject<Entry> create = [](const std::string& id) { return std::make_shared<Entry>(id, "U1"); };
    QVListCallbacks<Entry> callbacks;
    // Left empty on purpose of the measure: sync_ms then holds the list keeping without any work
    // on an updated entry.
    callbacks.update = [](std::shared_ptr<Entry>&) {};

    const Clock::time_point sync_start = Clock::now();
    // This call takes no listeners, so what they count comes from the mixed answer alone.
    QVEntryBase::handleRetrieveResponseWithData<Entry>(*full.data(), "boards", &model->entries, &model->byId, create);
    model->handleRetrieveUpdateWithData(*mixed.data(), "boards", model->entries, model->byId, selectors, listeners,
                                        create, callbacks, std::nullopt);
    const double sync_ms = Milliseconds(Clock::now() - sync_start);

    benchmark::DoNotOptimize(first_listener->told + second_listener->told);
    // Should be 5,000 again: the 10,000 items hold 3,333 adds of new ids and 3,333 deletes. The
    // deletes all name different entries, as i * 7 modulo 5,000 repeats only after 5,000 steps,
    // where the operation is another one.
    state.counters["entries_after"] = static_cast<double>(model->entries.size());
    state.counters["parse_ms"] = parse_ms;
    state.counters["sync_ms"] = sync_ms;
    // How many times longer keeping the list takes than reading its answers.
    state.counters["sync_to_parse"] = sync_ms / parse_ms;
  }
}
// The counters are assigned, not summed, so with more iterations just the last one would show.
BENCHMARK(BM_SecondFormOverMixedItems)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
