// bench-libs: qvcore qvfakes
// A board's members and files at size: one "DELETE_FILE" of 2,000 files
// beside deletions of one file each (shown, queued, nothing answered), and
// member reads (display name and picture) over 2,000 members
// whose names come from 5,000 contacts of the signed-in user, with each
// member's contact found once and remembered, beside members read cold.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/file/CQVFile.h"
#include "core/member/CQVBoardUser.h"
#include "testing/fakes/FakeObjectMgr.h"
#include "testing/fakes/MakeTestBoard.h"
#include "testing/fakes/ManagerOnFakeConnection.h"
#include "testing/fakes/UserTestSupport.h"

namespace {

constexpr int kFiles = 2000;
constexpr int kMembers = 2000;
constexpr int kContacts = 5000;

// The one-by-one deletions grow with the square of their count and cold reads
// are slow: the test run takes 500 of them and 10,000 reads, QV_BENCH_FULL=1
// all 2,000 and 100,000.
bool Full() { return std::getenv("QV_BENCH_FULL") != nullptr; }
int SingleDeletions() { return Full() ? kFiles : kFiles / 4; }
int Reads() { return Full() ? 100000 : 10000; }

std::string FilesBoard() {
  std::string text = "id: 'B1' ";
  for (int i = 1; i <= kFiles; ++i) {
    text += "page_groups { sequence: " + std::to_string(i) + " client_uuid: 'G" + std::to_string(i) + "' } ";
  }
  return text;
}

struct FileBoard {
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = MakeTestBoard(FilesBoard());
  std::vector<std::string> ids;
  FileBoard() {
    for (int i = 1; i <= kFiles; ++i) ids.push_back(board->GetFile(i, "G" + std::to_string(i))->GetId());
  }
};

void BM_DeleteFilesInOneRequest(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FileBoard files;
    std::string list;
    for (const std::string& id : files.ids) list += (list.empty() ? "\"" : ",\"") + id + "\"";
    const std::string json =
        R"({"request_id":"all)" + std::to_string(round++) + R"(","type":"DELETE_FILE","data":{"files":[)" + list + "]}}";
    state.ResumeTiming();
    files.fake.Call(*files.board, json);
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_DeleteFilesInOneRequest)->Unit(benchmark::kMillisecond);

void BM_DeleteFilesOneByOne(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    FileBoard files;
    state.ResumeTiming();
    for (int index = 0; index < SingleDeletions(); ++index) {
      files.fake.Call(*files.board, R"({"request_id":"one)" + std::to_string(index) +
                                        R"(","type":"DELETE_FILE","data":{"files":[")" + files.ids[index] + R"("]}})");
    }
  }
  state.SetItemsProcessed(state.iterations() * SingleDeletions());
}
BENCHMARK(BM_DeleteFilesOneByOne)->Unit(benchmark::kMillisecond);

// Members known only by user id; their names and pictures come from the
// signed-in user's contacts (the last 2,000 of 5,000).
struct MemberBoard {
  std::unique_ptr<qvtest::ManagerOnFakeConnection> core;
  std::unique_ptr<qvusertest::FakeUserHost> host;
  CQVBoardPtr board;
  MemberBoard() {
    std::string user = "user { id: 'U0' tokens: 'tok' ";
    for (int i = 1; i <= kContacts; ++i) {
      const std::string n = std::to_string(i);
      user += "contacts { sequence: " + n + " user { id: 'C" + n + "' name: 'Contact " + n +
              "' picture: 7 resources { sequence: 7 hash: 'H" + n + "' } } } ";
    }
    core = std::make_unique<qvtest::ManagerOnFakeConnection>(user + "}");
    host = std::make_unique<qvusertest::FakeUserHost>();
    host->download_result = QV_RESULT_ANSWERED;
    host->cached_path = "/cache/picture.png";
    std::string text = "id: 'B1' ";
    for (int i = 1; i <= kMembers; ++i) {
      text += "users { sequence: " + std::to_string(i) + " user { id: 'C" + std::to_string(kContacts - kMembers + i) +
              "' } } ";
    }
    board = MakeTestBoard(text);
  }
};

void ReadMembers(benchmark::State& state, bool cached) {
  MemberBoard setup;
  std::vector<CQVBoardUserPtr> members;
  for (int i = 1; i <= kMembers; ++i) members.push_back(std::make_shared<CQVBoardUser>(setup.board, i, ""));
  const int reads = Reads();
  for (auto _ : state) {
    for (int read = 0; read < reads; read += 2) {
      const int index = (read / 2) % kMembers;
      CQVBoardUserPtr member = cached ? members[index] : std::make_shared<CQVBoardUser>(setup.board, index + 1, "");
      long result = QV_RESULT_ANSWERED;
      benchmark::DoNotOptimize(member->GetProperty("r", "B1", "", "name", result));
      benchmark::DoNotOptimize(member->GetProperty("", "B1", "", "picture", result));
    }
  }
  state.SetItemsProcessed(state.iterations() * reads);
}

void BM_MemberReadsCachedContact(benchmark::State& state) { ReadMembers(state, true); }
BENCHMARK(BM_MemberReadsCachedContact)->Unit(benchmark::kMillisecond);

void BM_MemberReadsCold(benchmark::State& state) { ReadMembers(state, false); }
BENCHMARK(BM_MemberReadsCold)->Unit(benchmark::kMillisecond);

}  // namespace
