// bench-libs: qvcore
// The object manager's request entry among 5,000 loaded objects: a request of
// a type the manager does not serve passes every served type before it is
// routed by its object id; compared with the first served type, which the
// first comparison finds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/json/QVJsonUtility.h"
#include "core/objects/CQVEmptyContainerObject.h"
#include "core/objects/QVObjectMgr.h"

namespace {

constexpr int kObjects = 5000;

// Answers every request at once, so that the entry's own cost shows.
class QuietObject : public CQVEmptyContainerObject {
 public:
  explicit QuietObject(const std::string& id) : CQVEmptyContainerObject(id) {}
  long HandleSdkRequest(JsonRequestParameters, JsonValuePtr& request, JsonValuePtr& response) override {
    QVJsonUtility::SetSuccessResponse(request, response);
    return QV_RESULT_ANSWERED;
  }
};

std::string ObjectId(int i) { return "board-" + std::to_string(i); }

void RunRequests(benchmark::State& state, const std::string& type) {
  const char* home = std::getenv("QV_TEST_HOME");
  QVObjectMgr manager(std::string(home ? home : "/tmp") + "/bench-cache", nullptr);
  for (int i = 0; i < kObjects; ++i) manager.AddObject(ObjectId(i), std::make_shared<QuietObject>(ObjectId(i)));
  auto request = std::make_shared<Json::Value>();
  (*request)["request_id"] = "r1";
  (*request)["type"] = type;
  (*request)["object_id"] = ObjectId(kObjects / 2);
  long result = 0;
  for (auto _ : state) {
    JsonValuePtr response = std::make_shared<Json::Value>();
    result = manager.HandleSdkRequest(request, response);
    benchmark::DoNotOptimize(response);
  }
  state.counters["result"] = static_cast<double>(result);
  state.SetItemsProcessed(state.iterations());
}

// Passes all served types, then finds its object among the loaded ones.
void BM_RoutedRequest(benchmark::State& state) { RunRequests(state, "RETRIEVE_PROPERTY"); }
BENCHMARK(BM_RoutedRequest);

// The first served type: one comparison, then its handler.
void BM_FirstServedType(benchmark::State& state) { RunRequests(state, "START_MEET"); }
BENCHMARK(BM_FirstServedType);

}  // namespace
