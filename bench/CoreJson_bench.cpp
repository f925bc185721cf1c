// bench-libs: qvcore
// Building and writing the list-update answers that every subscribed list
// request receives: 10,000 responses per iteration, each with a few board and
// object changes, as a burst of pushes produces them.
#include <benchmark/benchmark.h>

#include "core/json/QVJsonUtility.h"
#include "core/util/CCacheUtil.h"

namespace {

constexpr int kResponses = 10000;

struct Changes {
  std::list<std::string> added, updated, deleted;
  QVJsonUtility::IdPairList boards_added, boards_updated;
};

// Splits four ids by parity: those made from 1001 and 1003 count as added, 1002 and 1004 as
// updated, and the board lists pair the same ids with board ids made from 501 to 504. With the one
// deleted id, an object update carries five changes and a board update four.
Changes MakeChanges() {
  Changes changes;
  for (uint64_t i = 1; i <= 4; ++i) {
    const std::string id = CCacheUtil::MakeSequenceObjectId(1000 + i, 7);
    const std::string board_id = CCacheUtil::MakeSequenceObjectId(500 + i, 1);
    (i % 2 ? changes.added : changes.updated).push_back(id);
    (i % 2 ? changes.boards_added : changes.boards_updated).emplace_back(id, board_id);
  }
  changes.deleted.push_back(CCacheUtil::MakeSequenceObjectId(999, 7));
  return changes;
}

JsonValuePtr MakeRequest() {
  auto request = std::make_shared<Json::Value>();
  (*request)["request_id"] = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
  (*request)["type"] = "RETRIEVE_LIST";
  (*request)["data"]["property"] = "boards";
  (*request)["options"]["is_subscribe"] = true;
  return request;
}

// Common body of both benchmarks. The caller builds the changes and the request once, outside the
// timed loop, and all responses are made from the same ones.
void BuildResponses(const Changes& changes, const JsonValuePtr& request, benchmark::State& state,
                    bool write) {
  size_t bytes = 0;
  for (auto _ : state) {
    for (int i = 0; i < kResponses; ++i) {
      auto response = std::make_shared<Json::Value>();
      // Alternates the two kinds, so an iteration makes 5,000 object updates and 5,000 board
      // updates.
      if (i % 2) {
        QVJsonUtility::SetObjectUpdateResponse(request, response, "files", "RESPONSE_SUCCESS", changes.added,
                                               changes.updated, changes.deleted);
      } else {
        QVJsonUtility::SetBoardUpdateResponse(request, response, "boards", "RESPONSE_SUCCESS",
                                              changes.boards_added, changes.boards_updated, {});
      }
      if (write) {
        const std::string text = QVJsonUtility::WriteJson(*response);
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
      } else {
        // Nothing else reads the response on this path, so this keeps the compiler from dropping
        // the work.
        benchmark::DoNotOptimize(response.get());
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kResponses);
  // The sum covers all iterations, as this call expects a total; without writing it stays 0 and no
  // byte rate is set.
  if (write) state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_BuildListUpdates(benchmark::State& state) {
  BuildResponses(MakeChanges(), MakeRequest(), state, false);
}

// Does the same building as BM_BuildListUpdates, so the time it takes beyond that one is the cost
// of WriteJson.
void BM_BuildAndWriteListUpdates(benchmark::State& state) {
  BuildResponses(MakeChanges(), MakeRequest(), state, true);
}

BENCHMARK(BM_BuildListUpdates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAndWriteListUpdates)->Unit(benchmark::kMillisecond);

}  // namespace
