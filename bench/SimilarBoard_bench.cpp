// bench-libs: qvcore
// The signed-in user's binders found by their members over 5,000
// conversations of two: "GET_CONVERSATION" and "GET_SIMILAR_BOARD" for the
// user and one other person, each beside a bare walk of the same user boards
// that reads each entry's member count ("vs_walk").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/DroppingPoster.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoardMaker.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/PBObject.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"

namespace {

// Must be at least 2500: both benchmarks search for P2500, who exists only if the loop in MakeUser
// gets that far.
constexpr int kBoards = 5000;

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// Conversations of the user U1 and one person P<i> each.
std::shared_ptr<CQVUser> MakeUser() {
  CacheObject object;
  User* user = object.mutable_user();
  user->set_id("U1");
  user->set_email("me@example.test");
  user->set_revision(1);
  for (int i = 1; i <= kBoards; ++i) {
    UserBoard* entry = user->add_boards();
    entry->set_sequence(i);
    entry->set_status(BOARD_MEMBER);
    Board* board = entry->mutable_board();
    board->set_id("B" + std::to_string(i));
    board->set_isconversation(true);
    BoardUser* self = board->add_users();
    self->set_sequence(1);
    self->mutable_user()->set_id("U1");
    self->mutable_user()->set_email("me@example.test");
    BoardUser* other = board->add_users();
    other->set_sequence(2);
    other->mutable_user()->set_id("P" + std::to_string(i));
    other->mutable_user()->set_email("p" + std::to_string(i) + "@example.test");
  }
  auto holder = std::make_shared<PBObject>("user");
  // The holder is filled before the user is built over it, so that Initialize runs with all the
  // boards in place.
  holder->SetObject(object, true);
  // The member objects compared are made over the entries' inner boards,
  // whose maker the object manager installs in a running client.
  IQVBoardMaker::Install(&CQVBoardMaker::Instance());
  auto made = std::make_shared<CQVUser>(holder, nullptr);
  made->Initialize();
  return made;
}

// type is put between quotes and data is spliced in bare, so data must itself be a complete JSON
// value and neither is escaped.
void Search(benchmark::State& state, const char* type, const char* data) {
  DroppingPoster poster;
  QVCoreServices::Install(&poster, nullptr);
  std::shared_ptr<CQVUser> user = MakeUser();
  std::vector<CQVUserBoardPtr> boards;
  // Looked up once, ahead of the timing, so that the walk pays only for reading the entries. The
  // sequences 1 to kBoards are those MakeUser gave them.
  for (int i = 1; i <= kBoards; ++i) boards.push_back(user->GetUserBoardBySequence(i));
  auto parsed = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(std::string(R"({"request_id":"s","type":")") + type + R"(","object_id":"U1","data":)" +
                               data + "}",
                           *parsed);
  double search_seconds = 0;
  double walk_seconds = 0;
  size_t found = 0;
  for (auto _ : state) {
    // A deep copy for each pass: parsing stays out of the timing, and whatever the handler does to
    // its request cannot reach the next pass.
    auto request = std::make_shared<Json::Value>(*parsed);
    auto response = std::make_shared<Json::Value>();
    const auto search_start = std::chrono::steady_clock::now();
    user->HandleSdkRequest(JsonRequestParameters(request), request, response);
    search_seconds += Seconds(std::chrono::steady_clock::now() - search_start);
    // An answer without these members counts as 0 boards, which the check after the loop reports.
    // Only the last pass's count is kept.
    found = (*response)["data"]["boards"].size();
    const auto walk_start = std::chrono::steady_clock::now();
    // DoNotOptimize keeps the compiler from dropping a read whose result is not used.
    for (const CQVUserBoardPtr& board : boards) benchmark::DoNotOptimize(board->GetUserBoard()->board().users_size());
    walk_seconds += Seconds(std::chrono::steady_clock::now() - walk_start);
  }
  if (found != 1) state.SkipWithError("not exactly the one binder found");
  // The benchmark's own time covers the copy, the search and the walk together, so the counters
  // rest on the separately kept sums: 100 passes in 0.5 s of searching give 200 answers per
  // second.
  state.counters["answers_per_s"] = static_cast<double>(state.iterations()) / search_seconds;
  state.counters["vs_walk"] = search_seconds / walk_seconds;
  // The poster is a local of this function, so it is uninstalled before it goes out of scope.
  QVCoreServices::Install(nullptr, nullptr);
}

void BM_GetConversation(benchmark::State& state) {
  // One member is given by address and the other by id; only board B2500 holds both, hence the one
  // binder expected.
  Search(state, "GET_CONVERSATION", R"({"emails":["P2500@example.test"],"user_ids":["U1"]})");
}
BENCHMARK(BM_GetConversation)->Unit(benchmark::kMillisecond);

void BM_GetSimilarBoard(benchmark::State& state) {
  // The address list is keyed "email" here and "emails" in GET_CONVERSATION.
  Search(state, "GET_SIMILAR_BOARD", R"({"email":["P2500@example.test"],"user_ids":["U1"]})");
}
BENCHMARK(BM_GetSimilarBoard)->Unit(benchmark::kMillisecond);

}  // namespace
