// test-timeout: 300
// A child process saves pushed changes in a loop and is killed with SIGKILL at
// random moments; after every kill the cache must load, hold every change the
// child reported saved (and at most the one it was saving), and hold no file
// that does not parse.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "QvPeerProcess.h"
#include "cache/PBChangeFile.h"
#include "cache/PBMessageFile.h"
#include "cache/PBObjectMgr.h"

namespace {

namespace fs = boost::filesystem;

constexpr uint64_t kPages = 64;
const char kDataVariable[] = "QV_CRASH_TEST_DATA";

struct Release {
  void operator()(PBObjectMgr* store) const { store->Release(); }
};
using StorePtr = std::unique_ptr<PBObjectMgr, Release>;

// Change k brings board revision k and rewrites page (k mod 64) + 1.
CacheObject Change(uint64_t k) {
  CacheObject change;
  change.set_revision(k);
  change.set_previous_revision(k - 1);
  Board* board = change.mutable_board();
  board->set_id("b1");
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

// The child: resumes from the cache on disk and saves changes until killed.
// Change k is reported as "ACK k" once saved; every third change also gives
// the user the token "token-k" and saves everything, reported as "TOKEN k".
TEST(PBObjectMgrCrash, DISABLED_SaveLoop) {
  const char* data = std::getenv(kDataVariable);
  ASSERT_NE(data, nullptr);
  Unloader unloader;
  StorePtr store(new PBObjectMgr(data, &unloader));
  unloader.store = store.get();
  ASSERT_TRUE(store->InitUserFolder(UserObject()));
  store->SetUserFolder("u1");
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

TEST(PBObjectMgrCrash, KilledSaverLeavesAPrefixOfItsChanges) {
  const std::string data = qvtest::MakeTempDir("PBObjectMgrCrash");
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  const std::vector<std::string> child = {"env", std::string(kDataVariable) + "=" + data, self,
                                          "--gtest_filter=PBObjectMgrCrash.DISABLED_SaveLoop",
                                          "--gtest_also_run_disabled_tests"};
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> moment_ms(0, 25);
  uint64_t saved = 0;
  uint64_t token_saved = 0;
  int torn = 0;
  for (int run = 0; run < 200 && !testing::Test::HasFailure(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    qvtest::QvPeerProcess saver;
    ASSERT_TRUE(saver.Start(child));
    ASSERT_FALSE(saver.WaitForLine("READY ").empty());
    // Reads the child's output until the moment comes, then kills it.
    saver.WaitForLine("\x01", std::chrono::milliseconds(moment_ms(random)));
    kill(saver.Pid(), SIGKILL);
    saver.WaitForLine("\x01", std::chrono::seconds(5));  // to the end of its output
    saver.Stop();
    const uint64_t ready = LastNumber(saver.Lines(), "READY ");
    EXPECT_EQ(ready, saved) << "the child resumed elsewhere";
    bool acked = false;
    for (const std::string& line : saver.Lines()) acked = acked || line.compare(0, 4, "ACK ") == 0;
    const uint64_t acknowledged = acked ? LastNumber(saver.Lines(), "ACK ") : ready;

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
    for (const std::string& line : saver.Lines()) {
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

}  // namespace
