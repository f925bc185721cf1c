// bench-libs: qvcore
// The signed-in user with 5,000 boards, a subscriber of its "boards" list and
// a subscribed timeline (which asks for the organisation's boards too):
// pushes of 1, 100 and 5,000 changed boards through the user's update
// (current object, boards merge, list answers), with and without a queued
// offline change; each beside the holder's revisioned merge of the same push,
// which every push goes through first ("vs_cache_merge" is the user's time
// over the merge's). With a change waiting, the update should cost about what
// it costs without one: only what the push named is merged again. And building the user from its record, beside
// parsing that record ("vs_parse").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "boarddef.pb.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/PBObject.h"
#include "core/user/CQVUser.h"

namespace {

constexpr int kBoards = 5000;

CacheObject UserWithBoards() {
  CacheObject object;
  User* user = object.mutable_user();
  user->set_id("U1");
  user->set_revision(1);
  for (int i = 1; i <= kBoards; ++i) {
    UserBoard* entry = user->add_boards();
    entry->set_sequence(i);
    entry->set_revision(1);
    entry->set_status(BOARD_MEMBER);
    entry->mutable_board()->set_id("B" + std::to_string(i));
    entry->mutable_board()->set_name("Board");
  }
  return object;
}

std::shared_ptr<CQVUser> MakeUser(const std::shared_ptr<PBObject>& holder) {
  auto user = std::make_shared<CQVUser>(holder, nullptr);
  user->Initialize();
  for (const char* subscription :
       {R"({"request_id":"sub","type":"RETRIEVE_LIST","data":{"property":"boards"},"options":{"is_subscribe":true}})",
        R"({"request_id":"timeline","type":"RETRIEVE_TIMELINE_V1","object_id":"U1","data":{"properties":["name"]},)"
        R"("options":{"is_subscribe":true,"show_org_public_board":true}})"}) {
    auto request = std::make_shared<Json::Value>();
    QVJsonUtility::ParseJson(subscription, *request);
    auto response = std::make_shared<Json::Value>();
    user->HandleSdkRequest(JsonRequestParameters(request), request, response);
  }
  return user;
}

// The push of "count" boards spread over the list, each under the revision.
CacheObject BoardsPush(int count, uint64_t revision) {
  CacheObject push;
  User* user = push.mutable_user();
  user->set_id("U1");
  user->set_revision(revision);
  const int step = kBoards / count;
  for (int i = 0; i < count; ++i) {
    UserBoard* entry = user->add_boards();
    entry->set_sequence(1 + i * step);
    entry->set_revision(revision);
    entry->set_status(BOARD_MEMBER);
    entry->mutable_board()->set_id("B" + std::to_string(1 + i * step));
    entry->mutable_board()->set_name("Board " + std::to_string(revision));
  }
  return push;
}

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

void BM_UserUpdate(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto holder = std::make_shared<PBObject>("user");
  holder->SetObject(UserWithBoards(), true);
  std::shared_ptr<CQVUser> user = MakeUser(holder);
  if (state.range(1) != 0) {
    auto change = std::make_shared<CacheObject>();
    change->mutable_user()->set_name("queued");
    user->AddOfflineChange(change, "queued");
    user->UpdateCurrentObject();
  }
  uint64_t revision = 1;
  double merge_seconds = 0;
  double update_seconds = 0;
  for (auto _ : state) {
    const CacheObject push = BoardsPush(count, ++revision);
    const auto merge_start = std::chrono::steady_clock::now();
    holder->UpdateObject(push);
    merge_seconds += Seconds(std::chrono::steady_clock::now() - merge_start);
    const auto update_start = std::chrono::steady_clock::now();
    user->OnObjectUpdate(push);
    update_seconds += Seconds(std::chrono::steady_clock::now() - update_start);
  }
  state.counters["updates/s"] = benchmark::Counter(static_cast<double>(count) * state.iterations() / update_seconds);
  state.counters["vs_cache_merge"] = update_seconds / merge_seconds;
}
BENCHMARK(BM_UserUpdate)
    ->ArgsProduct({{1, 100, kBoards}, {0, 1}})
    ->ArgNames({"boards", "queued_change"})
    ->Unit(benchmark::kMicrosecond);

void BM_UserInitialize(benchmark::State& state) {
  const std::string bytes = UserWithBoards().SerializeAsString();
  auto holder = std::make_shared<PBObject>("user");
  holder->SetObject(UserWithBoards(), true);
  double parse_seconds = 0;
  double build_seconds = 0;
  for (auto _ : state) {
    const auto parse_start = std::chrono::steady_clock::now();
    CacheObject parsed;
    parsed.ParseFromString(bytes);
    benchmark::DoNotOptimize(parsed);
    parse_seconds += Seconds(std::chrono::steady_clock::now() - parse_start);
    const auto build_start = std::chrono::steady_clock::now();
    auto user = std::make_shared<CQVUser>(holder, nullptr);
    user->Initialize();
    build_seconds += Seconds(std::chrono::steady_clock::now() - build_start);
  }
  state.counters["vs_parse"] = build_seconds / parse_seconds;
}
BENCHMARK(BM_UserInitialize)->Unit(benchmark::kMillisecond);

}  // namespace
