// bench-libs: qvcore qvtesting
// The agent server answering a pushed listing request of 10,000 entries: the
// application's fill ("AGENT_ENTRY_ADD_ENTRIES") and its publish
// ("SEND_RESPONSE", built and handed to the connection), beside serialising
// the filled entry alone, the floor of any publish.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "boarddef.pb.h"
#include "core/agent/CQVAgentEntry.h"
#include "core/object/Singleton.h"
#include "core/user/CQVUser.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

// Sets the size of the listing and also the item count, so both benchmarks report their rate in
// entries.
constexpr int kEntries = 10000;

struct Served {
  // Held by pointer, so Served can be returned and moved while the object stays in place.
  std::unique_ptr<qvtest::ManagerOnFakeConnection> m;
  std::string item_id;
  std::string fill;
};

// Online as agent A1 without an access code, with one listing request taken.
Served ServedListing() {
  Served served;
  // The agent's unique_id matches the one in START_AGENT_SERVE below, and its id A1 is the one the
  // pushed request names.
  served.m = std::make_unique<qvtest::ManagerOnFakeConnection>(
      "user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok' "
      "agents { sequence: 5 agent { id: 'A1' name: 'desk' unique_id: 'mac-1' os_type: OS_TYPE_MAC } } }");
  qvtest::ManagerOnFakeConnection& m = *served.m;
  m.Core().SetUserState(2, 0);
  m.Call(R"({"type":"START_AGENT_SERVE","request_id":"start","data":{"unique_id":"mac-1","name":"desk","os_type":100}})");
  m.Answer(0, "code: RESPONSE_SUCCESS");
  m.Push("client_message { entry { request_type: AGENT_REQUEST_LIST_FOLDER agent_id: 'A1' channel_id: 'c' } }");
  // If no event arrives, item_id stays empty, which BM_FillAndPublishListing checks for. With
  // several events the last one wins.
  for (const auto& [id, answer] : m.TakePosted()) {
    for (const Json::Value& event : answer["data"]["event"]) served.item_id = event["AGENTSERVE_ITEM_ID"].asString();
  }
  // The request text is built here, ahead of the timed loops. The names run from file-0.txt to
  // file-9999.txt, and the doubled backslashes in the path are JSON escapes that the raw string
  // leaves alone.
  std::string entries;
  for (int i = 0; i < kEntries; ++i) {
    if (i) entries += ",";
    entries += R"({"type":"file","name":"file-)" + std::to_string(i) +
               R"(.txt","length":12345,"modified":1700000000000,"isPreviewable":false,"parent_path":"C:\\Users\\ada"})";
  }
  served.fill = R"({"type":"AGENT_ENTRY_ADD_ENTRIES","request_id":"fill","object_id":"U1","item_id":")" +
                served.item_id + R"(","data":{"entries":[)" + entries + "]}}";
  return served;
}

void BM_FillAndPublishListing(benchmark::State& state) {
  Served served = ServedListing();
  // An error set before the loop makes it run no iteration.
  if (served.item_id.empty()) state.SkipWithError("no listing request was taken");
  int round = 0;
  for (auto _ : state) {
    served.m->Call(served.fill);
    // Each round sends a new request id, "send1", "send2" and so on, for the same entry.
    served.m->Call(R"({"type":"SEND_RESPONSE","request_id":"send)" + std::to_string(++round) +
                   R"(","data":{"entry_id":")" + served.item_id + R"(","message":"ok"}})");
    // Emptying what the round sent and posted is left out of the timing, and keeps both from
    // growing with the number of iterations.
    state.PauseTiming();
    served.m->Sent().clear();
    served.m->TakePosted();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_FillAndPublishListing)->Unit(benchmark::kMillisecond);

void BM_SerialiseFilledEntry(benchmark::State& state) {
  Served served = ServedListing();
  served.m->Call(served.fill);
  // The cast gives null for an object of another type. The check below then stops the loop from
  // running, so a null item is never dereferenced.
  auto item = std::dynamic_pointer_cast<CQVAgentEntry>(
      served.m->Manager().GetCurrentUser()->GetItemObject(served.item_id));
  if (!item || item->GetEntry().contents_size() != kEntries) state.SkipWithError("the listing was not filled");
  std::string bytes;
  for (auto _ : state) {
    // The string is reused, so in practice its buffer need not grow again after the first round.
    bytes.clear();
    item->GetEntry().SerializeToString(&bytes);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_SerialiseFilledEntry)->Unit(benchmark::kMillisecond);

}  // namespace
