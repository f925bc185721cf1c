// test-label: e2e
// test-timeout: 300
// A video made in a binder's folder over the whole core against the protocol
// test server: the file is returned at once, its progress rises and its
// completion comes once; a page model on the video's first page then adds a
// comment that reaches the page.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVComment.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/page/QVPageModel.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/OpenBinderScenario.h"
#include "testing/fakes/ScenarioCoreConfig.h"

namespace {

using namespace std::chrono_literals;

class BinderVideoScenario : public qvtest::OpenBinderScenario {
 protected:
  // The server script and the id of the binder in it belong together; the test also needs that
  // binder to have a folder named "A".
  BinderVideoScenario() : OpenBinderScenario("files.textproto", "BFILES00000000000000001") {}
  void SetUp() override {
    OpenBinderScenario::SetUp();
    std::filesystem::create_directories(folder_);
  }
  // Writes a file of exactly the given size, filled with one letter. The content is no real video
  // or picture; only the path and the size matter to the test.
  std::string LocalFile(const std::string& name, size_t size) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'v');
    return path;
  }
  // Runs the event loop until the condition holds and returns false if it does not come about,
  // which the tests assert on.
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }

  const std::string folder_ = qvtest::FreshTestFolder("model-video");
};

TEST_F(BinderVideoScenario, AVideoCompletesOnceAndItsFirstPageTakesAComment) {
  std::shared_ptr<QVFolder> into;
  // The folder is looked up by name, so the test does not depend on its id or position.
  for (const auto& folder : handle_->subFolders(nullptr)) {
    if (folder->name() == "A") into = folder;
  }
  ASSERT_TRUE(into);
  std::vector<float> progress;
  std::vector<std::string> heard;
  const auto file = imp().createVideoFile(LocalFile("clip.mp4", 256 << 10), std::string("clip.mp4"), 640, 360,
                                          LocalFile("clip-thumb.png", 512), LocalFile("clip-back.png", 1024), 12, into,
                                          [&](float fraction) { progress.push_back(fraction); },
                                          [&](const QVErrorOpt& error) { heard.push_back(qvtest::Heard(error)); });
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->uuid().empty());
  ASSERT_TRUE(Wait([&] { return !heard.empty(); }));
  // Runs the loop a little longer after the first completion, so that a second call would be
  // caught by the comparison below.
  scenario_.loop.RunFor(300ms);
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  ASSERT_FALSE(progress.empty());
  // Progress may repeat a value but never fall.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
  EXPECT_LE(progress.back(), 1.0f);
  EXPECT_EQ(scenario_.Arrived("BOARD_REQUEST_UPLOAD_PAGE").size(), 1u);

  std::shared_ptr<QVPage> page;
  // The page may not be there yet when the upload completes, so the condition fetches it again
  // each time and keeps the one it finds.
  ASSERT_TRUE(Wait([&] { return (page = file->firstPage()) != nullptr; }));
  // Read before the comment is sent, so that the check below measures growth by one, whatever the
  // page started with.
  const uint64_t before = page->commentsCount();
  const auto model = QVPageModel::initWithPage(page, nullptr);
  heard.clear();
  const auto comment = model->createCommentWithText("a fine clip", {}, "",
                                                    [&](const QVErrorOpt& error) { heard.push_back(qvtest::Heard(error)); });
  ASSERT_TRUE(comment);
  ASSERT_TRUE(Wait([&] { return !heard.empty(); }));
  scenario_.loop.RunFor(300ms);
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  // Waited for separately, since the comment's completion and the page's new count need not arrive
  // together.
  EXPECT_TRUE(Wait([&] { return page->commentsCount() == before + 1; }));
  EXPECT_EQ(comment->text(), "a fine clip");
}

}  // namespace
