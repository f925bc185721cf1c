// A binder's folders against a FakeCoreApi: one list per asking sender,
// reused while the same folder object is asked for, merged from pushes by
// their operation; lists that recover from a failure and end with their
// sender; folders looked up, created and deleted, each answered once.
#include "model/binder/QVBinderFolders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVSignFolder.h"
#include "model/file/QVFolder.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::kPending;
using qvtest::Heard;

constexpr char kBinder[] = "B1";
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"gone"}})";
// The empty id between D1 and D2 checks that a nameless entry is skipped: the lists read from this
// answer hold D1 and D2 alone.
constexpr char kTopLevel[] = R"({"code":"RESPONSE_SUCCESS","data":["D1","","D2"]})";

// Joins the ids in list order, so a comparison with "D1,D2" checks content and order at once. An
// empty list gives an empty string.
std::string Ids(const QVEntityList<QVFolder>& folders) {
  std::string ids;
  for (const auto& folder : folders) ids += (ids.empty() ? "" : ",") + folder->uuid();
  return ids;
}

// What a handle's delegate hears of its folder lists, as "<who> <what> <ids>".
struct FolderRecorder : qvtest::HandleRecorder {
  using HandleRecorder::HandleRecorder;
  // Hides the base recorder's Tell and hands it the finished text. The inner parentheses make a
  // std::string first, because adding the two character pointers would not compile. One delegate
  // call gives one entry, however many folders it names.
  void Tell(QVBinderModel& handle, const char* what, const Folders& list) {
    HandleRecorder::Tell(handle, what + (" " + Ids(list)));
  }
  void binderModelDidCreateFolders(QVBinderModel& h, const Folders& f) override { Tell(h, "created", f); }
  void binderModelDidUpdateFolders(QVBinderModel& h, const Folders& f) override { Tell(h, "updated", f); }
  void binderModelDidDeleteFolders(QVBinderModel& h, const Folders& f) override { Tell(h, "deleted", f); }
};

// Two recorded handles on one binder, with the core's answers scripted by hand. Both handles write
// into the same told list, so its order is the order of the delegate calls across handles.
class BinderFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Shared binder implementations are released before the handles open, so that no list or
    // folder from an earlier test is found again.
    QVBinderModelImp::releaseAllInstance();
    qvtest::ScriptPendingBinder(core());
    // A scripted reply serves each later request of its type until another Script replaces it,
    // which is why one line here answers both senders.
    core().Script("RETRIEVE_LIST", {10000, kTopLevel, {}, {}});
    first = Open("first");
    second = Open("second");
    // The pointer leads into the implementation both handles share and is not owned here. A test
    // may release first and go on using it while second is open.
    folders = &first->binderModelImp()->binderFolders();
  }
  void TearDown() override { QVBinderModelImp::releaseAllInstance(); }
  std::shared_ptr<QVBinderModel> Open(const std::string& who) { return qvtest::OpenRecorded(kBinder, who, &told, recorders); }
  FakeCoreApi& core() { return model.core(); }
  // Returns a copy of what was sent so far, in sending order. A test that causes further requests
  // has to call it again to see them.
  std::vector<Json::Value> Lists() { return core().RequestsOf("RETRIEVE_LIST"); }
  // Plays a later answer to the subscription with this request id. Items are bare JSON objects
  // separated by commas. The push carries objects under "folders", whereas the first answer in
  // kTopLevel is a plain array of ids.
  void Push(const std::string& requestId, const std::string& items) {
    core().Play(requestId, R"({"code":"RESPONSE_SUCCESS","data":{"folders":[)" + items + "]}}");
  }

  FakeModelCore model;
  // Declared before the recorders and the handles, which are therefore destroyed first: the
  // recorders write through a pointer to this vector.
  std::vector<std::string> told;
  std::vector<std::shared_ptr<FolderRecorder>> recorders;
  std::shared_ptr<QVBinderModel> first;
  std::shared_ptr<QVBinderModel> second;
  QVBinderFolders* folders = nullptr;
};

// Counts the requests to tell reuse from a new subscription: a read answered from the kept list
// sends nothing, while a new list sends one RETRIEVE_LIST.
TEST_F(BinderFoldersTest, EachSenderHasItsOwnListReusedForTheSameFolderObject) {
  EXPECT_EQ(Ids(folders->subFolders(nullptr, first)), "D1,D2");
  EXPECT_EQ(Ids(folders->subFolders(nullptr, second)), "D1,D2");
  EXPECT_EQ(Ids(folders->subFolders(nullptr, first)), "D1,D2");
  auto lists = Lists();
  // Three reads but two requests: the third read repeats the first one's sender and folder and is
  // served from its list.
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_TRUE(lists[0]["options"]["is_subscribe"].asBool());
  EXPECT_EQ(lists[0]["data"]["property"].asString(), "folders");
  // A null folder means the top level, and the request says so by carrying no item_id.
  EXPECT_FALSE(lists[0].isMember("item_id"));
  // The request id is what a push is addressed to, so two senders need different ones even for the
  // same folder.
  EXPECT_NE(lists[0]["request_id"], lists[1]["request_id"]);
  // Each list's folders are its own, cached objects.
  EXPECT_TRUE(folders->subFolders(nullptr, first)[0]->enableCatch());

  // Another object for the same folder subscribes anew; the old list ends.
  const auto one = std::make_shared<QVFolder>("D1", kBinder);
  // The first call replaces the sender's top-level list by one for D1, and the second passes the
  // same object and sends nothing. The third passes a new object with the same id and subscribes
  // again, because the object and not the id decides. That makes 2 + 2 = 4 requests.
  folders->subFolders(one, first);
  folders->subFolders(one, first);
  folders->subFolders(std::make_shared<QVFolder>("D1", kBinder), first);
  lists = Lists();
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(lists[2]["item_id"].asString(), "D1");
  // A sender has one list at a time, so asking for D1 ended its top-level subscription, and the
  // second D1 object ended the one before it. Of first's three subscriptions the last keeps its
  // handler.
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(lists[0]["request_id"].asString()));
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(lists[2]["request_id"].asString()));
  EXPECT_TRUE(model.wrapper->hasUpdatesHandler(lists[3]["request_id"].asString()));
}

TEST_F(BinderFoldersTest, TheSignatureFolderHasNoSubFoldersAndAsksForNone) {
  // Forgets the requests sent while the handles opened, so that the empty check below speaks of
  // this call alone.
  core().ClearRequests();
  EXPECT_EQ(Ids(folders->subFolders(std::make_shared<QVSignFolder>(first), first)), "");
  EXPECT_TRUE(Lists().empty());
  // The sender's own list is untouched: the top level is still read for it.
  EXPECT_EQ(Ids(folders->subFolders(nullptr, first)), "D1,D2");
}

TEST_F(BinderFoldersTest, PushesAreMergedByOperationAndToldToTheirSender) {
  folders->subFolders(nullptr, first);
  folders->subFolders(nullptr, second);
  // Requests stand in the order of the reads above, so index 0 is first's subscription and index 1
  // is second's.
  const auto lists = Lists();
  const auto kept = folders->subFolders(nullptr, first)[0];
  // Plants a cached value that the UPDATE of D1 has to clear.
  kept->localCache()["name"] = "old";
  // Starting from D1 and D2: D3 is new and is added, the ADD of D1 is already held, and D1's
  // UPDATE counts. D9 is unknown, the first D2 entry names no operation, and the last one removes
  // D2. That leaves D1 and D3.
  Push(lists[0]["request_id"].asString(),
       R"({"id":"D3","operation":"ADD"},{"id":"D1","operation":"ADD"},{"id":"D1","operation":"UPDATE"},)"
       R"({"id":"D9","operation":"UPDATE"},{"id":"D2"},{"id":"D2","operation":"DELETE"})");
  EXPECT_EQ(told, (std::vector<std::string>{"first created D3", "first updated D1", "first deleted D2"}));
  EXPECT_EQ(Ids(folders->subFolders(nullptr, first)), "D1,D3");
  // An updated folder keeps its identity and loses its cache.
  EXPECT_EQ(folders->subFolders(nullptr, first)[0], kept);
  EXPECT_TRUE(kept->localCache().empty());
  told.clear();
  // The second list still holds both folders, since the push above went to the first list.
  // Deleting D1 here leaves D2, which a list shared between senders would already have lost.
  Push(lists[1]["request_id"].asString(), R"({"id":"D2"},{"id":"D1","operation":"DELETE"})");
  EXPECT_EQ(told, (std::vector<std::string>{"second deleted D1"}));
  EXPECT_EQ(Ids(folders->subFolders(nullptr, second)), "D2");
}

TEST_F(BinderFoldersTest, AListThatFailedIsAskedForAgain) {
  core().Script("RETRIEVE_LIST", {10000, kFailed, {}, {}});
  // The failure is answered with an empty list that is not kept, so the next read subscribes again
  // instead of returning the empty result.
  EXPECT_TRUE(folders->subFolders(nullptr, first).empty());
  core().Script("RETRIEVE_LIST", {10000, kTopLevel, {}, {}});
  EXPECT_EQ(Ids(folders->subFolders(nullptr, first)), "D1,D2");
  // A failure pushed later drops the list too.
  core().Play(Lists()[1]["request_id"].asString(), kFailed);
  EXPECT_EQ(Ids(folders->subFolders(nullptr, first)), "D1,D2");
  // One request that failed, one that succeeded and was then failed by the push, and one more for
  // the last read.
  EXPECT_EQ(Lists().size(), 3u);
}

TEST_F(BinderFoldersTest, ASendersListEndsWhenTheSenderHasGone) {
  folders->subFolders(nullptr, first);
  folders->subFolders(nullptr, second);
  const auto lists = Lists();
  // The id is taken before the release so that a push can still be addressed to the ended
  // subscription.
  const std::string gone = lists[0]["request_id"].asString();
  // The test holds the last reference, so the handle is destroyed here, and its subscription is
  // gone without another call to folders.
  first.reset();
  // The list ends with its handle; a late push of it tells nobody.
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(gone));
  Push(gone, R"({"id":"D5","operation":"ADD"})");
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(folders->subscribedSenders(), 1u);
  Push(lists[1]["request_id"].asString(), R"({"id":"D5","operation":"ADD"})");
  EXPECT_EQ(told, (std::vector<std::string>{"second created D5"}));

  // A handle that asked through its own call, released at once.
  auto third = Open("third");
  third->subFolders(nullptr);
  // The newest request is third's, as nothing else has been asked for since its read.
  const std::string thirds = Lists().back()["request_id"].asString();
  EXPECT_TRUE(model.wrapper->hasUpdatesHandler(thirds));
  EXPECT_EQ(folders->subscribedSenders(), 2u);
  third.reset();
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(thirds));
  EXPECT_EQ(folders->subscribedSenders(), 1u);
}

TEST_F(BinderFoldersTest, FoldersAreCreatedAndDeletedWithOneAnswerEach) {
  std::vector<std::string> heard;
  const auto record = [&](const QVErrorOpt& error, const std::shared_ptr<QVFolder>& folder) {
    heard.push_back(Heard(error) + (folder ? " " + folder->uuid() : ""));
  };
  struct Row {
    const char* what;
    FakeCoreApi::Reply reply;
    std::string heard;
  };
  // Each reply holds the answer given at once and, last, those that PlayLater delivers. The first
  // row ends with a failure after the success, which must not produce a second answer.
  const std::vector<Row> rows = {
      {"pending, then the folder",
       {10001, kPending, {}, {kPending, R"({"code":"RESPONSE_SUCCESS","data":{"folder_id":"D7"}})", kFailed}},
       "ok D7"},
      {"success at once", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"folder_id":"D8"}})", {}, {}}, "ok D8"},
      {"success without a folder", {10000, R"({"code":"RESPONSE_SUCCESS","data":{}})", {}, {}}, "error 500"},
      {"pending, then failure", {10001, kPending, {}, {kFailed}}, "error 404"},
  };
  for (const Row& row : rows) {
    core().Script("CREATE_FOLDER", row.reply);
    heard.clear();
    folders->createFolderWithName(std::string("Plans"), std::make_shared<QVFolder>("D1", kBinder), record);
    core().PlayLater();
    // Comparing the whole vector checks the count too: a completion called twice or not at all
    // fails the row.
    EXPECT_EQ(heard, (std::vector<std::string>{row.heard})) << row.what;
  }
  const Json::Value created = core().RequestsOf("CREATE_FOLDER").back();
  EXPECT_EQ(created["data"]["name"].asString(), "Plans");
  EXPECT_EQ(created["item_id"].asString(), "D1");
  // A folder the binder knows is the one answered.
  auto known = std::make_shared<QVFolder>("D8", kBinder);
  // Seeds the map with D8, the id that rows[1] answers, so the created folder must be this very
  // object and not a new one.
  folders->foldersMap()["D8"] = known;
  core().Script("CREATE_FOLDER", rows[1].reply);
  std::shared_ptr<QVFolder> made;
  folders->createFolderWithName(std::string("Again"), nullptr, [&](const QVErrorOpt&, const std::shared_ptr<QVFolder>& f) { made = f; });
  EXPECT_EQ(made, known);
  EXPECT_FALSE(core().RequestsOf("CREATE_FOLDER").back().isMember("item_id"));

  heard.clear();
  // With the record emptied, the check below shows that both calls were refused before anything
  // reached the core.
  core().ClearRequests();
  folders->createFolderWithName(std::nullopt, nullptr, record);
  folders->deleteFolder(nullptr, true, [&](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  EXPECT_EQ(heard, (std::vector<std::string>{"error 400", "error 400"}));
  EXPECT_TRUE(core().requests().empty());
  folders->deleteFolder(known, false, [&](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  const auto deleted = core().RequestsOf("DELETE_FOLDER");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_FALSE(deleted[0]["data"]["recursively"].asBool());
  // A missing value also reads as false, so this line is what proves that the flag is sent when it
  // is false.
  EXPECT_TRUE(deleted[0]["data"]["recursively"].isBool());
  // The folder to delete travels in the data and not as item_id, unlike the parent folder of a
  // create request.
  EXPECT_EQ(deleted[0]["data"]["folder_id"].asString(), "D8");
  EXPECT_FALSE(deleted[0].isMember("item_id"));
  EXPECT_EQ(heard.back(), "ok");
}

TEST_F(BinderFoldersTest, ALookupFindsOnlyFolders) {
  core().Script("IS_OBJECT_EXISTED",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_existed":true,"item_type":"CQVFolder"}})", {}, {}});
  ASSERT_TRUE(folders->folderWithUUID("D1"));
  EXPECT_EQ(folders->folderWithUUID("D1")->uuid(), "D1");
  core().Script("IS_OBJECT_EXISTED",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_existed":true,"item_type":"CQVFile"}})", {}, {}});
  // Existing is not enough: the core reports F1 as existing but as a file, and the lookup gives
  // null.
  EXPECT_FALSE(folders->folderWithUUID("F1"));
}

}  // namespace
