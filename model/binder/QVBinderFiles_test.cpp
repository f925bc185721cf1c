// A binder's files against a FakeCoreApi: one list per asking sender, reused
// for the same folder object, with the uploads in progress merged in; pushes
// merged by operation, upload and conversion events, each told to the
// sender's own delegate; lists that recover from a failure and end with their
// sender; the sign folder; and the file commands with their request texts,
// each answered once.
#include "model/binder/QVBinderFiles.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVSignFolder.h"
#include "model/feed/QVConvertFeed.h"
#include "model/file/QVConvertFile.h"
#include "model/file/QVFolder.h"
#include "model/sign/QVSignFile.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/TestClock.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::HeardWithText;
using qvtest::kPending;
using qvtest::kSuccess;

constexpr char kBinder[] = "B1";
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"gone"}})";
constexpr char kTopLevel[] = R"({"code":"RESPONSE_SUCCESS","data":["F1","","F2"]})";

// Joins the ids in list order without sorting them, so an expectation such as "F1,F2" checks the
// order as well as the members. An empty list gives an empty string.
template <typename List>
std::string Ids(const List& files) {
  std::string ids;
  for (const auto& file : files) ids += (ids.empty() ? "" : ",") + file->uuid();
  return ids;
}

// What a handle's delegate hears of its file lists, as "<who> <what> <ids>".
struct FileRecorder : qvtest::HandleRecorder {
  using HandleRecorder::HandleRecorder;
  void binderModelDidCreatedFiles(QVBinderModel& h, const Files& f) override { Tell(h, "created " + Ids(f)); }
  void binderModelDidUpdatedFiles(QVBinderModel& h, const Files& f) override { Tell(h, "updated " + Ids(f)); }
  void binderModelDidDeletedFiles(QVBinderModel& h, const Files& f) override { Tell(h, "deleted " + Ids(f)); }
  void binderModelDidFileConvertFailed(QVBinderModel& h, const std::shared_ptr<QVFile>& f) override {
    Tell(h, "convert failed " + f->uuid());
  }
  void binderModelDidFileConvertFinished(QVBinderModel& h, const std::shared_ptr<QVFile>& f) override {
    Tell(h, "converted " + f->uuid());
  }
  // The folder is not recorded, so a changed order reads the same for the top level and for a
  // folder.
  void binderModelFilesOrderDidUpdateInFolder(QVBinderModel& h, const std::shared_ptr<QVFolder>&) override {
    Tell(h, "order");
  }
};

class BinderFilesTest : public ::testing::Test {
 protected:
  // Instances left from an earlier test are released before the handles open, so that no list of
  // that test is found again. Unless a test scripts another answer, a list request gets kTopLevel,
  // whose empty id must not turn into a file. The requests made while opening are cleared last, so
  // Lists()[0] is the first list the test itself asks for.
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    qvtest::ScriptPendingBinder(core());
    core().Script("RETRIEVE_LIST", {10000, kTopLevel, {}, {}});
    first = Open("first");
    second = Open("second");
    // Both handles are opened on the same binder and share this one object. That is why its count
    // of subscribed senders covers the first and the second handle together.
    files = &first->binderModelImp()->binderFiles();
    core().ClearRequests();
  }
  // Runs before the fixture's members are destroyed, so the instances are released while the fake
  // core is still there. The main loop is uninstalled after them, since a test may have installed
  // a clock of its own.
  void TearDown() override {
    QVBinderModelImp::releaseAllInstance();
    MainLoop::Install(nullptr);
  }
  // The handles write into the one told list, with their name in front. The order of calls across
  // handles can therefore be compared, and a call that reached the wrong handle shows up.
  std::shared_ptr<QVBinderModel> Open(const std::string& who) { return qvtest::OpenRecorded(kBinder, who, &told, recorders); }
  FakeCoreApi& core() { return model.core(); }
  void Set(const std::string& item, const std::string& name, Json::Value value) {
    core().SetProperty(kBinder, item, name, std::move(value));
  }
  // Holds the list requests made since the last ClearRequests, in the order they were sent. The
  // tests find a list's request id by its index here, so an added or removed filesInFolder call
  // can shift the indexes that follow.
  std::vector<Json::Value> Lists() { return core().RequestsOf("RETRIEVE_LIST"); }
  // Plays an update on one list's request id, which decides the list it reaches. Items and events
  // are JSON objects joined by commas without the brackets, and events stand beside the files, not
  // inside them.
  void Push(const std::string& requestId, const std::string& items, const std::string& events = "") {
    core().Play(requestId, R"({"code":"RESPONSE_SUCCESS","data":{"files":[)" + items + R"(],"event":[)" + events + "]}}");
  }
  QVEntryBase::Completion Record() {
    return [this](const QVErrorOpt& error) { heard.push_back(HeardWithText(error)); };
  }
  // Makes an object that belongs to no list. That is enough for the file commands, whose requests
  // carry only the ids.
  std::shared_ptr<QVFile> File(const std::string& id) { return std::make_shared<QVFile>(id, kBinder); }

  // Members are destroyed in reverse order, so the handles and the recorders go before the model
  // that holds the fake core. Keep it declared first.
  FakeModelCore model;
  std::vector<std::string> told;
  std::vector<std::string> heard;
  std::vector<std::shared_ptr<FileRecorder>> recorders;
  std::shared_ptr<QVBinderModel> first;
  std::shared_ptr<QVBinderModel> second;
  // Not owned: it points into the binder model behind the first handle and must not be used once
  // the instances are released.
  QVBinderFiles* files = nullptr;
};

// A handle keeps one list at a time, and the folder object it was asked with is what decides
// between reusing that list and asking the core again.
TEST_F(BinderFilesTest, EachSenderHasItsOwnListReusedForTheSameFolderObject) {
  EXPECT_EQ(Ids(first->filesInFolder(nullptr)), "F1,F2");
  EXPECT_EQ(Ids(second->filesInFolder(nullptr)), "F1,F2");
  EXPECT_EQ(Ids(first->filesInFolder(nullptr)), "F1,F2");
  // Three calls made two requests, one for each handle; the third call was answered from the list
  // the first handle already had. The top level is asked for by leaving the item id out.
  auto lists = Lists();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0]["data"]["property"].asString(), "files");
  EXPECT_TRUE(lists[0]["options"]["is_subscribe"].asBool());
  EXPECT_FALSE(lists[0].isMember("item_id"));
  EXPECT_TRUE(first->filesInFolder(nullptr)[0]->enableCatch());
  // A new object for the same folder subscribes anew and ends the old list.
  const auto folder = std::make_shared<QVFolder>("D1", kBinder);
  first->filesInFolder(folder);
  first->filesInFolder(folder);
  first->filesInFolder(std::make_shared<QVFolder>("D1", kBinder));
  lists = Lists();
  // The first call for the folder adds the third request, the repeated call adds none, and a
  // second object with the same id D1 adds the fourth.
  ASSERT_EQ(lists.size(), 4u);
  EXPECT_EQ(lists[2]["item_id"].asString(), "D1");
  // Opening the folder ended the first handle's top-level list, and the new folder object ended
  // the list at index 2. Only the newest of this handle's three subscriptions still listens.
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(lists[0]["request_id"].asString()));
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(lists[2]["request_id"].asString()));
  EXPECT_TRUE(model.wrapper->hasUpdatesHandler(lists[3]["request_id"].asString()));
}

// An upload is matched to the listed folder by the folder's id, not by its object, and is added
// after the files the core lists.
TEST_F(BinderFilesTest, UploadsInProgressAreListedAtTheEndOnce) {
  const auto folder = std::make_shared<QVFolder>("D1", kBinder);
  auto& uploads = files->downloadingItemsMap();
  const auto upload = [](const char* id, const char* name, std::shared_ptr<QVFolder> into) {
    return QVConvertFeed::create(std::string("FD-") + id,
                                 std::make_shared<QVConvertFile>(id, name, 10, std::move(into), kBinder, kBinder),
                                 nullptr, kBinder);
  };
  uploads["a.pdf"] = upload("U1", "a.pdf", folder);
  // Goes into another object for D1 and must still appear in the list asked for with the first
  // object.
  uploads["b.pdf"] = upload("U2", "b.pdf", std::make_shared<QVFolder>("D1", kBinder));
  // Without a folder the upload belongs to the top level, so it is expected in the second handle's
  // list and not in the one for D1.
  uploads["c.pdf"] = upload("U3", "c.pdf", nullptr);
  EXPECT_EQ(Ids(first->filesInFolder(folder)), "F1,F2,U1,U2");
  // Asking again reuses the list, into which the placeholders were already merged; they must not
  // be added a second time.
  EXPECT_EQ(Ids(first->filesInFolder(folder)), "F1,F2,U1,U2");
  EXPECT_EQ(Ids(second->filesInFolder(nullptr)), "F1,F2,U3");
  // The server's file of a placeholder's id converts it in place.
  told.clear();
  // Index 0 is the first handle's list for D1, where U1 is already listed as a placeholder. The
  // added file takes over that entry, so no creation is told.
  Push(Lists()[0]["request_id"].asString(), R"({"id":"U1","operation":"ADD"})");
  EXPECT_TRUE(uploads["a.pdf"]->mockFile()->isConverted());
  EXPECT_TRUE(told.empty());
}

TEST_F(BinderFilesTest, PushesAreMergedAndToldToTheSenderWithItsOwnHandle) {
  auto clock = std::make_shared<qvtest::TestClock>();
  // With this clock installed, posted work waits for RunPosted. The check of the added file's
  // conversion can then be told apart from what the push itself tells.
  clock->Install();
  first->filesInFolder(nullptr);
  second->filesInFolder(nullptr);
  const auto lists = Lists();
  // The object is kept to show that an update changes the listed file in place: its stale cached
  // name must be gone after the push, and its upload state must have changed.
  const auto kept = first->filesInFolder(nullptr)[0];
  kept->localCache()["name"] = "old";
  Set("F3", "file_covert_status", 50);
  Set("F2", "file_covert_status", 30);
  // One push mixes the cases: F3 is added, F1 reports an upload, F2 a conversion and then its
  // deletion. F9 is not listed and one entry has no id, so both are passed over. The last entry
  // has the operation NONE and still counts as an update of F1.
  Push(lists[0]["request_id"].asString(),
       R"({"id":"F3","operation":"ADD"},{"id":"F1","operation":"UPDATE","event":{"name":"FILE_UPLOAD",)"
       R"("upload_status":"UPLOADING","progress":0.25}},{"id":"F2","operation":"UPDATE","event":)"
       R"({"name":"FILE_CONVERT_STATUS_CHANGED"}},{"id":"F9","operation":"UPDATE"},{"id":""},)"
       R"({"id":"F2","operation":"DELETE"},{"id":"F1","operation":"NONE"})",
       R"({"name":"FILE_ORDER_UPDATED"})");
  // The conversion and the order event come before the grouped changes, which are told as created,
  // updated, deleted and not in the order of the push. A file is named once per entry, so F1
  // appears twice, and F2 is both updated and deleted.
  EXPECT_EQ(told, (std::vector<std::string>{"first converted F2", "first order", "first created F3",
                                            "first updated F1,F2,F1", "first deleted F2"}));
  // F2 was deleted and F3 appended, which leaves F1 at index 0 and F3 at index 1 for the checks
  // below.
  EXPECT_EQ(Ids(first->filesInFolder(nullptr)), "F1,F3");
  EXPECT_EQ(kept->convertStatus(), QVFile::kConvertStatusUploading);
  EXPECT_FLOAT_EQ(kept->uploadPercent(), 0.25f);
  EXPECT_TRUE(kept->localCache().empty());
  // The added file's conversion is checked on the next turn, and told to the
  // delegate of the list that added it.
  told.clear();
  clock->RunPosted();
  EXPECT_EQ(told, std::vector<std::string>{"first convert failed F3"});
  EXPECT_EQ(first->filesInFolder(nullptr)[1]->convertStatus(), QVFile::kConvertStatusConvertFailed);
  // The second list is its own.
  told.clear();
  Push(lists[1]["request_id"].asString(), R"({"id":"F1","operation":"UPDATE","event":)"
                                          R"({"name":"FILE_UPLOAD","upload_status":"ERROR"}})");
  // The push came on the second handle's request id, so the first handle's delegate hears nothing,
  // although its list holds an F1 too.
  EXPECT_EQ(told, std::vector<std::string>{"second updated F1"});
  EXPECT_EQ(second->filesInFolder(nullptr)[0]->convertStatus(), QVFile::kConvertStatusUploadFailed);
}

// A delegate that opens another folder when told of a conversion.
struct FolderOpeningRecorder : FileRecorder {
  using FileRecorder::FileRecorder;
  // Records the call before opening the folder, so the conversion stands in the told list ahead of
  // whatever the opening causes.
  void binderModelDidFileConvertFinished(QVBinderModel& h, const std::shared_ptr<QVFile>& f) override {
    FileRecorder::binderModelDidFileConvertFinished(h, f);
    if (open) open(h);
  }
  // Left empty until the test sets it, because the recorder is made inside OpenRecorded. Until
  // then the class only records.
  std::function<void(QVBinderModel&)> open;
};

// The delegate's call replaces the handle's list while the push for the old one is still being
// handled. The handling must therefore not go on with a list it looked up before calling the
// delegate.
TEST_F(BinderFilesTest, AConversionIsToldOnceThePushIsMerged) {
  std::vector<std::shared_ptr<FolderOpeningRecorder>> opening;
  const auto handle = qvtest::OpenRecorded(kBinder, "third", &told, opening);
  handle->filesInFolder(nullptr);
  const std::string topLevel = Lists()[0]["request_id"].asString();
  const auto folder = std::make_shared<QVFolder>("D1", kBinder);
  // Scripted after the top level was fetched, so only the folder opened by the delegate gets G1 as
  // its content.
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":["G1"]})", {}, {}});
  opening[0]->open = [&folder](QVBinderModel& h) { h.filesInFolder(folder); };
  Set("F2", "file_covert_status", 30);
  Push(topLevel, R"({"id":"F2","operation":"UPDATE","event":{"name":"FILE_CONVERT_STATUS_CHANGED"}},)"
                 R"({"id":"F3","operation":"ADD"})");
  // F3 comes after the conversion in the push and is still told as created. Had it been merged
  // into the folder's list, that list would read "G1,F3".
  EXPECT_EQ(told, (std::vector<std::string>{"third converted F2", "third created F3", "third updated F2"}));
  // The rest of the push went to the list it came for, not to the new folder's.
  EXPECT_EQ(Ids(handle->filesInFolder(folder)), "G1");
}

// A failure must not stay behind as an empty list that is reused: the second call, with the same
// null folder, has to send a new request.
TEST_F(BinderFilesTest, AFailedListIsAskedAgainAndAGoneSendersListEnds) {
  core().Script("RETRIEVE_LIST", {10000, kFailed, {}, {}});
  EXPECT_EQ(Ids(first->filesInFolder(nullptr)), "");
  core().Script("RETRIEVE_LIST", {10000, kTopLevel, {}, {}});
  EXPECT_EQ(Ids(first->filesInFolder(nullptr)), "F1,F2");
  second->filesInFolder(nullptr);
  // Index 2, because the first handle asked twice, once for the failed list and once for the good
  // one.
  const std::string secondList = Lists()[2]["request_id"].asString();
  EXPECT_EQ(files->subscribedSenders(), 2u);
  core().ClearRequests();
  // Drops the test's reference to the second handle. The count falls and the updates handler goes
  // without a call to dropGoneSenders.
  second.reset();
  EXPECT_EQ(files->subscribedSenders(), 1u);
  EXPECT_FALSE(model.wrapper->hasUpdatesHandler(secondList));
}

// These lookups by name work on the list the sender already has, and fetch none of their own.
TEST_F(BinderFilesTest, CountsAndDeletionByNameUseTheSendersList) {
  Set("F2", "name", "b.pdf");
  Json::Value pages(Json::arrayValue);
  pages.append("P1");
  pages.append("P2");
  Set("F2", "pages", pages);
  Set("F2", "converted_page_count", 2);
  Set("P1", "elements_count", 3);
  Set("P2", "elements_count", 4);
  Set("P2", "comments_count", 5);
  const auto folder = std::make_shared<QVFolder>("D1", kBinder);
  // Nothing has been listed yet, so the name is not found and the count is zero, although the core
  // already knows F2 as b.pdf.
  EXPECT_EQ(first->pageCountOfFile("b.pdf", folder), 0u);
  first->filesInFolder(nullptr);
  // Whatever folder is named, the sender's current list is searched.
  EXPECT_EQ(first->pageCountOfFile("b.pdf", folder), 2u);
  // The sums run over the file's pages: 3 on P1 and 4 on P2 make 7 elements. Only P2 has a comment
  // count, so the comments come to 5.
  EXPECT_EQ(first->elementCountOfFile("b.pdf", nullptr), 7u);
  EXPECT_EQ(first->commentCountOfFile("b.pdf", nullptr), 5u);
  EXPECT_EQ(first->pageCountOfFile("", nullptr), 0u);
  EXPECT_EQ(Ids(first->pagesInFolder(nullptr)), "P1,P2");

  // An empty name and a name missing from the list are refused with different texts and send
  // nothing. Only b.pdf becomes a request, which carries the file's id and not its name.
  first->deleteFileWithFileName("", nullptr, Record());
  first->deleteFileWithFileName("c.pdf", nullptr, Record());
  first->deleteFileWithFileName("b.pdf", nullptr, Record());
  EXPECT_EQ(heard, (std::vector<std::string>{"error 400 can't find file name", "error 400 file not exist in the folder",
                                             "ok"}));
  const auto deleted = core().RequestsOf("DELETE_FILE");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0]["data"]["files"][0].asString(), "F2");
}

TEST_F(BinderFilesTest, TheSignFolderListsTheDocumentsNotInPreparation) {
  core().Script("RETRIEVE_LIST", {10000,
                                  R"({"code":"RESPONSE_SUCCESS","data":{"signatures":[{"id":"S1"},{"id":"S2"},{"id":"S3"}]}})",
                                  {}, {}});
  // S1 is in the core's answer but is left out of the folder because of this status.
  Set("S1", "status", QVSignFile::kStatusPreparing);
  Set("S2", "status", QVSignFile::kStatusInProgress);
  Set("S3", "status", QVSignFile::kStatusCompleted);
  Set("S2", "updated_time", Json::UInt64(20));
  Set("S3", "updated_time", Json::UInt64(30));
  const auto folder = std::make_shared<QVSignFolder>(first);
  EXPECT_EQ(Ids(first->filesInFolder(folder)), "S2,S3");
  // Listing the documents also gives the folder its time: S2 has 20 and S3 has 30, and 30 is
  // expected.
  EXPECT_EQ(folder->updatedTime(), 30u);
  // The sender's own list is not replaced by the sign folder's.
  EXPECT_EQ(files->subscribedSenders(), 0u);
}

TEST_F(BinderFilesTest, TheSignFoldersPagesAreItsDocumentsPagesNotTheSendersLastList) {
  Json::Value pages(Json::arrayValue);
  pages.append("P1");
  Set("F2", "pages", pages);
  // Gives the sender a list with a page in it first. If the sign folder fell back on that list,
  // the last check would find P1 instead of nothing.
  EXPECT_EQ(Ids(first->pagesInFolder(nullptr)), "P1");
  // The documents list no pages: none, whatever the sender listed before.
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"signatures":[{"id":"S2"}]}})", {}, {}});
  Set("S2", "status", QVSignFile::kStatusInProgress);
  EXPECT_EQ(Ids(first->pagesInFolder(std::make_shared<QVSignFolder>(first))), "");
}

TEST_F(BinderFilesTest, DeletingByNameInTheSignFolderLooksAmongItsDocumentsOnly) {
  Set("F2", "name", "b.pdf");
  // Puts b.pdf into the sender's own list, so a lookup there would find F2 and delete it.
  first->filesInFolder(nullptr);
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"signatures":[{"id":"S2"}]}})", {}, {}});
  Set("S2", "status", QVSignFile::kStatusInProgress);
  Set("S2", "name", "lease.pdf");
  const auto folder = std::make_shared<QVSignFolder>(first);
  // A file of the folder listed before is no document: it stays.
  first->deleteFileWithFileName("b.pdf", folder, Record());
  first->deleteFileWithFileName("lease.pdf", folder, Record());
  EXPECT_EQ(heard, (std::vector<std::string>{"error 400 file not exist in the folder", "ok"}));
  // The document is removed by a signature request of its own, so no ordinary file deletion may
  // have been sent for either name.
  EXPECT_TRUE(core().RequestsOf("DELETE_FILE").empty());
  const auto removed = core().RequestsOf("DELETE_BOARD_SIGNATURE");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0]["data"]["signature_id"].asString(), "S2");
}

// A sign file can be deleted only as the single entry of the call. Mixed with F1 the whole call is
// refused, and F1 is not deleted either.
TEST_F(BinderFilesTest, DeletingOneDocumentAloneAndNotWithOtherFiles) {
  const auto document = std::make_shared<QVSignFile>("S1", kBinder);
  files->deleteFiles(std::nullopt, Record());
  files->deleteFiles(QVEntityList<QVFile>{document, File("F1")}, Record());
  files->deleteFiles(QVEntityList<QVFile>{document}, Record());
  // Switched off only after the document's deletion, so the silent option is checked on the
  // request for the two ordinary files.
  model.wrapper->setSendNotificationOff(true, kBinder);
  files->deleteFiles(QVEntityList<QVFile>{File("F1"), File("F2")}, Record());
  EXPECT_EQ(heard, (std::vector<std::string>{"error 400 can't find files",
                                             "error 400 not support delete muti sign files", "ok", "ok"}));
  const auto sent = model.sent();
  // Four calls gave two requests: the missing list and the mixed one ended before anything was
  // sent.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["type"].asString(), "DELETE_BOARD_SIGNATURE");
  EXPECT_EQ(sent[0]["data"]["signature_id"].asString(), "S1");
  EXPECT_EQ(sent[1]["type"].asString(), "DELETE_FILE");
  EXPECT_EQ(sent[1]["data"]["files"].size(), 2u);
  EXPECT_TRUE(sent[1]["options"]["silent"].asBool());
}

TEST_F(BinderFilesTest, CopyAndMoveTexts) {
  const QVEntityList<QVFile> two{File("F1"), File("F2")};
  const auto folder = std::make_shared<QVFolder>("D9", "B2");
  first->binderModelImp()->setNeedSupressFeed(true);
  // The first flag stands for the comments and the second for the annotations, as the text of the
  // first request shows. Swapping them would still compile.
  files->copyFiles(two, true, false, folder, "B2", Record());
  files->copyFiles(two, false, true, nullptr, "B2", Record());
  files->copyFiles(two, false, false, std::optional<std::string>("New"), Record());
  files->moveFiles(two, std::optional<std::string>("Moved"), Record());
  files->moveFiles(two, folder, std::optional<std::string>("B2"), Record());
  // Missing parts are refused without a request.
  files->copyFiles({}, false, false, folder, "B2", Record());
  // An empty target binder id is refused, as are the empty file list before it and the missing
  // target or name in the two moves after it. These errors have no text, which is why the expected
  // strings end in a space.
  files->copyFiles(two, false, false, folder, "", Record());
  files->moveFiles(two, folder, std::nullopt, Record());
  files->moveFiles(two, std::nullopt, Record());
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok", "ok", "ok", "ok", "error 400 ", "error 400 ", "error 400 ",
                                             "error 400 "}));
  const auto sent = model.sent();
  ASSERT_EQ(sent.size(), 5u);
  Json::FastWriter writer;
  // Whole texts are compared, so an unexpected extra key fails as well. The writer puts the keys
  // in alphabetical order and ends the text with a newline.
  EXPECT_EQ(writer.write(sent[0]["data"]),
            R"({"copy_annotations":false,"copy_comments":true,"files":["F1","F2"],"to_board_id":"B2","to_folder_id":"D9"})" "\n");
  EXPECT_TRUE(sent[0]["options"]["supress_feed"].asBool());
  // A null folder leaves the key out instead of sending an empty id.
  EXPECT_FALSE(sent[1]["data"].isMember("to_folder_id"));
  EXPECT_EQ(writer.write(sent[2]["data"]),
            R"({"copy_annotations":false,"copy_comments":false,"files":["F1","F2"],"to_new_board_name":"New"})" "\n");
  EXPECT_EQ(sent[3]["type"].asString(), "BOARD_MOVE_FILE");
  EXPECT_EQ(writer.write(sent[3]["data"]), R"({"files":["F1","F2"],"to_new_board_name":"Moved"})" "\n");
  EXPECT_EQ(writer.write(sent[4]["data"]), R"({"files":["F1","F2"],"to_board_id":"B2","to_folder_id":"D9"})" "\n");
}

// The first answer and the next one are pending and must not reach the completion. The success
// ends the command, so the failure played after it adds no second entry.
TEST_F(BinderFilesTest, ACommandWaitsThroughPendingAnswersAndEndsOnce) {
  core().Script("BOARD_MOVE_FILE", {10001, kPending, {}, {kPending, kSuccess, kFailed}});
  files->moveFiles({File("F1")}, std::optional<std::string>("Moved"), Record());
  EXPECT_TRUE(heard.empty());
  core().PlayLater();
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
}

TEST_F(BinderFilesTest, NameQueries) {
  core().Script("GET_FILE_COUNT_WITH_NAME", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"file_count":3}})", {}, {}});
  core().Script("IS_FILE_EXIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_exist":true}})", {}, {}});
  EXPECT_EQ(files->fileCountWithName("a.pdf"), 3u);
  // An empty name is answered with zero without asking the core, which would have said 3.
  EXPECT_EQ(files->fileCountWithName(""), 0u);
  EXPECT_TRUE(files->isFileExistWithName("a.pdf", std::make_shared<QVFolder>("D1", kBinder)));
  EXPECT_TRUE(files->isFileExistWithName("a.pdf", nullptr));
  EXPECT_FALSE(files->isFileExistWithName("", nullptr));
  const auto exist = core().RequestsOf("IS_FILE_EXIST");
  // Three calls made two requests, since the empty name was answered as not existing on the spot.
  // Only the call with a folder names a parent.
  ASSERT_EQ(exist.size(), 2u);
  EXPECT_EQ(exist[0]["data"]["parent_folder_id"].asString(), "D1");
  EXPECT_FALSE(exist[1]["data"].isMember("parent_folder_id"));
  EXPECT_EQ(core().RequestsOf("GET_FILE_COUNT_WITH_NAME")[0]["data"]["name"].asString(), "a.pdf");
}

}  // namespace
