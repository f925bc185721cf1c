/*
 * Drives board renames through the whole life of a queued change: shown at once, sent, then
 * confirmed, refused, resent or replayed from disk. FakeObjectMgr stands in for the object
 * manager: it takes the JSON call, records what is sent, and Respond feeds a server answer back.
 * FakeContainer is the board, whose name starts as "plan". Requests of one board go out one at a
 * time, so a test must answer the first before it can look at the second. send_result decides how
 * the next sends end.
 */
#include "base/QVQueuedChange.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "QvPeerProcess.h"
#include "boarddef.pb.h"
#include "cache/PBObjectMgr.h"
#include "fakes/FakeCacheObjectUnloader.h"
#include "fakes/FakeContainer.h"
#include "fakes/FakeObjectMgr.h"
#include "json/QVJsonUtility.h"

namespace {

// The id and name are pasted in unescaped, so they must hold no quotes or backslashes.
std::string Rename(const std::string& id, const std::string& name) {
  return R"({"request_id":")" + id + R"(","type":"RENAME_BOARD","object_id":"B1","data":{"name":")" + name +
         "\"}}";
}

class QueuedChangeTest : public testing::Test {
 protected:
  // The code of the single answer of the request id, "" when it has none.
  std::string CodeOf(const std::string& id) const {
    std::vector<JsonValuePtr> answers = fake_.AnswersOf(id);
    // The latest answer counts: a request that waits is answered RESPONSE_PENDING first and gets
    // its outcome later.
    return answers.empty() ? "" : QVJsonUtility::GetString(answers.back(), "code");
  }
  // Builds the response as protobuf text. The sequence is copied from the sent request, which ties
  // the answer to it.
  void Answer(std::size_t index, const std::string& code) {
    fake_.Respond(index, "code: " + code + " sequence: \"" + fake_.sent()[index].request->sequence() + "\"");
  }

  // Declared before the board, so it is destroyed after it.
  qvtest::FakeObjectMgr fake_;
  std::shared_ptr<qvtest::FakeContainer> board_ = std::make_shared<qvtest::FakeContainer>();
};

TEST_F(QueuedChangeTest, TheChangeShowsAtOnceAndTheAnswerFollowsTheServers) {
  EXPECT_EQ(fake_.Call(*board_, Rename("r1", "new")), QV_RESULT_PENDING);
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_PENDING");
  EXPECT_EQ(board_->Name(), "new");
  ASSERT_EQ(fake_.sent().size(), 1u);
  EXPECT_EQ(fake_.sent()[0].request->object().board().name(), "new");
  // The client's request id stays out of the object sent to the server.
  EXPECT_FALSE(fake_.sent()[0].request->object().has_request_id());
  EXPECT_EQ(fake_.sent()[0].tag->request_type, "RENAME_BOARD");

  Answer(0, "RESPONSE_SUCCESS");
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_SUCCESS");
  EXPECT_EQ(board_->OfflineChangeCount(), 0u);
  EXPECT_EQ(board_->OfflineRequestCount(), 0u);
  EXPECT_EQ(board_->PendingCount(), 0u);
  EXPECT_TRUE(fake_.AnswerProblems().empty());
}

TEST_F(QueuedChangeTest, ARefusalRollsTheChangeBackAndTheNextChangeGoes) {
  fake_.Call(*board_, Rename("r1", "first"));
  fake_.Call(*board_, Rename("r2", "second"));
  EXPECT_EQ(board_->Name(), "second");
  // The second rename shows already but waits in the queue until the first is answered.
  ASSERT_EQ(fake_.sent().size(), 1u);

  Answer(0, "RESPONSE_ERROR_PERMISSION");
  // The pending answer and then the failure.
  ASSERT_EQ(fake_.AnswersOf("r1").size(), 2u);
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_FAILED");
  EXPECT_EQ((*fake_.AnswersOf("r1").back())["error"]["detail_code"].asInt(), RESPONSE_ERROR_PERMISSION);
  // Only the refused change is undone.
  EXPECT_EQ(board_->Name(), "second");
  EXPECT_EQ(board_->OfflineChangeCount(), 1u);
  ASSERT_EQ(fake_.sent().size(), 2u);

  Answer(1, "RESPONSE_ERROR_CONFLICT");
  // With both changes refused, nothing covers the server's name any more.
  EXPECT_EQ(board_->Name(), "plan");
  EXPECT_EQ(CodeOf("r2"), "RESPONSE_FAILED");
  EXPECT_TRUE(fake_.AnswerProblems().empty());
}

TEST_F(QueuedChangeTest, ARequestRefusedBeforeTheServerFailsAndRollsBack) {
  fake_.send_result = QV_RESULT_FAILED;
  EXPECT_EQ(fake_.Call(*board_, Rename("r1", "new")), QV_RESULT_FAILED);
  // A send that fails at once gives a single answer, with no pending one before it.
  ASSERT_EQ(fake_.AnswersOf("r1").size(), 1u);
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_FAILED");
  EXPECT_EQ(board_->Name(), "plan");
  EXPECT_TRUE(board_->GetRequestQueue().empty());
  EXPECT_TRUE(fake_.AnswerProblems().empty());
}

TEST_F(QueuedChangeTest, ALostConnectionKeepsTheChangeAndItsReplyUntilTheRequestGoesAgain) {
  fake_.Call(*board_, Rename("r1", "new"));
  fake_.Disconnect();
  EXPECT_EQ(board_->Name(), "new");
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_PENDING");
  EXPECT_EQ(board_->PendingCount(), 1u);

  fake_.send_result = QV_RESULT_PENDING;
  board_->SendNextRequestFromQueue();
  ASSERT_EQ(fake_.sent().size(), 2u);
  // The resend keeps its sequence: it is the same request going again, not a new one.
  EXPECT_EQ(fake_.sent()[1].request->sequence(), fake_.sent()[0].request->sequence());
  Answer(1, "RESPONSE_SUCCESS");
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_SUCCESS");
  EXPECT_TRUE(fake_.AnswerProblems().empty());
}

// Every end recomputes the view: a success shows the server's data as it is
// now, not the snapshot the change was merged over; and a change that went
// before its answer (as an upload's does at its first progress) leaves no
// stale snapshot either.
TEST_F(QueuedChangeTest, EveryEndRecomputesTheViewFromTheServersData) {
  fake_.Call(*board_, Rename("r1", "new"));
  board_->server.mutable_board()->set_name("from the server");
  // Changing the server's data does not touch the view; the name follows only when the request
  // ends.
  EXPECT_EQ(board_->Name(), "new");
  Answer(0, "RESPONSE_SUCCESS");
  EXPECT_EQ(board_->Name(), "from the server");

  fake_.Call(*board_, Rename("r2", "again"));
  EXPECT_TRUE(board_->RemoveOfflineChange("r2"));
  // Removing the change does not recompute the view either, so the refusal below must do it
  // although no change is left to undo.
  EXPECT_EQ(board_->Name(), "again");
  Answer(1, "RESPONSE_ERROR_PERMISSION");
  EXPECT_EQ(board_->Name(), "from the server");
  EXPECT_EQ(CodeOf("r2"), "RESPONSE_FAILED");
  EXPECT_TRUE(fake_.AnswerProblems().empty());
}

TEST_F(QueuedChangeTest, ADuplicateRequestIdChangesNothing) {
  fake_.Call(*board_, Rename("r1", "new"));
  // The id is still in use by the waiting request, so the second call is refused before it can
  // alter the view or the queue.
  EXPECT_EQ(fake_.Call(*board_, Rename("r1", "other")), QV_RESULT_FAILED);
  EXPECT_EQ(board_->Name(), "new");
  EXPECT_EQ(board_->GetRequestQueue().size(), 1u);
}

TEST_F(QueuedChangeTest, ALocalOnlyContainerKeepsTheChangeAndAnswersAtOnce) {
  // Comes before the rename, because switching the flag drops the offline changes.
  board_->SetLocalOnly(true);
  EXPECT_EQ(fake_.Call(*board_, Rename("r1", "new")), QV_RESULT_ANSWERED);
  EXPECT_EQ(CodeOf("r1"), "RESPONSE_SUCCESS");
  EXPECT_EQ(board_->Name(), "new");
  EXPECT_TRUE(fake_.sent().empty());
}

// Lets unique_ptr give the store back through Release() instead of delete.
struct ReleaseStore {
  void operator()(PBObjectMgr* store) const { store->Release(); }
};

// Changes queued while offline survive a restart: the stored requests are
// replayed from the offline file and each reaches the server once.
TEST(QueuedChangeRestart, OfflineChangesAreReplayedFromDisk) {
  const std::string data = qvtest::MakeTempDir("QueuedChange");
  CacheObject user;
  user.mutable_user()->set_id("u1");
  CacheObject board_object;
  board_object.mutable_board()->set_id("B1");
  board_object.mutable_board()->set_name("plan");
  // The user's id names the folder and the board's id the file.
  const std::string offline_file = data + "/u1/offline/B1.pb";
  {
    // The unloader and the store point at each other: the unloader is made first so that it
    // outlives the store, and gets its pointer once the store exists.
    qvtest::FakeCacheObjectUnloader unloader;
    std::unique_ptr<PBObjectMgr, ReleaseStore> store(new PBObjectMgr(data, &unloader));
    unloader.store = store.get();
    ASSERT_TRUE(store->InitUserFolder(user));
    store->SetUserFolder("u1");
    store->FullObjectUpdate("B1", board_object);
    qvtest::FakeObjectMgr fake;
    // Every send reports a lost connection, so both renames stay queued and are there to be saved.
    fake.send_result = QV_RESULT_DISCONNECTED;
    auto board = std::make_shared<qvtest::FakeContainer>(store->GetPBObjectByKey("B1"));
    fake.Call(*board, Rename("r1", "first"));
    fake.Call(*board, Rename("r2", "second"));
    ASSERT_TRUE(store->SaveAllChangedObjectsToDisk());
  }
  ASSERT_TRUE(boost::filesystem::exists(offline_file));

  // The first store, board and manager are gone by now, so what follows can come only from the
  // files under data.
  qvtest::FakeCacheObjectUnloader unloader;
  std::unique_ptr<PBObjectMgr, ReleaseStore> store(new PBObjectMgr(data, &unloader));
  unloader.store = store.get();
  store->SetUserFolder("u1");
  qvtest::FakeObjectMgr fake;
  auto board = std::make_shared<qvtest::FakeContainer>(store->GetPBObjectByKey("B1"));
  // Set before InitOfflineData, since the replayed requests are dispatched to this board.
  fake.dispatch_to = board.get();
  board->InitOfflineData();
  // Both renames are back in the view, so the later one shows, while only the first has been sent.
  EXPECT_EQ(board->Name(), "second");
  ASSERT_EQ(fake.sent().size(), 1u);
  EXPECT_EQ(fake.sent()[0].request->object().board().name(), "first");
  fake.Respond(0, "code: RESPONSE_SUCCESS sequence: \"" + fake.sent()[0].request->sequence() + "\"");
  ASSERT_EQ(fake.sent().size(), 2u);
  EXPECT_EQ(fake.sent()[1].request->object().board().name(), "second");
  fake.Respond(1, "code: RESPONSE_SUCCESS sequence: \"" + fake.sent()[1].request->sequence() + "\"");
  EXPECT_EQ(board->GetPBObject()->GetOfflineObject().local_requests_size(), 0);
  ASSERT_TRUE(store->SaveAllChangedObjectsToDisk());
  // With no stored request left, saving removes the offline file, so another start would have
  // nothing to replay.
  EXPECT_FALSE(boost::filesystem::exists(offline_file));
}

}  // namespace
