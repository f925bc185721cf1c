// test-label: gui
// The upload queue under Qt Test with fake destinations: the column's slots,
// one task run at a time in order, a cancelled waiting task leaving the head
// alone, the head cancelled starting the next, the windows moving up, the
// sound only for finished tasks, a failed head holding the queue, and
// cancelAllTask leaving it idle.
#include "app/transfer/QVUploadManager.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "app/desktop/QtMainLoop.h"
#include "model/binder/QVBinder.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"
#include "testing/fakes/FakeUploadDestination.h"

namespace {

using qvtest::FakeUploadDestination;

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVUploadManager_test"));

TEST(UploadQueueColumn, SlotsBelowTheTopRightCorner) {
  const QRect screen(0, 0, 1920, 1080);
  const struct {
    size_t n;
    QSize window;
    QRect frame;
  } cases[] = {
      {0, {320, 70}, {1585, 80, 320, 70}},
      {1, {320, 70}, {1585, 160, 320, 70}},
      {2, {320, 70}, {1585, 240, 320, 70}},
      {1, {300, 100}, {1605, 160, 300, 100}},  // each slot from the window's own size
  };
  for (const auto& c : cases) EXPECT_EQ(QVUploadManager::slotFrame(screen, c.window, c.n), c.frame) << c.n;
  // A primary screen right of another keeps its own corner.
  EXPECT_EQ(QVUploadManager::slotFrame(QRect(1920, 0, 1280, 1024), QSize(320, 70), 0), QRect(2865, 80, 320, 70));
}

// A window stands in its slot unless it would cover another window's title
// bar: then it moves down below the bar, as far as the screen lets it.
TEST(UploadQueueColumn, AWindowKeepsClearOfTitleBars) {
  const QRect screen(0, 0, 1920, 1080);
  const QSize window(320, 70);
  const QRect slot0(1585, 80, 320, 70), slot1(1585, 160, 320, 70);
  const struct {
    const char* what;
    size_t n;
    QRect above;
    std::vector<QRect> bars;
    QRect frame;
  } cases[] = {
      {"no bar", 0, {}, {}, slot0},
      {"a bar elsewhere", 0, {}, {{0, 100, 1500, 30}}, slot0},
      {"a bar just below the slot", 0, {}, {{1000, 150, 920, 30}}, slot0},
      {"a bar across the slot", 0, {}, {{1000, 100, 920, 30}}, {1585, 140, 320, 70}},
      {"a bar at the slot's bottom row", 0, {}, {{1800, 149, 400, 30}}, {1585, 189, 320, 70}},
      {"a bar below the first one it meets", 0, {}, {{1000, 100, 920, 30}, {1700, 150, 300, 25}},
       {1585, 185, 320, 70}},
      {"a bar in the second slot", 1, slot0, {{1600, 170, 300, 30}}, {1585, 210, 320, 70}},
      {"below a window moved down", 1, {1585, 140, 320, 70}, {}, {1585, 220, 320, 70}},
      {"the screen's bottom in the way", 0, {}, {{1000, 100, 920, 975}}, slot0},
      {"the screen's bottom in the way below a moved window", 1, {1585, 140, 320, 70}, {{1000, 220, 920, 850}},
       {1585, 220, 320, 70}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVUploadManager::placedFrame(screen, window, c.n, c.above, c.bars), c.frame) << c.what;
  }
  EXPECT_EQ(QVUploadManager::placedFrame(screen, window, 1, slot0, {}), slot1);
}

class UploadQueueRun : public ::testing::Test {
 protected:
  UploadQueueRun() : manager(services()) {
    MainLoop::Install(std::make_shared<QtMainLoop>());
    manager.setAnimationMilliseconds(5);
  }
  ~UploadQueueRun() override { MainLoop::Install(nullptr); }

  QVUploadManager::Services services() {
    QVUploadManager::Services services;
    services.task.destinationFor = [this](const std::shared_ptr<QVBinder>& binder) {
      auto& log = logs[binder->uuid()];
      if (!log) log = std::make_shared<FakeUploadDestination::Log>();
      return std::make_unique<FakeUploadDestination>(log);
    };
    services.task.tmpFolder = [this] { return root; };
    services.task.now = [] { return std::chrono::milliseconds(0); };
    services.playSound = [this] { ++sounds; };
    services.primaryScreen = [] { return QRect(0, 0, 1920, 1080); };
    return services;
  }
  // A files task to binder "b<i>" with one small file.
  void queueFile(int i) {
    const std::string file = root + "/f" + std::to_string(i) + ".txt";
    std::ofstream(file) << i;
    manager.uploadFiles({file}, {std::make_shared<QVBinder>("b" + std::to_string(i), "user")});
  }
  // Whether the task to b<i> has started its upload.
  bool started(int i) {
    const auto log = logs.find("b" + std::to_string(i));
    return log != logs.end() && !log->second->calls.empty();
  }
  // The tops of slots 0 to count - 1 for the windows' own height.
  std::vector<int> slotTops(size_t count) const {
    const int h = manager.taskArray().front()->progressWindowController().height();
    std::vector<int> tops;
    for (size_t n = 0; n < count; ++n) tops.push_back(150 - h + static_cast<int>(n) * (h + 10));
    return tops;
  }
  // Every queued task's window has faded in whole.
  bool opaque() const {
    return std::all_of(manager.taskArray().begin(), manager.taskArray().end(), [](const auto& task) {
      return task->progressWindowController().windowOpacity() == 1;
    });
  }
  std::vector<int> tops() const {
    std::vector<int> tops;
    for (const auto& task : manager.taskArray()) tops.push_back(task->progressWindowController().pos().y());
    return tops;
  }

  std::string root = qvtest::MakeTempDir("upload-queue");
  std::map<std::string, std::shared_ptr<FakeUploadDestination::Log>> logs;
  int sounds = 0;
  QVUploadManager manager;
};

TEST_F(UploadQueueRun, ThreeQueuedTheMiddleCancelledThenTheHeadFinishes) {
  queueFile(1);
  queueFile(2);
  queueFile(3);
  EXPECT_TRUE(manager.isRunning());
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return started(1); }));
  // The later windows rise into their slots as they fade in.
  const bool risen = qvtest::QtWaitFor([&] { return tops() == slotTops(3) && opaque(); });
  EXPECT_TRUE(risen) << "the windows stand at " << ::testing::PrintToString(tops())
                     << (opaque() ? "" : ", not all faded in");
  // A stated short wait: nothing more starts.
  QTest::qWait(50);
  EXPECT_FALSE(started(2));
  EXPECT_FALSE(started(3));

  manager.taskArray()[1]->progressWindowController().cancleButton()->click();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return manager.taskArray().size() == 2; }));
  EXPECT_EQ(tops(), slotTops(2));
  EXPECT_EQ(logs["b1"]->calls.size(), 1u);  // the head is not run again
  QTest::qWait(50);
  EXPECT_FALSE(started(3));
  EXPECT_EQ(sounds, 0);

  logs["b1"]->answer();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return started(3); }));
  EXPECT_EQ(manager.taskArray().size(), 1u);
  EXPECT_EQ(tops(), slotTops(1));
  EXPECT_EQ(sounds, 1);
  EXPECT_FALSE(started(2));

  logs["b3"]->answer();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !manager.isRunning(); }));
  EXPECT_TRUE(manager.taskArray().empty());
  EXPECT_EQ(sounds, 2);
}

// At the queue's own animation times: a Cancel on the next task while the
// finished head fades out or the windows move up is final at once.
TEST_F(UploadQueueRun, ACancelDuringTheHeadsLeavingIsNeverStarted) {
  manager.setAnimationMilliseconds(QVUploadManager::kAnimationMilliseconds);
  const auto window = [&](size_t i) -> QWidget& {
    return manager.taskArray()[i]->progressWindowController();
  };
  // The head's leaving as its windows show it: the head fading out, then the
  // next one moving up from its slot.
  QPoint slot;
  const std::function<bool()> fadingOut = [&] {
    const double opacity = window(0).windowOpacity();
    return opacity > 0 && opacity < 1;
  };
  const std::function<bool()> movingUp = [&] { return window(1).pos() != slot; };
  for (const auto& [phase, leaving] :
       {std::pair{"fading out", fadingOut}, std::pair{"moving up", movingUp}}) {
    logs.clear();
    queueFile(1);
    queueFile(2);
    queueFile(3);
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return started(1); }));
    // The three windows shown in their slots (they fade in as they rise).
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return manager.taskArray().size() == 3 && opaque(); }));
    slot = window(1).pos();
    logs["b1"]->answer();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return manager.taskArray().size() < 3 || leaving(); })) << phase;
    ASSERT_EQ(manager.taskArray().size(), 3u) << "the finished head left before it was seen " << phase;
    manager.taskArray()[1]->progressWindowController().cancleButton()->click();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return manager.taskArray().size() == 1 && started(3); })) << phase;
    // A stated short wait: nothing more starts.
    QTest::qWait(QVUploadManager::kAnimationMilliseconds * 3);
    EXPECT_FALSE(started(2)) << "the cancelled upload was started, cancelled while the head was " << phase;
    EXPECT_EQ(logs["b3"]->calls.size(), 1u) << "the next one runs once";
    logs["b3"]->answer();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return !manager.isRunning(); }, 3000));
  }
}

// At the window's and the queue's own animation times, which hold a
// cancelled task for about half a second: a Cancel at any step of the
// preparation is final. Nothing is sent after it (opening the binder sends
// nothing) and the files the task wrote are gone.
TEST_F(UploadQueueRun, ACancelAtEachStepOfThePreparationSendsNothing) {
  manager.setAnimationMilliseconds(QVUploadManager::kAnimationMilliseconds);
  const std::string sources = qvtest::MakeTempDir("upload-sources");
  const std::string folder = sources + "/Reports";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 20; ++i)
    std::ofstream(folder + "/page" + std::to_string(i) + ".txt")
        << std::string(50000, static_cast<char>('a' + i));
  const std::string file = sources + "/notes.txt";
  std::ofstream(file) << "notes";
  QImage screen(640, 400, QImage::Format_RGB32);
  screen.fill(Qt::darkCyan);
  const auto binder = [](const char* id) { return std::make_shared<QVBinder>(id, "user"); };
  const auto callsTo = [this](const char* id) {
    const auto log = logs.find(id);
    return log == logs.end() ? std::vector<std::string>() : log->second->calls;
  };
  const struct {
    const char* step;
    // Queues the task and brings it to the step.
    std::function<void()> queue;
    // What comes after the Cancel while the task leaves.
    std::function<void()> then;
    std::vector<std::string> calls;
  } steps[] = {
      {"the files are prepared after the Cancel (the folder's archive is made)",
       [&] { manager.uploadFiles({folder}, {binder("b1")}); },
       [] {},
       {}},
      {"the next binder's request is started after the Cancel",
       [&] {
         manager.uploadFiles({file}, {binder("b1"), binder("b2")});
         ASSERT_TRUE(qvtest::QtWaitFor([&] { return started(1); }));
       },
       [&] { logs["b1"]->answer(); },
       {"upload " + file + " notes.txt"}},
      {"the binder opens after the Cancel",
       [&] {
         manager.uploadImage(screen, "look", {binder("b1")});
         ASSERT_TRUE(qvtest::QtWaitFor([&] { return started(1); }));
       },
       [&] { logs["b1"]->answer(); },
       {"open"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    logs.clear();
    step.queue();
    manager.nextUploadTask()->progressWindowController().cancleButton()->click();
    step.then();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return !manager.isRunning(); }, 5000));
    QTest::qWait(QVUploadManager::kAnimationMilliseconds * 2);
    EXPECT_EQ(callsTo("b1"), step.calls);
    EXPECT_FALSE(started(2));
    EXPECT_EQ(sounds, 0);
    EXPECT_TRUE(std::filesystem::is_empty(root)) << "a file written for the upload is left";
  }
}

TEST_F(UploadQueueRun, TheHeadCancelledStartsTheNext) {
  queueFile(1);
  queueFile(2);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return started(1); }));
  manager.nextUploadTask()->progressWindowController().cancleButton()->click();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return started(2); }));
  EXPECT_EQ(tops(), slotTops(1));
  EXPECT_EQ(sounds, 0);
  EXPECT_TRUE(manager.isRunning());
}

TEST_F(UploadQueueRun, AFailedHeadHoldsTheQueueUntilCancelled) {
  queueFile(1);
  queueFile(2);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return started(1); }));
  logs["b1"]->answer(QVError::errorWithCode(500));
  QTest::qWait(50);
  EXPECT_EQ(manager.taskArray().size(), 2u);
  EXPECT_FALSE(started(2));
  EXPECT_TRUE(manager.isRunning());
  manager.nextUploadTask()->progressWindowController().cancleButton()->click();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return started(2); }));
  EXPECT_EQ(sounds, 0);
}

TEST_F(UploadQueueRun, CancelAllLeavesAnIdleQueue) {
  queueFile(1);
  queueFile(2);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return started(1); }));
  manager.cancelAllTask();
  EXPECT_FALSE(manager.isRunning());
  EXPECT_TRUE(manager.taskArray().empty());
  logs["b1"]->answer();  // a transfer already handed over reports to nobody
  QTest::qWait(50);
  EXPECT_EQ(sounds, 0);
  EXPECT_FALSE(started(2));
}

TEST_F(UploadQueueRun, NothingIsQueuedWithoutFilesOrBinders) {
  manager.uploadFiles({}, {std::make_shared<QVBinder>("b1", "user")});
  manager.uploadFiles({root + "/x"}, {});
  EXPECT_FALSE(manager.isRunning());
  EXPECT_TRUE(manager.isFirstUploadTask());
}

}  // namespace
