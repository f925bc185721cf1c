// Files, placeholders, resources and folders against a FakeCoreApi: what the
// getters derive and keep, and the renames, each answered once.
#include "model/file/QVFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/file/QVConvertFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/file/QVResource.h"
#include "model/member/QVBaseMember.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::kPending;
using qvtest::kSuccess;
using qvtest::Heard;

// Set stores values under this object id, so the entities are made with it to read them back.
constexpr char kBinder[] = "B1";
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":409,"description":"taken"}})";

class FileEntities : public ::testing::Test {
 protected:
  FakeCoreApi& core() { return model.core(); }
  // The item is the id of the entity that reads the value: a name set for P1 is what the page
  // object with id P1 answers, whichever file led to it.
  void Set(const std::string& item, const std::string& name, Json::Value value) {
    core().SetProperty(kBinder, item, name, std::move(value));
  }
  // The completions heard, in order.
  QVEntryBase::Completion Record() {
    // The returned completion holds the fixture by pointer, so it must be answered before the test
    // ends; PlayLater in the rename test sees to that for late answers.
    return [this](const QVErrorOpt& error) { heard.push_back(Heard(error)); };
  }

  FakeModelCore model;
  std::vector<std::string> heard;
};

// Names are tried in the order own, first page, memoised resource, then empty text; the own name
// is set last to show that it wins while the resource is still memoised.
TEST_F(FileEntities, NameFallsBackToTheFirstPageThenToTheMemoisedResource) {
  auto file = std::make_shared<QVFile>("F1", kBinder);
  Set("F1", "first_page", "P1");
  Set("P1", "name", "page name");
  EXPECT_EQ(file->name(), "page name");
  // Without a page name the resource counts only once memoised.
  Set("P1", "name", "");
  Set("F1", "original_resource", "R1");
  Set("R1", "name", "scan.pdf");
  EXPECT_EQ(file->name(), "");
  // This call is what memoises R1. Its name was in the core before, yet the line above still heard
  // an empty one.
  ASSERT_TRUE(file->resource());
  EXPECT_EQ(file->name(), "scan.pdf");
  Set("F1", "name", "own name");
  EXPECT_EQ(file->name(), "own name");
}

TEST_F(FileEntities, CachedNameAndTimeLastUntilTheCacheIsCleaned) {
  auto file = std::make_shared<QVFile>("F1", kBinder);
  file->setEnableCatch(true);
  Set("F1", "name", "old");
  EXPECT_EQ(file->name(), "old");
  Set("F1", "name", "new");
  EXPECT_EQ(file->name(), "old");
  // A time of 0 is never kept.
  EXPECT_EQ(file->updatedTime(), 0u);
  Set("F1", "updated_time", Json::UInt64(7));
  // Had the 0 been cached, this would still answer 0; now the 7 is kept and hides the 9 set next.
  EXPECT_EQ(file->updatedTime(), 7u);
  Set("F1", "updated_time", Json::UInt64(9));
  EXPECT_EQ(file->updatedTime(), 7u);
  file->cleanLocalCache();
  EXPECT_EQ(file->name(), "new");
  EXPECT_EQ(file->updatedTime(), 9u);
}

TEST_F(FileEntities, MemosFollowTheIdAndKeepTheirObjectWhileItStays) {
  auto file = std::make_shared<QVFile>("F1", kBinder);
  EXPECT_EQ(file->firstPage(), nullptr);
  Set("F1", "first_page", "P1");
  Set("F1", "parent", "D1");
  // The page and the folder stay held to the end of the test, so a new page cannot reuse the old
  // address and the pointer comparisons below mean identity.
  const auto page = file->firstPage();
  const auto folder = file->parent();
  EXPECT_EQ(file->firstPage(), page);
  EXPECT_EQ(file->parent(), folder);
  Set("F1", "first_page", "P2");
  EXPECT_NE(file->firstPage(), page);
  EXPECT_EQ(file->firstPage()->uuid(), "P2");
  // An id that goes keeps what is stored, a set one included.
  Set("F1", "parent", "");
  auto mine = std::make_shared<QVFolder>("D9", kBinder);
  // The core's parent id is empty now, so D9 is not replaced.
  file->setParent(mine);
  EXPECT_EQ(file->parent(), mine);
  // The creator compares by user id.
  Set("F1", "creator", "U1");
  // The creator's id and its user id are both U1 here, so the stored member matches and the second
  // call returns the same object.
  Set("U1", "user_id", "U1");
  const auto creator = file->creator();
  ASSERT_TRUE(creator);
  EXPECT_EQ(file->creator(), creator);
}

TEST_F(FileEntities, PagesSkipEmptyIdsAndKeepTheirObjects) {
  auto file = std::make_shared<QVFile>("F1", kBinder);
  // Three ids go in with an empty one in the middle; two pages come out, and P2 moves up to index
  // 1.
  Json::Value ids(Json::arrayValue);
  for (const char* id : {"P1", "", "P2"}) ids.append(id);
  Set("F1", "pages", ids);
  const auto first = file->pages();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0]->uuid(), "P1");
  EXPECT_EQ(first[1]->uuid(), "P2");
  const auto second = file->pages();
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[1], first[1]);
  EXPECT_EQ(file->pagesMap().size(), 2u);
}

TEST_F(FileEntities, AFoldersOwnSubFolderFieldsKeepWhatIsSetAndReadNothing) {
  auto folder = std::make_shared<QVFolder>("D1", kBinder);
  auto child = std::make_shared<QVFolder>("D2", kBinder);
  // Each row first checks that the field starts empty, then uses the comma operator to store a
  // value before comparing what is read back.
  const std::function<bool()> rows[] = {
      [&] {
        return folder->subFoldersRequestId().empty() &&
               (folder->setSubFoldersRequestId("R1"), folder->subFoldersRequestId() == "R1");
      },
      [&] { return folder->subFolders().empty() && (folder->subFolders().push_back(child), folder->subFolders()[0] == child); },
      [&] { return folder->subFoldersMap().empty() && (folder->subFoldersMap()["D2"] = child, folder->subFoldersMap().size() == 1); },
  };
  for (size_t row = 0; row < std::size(rows); ++row) EXPECT_TRUE(rows[row]()) << "row " << row;
  EXPECT_TRUE(core().requests().empty());
}

TEST_F(FileEntities, ProgressTypeAndUploadNeedsFollowTheTables) {
  struct Row {
    int64_t status;
    float upload, download, progress;
  };
  // Statuses 3 and 4 with no download give the upload as it is: 0.4 and 1. With a download the two
  // are averaged, (0.4 + 0.2) / 2 = 0.3. Status 1 averages even without a download, (0.4 + 0) / 2
  // = 0.2.
  for (const Row& row : {Row{3, 0.4f, 0, 0.4f}, Row{3, 0.4f, 0.2f, 0.3f}, Row{1, 0.4f, 0, 0.2f}, Row{4, 1, 0, 1}}) {
    QVFile file("F", kBinder);
    file.setConvertStatus(row.status);
    file.setUploadPercent(row.upload);
    file.setDownloadPercent(row.download);
    EXPECT_FLOAT_EQ(file.progress(), row.progress) << row.status << " " << row.upload << " " << row.download;
  }
  auto file = std::make_shared<QVFile>("F1", kBinder);
  EXPECT_EQ(file->type(), QVFile::kPageTypeAny);
  EXPECT_TRUE(file->needUploadProgress());
  Set("F1", "first_page", "P1");
  for (const auto& [type, needs] : std::vector<std::pair<int, bool>>{{0, false}, {60, false}, {70, false}, {10, true}}) {
    // A new file per row is needed: a file memoises its first page and QVPage::type keeps the
    // first type it worked out, so one shared file would go on answering 0 after the first row.
    auto typed = std::make_shared<QVFile>("F1", kBinder);
    Set("P1", "page_type", type);
    EXPECT_EQ(typed->type(), static_cast<unsigned>(type));
    EXPECT_EQ(typed->needUploadProgress(), needs) << type;
  }
  // The upload handler hears each new value.
  float told = -1;
  // The variable told starts at -1, a value not sent here, so 0.5 shows that the handler ran and
  // got the new percent.
  file->setUploadProgressHandler([&](QVFile&, float percent) { told = percent; });
  file->setUploadPercent(0.5f);
  EXPECT_FLOAT_EQ(told, 0.5f);
}

TEST_F(FileEntities, APlaceholderAnswersItsOwnValuesUntilConverted) {
  auto folder = std::make_shared<QVFolder>("D1", kBinder);
  // The placeholder has the id of the server file, so the values set below are the ones it must
  // hide until convertTo.
  auto placeholder = std::make_shared<QVConvertFile>("F1", "photo.jpg", 2048, folder, kBinder, kBinder);
  Set("F1", "name", "server name");
  Set("F1", "length", Json::UInt64(99));
  Set("F1", "is_deleted", true);
  Set("F1", "first_page", "P1");
  EXPECT_EQ(placeholder->name(), "photo.jpg");
  EXPECT_EQ(placeholder->length(), 2048u);
  EXPECT_EQ(placeholder->parent(), folder);
  EXPECT_EQ(placeholder->binderId(), kBinder);
  // P1 is in the core by now, yet the placeholder reports no first page, and likewise type 999 and
  // an empty page list.
  EXPECT_EQ(placeholder->firstPage(), nullptr);
  EXPECT_EQ(placeholder->type(), QVFile::kPageTypeAny);
  EXPECT_TRUE(placeholder->pages().empty());
  EXPECT_FALSE(placeholder->isDeleted());
  EXPECT_GT(placeholder->mockCreateTime(), 1600000000000u);
  // From here name, length and first page come from the core for F1, so "photo.jpg" and 2048 give
  // way to "server name" and 99.
  placeholder->convertTo(QVFile("F1", kBinder));
  EXPECT_TRUE(placeholder->isConverted());
  EXPECT_EQ(placeholder->name(), "server name");
  EXPECT_EQ(placeholder->length(), 99u);
  ASSERT_TRUE(placeholder->firstPage());
  // Deletion is the exception: the core has said true since before the conversion, but the
  // placeholder answers false even now.
  EXPECT_FALSE(placeholder->isDeleted());

  // The cancel action reaches a live target only.
  int cancelled = 0;
  // The placeholder holds its target weakly, so this variable is the last owner and its reset
  // below makes the second cancelDownload skip the action: the count stays 1.
  auto target = std::make_shared<int>(0);
  placeholder->setCancelDownloadTarget(target);
  placeholder->setCancelDownloadAction([&](QVConvertFile&) { ++cancelled; });
  placeholder->cancelDownload();
  target.reset();
  placeholder->cancelDownload();
  EXPECT_EQ(cancelled, 1);
}

TEST_F(FileEntities, APlaceholderAnswersTheValuesAHolderGivesIt) {
  auto placeholder = std::make_shared<QVConvertFile>("F1", "photo.jpg", 2048, nullptr, kBinder, kBinder);
  auto folder = std::make_shared<QVFolder>("D2", kBinder);
  auto target = std::make_shared<int>(0);
  // The comma operator sets first and compares second; the rows share one placeholder but touch
  // different fields.
  const std::function<bool()> rows[] = {
      [&] { return placeholder->setMockFileName("clip.mov"), placeholder->name() == "clip.mov"; },
      [&] { return placeholder->setMockFileLength(7), placeholder->length() == 7; },
      [&] { return placeholder->setMockBinderId("B2"), placeholder->binderId() == "B2"; },
      [&] { return placeholder->setMockParent(folder), placeholder->parent() == folder; },
      [&] { return placeholder->setMockUpdatedTime(8), placeholder->updatedTime() == 8; },
      [&] { return placeholder->setMockCreateTime(9), placeholder->mockCreateTime() == 9; },
      [&] { return placeholder->setMockTimestamp(10), placeholder->mockTimestamp() == 10; },
      [&] { return placeholder->setCancelDownloadTarget(target), placeholder->cancelDownloadTarget().lock() == target; },
      [&] {
        placeholder->setCancelDownloadAction([](QVConvertFile&) {});
        // std::function converts to bool only explicitly, so without the cast the row could not be
        // stored as a function returning bool.
        return static_cast<bool>(placeholder->cancelDownloadAction());
      },
  };
  for (size_t row = 0; row < std::size(rows); ++row) EXPECT_TRUE(rows[row]()) << "row " << row;
  EXPECT_TRUE(core().requests().empty());
}

TEST_F(FileEntities, AResourceKeepsItsFirstCreatorAndHasNoUrlWithoutOne) {
  auto resource = std::make_shared<QVResource>("R1", kBinder);
  EXPECT_FALSE(resource->url());
  Set("R1", "url", "https://server.example/r1");
  EXPECT_EQ(resource->url(), "https://server.example/r1");
  // The creator's id is read from the property called resource, not from creator as on a file or a
  // page.
  Set("R1", "resource", "U1");
  const auto creator = resource->creator();
  ASSERT_TRUE(creator);
  // Unlike a file's first page, a resource's creator is kept when the id changes, here to U2.
  Set("R1", "resource", "U2");
  EXPECT_EQ(resource->creator(), creator);
  Set("R1", "resource_file", "F1");
  ASSERT_TRUE(resource->file());
  EXPECT_EQ(resource->file()->uuid(), "F1");
}

TEST_F(FileEntities, AResourceFetchesItsContentPath) {
  core().Script("RETRIEVE_PROPERTY",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"content_path":"/tmp/r1.pdf"}}})", {}, {}});
  auto resource = std::make_shared<QVResource>("R1", kBinder);
  std::vector<std::string> paths;
  resource->fetchResourcePathWithProgressHandler(nullptr, [&](const QVErrorOpt& error, const std::optional<std::string>& path) {
    paths.push_back(error ? Heard(error) : path.value_or("(none)"));
  });
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/r1.pdf"}));
  const auto sent = core().RequestsOf("RETRIEVE_PROPERTY");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["data"]["properties"][0].asString(), "content_path");
}

// A recording of a binder waits for the binder's load before its content is
// asked for, and reports a load that failed.
TEST_F(FileEntities, ARecordingIsFetchedOnceItsBinderHasLoaded) {
  QVBinderModelImp::releaseAllInstance();
  core().Script("IS_BOARD_SUBSCRIBED", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})", {}, {}});
  // The pending answer keeps the binder loading, which leaves the window for asking for the
  // recording too early.
  core().Script("SUBSCRIBE_BOARD", {10001, R"({"code":"RESPONSE_PENDING"})", {}, {}});
  core().Script("RETRIEVE_PROPERTY",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"content_path":"/tmp/rec.mp4"}}})", {}, {}});
  const auto binder = QVBinderModel::initWithBinderID(kBinder, nullptr);
  auto recording = std::make_shared<QVResource>("R1", kBinder);
  // The binder model is what makes the fetch wait; the resource of the test above had none and
  // fetched at once.
  recording->setBinderModel(binder);
  std::vector<std::string> paths;
  const auto record = [&](const QVErrorOpt& error, const std::optional<std::string>& path) {
    paths.push_back(error ? Heard(error) : path.value_or("(none)"));
  };
  recording->fetchResourcePathWithProgressHandler(nullptr, record);
  EXPECT_TRUE(paths.empty());
  EXPECT_TRUE(core().RequestsOf("RETRIEVE_PROPERTY").empty());
  // Playing the subscription's final answer ends the load; the held-back fetch goes out then and
  // its scripted answer comes at once.
  core().Play(binder->binderModelImp()->subscribeBoardRequestId(),
              R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})");
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/rec.mp4"}));

  // A binder that failed to load reports its error.
  QVBinderModelImp::releaseAllInstance();
  const auto failing = QVBinderModel::initWithBinderID("B2", nullptr);
  auto lost = std::make_shared<QVResource>("R2", "B2");
  lost->setBinderModel(failing);
  lost->fetchResourcePathWithProgressHandler(nullptr, record);
  core().Play(failing->binderModelImp()->subscribeBoardRequestId(),
              R"({"code":"RESPONSE_FAILED","error":{"detail_code":404,"description":"no binder"}})");
  // The list carries over from the first half, so the load error is its second entry.
  EXPECT_EQ(paths, (std::vector<std::string>{"/tmp/rec.mp4", "error 404"}));
  // Still the one request of the first binder: after a failed load no content is asked for.
  EXPECT_EQ(core().RequestsOf("RETRIEVE_PROPERTY").size(), 1u);
  QVBinderModelImp::releaseAllInstance();
}

// A rename is one command: exactly one final answer, whether it comes at once
// or later, with pending answers in between waited through.
TEST_F(FileEntities, RenamesCompleteOnceWhenTheAnswerComesAtOnceOrLater) {
  struct Row {
    const char* what;
    FakeCoreApi::Reply reply;
    std::vector<std::string> heard;
  };
  // A reply's last list holds the answers that PlayLater delivers. The third row ends in two
  // successes and expects one "ok", so an answer after the final one must not reach the completion
  // again.
  const std::vector<Row> rows = {
      {"success at once", {10000, kSuccess, {}, {}}, {"ok"}},
      {"failure at once", {10000, kFailed, {}, {}}, {"error 409"}},
      {"pending, then pending, then success", {10001, kPending, {}, {kPending, kSuccess, kSuccess}}, {"ok"}},
      {"pending, then failure", {10001, kPending, {}, {kFailed}}, {"error 409"}},
  };
  for (const Row& row : rows) {
    for (const char* type : {"FILE_PAGE", "UPDATE_FOLDER"}) core().Script(type, row.reply);
    heard.clear();
    auto file = std::make_shared<QVFile>("F1", kBinder);
    file->updateWithNewName("new name", Record());
    auto folder = std::make_shared<QVFolder>("D1", kBinder);
    folder->updateWithNewName(std::string("new folder name"), Record());
    core().PlayLater();
    // The file and the folder each hear the row's result once, so the list is doubled: {"ok"}
    // becomes {"ok", "ok"}.
    std::vector<std::string> expected = row.heard;
    expected.insert(expected.end(), row.heard.begin(), row.heard.end());
    EXPECT_EQ(heard, expected) << row.what;
  }
  const Json::Value renamed = core().RequestsOf("FILE_PAGE").back();
  EXPECT_EQ(renamed["data"]["new_name"].asString(), "new name");
  EXPECT_EQ(renamed["item_id"].asString(), "F1");
  EXPECT_EQ(renamed["object_id"].asString(), kBinder);
  const Json::Value folder = core().RequestsOf("UPDATE_FOLDER").back();
  // A folder sends its new name under "name" and its id twice, as folder_id and as item id; a file
  // uses "new_name".
  EXPECT_EQ(folder["data"]["name"].asString(), "new folder name");
  EXPECT_EQ(folder["data"]["folder_id"].asString(), "D1");
  EXPECT_EQ(folder["item_id"].asString(), "D1");
}

TEST_F(FileEntities, AFolderRenameWithoutANameIsRefusedAndSendsNothing) {
  auto folder = std::make_shared<QVFolder>("D1", kBinder);
  // Nothing is played afterwards, so the 400 has to be told before updateWithNewName returns.
  folder->updateWithNewName(std::nullopt, Record());
  EXPECT_EQ(heard, (std::vector<std::string>{"error 400"}));
  EXPECT_TRUE(core().RequestsOf("UPDATE_FOLDER").empty());
}

TEST_F(FileEntities, AFolderCachesANameOnlyWhenItIsNotEmpty) {
  auto folder = std::make_shared<QVFolder>("D1", kBinder);
  folder->setEnableCatch(true);
  // This read happens with caching on; were the empty name kept, "Plans" would not be seen next.
  EXPECT_EQ(folder->name(), "");
  Set("D1", "name", "Plans");
  EXPECT_EQ(folder->name(), "Plans");
  Set("D1", "name", "Later");
  EXPECT_EQ(folder->name(), "Plans");
  folder->cleanLocalCache();
  EXPECT_EQ(folder->name(), "Later");
  Set("D1", "leave", 2);
  Set("D1", "folder_type", QVFolder::kFolderTypeEmail);
  EXPECT_EQ(folder->leave(), 2);
  EXPECT_EQ(folder->type(), QVFolder::kFolderTypeEmail);
}

}  // namespace

namespace {

// A file that counts as a signature file, as the signature entities will.
struct SignatureLikeFile : QVFile {
  using QVFile::QVFile;
  bool isSignFile() const override { return true; }
};

TEST_F(FileEntities, ASignatureFileIsRenamedUnderItsOwnRequest) {
  auto file = std::make_shared<SignatureLikeFile>("S1", kBinder);
  file->updateWithNewName("contract", Record());
  // No answer is scripted for this type and "ok" is still heard, so the fake core answers it with
  // success by itself.
  const auto sent = core().RequestsOf("UPDATE_BOARD_SIGNATURE");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["data"]["name"].asString(), "contract");
  EXPECT_FALSE(sent[0]["data"].isMember("new_name"));
  EXPECT_TRUE(core().RequestsOf("FILE_PAGE").empty());
  EXPECT_EQ(heard, (std::vector<std::string>{"ok"}));
}

}  // namespace
