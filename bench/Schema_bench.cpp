// bench-libs: qvschema
// The signed-in user's cache object at its largest: a User holding 5,000 board
// entries, each with a board summary. Copies are deep now that every field is
// parsed with its message; these figures show what that costs.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "boarddef.pb.h"
#include "proto/PBParse.h"

namespace {

const CacheObject& BigUser() {
  static const CacheObject object = [] {
    CacheObject o;
    User* user = o.mutable_user();
    user->set_id("U0000000000000000000001");
    user->set_name("Signed-in User");
    user->set_revision(123456);
    for (int i = 1; i <= 5000; ++i) {
      UserBoard* entry = user->add_boards();
      entry->set_sequence(i);
      entry->set_status(BOARD_MEMBER);
      entry->set_type(BOARD_READ_WRITE);
      entry->set_category(i % 7);
      entry->set_order_number(std::to_string(i * 1000));
      entry->set_accessed_time(1700000000000ull + i);
      entry->set_feed_unread_count(i % 13);
      entry->set_revision(i * 3);
      entry->set_created_time(1600000000000ull + i);
      entry->set_updated_time(1700000000000ull + i);
      Board* board = entry->mutable_board();
      board->set_id("B" + std::to_string(1000000 + i));
      board->set_name("Project board number " + std::to_string(i));
      board->set_thumbnail(i);
      board->set_revision(i * 11);
      board->set_total_pages(i % 40);
      board->set_total_members(2 + i % 9);
      board->set_total_comments(i % 120);
      board->set_total_todos(i % 6);
      board->set_total_open_todos(i % 3);
      board->set_updated_time(1700000000000ull + i);
      BoardUser* member = board->add_users();
      member->set_sequence(1);
      member->set_type(BOARD_OWNER);
      member->mutable_user()->set_id("U" + std::to_string(i % 50));
      member->mutable_user()->set_name("Owner " + std::to_string(i % 50));
    }
    return o;
  }();
  return object;
}

void SetThroughput(benchmark::State& state) {
  const auto size = static_cast<int64_t>(BigUser().ByteSizeLong());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
  state.counters["message_bytes"] = static_cast<double>(size);
}

void BM_Parse(benchmark::State& state) {
  const std::string bytes = BigUser().SerializeAsString();
  CacheObject object;
  for (auto _ : state) {
    if (!PBParse::FromString(bytes, &object)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(object);
  }
  SetThroughput(state);
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Serialize(benchmark::State& state) {
  const CacheObject& object = BigUser();
  std::string bytes;
  for (auto _ : state) {
    object.SerializeToString(&bytes);
    benchmark::DoNotOptimize(bytes);
  }
  SetThroughput(state);
}
BENCHMARK(BM_Serialize)->Unit(benchmark::kMillisecond);

void BM_CopyFrom(benchmark::State& state) {
  CacheObject copy;
  for (auto _ : state) {
    copy.CopyFrom(BigUser());
    benchmark::DoNotOptimize(copy);
  }
  SetThroughput(state);
}
BENCHMARK(BM_CopyFrom)->Unit(benchmark::kMillisecond);

// A merge into a fresh object, as when an update is merged into an empty holder;
// making and destroying the destination is left out of the time.
void BM_MergeFrom(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto target = std::make_unique<CacheObject>();
    state.ResumeTiming();
    target->MergeFrom(BigUser());
    benchmark::DoNotOptimize(*target);
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
  }
  SetThroughput(state);
}
BENCHMARK(BM_MergeFrom)->Unit(benchmark::kMillisecond);

}  // namespace
