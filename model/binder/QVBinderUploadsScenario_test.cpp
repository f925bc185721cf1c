// test-label: e2e
// test-timeout: 300
// A binder's uploads over the whole core against the protocol test server:
// an image created in a folder is returned at once and completes once; an
// original reports rising whole byte counts and completes once with its
// file; an original the server refuses completes once with the refusal; the
// placeholder of a file being prepared, uploaded under its ids, is shown
// uploading and then done, and leaves the running transfers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/binder/QVBinderFiles.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVConvertFeed.h"
#include "model/file/QVConvertFile.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "testing/QvTracerTesting.h"
#include "testing/TestTime.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/ModelScenarioServer.h"
#include "testing/fakes/ScenarioCoreConfig.h"

namespace {

// Sends files through a real core to the test server and checks what the caller sees at each
// stage: the object returned at once, the progress, the single completion and the state left
// afterwards. SetUp starts the server, signs in, opens the binder and makes a fresh local folder;
// LocalFile fills it and Settle waits for the completion. The later tests go beyond the
// completion, to a placeholder's feed statuses and to the bytes read back from a new page.
constexpr char kFiles[] = "BFILES00000000000000001";

// The convert status of one feed at each update the handle hears of it.
struct PlaceholderWatch : QVBinderModelDelegate {
  // Matches by pointer, so an update that carried another object for the same feed would not
  // count. Nothing is recorded until `watched` is set.
  void binderModelDidUpdateFeeds(QVBinderModel&, const Feeds& feeds) override {
    for (const auto& feed : feeds) {
      if (feed == watched) statuses.push_back(feed->convertStatus());
    }
  }
  std::shared_ptr<QVFeed> watched;
  std::vector<int64_t> statuses;
};

class BinderUploadsScenario : public testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, so the tests can rely on an open,
  // current binder.
  void SetUp() override {
    ASSERT_TRUE(scenario_.Start("files.textproto"));
    ASSERT_TRUE(scenario_.SignIn("ada@example.test", "lovelace-1815"));
    handle_ = QVBinderModel::initWithBinderID(kFiles, nullptr);
    ASSERT_TRUE(scenario_.loop.RunUntil([&] { return handle_->binderModelImp()->isUptoDate(); }));
    folder_ = qvtest::FreshTestFolder("model-uploads");
    std::filesystem::create_directories(folder_);
  }
  QVBinderModelImp& binder() { return *handle_->binderModelImp(); }
  // Writes `size` bytes of 'x', so files differ by length alone: 512 bytes for a thumbnail, 4096
  // for an image. The temporary stream closes at the end of its statement, so the file is complete
  // before its path is returned.
  std::string LocalFile(const std::string& name, size_t size) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  }
  // Waits for the completions, then a little longer for one that must not come.
  void Settle(const std::vector<std::string>& heard) {
    // If no completion comes, the extra wait is skipped and the caller's check on `heard` fails.
    // If one comes, 300 ms more give a second one time to show up as an extra entry.
    if (scenario_.loop.RunUntil([&] { return !heard.empty(); })) scenario_.loop.RunFor(std::chrono::milliseconds(300));
  }

  // Declared before the handle, so the server and core outlast it when the fixture is destroyed.
  qvtest::ModelScenarioServer scenario_;
  std::shared_ptr<QVBinderModel> handle_;
  std::string folder_;
};

TEST_F(BinderUploadsScenario, AnImageInAFolderIsReturnedAtOnceAndCompletesOnce) {
  std::shared_ptr<QVFolder> into;
  // Looks among the top folders; if none is named "A", the check below stops the test before
  // anything is uploaded.
  for (const auto& folder : handle_->subFolders(nullptr)) {
    if (folder->name() == "A") into = folder;
  }
  ASSERT_TRUE(into);
  std::vector<std::string> heard;
  const auto file = binder().createImageFile(LocalFile("photo.png", 4096), std::nullopt, 64, 48,
                                             LocalFile("thumb.png", 512), std::nullopt, into, nullptr,
                                             [&](const QVErrorOpt& error) { heard.push_back(qvtest::Heard(error)); });
  ASSERT_TRUE(file);
  // Checked before the loop runs again: the new file has its id without waiting for the upload.
  EXPECT_FALSE(file->uuid().empty());
  Settle(heard);
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_UPLOAD_PAGE").size(), 1u);
}

TEST_F(BinderUploadsScenario, AnOriginalReportsRisingBytesAndCompletesOnceWithItsFile) {
  // 20 shifted left by 20 bits is 20,971,520 bytes, the total that the last progress report must
  // name.
  const uint64_t size = 20u << 20;
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  std::vector<std::string> heard;
  const auto pending = binder().uploadFile(
      LocalFile("big.bin", size), "big.bin", nullptr,
      [&](uint64_t bytes, uint64_t total) { progress.emplace_back(bytes, total); },
      [&](const QVErrorOpt& error, const std::shared_ptr<QVFile>& file) {
        heard.push_back(qvtest::Heard(error) + (file ? " " + file->uuid() : ""));
      });
  ASSERT_TRUE(pending);
  Settle(heard);
  // The completion's file must carry the id of the file returned at the start, so a caller can
  // match the two.
  EXPECT_EQ(heard, std::vector<std::string>{"ok " + pending->uuid()});
  // Needed before back() below, which is undefined on an empty vector.
  ASSERT_FALSE(progress.empty());
  // Equal neighbours are allowed; only a count that falls back fails.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].first, progress[i - 1].first);
  EXPECT_EQ(progress.back().second, size);
}

TEST_F(BinderUploadsScenario, ARefusedOriginalCompletesOnceWithTheRefusal) {
  // Tells the server to answer one transfer with status 413. It must be set before the upload
  // starts.
  ASSERT_EQ(scenario_.Control("POST", "/transfers", R"({"status":413,"times":1})"), 200);
  std::vector<std::string> heard;
  binder().uploadFile(LocalFile("refused.bin", 4096), "refused.bin", nullptr, nullptr,
                      [&](const QVErrorOpt& error, const std::shared_ptr<QVFile>& file) {
                        heard.push_back(qvtest::HeardWithText(error) + (file ? " file" : ""));
                      });
  Settle(heard);
  // Stops here when there is no entry, as the checks below read heard[0] and its last character.
  ASSERT_EQ(heard.size(), 1u);
  // The core's failure, with its text: not a success that named no file.
  EXPECT_EQ(heard[0].rfind("error ", 0), 0u) << heard[0];
  // The text follows the code after a space, as in "error 403 no"; a string that ends in a space
  // would mean the error came without text.
  EXPECT_NE(heard[0].back(), ' ') << heard[0];
}

TEST_F(BinderUploadsScenario, APlaceholderUploadedUnderItsIdsIsShownUploadingThenDone) {
  const auto watch = std::make_shared<PlaceholderWatch>();
  // A second handle on the same binder, kept for the whole test so that its delegate hears the
  // feed updates.
  const auto watcher = QVBinderModel::initWithBinderID(kFiles, watch);
  std::vector<std::string> subscribed;
  binder().subscribeFeedsWithCompletion([&](const QVErrorOpt& error) { subscribed.push_back(qvtest::Heard(error)); });
  // Checked without running the loop, so the subscription must complete within the call.
  EXPECT_EQ(subscribed, std::vector<std::string>{"ok"});
  const uint64_t size = 8u << 20;
  const std::string path = LocalFile("report.bin", size);
  // Registers the file by name and size before any upload. The upload below passes the same name,
  // and that is how the test expects it to find this placeholder.
  const std::shared_ptr<QVConvertFeed> placeholder = binder().startConvertFile("report.bin", size, nullptr, nullptr);
  ASSERT_TRUE(placeholder);
  // The placeholder exists only from the call above, so the watch can start no earlier; it must be
  // set before the upload for the uploading status to be caught.
  watch->watched = placeholder;
  EXPECT_TRUE(binder().isFileDownloadingWithFileName("report.bin"));

  std::vector<std::string> heard;
  const auto pending = binder().uploadFile(path, "report.bin", nullptr, nullptr,
                                           [&](const QVErrorOpt& error, const std::shared_ptr<QVFile>& file) {
                                             heard.push_back(qvtest::Heard(error) + (file ? " " + file->uuid() : ""));
                                           });
  ASSERT_TRUE(pending);
  // Uploaded under the placeholder's ids: its feed is the upload's.
  EXPECT_EQ(pending->uuid(), placeholder->mockFile()->uuid());
  Settle(heard);
  EXPECT_EQ(heard, std::vector<std::string>{"ok " + pending->uuid()});
  // The done status may reach the delegate after the completion, so it is waited for. The check
  // for an empty list protects back().
  ASSERT_TRUE(scenario_.loop.RunUntil(
      [&] { return !watch->statuses.empty() && watch->statuses.back() == QVFeed::kConvertDone; }))
      << ::testing::PrintToString(watch->statuses);
  // Only the presence of the uploading status is required, as the number of updates in between is
  // not fixed.
  EXPECT_NE(std::find(watch->statuses.begin(), watch->statuses.end(), QVFeed::kConvertUploading),
            watch->statuses.end())
      << ::testing::PrintToString(watch->statuses);
  // The map must still hold the very same object: the finished upload updates the placeholder's
  // feed instead of putting another in its place.
  EXPECT_EQ(binder().feedsMap().at(placeholder->uuid()), placeholder);
  // With the transfer gone from the running ones, the file name no longer counts as being in
  // progress either.
  EXPECT_TRUE(binder().binderFiles().downloadingItemsMap().empty());
  EXPECT_FALSE(binder().isFileDownloadingWithFileName("report.bin"));
}

// The model sends copies of the page's files, which go with the upload's
// final answer; the server takes the uploaded parts as the page's resources,
// and each of the page's files then reads as the server's, never a copy.
TEST_F(BinderUploadsScenario, ANewPagesFilesReadAsTheServersOnceItsUploadIsAnswered) {
  using Fetch = void (QVPage::*)(QVPage::ProgressHandler, QVPage::PathCompletion);
  struct Read {
    const char* name;
    Fetch fetch;
    std::string bytes;
  };
  struct Row {
    const char* kind;
    // Called only inside the loop, so a row's local files are written when its turn comes.
    std::function<std::shared_ptr<QVFile>(QVEntryBase::Completion)> create;
    std::vector<Read> reads;
  };
  // Within a row each file has its own length, so the bytes read back tell which one was served.
  // For the image, 512 is the thumbnail, 4096 the background and 2048 the original; for the video,
  // 300 is the thumbnail, 700 the poster read as background and 3000 the clip read as vector.
  const std::vector<Row> rows = {
      {"image",
       [&](QVEntryBase::Completion done) {
         return binder().createImageFile(LocalFile("photo.png", 4096), std::nullopt, 64, 48,
                                         LocalFile("photo-thumb.png", 512),
                                         LocalFile("photo-original.png", 2048), nullptr, nullptr, done);
       },
       {{"thumbnail", &QVPage::fetchThumbnailPathWithProgressHandler, std::string(512, 'x')},
        {"background", &QVPage::fetchBackgroundPathWithProgressHandler, std::string(4096, 'x')},
        {"original", &QVPage::fetchOriginalImagePathWithProgressHandler, std::string(2048, 'x')}}},
      {"video",
       [&](QVEntryBase::Completion done) {
         return binder().createVideoFile(LocalFile("clip.mp4", 3000), std::string("clip"), 64, 48,
                                         LocalFile("clip-thumb.png", 300), LocalFile("clip-poster.png", 700),
                                         5, nullptr, nullptr, done);
       },
       {{"thumbnail", &QVPage::fetchThumbnailPathWithProgressHandler, std::string(300, 'x')},
        {"background", &QVPage::fetchBackgroundPathWithProgressHandler, std::string(700, 'x')},
        {"vector", &QVPage::fetchVectorPathWithProgressHandler, std::string(3000, 'x')}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    std::vector<std::string> heard;
    const auto file = row.create([&](const QVErrorOpt& error) { heard.push_back(qvtest::Heard(error)); });
    // The page must be there as soon as the file is created, before the upload is answered.
    ASSERT_TRUE(file && file->firstPage());
    Settle(heard);
    ASSERT_EQ(heard, std::vector<std::string>{"ok"});
    const std::shared_ptr<QVPage> page = file->firstPage();
    for (const Read& read : row.reads) {
      SCOPED_TRACE(read.name);
      std::string path;
      // Fetches again until the bytes match, since the server's resources may become readable only
      // some time after the completion. `path` keeps the last try for the failure message.
      const bool shown = scenario_.Eventually([&] {
        path = scenario_.FetchedPath([&](auto done) { ((*page).*read.fetch)(nullptr, done); });
        return qvtest::ReadFile(path) == read.bytes;
      });
      EXPECT_TRUE(shown) << path << (std::filesystem::exists(path) ? "" : " (no such file)");
    }
  }
}

}  // namespace
