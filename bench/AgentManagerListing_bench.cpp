// bench-libs: qvapp qvfakes
// The agent manager answering a listing request of a folder of 10,000 files:
// each file's attributes read and the listing filled into the real core's
// served entry through the model layer ("AGENT_ENTRY_ADD_ENTRIES"), beside a
// std::filesystem walk that reads the same attributes, the floor of any
// listing (counter "ratio": the listing's time over the walk's).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/agent/QVAgentManager.h"
#include "core/agent/CQVAgentEntry.h"
#include "core/user/CQVUser.h"
#include "model/agent/QVEntry.h"
#include "model/bridge/QVISDKCoreBridge.h"
#include "model/bridge/QVModelWrapper.h"
#include "platform/services/MemorySettingsStore.h"
#include "testing/QvPeerProcess.h"
#include "testing/fakes/ManagerOnFakeConnection.h"

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 10000;

// A folder of kFiles small files, made once.
const std::string& ListedFolder() {
  static const std::string folder = [] {
    const std::string made = qvtest::MakeTempDir("agent-listing-bench");
    for (int i = 0; i < kFiles; ++i) std::ofstream(made + "/file-" + std::to_string(i) + ".txt") << "12345";
    return made;
  }();
  return folder;
}

// The walk a listing cannot beat: every entry's name, kind, size and time.
uint64_t Walk(const std::string& folder) {
  uint64_t total = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    struct stat attributes;
    if (lstat(entry.path().c_str(), &attributes) == 0) total += attributes.st_size + attributes.st_mtime;
  }
  return total;
}

void BM_ListTenThousandFilesIntoTheCore(benchmark::State& state) {
  const std::string& folder = ListedFolder();
  // The real core, online as agent A1 with one listing request taken.
  qvtest::ManagerOnFakeConnection m(
      "user { id: 'U1' email: 'ada@example.test' revision: 3 tokens: 'tok' "
      "agents { sequence: 5 agent { id: 'A1' name: 'desk' unique_id: 'mac-1' os_type: OS_TYPE_MAC } } }");
  m.Core().SetUserState(2, 0);
  m.Call(R"({"type":"START_AGENT_SERVE","request_id":"start","data":{"unique_id":"mac-1","name":"desk","os_type":100}})");
  m.Answer(0, "code: RESPONSE_SUCCESS");
  m.Push("client_message { entry { request_type: AGENT_REQUEST_LIST_FOLDER agent_id: 'A1' channel_id: 'c' "
         "parent_path: 'Work' } }");
  std::string itemId;
  for (const auto& [id, answer] : m.TakePosted()) {
    for (const Json::Value& event : answer["data"]["event"]) itemId = event["AGENTSERVE_ITEM_ID"].asString();
  }
  // The model layer over that core.
  QVISDKCoreBridge::setCoreFactory([&m](const SDKCoreConfig&, IQVISDKCoreSink*) {
    return QVISDKCoreBridge::CorePtr(&m.Core(), [](IQVISDKCoreApi*) {});
  });
  QVISDKConfigure configure;
  configure.cachePath = qvtest::TestCachePath();
  QVModelWrapper::initWithConfigure(configure, {});
  MemorySettingsStore settings;
  MemorySecretStore secrets;
  QVRemoteAgent agent(settings, secrets);
  const auto manager = QVAgentManager::make(agent, "KOAGENT0123456789AB");
  const auto entry = std::make_shared<QVEntry>(itemId, "U1");
  std::vector<QVRemoteAgent::Folder> files;
  for (const fs::directory_entry& file : fs::directory_iterator(folder)) {
    files.push_back({file.path().filename().string(), file.path().string()});
  }

  const auto walkStart = std::chrono::steady_clock::now();
  constexpr int kWalks = 5;
  for (int i = 0; i < kWalks; ++i) benchmark::DoNotOptimize(Walk(folder));
  const double walkMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - walkStart).count() / kWalks;

  bool filled = true;
  double listedMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    manager->addChildToEntry(entry, files, [&filled](const QVErrorOpt& error) { filled = filled && !error; });
    listedMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  auto served = std::dynamic_pointer_cast<CQVAgentEntry>(m.Manager().GetCurrentUser()->GetItemObject(itemId));
  if (!filled || itemId.empty() || !served || served->GetEntry().contents_size() != kFiles) {
    state.SkipWithError("the listing was not filled");
  }
  state.counters["walk_ms"] = walkMs;
  state.counters["ratio"] = state.iterations() ? listedMs / state.iterations() / walkMs : 0;
  state.SetItemsProcessed(state.iterations() * kFiles);
  QVModelWrapper::releaseInstance();
  QVISDKCoreBridge::setCoreFactory(nullptr);
}
BENCHMARK(BM_ListTenThousandFilesIntoTheCore)->Unit(benchmark::kMillisecond);

}  // namespace
