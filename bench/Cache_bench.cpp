// bench-libs: qvcore
// The disk cache: restoring a user with 5,000 boards from its ".pb" and 200 KB
// of pushed changes in its ".latest.pb" (beside a bare parse of the same bytes,
// the floor), and merging 10,000 pushed board updates through the store (merge
// and append to the change file).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "boarddef.pb.h"
#include "core/cache/PBChangeFile.h"
#include "core/cache/PBObjectMgr.h"

namespace {

namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

// Deleter for StorePtr: a store is given up through its own Release() and not by delete.
struct Release {
  void operator()(PBObjectMgr* store) const { store->Release(); }
};
using StorePtr = std::unique_ptr<PBObjectMgr, Release>;

// Makes an empty folder with a unique name under $QV_TEST_HOME, or under /tmp without it, and
// returns its path, or an empty string when mkdtemp fails. The caller removes the folder.
std::string NewDataFolder() {
  const char* home = std::getenv("QV_TEST_HOME");
  std::string pattern = std::string(home ? home : "/tmp") + "/cache-bench-XXXXXX";
  // mkdtemp makes just the last path component, so the parent has to exist first. It then replaces
  // the X's inside pattern itself, which is why pattern is the path to return.
  fs::create_directories(fs::path(pattern).parent_path());
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

CacheObject UserWithBoards(int boards) {
  CacheObject object;
  User* user = object.mutable_user();
  user->set_id("u1");
  user->set_name("Benchmark User");
  user->add_tokens("token");
  user->set_revision(1);
  for (int i = 0; i < boards; ++i) {
    UserBoard* entry = user->add_boards();
    entry->set_sequence(i + 1);
    entry->set_revision(1);
    entry->set_status(BOARD_MEMBER);
    Board* board = entry->mutable_board();
    board->set_id("board-" + std::to_string(i));
    board->set_name("Project board number " + std::to_string(i));
    board->set_revision(1);
    board->set_total_members(5);
  }
  return object;
}

// A pushed change of the user: one board entry touched at revision r.
CacheObject UserChange(uint64_t revision, int boards) {
  CacheObject change;
  change.set_revision(revision);
  change.set_previous_revision(revision - 1);
  User* user = change.mutable_user();
  user->set_id("u1");
  user->set_revision(revision);
  UserBoard* entry = user->add_boards();
  // Spreads the changes over the list and stays within 1..boards, the sequences UserWithBoards
  // gives out: with 5,000 boards, revision 2 gives 15838 % 5000 + 1 = 839 and revision 3 gives
  // 3758. As 7919 and 5,000 share no factor, no entry is hit twice within 5,000 revisions in a
  // row.
  entry->set_sequence(revision * 7919 % boards + 1);
  entry->set_revision(revision);
  entry->set_feed_unread_count(revision);
  entry->mutable_board()->set_id("board-" + std::to_string(revision));
  entry->mutable_board()->set_name("Renamed board at revision " + std::to_string(revision));
  return change;
}

void BM_RestoreUser(benchmark::State& state) {
  const int boards = 5000;
  const std::string data = NewDataFolder();
  {
    // The enclosing block releases this store before the files are read and before the timed
    // stores open the same folder.
    StorePtr store(new PBObjectMgr(data, nullptr));
    store->InitUserFolder(UserWithBoards(boards));
    store->SetUserFolder("u1");
    store->SafeSaveCacheObjectToDisk("u1", UserWithBoards(boards));
    uint64_t revision = 1;
    // Changes start at revision 2, after the stored user's 1. The size is checked after a save
    // because file_size throws for a file that does not exist.
    do {
      store->SaveCacheObject(UserChange(++revision, boards), true);
    } while (fs::file_size(data + "/u1/u1.latest.pb") < 200 * 1024);
  }
  const std::string full = ReadAll(data + "/u1/u1.pb");
  const std::string latest = ReadAll(data + "/u1/u1.latest.pb");

  // The floor: the same bytes parsed, nothing merged.
  const int parses = 5;
  const auto parse_start = Clock::now();
  for (int i = 0; i < parses; ++i) {
    CacheObject object;
    CacheObject changes;
    object.ParseFromString(full);
    changes.ParseFromString(latest);
    benchmark::DoNotOptimize(changes);
  }
  const double parse_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - parse_start).count() / parses;

  double restore_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // A new store per iteration, so no object held by the last one can answer. Its release at the
    // end of the iteration falls outside restore_ms but inside the benchmark's own time.
    StorePtr store(new PBObjectMgr(data, nullptr));
    store->SetUserFolder("u1");
    PBObjectPtr holder = store->GetPBObjectByKey("u1");
    benchmark::DoNotOptimize(holder);
    restore_ms += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Each change names an existing sequence, so a right merge leaves the count at 5,000.
    if (!holder || holder->GetObject().user().boards_size() != boards) state.SkipWithError("restore failed");
  }
  restore_ms /= static_cast<double>(state.iterations());
  state.counters["full_KB"] = static_cast<double>(full.size()) / 1024;
  state.counters["latest_KB"] = static_cast<double>(latest.size()) / 1024;
  state.counters["parse_ms"] = parse_ms;
  state.counters["restore_ms"] = restore_ms;
  // A value of 1 would mean a restore as quick as the bare parse; 30 ms over a parse of 20 ms
  // gives 1.5.
  state.counters["ratio_to_parse"] = restore_ms / parse_ms;
  fs::remove_all(data);
}

// A pushed change of board b1 at revision r: a new page and an updated to-do.
CacheObject BoardUpdate(uint64_t revision) {
  CacheObject update;
  update.set_revision(revision);
  update.set_previous_revision(revision - 1);
  Board* board = update.mutable_board();
  board->set_id("b1");
  board->set_revision(revision);
  BoardPage* page = board->add_pages();
  page->set_sequence(revision);
  page->set_revision(revision);
  page->set_name("page " + std::to_string(revision));
  BoardTodo* todo = board->add_todos();
  // Cycles through 1..50: revision 49 gives 50, revision 50 gives 1. The pages grow with every
  // revision, while the to-dos stop at 50 and are changed from then on.
  todo->set_sequence(revision % 50 + 1);
  todo->set_revision(revision);
  todo->set_local_revision(revision);
  todo->set_name("todo changed at " + std::to_string(revision));
  return update;
}

void BM_MergePushedBoardUpdates(benchmark::State& state) {
  const uint64_t updates = 10000;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string data = NewDataFolder();
    StorePtr store(new PBObjectMgr(data, nullptr));
    CacheObject user;
    user.mutable_user()->set_id("u1");
    store->InitUserFolder(user);
    store->SetUserFolder("u1");
    CacheObject board;
    board.mutable_board()->set_id("b1");
    store->SafeSaveCacheObjectToDisk("b1", board);
    std::vector<CacheObject> pushed;
    // Built before the timer resumes, so making the messages is not measured. Revision 1 names 0
    // as its previous, and each later one names the one before it.
    for (uint64_t revision = 1; revision <= updates; ++revision) pushed.push_back(BoardUpdate(revision));
    state.ResumeTiming();

    for (const CacheObject& update : pushed) store->PartialObjectUpdate("b1", update);

    state.PauseTiming();
    // Each update brings a page sequence of its own, so a single lost update would show as 9,999
    // pages; the to-dos, at most 50, could hide it.
    if (store->GetPBObjectByKey("b1")->GetObject().board().pages_size() != static_cast<int>(updates)) {
      state.SkipWithError("merge failed");
    }
    // Released first, so the store is gone before its folder is deleted.
    store.reset();
    fs::remove_all(data);
    // The timer has to run again here, because the next iteration begins by pausing it.
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(updates));
}

}  // namespace

BENCHMARK(BM_RestoreUser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergePushedBoardUpdates)->Unit(benchmark::kMillisecond);
