// test-timeout: 300
// A child process saves pushed changes in a loop and is killed with SIGKILL at
// random moments; after every kill the cache must load, hold every change the
// child reported saved (and at most the one it was saving), and hold no file
// that does not parse.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "core/cache/PBChangeFile.h"
#include "core/cache/PBMessageFile.h"
#include "core/cache/PBObjectMgr.h"
#include "testing/QvPeerProcess.h"

namespace {

namespace fs = boost::filesystem;

constexpr uint64_t kPages = 64;
const char kDataVariable[] = "QV_CRASH_TEST_DATA";

struct Release {
  void operator()(PBObjectMgr* store) const { store->Release(); }
};
using StorePtr = std::unique_ptr<PBObjectMgr, Release>;

// Change k brings board revision k and rewrites page (k mod 64) + 1.
CacheObject Change(uint64_t k, const std::string& id = "b1") {
  CacheObject change;
  change.set_revision(k);
  change.set_previous_revision(k - 1);
  Board* board = change.mutable_board();
  board->set_id(id);
  board->set_revision(k);
  board->set_local_revision(k);
  board->set_name("change " + std::to_string(k));
  BoardPage* page = board->add_pages();
  page->set_sequence(k % kPages + 1);
  page->set_revision(k);
  page->set_local_revision(k);
  page->set_name(std::to_string(k));
  page->set_description(std::string(300, static_cast<char>('a' + k % 26)));
  return change;
}

// Unloads saved objects as the object manager does, so that they are read
// back from disk.
struct Unloader : ICacheObjectUnloader {
  void UnloadObject(const std::string& id) override { store->UnloadObject(id); }
  PBObjectMgr* store = nullptr;
};

void Ack(const char* what, uint64_t k) {
  std::printf("%s %llu\n", what, static_cast<unsigned long long>(k));
  std::fflush(stdout);
}

// The signed-in user, large enough that writing it whole takes a while.
CacheObject UserObject() {
  CacheObject object;
  User* user = object.mutable_user();
  user->set_id("u1");
  user->add_tokens("token-0");
  for (int i = 0; i < 2000; ++i) {
    Board* board = user->add_boards()->mutable_board();
    board->set_id("board-" + std::to_string(i));
    board->set_name(std::string(60, static_cast<char>('a' + i % 26)));
  }
  return object;
}

// A saver's store on the cache named by the environment, signed in as u1;
// null when it cannot be set up.
StorePtr SaverStore(Unloader& unloader) {
  const char* data = std::getenv(kDataVariable);
  if (!data) return nullptr;
  StorePtr store(new PBObjectMgr(data, &unloader));
  unloader.store = store.get();
  CacheObject user;
  user.mutable_user()->set_id("u1");
  if (!store->InitUserFolder(user)) return nullptr;
  store->SetUserFolder("u1");
  return store;
}

// The child: resumes from the cache on disk and saves changes until killed.
// Change k is reported as "ACK k" once saved; every third change also gives
// the user the token "token-k" and saves everything, reported as "TOKEN k".
TEST(PBObjectMgrCrash, DISABLED_SaveLoop) {
  Unloader unloader;
  StorePtr store = SaverStore(unloader);
  ASSERT_NE(store, nullptr);
  if (!store->GetPBObjectByKey("b1")) {
    store->FullObjectUpdate("u1", UserObject());
    CacheObject board;
    board.mutable_board()->set_id("b1");
    store->FullObjectUpdate("b1", board);
    ASSERT_TRUE(store->SaveAllChangedObjectsToDisk());
    ASSERT_TRUE(store->SetIsdkVersion("5.2.0"));
  }
  uint64_t k = store->GetPBObjectByKey("b1")->GetObject().board().revision();
  Ack("READY", k);
  for (;;) {
    ++k;
    store->PartialObjectUpdate("b1", Change(k));
    Ack("ACK", k);
    if (k % 5 == 0) {
      PBObjectPtr board = store->GetPBObjectByKey("b1");
      LocalRequest request;
      request.set_request(std::to_string(k));
      board->AddLocalRequest(request);
      if (board->GetOfflineObject().local_requests_size() > 3) board->RemoveFirstLocalRequest();
    }
    if (k % 3 == 0) {
      PBObjectPtr user = store->GetPBObjectByKey("u1");
      ASSERT_NE(user, nullptr);
      user->SetUserToken("token-" + std::to_string(k));
      ASSERT_TRUE(store->SaveLastUser(user->GetObject().user()));
      ASSERT_TRUE(store->SaveAllChangedObjectsToDisk());
      Ack("TOKEN", k);
    }
  }
}

uint64_t LastNumber(const std::vector<std::string>& lines, const std::string& prefix) {
  uint64_t last = 0;
  bool found = false;
  for (const std::string& line : lines) {
    if (line.compare(0, prefix.size(), prefix) == 0) {
      last = std::stoull(line.substr(prefix.size()));
      found = true;
    }
  }
  EXPECT_TRUE(found) << prefix;
  return last;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every file of the cache parses as its message; change files hold whole
// records and at most the start of one more. Returns whether a change file
// ended in a torn record.
bool CheckFiles(const std::string& data) {
  bool torn = false;
  for (fs::recursive_directory_iterator it(data), end; it != end; ++it) {
    if (!fs::is_regular_file(it->status())) continue;
    const std::string path = it->path().string();
    const std::string name = it->path().filename().string();
    EXPECT_FALSE(PBMessageFile::IsTemporaryName(name)) << path << " left behind";
    if (name.size() > 10 && name.compare(name.size() - 10, 10, ".latest.pb") == 0) {
      const std::string bytes = ReadAll(path);
      const size_t whole = PBChangeFile::ParseRecords(bytes, nullptr);
      EXPECT_LT(bytes.size() - whole, Change(1).ByteSizeLong() + 40) << path;
      torn = torn || whole != bytes.size();
      continue;
    }
    std::unique_ptr<google::protobuf::MessageLite> message;
    if (name == "isdk_conf.pb") {
      message = std::make_unique<IsdkConfig>();
    } else if (it->path().parent_path() == fs::path(data)) {
      message = std::make_unique<User>();
    } else {
      message = std::make_unique<CacheObject>();
    }
    EXPECT_EQ(PBMessageFile::Read(path, message.get()), PBMessageFile::ReadResult::kOk) << path;
  }
  return torn;
}

// The board after changes 1..r: named after r, page s rewritten last by the
// largest k <= r with k mod 64 = s - 1.
void CheckPrefix(const Board& board, uint64_t r) {
  EXPECT_EQ(board.revision(), r);
  EXPECT_EQ(board.name(), r == 0 ? "" : "change " + std::to_string(r));
  std::vector<uint64_t> expected;
  for (uint64_t s = 1; s <= kPages; ++s) {
    uint64_t k = r - (r + kPages - (s - 1)) % kPages;
    if (k >= 1 && k <= r) expected.push_back(k);
  }
  std::vector<uint64_t> found;
  uint64_t previous = 0;
  for (const BoardPage& page : board.pages()) {
    EXPECT_GT(page.sequence(), previous);
    previous = page.sequence();
    EXPECT_EQ(page.sequence(), page.revision() % kPages + 1);
    EXPECT_EQ(page.name(), std::to_string(page.revision()));
    found.push_back(page.revision());
  }
  std::sort(expected.begin(), expected.end(), [](uint64_t a, uint64_t b) { return a % kPages < b % kPages; });
  EXPECT_EQ(found, expected);
}

// Runs the saver loop `loop` (a disabled test of this program) on the cache in
// data, lets it go on for a random moment after its line starting with ready,
// kills it with SIGKILL and returns all it printed.
std::vector<std::string> RunAndKill(const std::string& data, const std::string& loop,
                                    const std::string& ready, std::mt19937& random, int most_ms) {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) return {};
  self[length] = '\0';
  qvtest::QvPeerProcess saver;
  if (!saver.Start({"env", std::string(kDataVariable) + "=" + data, self,
                    "--gtest_filter=PBObjectMgrCrash." + loop, "--gtest_also_run_disabled_tests"})) {
    ADD_FAILURE() << "saver not started";
    return {};
  }
  EXPECT_FALSE(saver.WaitForLine(ready).empty()) << "saver not ready";
  // Reads the saver's output until the moment comes, then kills it.
  saver.WaitForLine("\x01",
                    std::chrono::milliseconds(std::uniform_int_distribution<int>(0, most_ms)(random)));
  kill(saver.Pid(), SIGKILL);
  saver.WaitForLine("\x01", std::chrono::seconds(5));  // to the end of its output
  const int status = saver.Stop();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver failed before the kill";
  // A saver whose check failed prints so at once, and may still be on its way
  // out when the kill comes (the sanitizers' leak check runs as it exits):
  // its status then reads as killed.
  for (const std::string& line : saver.Lines()) {
    EXPECT_EQ(line.find(": Failure"), std::string::npos) << "the saver failed before the kill: " << line;
  }
  return saver.Lines();
}

TEST(PBObjectMgrCrash, KilledSaverLeavesAPrefixOfItsChanges) {
  const std::string data = qvtest::MakeTempDir("PBObjectMgrCrash");
  std::mt19937 random(std::random_device{}());
  uint64_t saved = 0;
  uint64_t token_saved = 0;
  int torn = 0;
  // Each run starts a process and reloads the cache, a quarter of a second
  // on a quiet machine and seconds on a busy one; sixty kills at random
  // moments reach each step of the saver's loop many times (the summary says
  // how many runs ended in a torn change record).
  for (int run = 0; run < 60 && !testing::Test::HasFailure(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::vector<std::string> lines = RunAndKill(data, "DISABLED_SaveLoop", "READY ", random, 25);
    ASSERT_FALSE(testing::Test::HasFailure());
    const uint64_t ready = LastNumber(lines, "READY ");
    EXPECT_EQ(ready, saved) << "the child resumed elsewhere";
    bool acked = false;
    for (const std::string& line : lines) acked = acked || line.compare(0, 4, "ACK ") == 0;
    const uint64_t acknowledged = acked ? LastNumber(lines, "ACK ") : ready;

    StorePtr store(new PBObjectMgr(data, nullptr));
    store->SetUserFolder("u1");
    torn += CheckFiles(data);
    PBObjectPtr board = store->GetPBObjectByKey("b1");
    ASSERT_NE(board, nullptr);
    saved = board->GetObject().board().revision();
    EXPECT_GE(saved, acknowledged);
    EXPECT_LE(saved, acknowledged + 1);
    CheckPrefix(board->GetObject().board(), saved);
    for (const LocalRequest& request : board->GetOfflineObject().local_requests()) {
      EXPECT_LE(std::stoull(request.request()), saved);
    }
    // The user holds the last token reported saved, or one given later.
    for (const std::string& line : lines) {
      if (line.compare(0, 6, "TOKEN ") == 0) token_saved = std::stoull(line.substr(6));
    }
    PBObjectPtr user = store->GetPBObjectByKey("u1");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetObject().user().boards_size(), 2000);
    ASSERT_EQ(user->GetObject().user().tokens_size(), 1);
    const uint64_t token = std::stoull(user->GetObject().user().tokens(0).substr(6));
    EXPECT_GE(token, token_saved);
    EXPECT_LE(token, saved);
    std::string version;
    EXPECT_TRUE(store->GetIsdkVersion(version));
    EXPECT_EQ(version, "5.2.0");
  }
  std::printf("changes saved: %llu, runs ending in a torn change record: %d\n",
              static_cast<unsigned long long>(saved), torn);
}

// The board after changes 1..k of board id, as one snapshot.
CacheObject Snapshot(uint64_t k, const std::string& id) {
  if (k == 0) {
    CacheObject empty;
    empty.mutable_board()->set_id(id);
    return empty;
  }
  CacheObject snapshot = Change(k, id);
  snapshot.clear_previous_revision();
  Board* board = snapshot.mutable_board();
  board->clear_pages();
  for (uint64_t s = 1; s <= kPages; ++s) {
    const uint64_t last = k - (k + kPages - (s - 1)) % kPages;
    if (last >= 1 && last <= k) *board->add_pages() = Change(last, id).board().pages(0);
  }
  return snapshot;
}

// What the saver does at revision k of a board: keep a snapshot in memory
// only (until the next save), push a change while no file can be opened, or
// push a change.
enum class Step { kSnapshot, kFailedPush, kPush };
Step StepAt(uint64_t k) {
  if (k % 7 == 3) return Step::kSnapshot;
  return k % 5 == 2 ? Step::kFailedPush : Step::kPush;
}

const char* const kBoards[] = {"b1", "b2"};

// Every open of a file fails with EMFILE, as with no descriptor left, on a
// thread of its own that pushes the change while this one waits: a seccomp
// filter of that thread alone, gone with it. A limit of descriptors
// (RLIMIT_NOFILE 0) would hold for the whole process, and then the vptr check
// of UndefinedBehaviorSanitizer, which reads an object's vtable through a
// pipe, reports every virtual call it checks as one on an invalid vptr (GCC
// 12); its run-time library reads its options at its first report, which then
// cannot open them either, so those false reports would neither stop the
// saver nor be suppressed for it. The holder is loaded first: a push for an
// object that cannot be read is lost whole, which is not the failure under
// test. False also when the filter could not be installed.
bool PushWithoutOpens(PBObjectMgr& store, const CacheObject& change) {
  if (!store.GetPBObjectByKey(change.board().id())) return false;
  bool pushed = false;
  std::thread pusher([&] {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_creat, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EMFILE),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ADD_FAILURE() << "no filter of opens: " << std::strerror(errno);
      return;
    }
    pushed = store.PartialObjectUpdate(change.board().id(), change);
  });
  pusher.join();
  return pushed;
}

void Report(const char* what, const std::string& id, uint64_t k) {
  std::printf("%s %s %llu\n", what, id.c_str(), static_cast<unsigned long long>(k));
  std::fflush(stdout);
}

// The child: resumes two boards from the cache on disk and takes their steps
// in turn until killed. "ACK b k" reports board b saved up to revision k;
// "HELD" and "FAIL" report steps that are in memory only.
TEST(PBObjectMgrCrash, DISABLED_SnapshotAndFailureLoop) {
  Unloader unloader;
  StorePtr store = SaverStore(unloader);
  ASSERT_NE(store, nullptr);
  std::map<std::string, uint64_t> revision;
  for (const char* id : kBoards) {
    if (!store->GetPBObjectByKey(id)) store->FullObjectUpdate(id, Snapshot(0, id));
  }
  ASSERT_TRUE(store->SaveAllChangedObjectsToDisk());
  for (const char* id : kBoards) {
    revision[id] = store->GetPBObjectByKey(id)->GetObject().board().revision();
    Report("READY", id, revision[id]);
  }
  for (uint64_t turn = 0;; ++turn) {
    const std::string id = kBoards[turn % 2];
    const uint64_t k = ++revision[id];
    switch (StepAt(k)) {
      case Step::kSnapshot:
        store->FullObjectUpdate(id, Snapshot(k, id));
        Report("HELD", id, k);
        break;
      case Step::kFailedPush:
        ASSERT_FALSE(PushWithoutOpens(*store, Change(k, id)));
        Report("FAIL", id, k);
        break;
      case Step::kPush:
        ASSERT_TRUE(store->PartialObjectUpdate(id, Change(k, id)));
        Report("ACK", id, k);
        break;
    }
    if (turn % 8 == 7) {
      ASSERT_TRUE(store->SaveAllChangedObjectsToDisk());
      for (const char* saved : kBoards) Report("ACK", saved, revision[saved]);
    }
  }
}

// Snapshots and failed writes interleaved with pushes, saves and kills: after
// every kill each board holds exactly the changes up to some revision, at
// least the last one acknowledged and at most one beyond the last one begun.
TEST(PBObjectMgrCrash, KilledSaverNeverLeavesAHole) {
  const std::string data = qvtest::MakeTempDir("PBObjectMgrCrashHole");
  std::mt19937 random(std::random_device{}());
  std::map<std::string, uint64_t> saved;
  std::map<std::string, int> reported;  // lines per kind
  int runs = 0;
  for (; runs < 80 && !testing::Test::HasFailure(); ++runs) {
    SCOPED_TRACE("run " + std::to_string(runs));
    const std::vector<std::string> lines =
        RunAndKill(data, "DISABLED_SnapshotAndFailureLoop", "READY b2 ", random, 30);
    ASSERT_FALSE(testing::Test::HasFailure());
    // Per board: the last revision acknowledged and the last one begun.
    std::map<std::string, uint64_t> acknowledged, begun;
    for (const std::string& line : lines) {
      std::istringstream fields(line);
      std::string what, id;
      uint64_t k = 0;
      if (!(fields >> what >> id >> k)) continue;
      if (what == "READY") {
        EXPECT_EQ(k, saved[id]) << id << ": the saver resumed elsewhere";
      }
      if (what == "READY" || what == "ACK") acknowledged[id] = std::max(acknowledged[id], k);
      ++reported[what];
      begun[id] = std::max(begun[id], k);
    }

    StorePtr store(new PBObjectMgr(data, nullptr));
    store->SetUserFolder("u1");
    CheckFiles(data);
    for (const char* id : kBoards) {
      SCOPED_TRACE(id);
      PBObjectPtr board = store->GetPBObjectByKey(id);
      ASSERT_NE(board, nullptr);
      saved[id] = board->GetObject().board().revision();
      EXPECT_GE(saved[id], acknowledged[id]);
      EXPECT_LE(saved[id], begun[id] + 1);
      CheckPrefix(board->GetObject().board(), saved[id]);
    }
  }
  std::printf(
      "runs: %d, acknowledged: %d, snapshots held: %d, failed pushes: %d, revisions reached: %llu %llu\n",
      runs, reported["ACK"], reported["HELD"], reported["FAIL"], static_cast<unsigned long long>(saved["b1"]),
      static_cast<unsigned long long>(saved["b2"]));
}

}  // namespace
