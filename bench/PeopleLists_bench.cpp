// bench-libs: qvmodel qvfakes
// The people and organisation lists over a fake core: a contact list of 5,000
// contacts kept current through 10,000 changes, one answer each, told to its
// delegate ("changes_per_s"); and a subscription list of 500 binders hearing
// 1,000 tag callbacks, each a "subscription_" tag of one of them ("ms").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/ListAnswers.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVSubscriptionListModel.h"
#include "model/binder/QVSubscriptionListModelDelegate.h"
#include "model/binder/QVTag.h"
#include "model/member/QVContact.h"
#include "model/user/QVContactListModel.h"
#include "model/user/QVContactListModelDelegate.h"
#include "model/user/QVUserProfileModel.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

// kChanges and kTagCallbacks are both the batch size of a single iteration and the basis of the
// reported figures.
constexpr int kContacts = 5000;
constexpr int kChanges = 10000;
constexpr int kBinders = 500;
constexpr int kTagCallbacks = 1000;

double Seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Adds up contacts rather than calls: a callback that brings three contacts raises told by 3,
// whichever of the three kinds it is.
struct ContactCounter : QVContactListModelDelegate {
  void contactListModelDidCreateContacts(QVContactListModel&, const QVEntityList<QVContact>& c) override { told += c.size(); }
  void contactListModelDidUpdateContacts(QVContactListModel&, const QVEntityList<QVContact>& c) override { told += c.size(); }
  void contactListModelDidDeleteContacts(QVContactListModel&, const QVEntityList<QVContact>& c) override { told += c.size(); }
  size_t told = 0;
};

// The request id of the last subscribed read of the list.
std::string SubscriptionOf(const qvtest::FakeCoreApi& core, const std::string& list) {
  std::string id;
  // Goes through the requests in the order the core returns them and keeps overwriting id, so the
  // last match wins. The result is empty if no subscribed read of that list was sent.
  for (const Json::Value& sent : core.RequestsOf("RETRIEVE_LIST")) {
    if (sent["data"]["property"] == list && sent["options"]["is_subscribe"].asBool()) id = sent["request_id"].asString();
  }
  return id;
}

void BM_ContactsThrough10000Changes(benchmark::State& state) {
  std::vector<std::string> changes;
  // The change texts are built ahead of the loop so that composing them does not count in the
  // measured time.
  for (int i = 0; i < kChanges; ++i) changes.push_back(benchtext::OneChange("contacts", "C", kContacts, i));
  for (auto _ : state) {
    qvtest::FakeModelCore model;
    model.signIn("U1");
    // The full list has to be scripted before the model first asks for its contacts.
    model.core().Script("RETRIEVE_LIST", {10000, benchtext::IdList("contacts", "C", kContacts), {}, {}});
    const auto counter = std::make_shared<ContactCounter>();
    const auto contacts = QVContactListModel::initWithDelegate(counter);
    // Reads the list once before the clock starts, so the loop below measures changes and not the
    // first load.
    benchmark::DoNotOptimize(contacts->contacts().size());
    contacts->subscribeContactsWithCompletion(nullptr);
    // Must come after the subscribe call, because it searches the requests already sent for the id
    // under which the changes are played.
    const std::string subscription = SubscriptionOf(model.core(), "contacts");

    const auto start = std::chrono::steady_clock::now();
    for (const std::string& change : changes) model.core().Play(subscription, change);
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    state.counters["told"] = static_cast<double>(counter->told);
    state.counters["changes_per_s"] = kChanges / seconds;
  }
}
// One iteration is the whole batch. The counters are assigned, not summed, so with more iterations
// only the last one's figures would remain.
BENCHMARK(BM_ContactsThrough10000Changes)->Iterations(1)->Unit(benchmark::kMillisecond);

struct SubscriptionCounter : QVSubscriptionListModelDelegate {
  void subscriptionListModelDidUpdateSubscriptions(QVSubscriptionListModel&, const QVEntityList<QVBinder>& b) override {
    told += b.size();
  }
  size_t told = 0;
};

void BM_SubscriptionTagCallbacksOver500Binders(benchmark::State& state) {
  for (auto _ : state) {
    qvtest::FakeModelCore model;
    model.signIn("U1");
    qvtest::FakeCoreApi& core = model.core();
    core.SetProperty("U1", "", "ORG_HAS_SUBSCRIBED", true);
    // Gives each of B0 to B499 a board_id equal to its own id, the same id that the tag keys below
    // end in.
    for (int n = 0; n < kBinders; ++n) core.SetProperty("G1", "B" + std::to_string(n), "board_id", "B" + std::to_string(n));
    core.Script("RETRIEVE_LIST", {10000, benchtext::IdList("boards", "B", kBinders), {}, {}});
    const auto counter = std::make_shared<SubscriptionCounter>();
    const auto list = QVSubscriptionListModel::initWithOrgID("G1", counter);
    benchmark::DoNotOptimize(list->subscriptions());
    // Each callback names one binder, from the end of the list first.
    std::vector<QVEntityList<QVTag>> callbacks;
    for (int i = 0; i < kTagCallbacks; ++i) {
      const std::string tagId = "T" + std::to_string(i);
      // i = 0 names B499, i = 499 names B0 and i = 500 starts again at B499, so 1,000 callbacks
      // name each of the 500 binders twice.
      core.SetProperty("U1", tagId, "key", "subscription_B" + std::to_string(kBinders - 1 - i % kBinders));
      // Each callback carries a single tag, whose id is the one the key was just stored under.
      callbacks.push_back({std::make_shared<QVTag>(tagId, "U1")});
    }

    const auto start = std::chrono::steady_clock::now();
    // Calls the list's delegate method directly, with the list's own profile model as the sender,
    // so no answer text is played or parsed inside the measured time.
    for (const QVEntityList<QVTag>& tags : callbacks) list->userProfileModelDidUpdateTags(*list->userProfileModel(), tags);
    // This is the total for all callbacks. As there are 1,000 of them, 5 ms here also means 5
    // microseconds a callback.
    state.counters["ms"] = Seconds(std::chrono::steady_clock::now() - start) * 1000;
    state.counters["told"] = static_cast<double>(counter->told);
  }
}
BENCHMARK(BM_SubscriptionTagCallbacksOver500Binders)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
