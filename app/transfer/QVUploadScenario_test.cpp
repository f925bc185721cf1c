// test-label: e2e
// test-timeout: 300
// Uploads over the whole core against the protocol test server: a local
// file into a binder (progress to the end, the bytes kept under the binder as
// openssl hashes them, the sound once); three queued with the middle cancelled and then the head (the
// others start in order, the windows move up); and a screenshot with a
// comment (a page file at the top level, the comment on its page).
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <json/json.h>

#include <gtest/gtest.h>

#include "app/transfer/QVBinderUploadDestination.h"
#include "app/transfer/QVUploadManager.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/file/QVFile.h"
#include "testing/OutsideTool.h"
#include "testing/QtTestApplication.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

constexpr char kFiles[] = "BFILES00000000000000001";

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVUploadScenario_test"));

class UploadScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    ASSERT_TRUE(scenario.Start("files.textproto"));
    ASSERT_TRUE(scenario.SignIn("ada@example.test", "lovelace-1815"));
    list = QVBinderListModel::initWithDelegate(nullptr);
    ASSERT_TRUE(Until([&] {
      for (const auto& entry : (*list)->binders())
        if (entry->binderId() == kFiles) binder = entry;
      return binder != nullptr;
    }));
    handle = QVBinderModel::initWithBinderID(kFiles, nullptr);
    ASSERT_TRUE(Until([&] { return handle->isUptoDate(); }));
    folder = qvtest::FreshTestFolder("app-uploads");
    std::filesystem::create_directories(folder);
    QVUploadManager::Services services;
    services.task.destinationFor = [](const std::shared_ptr<QVBinder>& binder) {
      return std::make_unique<QVBinderUploadDestination>(binder);
    };
    services.task.tmpFolder = [this] { return scenario.wrapper->resourceTmpFolder(); };
    services.task.now = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
    };
    services.playSound = [this] { ++sounds; };
    services.primaryScreen = [] { return QRect(0, 0, 1600, 900); };
    manager = std::make_unique<QVUploadManager>(std::move(services));
    manager->setAnimationMilliseconds(20);
  }
  void TearDown() override {
    manager.reset();
    handle.reset();
    QVBinderModelImp::releaseAllInstance();
  }
  // Runs the core's loop and Qt's events until done holds.
  bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return scenario.loop.RunUntil(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        limit);
  }
  // Each file's bytes spell its name, so two files never share a resource key:
  // a second upload of the same bytes waits for the first's transfer to end.
  std::string LocalFile(const std::string& name, size_t size) {
    const std::string path = folder + "/" + name;
    std::string bytes(size, ' ');
    for (size_t i = 0; i < size; ++i) bytes[i] = name[i % name.size()];
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::vector<std::string> FileNames() {
    std::vector<std::string> names;
    for (const auto& file : handle->filesInFolder(nullptr)) names.push_back(file->name());
    return names;
  }
  // The MD5 of the bytes the server kept for that name in the binder; empty
  // when none arrived.
  std::string UploadedMd5(const std::string& name) {
    std::string body;
    scenario.Control("GET", "/uploads", {}, &body);
    Json::Value uploads;
    std::istringstream(body) >> uploads;
    for (const auto& upload : uploads["uploads"])
      if (upload["path"].asString() == std::string("/board/") + kFiles + "/" + name) return upload["md5"].asString();
    return std::string();
  }
  // The files in the user's temporary folder (not its folders) with their
  // permission bits.
  std::map<std::string, unsigned> TemporaryFiles() {
    std::map<std::string, unsigned> files;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(scenario.wrapper->resourceTmpFolder(), error)) {
      if (entry.is_directory()) continue;
      files[entry.path().filename().string()] = static_cast<unsigned>(entry.status().permissions());
    }
    return files;
  }
  bool StartsWithListed(const std::string& prefix) {
    for (const auto& name : FileNames())
      if (name.rfind(prefix, 0) == 0) return true;
    return false;
  }

  qvtest::ModelScenarioServer scenario;
  std::shared_ptr<QVBinderListModel> list;
  std::shared_ptr<QVBinder> binder;
  std::shared_ptr<QVBinderModel> handle;
  std::string folder;
  int sounds = 0;
  std::unique_ptr<QVUploadManager> manager;
};

TEST_F(UploadScenario, ALocalFileReachesTheBinderWithOneSound) {
  manager->uploadFiles({LocalFile("notes.txt", 3 << 20)}, {binder});
  ASSERT_EQ(manager->taskArray().size(), 1u);
  auto& window = manager->taskArray()[0]->progressWindowController();
  double highest = 0;
  ASSERT_TRUE(Until([&] {
    highest = std::max(highest, window.progress());
    return !manager->isRunning();
  }));
  EXPECT_DOUBLE_EQ(highest, 1.0);
  // The server kept the bytes under the binder, as openssl hashes them.
  const std::string md5 = qvtest::RunTool("openssl md5 -r " + qvtest::ShellQuote(folder + "/notes.txt")).output;
  EXPECT_EQ(UploadedMd5("notes.txt"), md5.substr(0, 32));
  scenario.loop.RunFor(std::chrono::milliseconds(300));
  EXPECT_EQ(sounds, 1);
}

TEST_F(UploadScenario, ThreeQueuedTheMiddleCancelledThenTheHead) {
  // The head's upload never ends on its own.
  ASSERT_EQ(scenario.Control("POST", "/transfers", R"({"mode": "stall", "times": 1})"), 200);
  manager->uploadFiles({LocalFile("first.txt", 1000)}, {binder});
  manager->uploadFiles({LocalFile("second.txt", 1000)}, {binder});
  manager->uploadFiles({LocalFile("third.txt", 1000)}, {binder});
  const auto tasks = manager->taskArray();
  ASSERT_EQ(tasks.size(), 3u);
  ASSERT_TRUE(Until([&] { return tasks[0]->isRunning(); }));
  const int h = tasks[0]->progressWindowController().height();
  const int slot0 = 150 - h;
  const int slot1 = slot0 + h + 10;
  ASSERT_TRUE(Until([&] { return tasks[2]->progressWindowController().y() == slot1 + h + 10; }));

  tasks[1]->progressWindowController().cancleButton()->click();
  ASSERT_TRUE(Until([&] { return manager->taskArray().size() == 2u; }));
  EXPECT_EQ(tasks[2]->progressWindowController().y(), slot1);
  scenario.loop.RunFor(std::chrono::milliseconds(300));
  EXPECT_FALSE(tasks[2]->isRunning());

  tasks[0]->progressWindowController().cancleButton()->click();
  ASSERT_TRUE(Until([&] { return !manager->isRunning(); }));
  EXPECT_EQ(tasks[2]->progressWindowController().y(), slot0);
  EXPECT_FALSE(UploadedMd5("third.txt").empty());
  EXPECT_TRUE(UploadedMd5("second.txt").empty());
  EXPECT_EQ(sounds, 1);
}

TEST_F(UploadScenario, AScreenshotWithACommentBecomesAPageFileWithTheComment) {
  QImage shot(1280, 720, QImage::Format_RGB32);
  shot.fill(Qt::darkBlue);
  manager->uploadImage(shot, "The figures for March", {binder});
  ASSERT_TRUE(Until([&] { return !manager->isRunning(); }));
  EXPECT_TRUE(Until([&] { return StartsWithListed("Screen shot "); }));
  const Json::Value comments = scenario.Arrived("BOARD_REQUEST_CREATE_PAGE_COMMENT");
  ASSERT_EQ(comments.size(), 1u) << comments.toStyledString();
  EXPECT_NE(comments[0].toStyledString().find("The figures for March"), std::string::npos);
  EXPECT_FALSE(scenario.Arrived("BOARD_REQUEST_UPLOAD_PAGE").empty());
  // The screenshot, its thumbnail and the copies sent of them go with the task.
  EXPECT_TRUE(Until([&] { return manager->taskArray().empty() && TemporaryFiles().empty(); }))
      << TemporaryFiles().size() << " files left";
}

// A screenshot whose upload the server refuses waits for Try again with its
// own files, the user's alone (0600), the copies sent of them and the body
// sent gone with the refusal; Cancel takes the files along.
TEST_F(UploadScenario, AScreenshotCancelledAfterARefusalLeavesNothingBehind) {
  ASSERT_EQ(scenario.Control("POST", "/transfers", R"({"status": 500, "times": 1})"), 200);
  QImage shot(640, 480, QImage::Format_RGB32);
  shot.fill(Qt::darkGreen);
  manager->uploadImage(shot, "", {binder});
  ASSERT_EQ(manager->taskArray().size(), 1u);
  std::shared_ptr<QVUploadTask> task = manager->taskArray()[0];
  ASSERT_TRUE(Until([&] { return !task->failedRequestArray().empty(); }));
  const std::map<std::string, unsigned> files = TemporaryFiles();
  for (const auto& [name, mode] : files) EXPECT_EQ(mode, 0600u) << name;
  // The screenshot and its thumbnail; the copies sent and the request's body
  // went with the refusal.
  ASSERT_EQ(files.size(), 2u);
  task->progressWindowController().cancleButton()->click();
  task.reset();
  EXPECT_TRUE(Until([&] { return manager->taskArray().empty() && TemporaryFiles().empty(); }))
      << TemporaryFiles().size() << " files left";
  EXPECT_EQ(sounds, 0);
}

}  // namespace
