// test-label: e2e
// test-timeout: 300
// A binder's cover over the whole core against the protocol test server: an
// open binder whose cover is not downloaded yet fetches it once, and the path
// it answers holds the server's picture; a new cover, once its upload
// succeeded, reads as the picture the server now holds both in the open
// binder and in the user's binder list, and a refused one changes neither;
// so does a cover the binder list sets on a binder nobody has open. Every
// cover's upload is answered once and its copy goes with the answer, also
// when the binder is opened while the upload runs; of two covers in a row the
// second shows from its copy while it uploads.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "testing/QvTracerTesting.h"
#include "testing/TestTime.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/OpenBinderScenario.h"

namespace {

using namespace std::chrono_literals;

constexpr char kCovered[] = "B0000000000000000000091";
// A binder of the list that nobody opens.
constexpr char kUncovered[] = "B0000000000000000000092";
constexpr char kServersCover[] = "\x89PNG\r\n\x1a\ncover";

class BinderCoverScenario : public qvtest::OpenBinderScenario {
 protected:
  BinderCoverScenario()
      : OpenBinderScenario("userboards.textproto", kCovered, "grace@example.test", "hopper-1906") {}

  std::string ReadOpenBinder() {
    return scenario_.FetchedPath([&](auto done) { imp().fetchCoverPathWithCompletionHandler(done); });
  }
  std::string ReadListEntry(QVBinder& entry) {
    return scenario_.FetchedPath([&](auto done) { entry.fetchCoverPathWithCompletionHandler(done); });
  }
  // A picture of the user's own, outside every folder of the client.
  std::string Picture(const std::string& name, const std::string& bytes) {
    const std::string path = std::string(std::getenv("QV_TEST_HOME")) + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // How many transfers the server holds now (a "hold" rule of /transfers).
  size_t Held() {
    std::string body;
    EXPECT_EQ(scenario_.Control("GET", "/transfers", {}, &body), 200);
    return qvtest::JsonOf(body)["held"].asUInt();
  }
  void HoldTheNextTransfer() {
    ASSERT_EQ(scenario_.Control("POST", "/transfers", R"({"mode":"hold","times":1})"), 200);
  }
  // The files in the user's temporary folder, where the copies an upload
  // sends lie.
  std::vector<std::string> TemporaryFiles() {
    std::vector<std::string> files;
    const std::string folder = scenario_.wrapper->resourceTmpFolder();
    for (const std::string& name : qvtest::ListFolder(folder)) {
      if (std::filesystem::is_regular_file(folder + "/" + name)) files.push_back(name);
    }
    return files;
  }
  std::string UploadCover(const std::string& path) {
    std::optional<std::string> heard;
    (*handle_)->uploadCover(path, [&](const QVErrorOpt& error) { heard = qvtest::Heard(error); });
    scenario_.loop.RunUntil([&] { return heard.has_value(); });
    return heard.value_or("none");
  }
};

TEST_F(BinderCoverScenario, ACoverNotDownloadedYetIsFetchedOnce) {
  ASSERT_TRUE(imp().hasCover());
  std::vector<std::string> heard;
  std::string path;
  imp().fetchCoverPathWithCompletionHandler(
      [&](const QVErrorOpt& error, const std::optional<std::string>& fetched) {
        heard.push_back(qvtest::Heard(error));
        path = fetched.value_or(std::string());
      });
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !heard.empty(); }));
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  EXPECT_EQ(qvtest::ReadFile(path), kServersCover);
}

// The model sends a copy of the picture, which goes with the upload's final
// answer: from then on both reads answer the server's cover, the new picture
// once the server has told its new cover, and never the copy.
TEST_F(BinderCoverScenario, ANewCoverReadsAsTheServersPictureOnceUploadedAndARefusedOneChangesNothing) {
  const auto list = QVBinderListModel::initWithDelegate(nullptr);
  const std::shared_ptr<QVBinder> entry = (*list)->binderWithBinderId(kCovered);
  ASSERT_TRUE(entry);
  const std::string chosen = "\x89PNG\r\n\x1a\nthe new cover";
  ASSERT_EQ(UploadCover(Picture("chosen.png", chosen)), "ok");
  std::string open, listed;
  const bool shown = scenario_.Eventually([&] {
    open = ReadOpenBinder();
    listed = ReadListEntry(*entry);
    return qvtest::ReadFile(open) == chosen && qvtest::ReadFile(listed) == chosen;
  });
  EXPECT_TRUE(shown) << "the open binder read " << open
                     << (std::filesystem::exists(open) ? "" : " (no such file)") << ", the binder list "
                     << listed << (std::filesystem::exists(listed) ? "" : " (no such file)");

  // Refused: the reads go on answering the cover the server holds.
  ASSERT_EQ(scenario_.Control("POST", "/board-uploads/refuse", R"({"code":403,"detail_code":2050})"), 200);
  ASSERT_EQ(UploadCover(Picture("refused.png", "\x89PNG\r\n\x1a\nrefused")), "error 2050");
  EXPECT_EQ(qvtest::ReadFile(ReadOpenBinder()), chosen);
  EXPECT_EQ(qvtest::ReadFile(ReadListEntry(*entry)), chosen);
}

// The binder list sets the cover of a binder nobody has open through the
// core's own upload: once answered, the entry reads the server's picture,
// never the copy that went with the answer.
TEST_F(BinderCoverScenario, ACoverSetFromTheBinderListOnAClosedBinderReadsAsTheServersOnceUploaded) {
  const auto list = QVBinderListModel::initWithDelegate(nullptr);
  const std::shared_ptr<QVBinder> entry = (*list)->binderWithBinderId(kUncovered);
  ASSERT_TRUE(entry);
  const std::string chosen = "\x89PNG\r\n\x1a\nthe list's cover";
  std::optional<std::string> heard;
  (*list)->updateBinder(entry, Picture("listed.png", chosen),
                        [&](const QVErrorOpt& error) { heard = qvtest::Heard(error); });
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return heard.has_value(); }));
  ASSERT_EQ(heard, "ok");
  std::string listed;
  const bool shown = scenario_.Eventually([&] {
    listed = ReadListEntry(*entry);
    return qvtest::ReadFile(listed) == chosen;
  });
  EXPECT_TRUE(shown) << "the binder list read " << listed
                     << (std::filesystem::exists(listed) ? "" : " (no such file)");
}

// The binder list sets the cover of a binder nobody has open, and the binder
// is opened while the server holds the upload: the binder list hears the
// upload's answer once, and the copy it sent goes with it.
TEST_F(BinderCoverScenario, ACoverSetFromTheBinderListIsAnsweredOnceWhenItsBinderOpensDuringTheUpload) {
  const auto list = QVBinderListModel::initWithDelegate(nullptr);
  const std::shared_ptr<QVBinder> entry = (*list)->binderWithBinderId(kUncovered);
  ASSERT_TRUE(entry);
  HoldTheNextTransfer();
  const std::string chosen = "\x89PNG\r\n\x1a\nset while the binder opens";
  std::vector<std::string> heard;
  (*list)->updateBinder(entry, Picture("opened.png", chosen),
                        [&](const QVErrorOpt& error) { heard.push_back(qvtest::Heard(error)); });
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return Held() == 1; })) << "the upload did not reach the server";
  EXPECT_EQ(TemporaryFiles().size(), 1u) << "the upload sends no copy";
  const std::shared_ptr<QVBinderModel> opened = QVBinderModel::initWithBinderID(kUncovered, nullptr);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return opened->isUptoDate(); }));
  ASSERT_TRUE(heard.empty()) << "answered before the server let the upload go";

  ASSERT_EQ(scenario_.Control("POST", "/transfers/release"), 200);
  EXPECT_TRUE(scenario_.loop.RunUntil([&] { return !heard.empty(); })) << "the upload was never answered";
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}) << "the copy outlives the answer";
  std::string read;
  EXPECT_TRUE(scenario_.Eventually([&] {
    read = scenario_.FetchedPath([&](auto done) { opened->binderModelImp()->fetchCoverPathWithCompletionHandler(done); });
    return qvtest::ReadFile(read) == chosen;
  })) << "the opened binder read " << read;
}

// Two covers in a row on the open binder, the server holding each upload in
// turn: while the second uploads, after the first's answer, the cover reads
// the second's picture; each is answered once, and once both are, the cover
// reads the server's, the second, from no copy.
TEST_F(BinderCoverScenario, OfTwoCoversInARowTheSecondShowsWhileItUploads) {
  const std::string first = "\x89PNG\r\n\x1a\nthe first";
  const std::string second = "\x89PNG\r\n\x1a\nthe second";
  HoldTheNextTransfer();
  std::vector<std::string> heard;
  (*handle_)->uploadCover(Picture("first.png", first),
                          [&](const QVErrorOpt& error) { heard.push_back("first " + qvtest::Heard(error)); });
  (*handle_)->uploadCover(Picture("second.png", second),
                          [&](const QVErrorOpt& error) { heard.push_back("second " + qvtest::Heard(error)); });
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return Held() == 1; })) << "the first upload did not reach the server";
  EXPECT_EQ(qvtest::ReadFile(ReadOpenBinder()), second);

  // The first goes on; the second, sent once the first is answered, is held.
  ASSERT_EQ(scenario_.Control("POST", "/transfers/release"), 200);
  HoldTheNextTransfer();
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return heard.size() == 1 && Held() == 1; }))
      << "the first was not answered, or the second did not reach the server";
  EXPECT_EQ(heard, std::vector<std::string>{"first ok"});
  EXPECT_EQ(qvtest::ReadFile(ReadOpenBinder()), second) << "while the second uploads";

  ASSERT_EQ(scenario_.Control("POST", "/transfers/release"), 200);
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return heard.size() == 2; }));
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(heard, (std::vector<std::string>{"first ok", "second ok"}));
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  std::string read;
  EXPECT_TRUE(scenario_.Eventually([&] {
    read = ReadOpenBinder();
    return qvtest::ReadFile(read) == second;
  })) << "the open binder read " << read;
}

}  // namespace
