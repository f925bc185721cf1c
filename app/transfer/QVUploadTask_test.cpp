// test-label: gui
// The upload task on a fake destination and a test clock: what each kind
// sends, one report per attempt, the comment step's deadlines (15 seconds,
// 20 times a clip's making) polled by a timer that a dropped task stops,
// folders archived (a failed archive fails the task), a failed request kept
// for Try again, and Save To Local reporting only after its copy.
#include "app/transfer/QVUploadTask.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "model/binder/QVBinder.h"
#include "testing/OutsideTool.h"
#include "testing/QtTestApplication.h"
#include "testing/QvPeerProcess.h"
#include "testing/TestTime.h"
#include "testing/fakes/FakeUploadDestination.h"
#include "testing/fakes/TestClock.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qvtest::FakeUploadDestination;

// Registering from a static initialiser puts the QApplication in place before the tests run.
// GoogleTest owns the environment and deletes it, so the pointer is kept only to give the
// registration a place to happen.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVUploadTask_test"));

// Keeps the delegate's calls as words in their order, so a test compares the whole history: a
// second report for one attempt fails the comparison just as a wrong one does.
class RecordingQueue final : public QVUploadTaskDelegate {
 public:
  void uploadTaskSuccess(QVUploadTask&) override { reports.push_back("success"); }
  void uploadTaskFialed(QVUploadTask&, const std::string&) override { reports.push_back("failed"); }
  void uploadTaskCancle(QVUploadTask&) override { reports.push_back("cancel"); }
  std::vector<std::string> reports;
};

// The test plays the server and the time: a request stays open until log->answer(), and deadlines
// pass only through clock->Advance(). The tasks are locals of the test bodies, so they are gone
// before the fixture members their services refer to.
class UploadTaskRun : public ::testing::Test {
 protected:
  // The clock is installed before any test body makes a task, so a timer started by a task runs on
  // test time.
  void SetUp() override {
    clock->Install();
    fs::create_directories(tmp);
  }
  void TearDown() override { clock->Uninstall(); }

  QVUploadTask::Services services() {
    QVUploadTask::Services services;
    // Each call makes a new destination on the one shared log, so the calls of a retry follow
    // those of the failed attempt and can be compared with them.
    services.destinationFor = [log = log](const std::shared_ptr<QVBinder>&) {
      return std::make_unique<FakeUploadDestination>(log);
    };
    services.tmpFolder = [this] { return tmp; };
    services.now = [clock = clock] { return clock->Now(); };
    // Keeps the callback instead of answering it. The test can then look at the reports while the
    // dialog is still open, and choose a place later by calling savePlace.
    services.chooseSavePlace = [this](QWidget*, const QString& proposed, std::function<void(const QString&)> chosen) {
      proposedNames.push_back(proposed.toStdString());
      savePlace = std::move(chosen);
    };
    services.reveal = [this](const std::string& path) { revealed.push_back(path); };
    return services;
  }
  // Runs what the pool posted back until the condition holds (10 s at most).
  template <typename Condition>
  bool runPostedUntil(Condition condition) {
    // Waits in real time, because the pool's threads do not follow the test clock. The condition
    // is tested before more posted work runs, so a state that already holds is not carried
    // further.
    return qvtest::PollUntil(
        [&] {
          if (condition()) return true;
          clock->RunPosted();
          return false;
        },
        10s);
  }
  // The task gets the address of the fixture's queue and is handed back, so a test can make and
  // watch it in one expression. CommentDeadlines does without it, as it needs a fresh recorder for
  // each case.
  std::shared_ptr<QVUploadTask> watched(std::shared_ptr<QVUploadTask> task) {
    task->setDelegate(&queue);
    return task;
  }

  std::shared_ptr<qvtest::TestClock> clock = std::make_shared<qvtest::TestClock>();
  std::shared_ptr<FakeUploadDestination::Log> log = std::make_shared<FakeUploadDestination::Log>();
  std::string root = qvtest::MakeTempDir("upload-task");
  // Must stay declared after root: members are initialised in the order of their declaration, and
  // this one is built from root.
  std::string tmp = root + "/tmp";
  std::vector<std::shared_ptr<QVBinder>> binders{std::make_shared<QVBinder>("ub1", "user")};
  RecordingQueue queue;
  std::vector<std::string> proposedNames;
  // Empty until a click on Save To Local opens the dialog; calling it earlier would throw
  // std::bad_function_call.
  std::function<void(const QString&)> savePlace;
  std::vector<std::string> revealed;
};

QImage Screenshot() {
  QImage image(800, 450, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  return image;
}

TEST_F(UploadTaskRun, AFileIsSentFromWhereItLiesUnderItsName) {
  const std::string file = root + "/Quarterly report.pdf";
  std::ofstream(file) << "pdf";
  auto task = watched(QVUploadTask::initWithFiles({file}, binders, services()));
  EXPECT_TRUE(task->progressWindowController().isIndeterminate());
  EXPECT_EQ(task->progressWindowController().title(), "Preparing to upload...");
  task->run();
  // A files task reaches its destination only through work posted back from the pool, hence the
  // wait. The screenshot and clip tests look at the log right after run().
  ASSERT_TRUE(runPostedUntil([&] { return !log->calls.empty(); }));
  EXPECT_EQ(log->calls, std::vector<std::string>{"upload " + file + " Quarterly report.pdf"});
  EXPECT_EQ(task->progressWindowController().title(), "Quarterly report.pdf");
  EXPECT_FALSE(task->progressWindowController().isIndeterminate());
  EXPECT_TRUE(task->isRunning());
  // 250 of 1000 bytes is 0.25, which a double holds exactly.
  log->bytes[0](250, 1000);
  EXPECT_DOUBLE_EQ(task->progressWindowController().progress(), 0.25);
  // An answer without an error is a success, and it is reported within the call: a files task has
  // no comment step, so the clock need not move.
  log->answer();
  EXPECT_EQ(queue.reports, std::vector<std::string>{"success"});
  EXPECT_FALSE(task->isRunning());
}

TEST_F(UploadTaskRun, AFolderIsSentAsAZipOfItsContentsReplacingAnOlderOne) {
  const std::string folder = root + "/Designs";
  fs::create_directories(folder + "/inner");
  std::ofstream(folder + "/a.txt") << "alpha";
  std::ofstream(folder + "/inner/b.txt") << "beta";
  // Not a zip at all, so the listing below would fail if these bytes were kept or added to.
  std::ofstream(tmp + "/Designs.zip") << "an older archive";
  // The trailing slash matters: the last component of such a path is empty, yet the archive must
  // still be called Designs.zip.
  auto task = watched(QVUploadTask::initWithFiles({folder + "/"}, binders, services()));
  task->run();
  ASSERT_TRUE(runPostedUntil([&] { return !log->calls.empty(); }));
  EXPECT_EQ(log->calls, std::vector<std::string>{"upload " + tmp + "/Designs.zip Designs.zip"});
  // Python's zipfile reads the archive independently of the code that wrote it. The names must be
  // relative to the folder, 'inner/b.txt' and not 'Designs/inner/b.txt'. Folder entries are
  // filtered out, so the archive may have them or not.
  const auto listed = qvtest::RunTool("/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                                      "print(sorted(n for n in z.namelist() if not n.endswith('/')), "
                                      "z.read('inner/b.txt').decode())\" " +
                                      qvtest::ShellQuote(tmp + "/Designs.zip"));
  EXPECT_EQ(listed.output, "['a.txt', 'inner/b.txt'] beta\n");
}

// A folder whose archive cannot be written fails the task instead of sending
// a missing or older archive.
TEST_F(UploadTaskRun, AFailedArchiveFailsTheTask) {
  const std::string folder = root + "/Designs";
  fs::create_directories(folder);
  std::ofstream(folder + "/a.txt") << "alpha";
  auto services = this->services();
  // Only the temporary folder is replaced. It does not exist, so the archive has no place to be
  // written.
  services.tmpFolder = [this] { return root + "/no such folder"; };
  auto task = watched(QVUploadTask::initWithFiles({folder}, binders, services));
  task->run();
  // Waits for the report and not for a call, since a failed archive must leave the destination
  // unasked.
  ASSERT_TRUE(runPostedUntil([&] { return !queue.reports.empty(); }));
  EXPECT_EQ(queue.reports, std::vector<std::string>{"failed"});
  EXPECT_TRUE(log->calls.empty());
  // isVisibleTo tells whether the button would show together with its window, so the check holds
  // whether or not the window itself is on the screen.
  EXPECT_TRUE(task->progressWindowController().cancleButton()->isVisibleTo(&task->progressWindowController()));
}

TEST_F(UploadTaskRun, AScreenshotBecomesAPageFileWithItsCommentOnTheFirstPage) {
  auto task = watched(QVUploadTask::initImage(Screenshot(), "Look here", binders, services()));
  task->run();
  EXPECT_EQ(task->progressWindowController().title(), "Upload Screen Shot...");
  // The binder is opened first; the page file is sent only after that request is answered.
  ASSERT_EQ(log->calls, std::vector<std::string>{"open"});
  log->answer();
  ASSERT_EQ(log->calls.size(), 2u);
  // rfind with position 0 is a starts-with test. What follows the prefix in the name is left open;
  // only the size is checked as well.
  EXPECT_EQ(log->calls[1].rfind("image Screen shot ", 0), 0u) << log->calls[1];
  EXPECT_NE(log->calls[1].find(" 800x450"), std::string::npos);
  // The PNG and its thumbnail lie in the temporary folder.
  std::vector<std::string> written;
  // A directory iterator has no fixed order, so the extensions are sorted before they are
  // compared.
  for (const auto& entry : fs::directory_iterator(tmp)) written.push_back(entry.path().extension().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{".jpg", ".png"}));
  log->fractions[0](0.5f);
  EXPECT_DOUBLE_EQ(task->progressWindowController().progress(), 0.5);
  log->answer();
  EXPECT_TRUE(queue.reports.empty());  // waiting for the page
  // Three seconds pass without a page. Once there is one, 100 ms are enough for a poll to find it
  // and send the comment, and 100 ms more for the report.
  clock->Advance(3s);
  log->hasPage = true;
  clock->Advance(100ms);
  EXPECT_EQ(log->calls.back(), "comment Look here");
  clock->Advance(100ms);
  EXPECT_EQ(queue.reports, std::vector<std::string>{"success"});
  EXPECT_EQ(clock->Waiting(), 0u);  // the poll timer ended
  // Goes past the 15 second deadline, 23.2 seconds in all, to show that the deadline does not act
  // on a task that has already finished.
  clock->Advance(20s);
  EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "comment Look here"), 1);
}

TEST_F(UploadTaskRun, CommentDeadlines) {
  // A screenshot waits 15 seconds for its page; an empty comment not at all.
  const struct {
    const char* comment;
    std::chrono::milliseconds notYet, done;
  } cases[] = {{"Look here", 14900ms, 15000ms}, {"", 0ms, 0ms}};
  for (const auto& c : cases) {
    RecordingQueue reports;
    // Declared after its recorder and so destroyed before it, which keeps the delegate valid for
    // as long as the task lives.
    auto task = QVUploadTask::initImage(Screenshot(), c.comment, binders, services());
    task->setDelegate(&reports);
    task->run();
    // The first answer is for opening the binder, the second for the page file; the wait for the
    // page starts after the second.
    log->answer();
    log->answer();
    const auto start = clock->Now();
    if (c.notYet > 0ms) {
      // Both advances are measured from start. For "Look here" the first moves 14900 ms and the
      // second the remaining 100 ms; for the empty comment nothing moves, so success must already
      // be there.
      clock->Advance(c.notYet - (clock->Now() - start));
      EXPECT_TRUE(reports.reports.empty()) << c.comment;
    }
    clock->Advance(c.done - (clock->Now() - start));
    EXPECT_EQ(reports.reports, std::vector<std::string>{"success"}) << c.comment;
    // The page never appears here, so no comment may be sent, and yet the task succeeds: running
    // out of time drops the comment, not the upload. The log is shared, so the count covers the
    // cases so far.
    EXPECT_EQ(std::count_if(log->calls.begin(), log->calls.end(),
                            [](const std::string& call) { return call.rfind("comment", 0) == 0; }),
              0);
  }
}

TEST_F(UploadTaskRun, AClipWaitsTwentyTimesItsMakingForItsPage) {
  const std::string movie = root + "/clip.mov";
  // A real movie of one second, because the task decodes a frame of it for the poster and the
  // thumbnail.
  ASSERT_EQ(qvtest::RunTool("ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=green:s=1920x1080:d=1 "
                            "-pix_fmt yuv420p -f mov " + movie).status, 0);
  // A second binder's task holds the movie as well.
  QVUploadTask::MediaHold other = QVUploadTask::holdMedia(movie);
  auto task = watched(QVUploadTask::initMedia(movie, other, "A clip", 42, binders, services()));
  task->run();
  EXPECT_EQ(task->progressWindowController().title(), "Upload Clip...");
  EXPECT_TRUE(fs::exists(root + "/clip.jpg"));
  EXPECT_TRUE(fs::exists(root + "/clip.png"));
  log->answer();
  ASSERT_EQ(log->calls.size(), 2u);
  EXPECT_EQ(log->calls[1].rfind("video Clip ", 0), 0u) << log->calls[1];
  // 1920x1080 scaled to a width of 1024 gives 1080 * 1024 / 1920 = 576. The 42 seconds are the
  // length handed to initMedia, not that of the one-second file.
  EXPECT_NE(log->calls[1].find(" 1024x576 42s"), std::string::npos) << log->calls[1];
  // The time between sending the page file and its answer sets the deadline: 20 * 3 s = 60 s, so
  // nothing is reported at 59.9 s and success comes at 60 s.
  clock->Advance(3s);  // the page file takes 3 seconds
  log->answer();
  clock->Advance(59900ms);
  EXPECT_TRUE(queue.reports.empty());
  clock->Advance(100ms);
  EXPECT_EQ(queue.reports, std::vector<std::string>{"success"});
  // Sent: the movie goes with the last task that holds it.
  task.reset();
  // The hold in other still counts, so dropping the task alone must not delete the movie.
  EXPECT_TRUE(fs::exists(movie));
  other.reset();
  EXPECT_FALSE(fs::exists(movie));
  EXPECT_FALSE(fs::exists(root + "/clip.jpg"));
}

// The comment step is a timer holding the task weakly: a task dropped while
// it waits is asked nothing more and leaves no timer behind.
TEST_F(UploadTaskRun, ADroppedTaskStopsWaitingForItsPage) {
  auto task = watched(QVUploadTask::initImage(Screenshot(), "Look here", binders, services()));
  task->run();
  log->answer();
  log->answer();
  clock->Advance(1s);
  const int reads = log->pageReads;
  // Proves that the poll was running before the drop; otherwise an unchanged count afterwards
  // would mean nothing.
  EXPECT_GT(reads, 5);
  task.reset();
  EXPECT_EQ(log->alive, 0);
  EXPECT_EQ(clock->Waiting(), 0u);
  // Offers the page and then passes the deadline as well, so neither of the two events that end
  // the wait can reach the dropped task.
  log->hasPage = true;
  clock->Advance(20s);
  EXPECT_EQ(log->pageReads, reads);
  EXPECT_TRUE(queue.reports.empty());
}

// A failed request is kept: the window offers Try again (and Save To Local
// for a screenshot), and Try again sends it anew.
TEST_F(UploadTaskRun, AFailedRequestIsOfferedAgain) {
  // With an empty comment there is no wait for a page, so the retry below ends at its second
  // answer.
  auto task = watched(QVUploadTask::initImage(Screenshot(), "", binders, services()));
  task->run();
  log->answer(QVError::errorWithCode(404));  // the binder does not load
  EXPECT_EQ(queue.reports, std::vector<std::string>{"failed"});
  EXPECT_FALSE(task->isRunning());
  EXPECT_EQ(task->failedRequestArray().size(), 1u);
  auto& window = task->progressWindowController();
  EXPECT_EQ(window.title(), "Upload failed");
  EXPECT_TRUE(window.tryAgainButton()->isVisibleTo(&window));
  EXPECT_TRUE(window.saveLocolButton()->isVisibleTo(&window));
  EXPECT_FALSE(window.progressBar()->isVisibleTo(&window));
  window.tryAgainButton()->click();
  EXPECT_TRUE(task->failedRequestArray().empty());
  EXPECT_TRUE(task->isRunning());
  EXPECT_FALSE(window.tryAgainButton()->isVisibleTo(&window));
  // Trying again starts from the beginning, with a new destination and a new open, and does not go
  // on with the failed one.
  EXPECT_EQ(log->destinations, 2);
  EXPECT_EQ(log->calls.back(), "open");
  window.tryAgainButton()->click();  // ignored while running
  EXPECT_EQ(log->destinations, 2);
  log->answer();
  log->answer();
  EXPECT_EQ(queue.reports, (std::vector<std::string>{"failed", "success"}));
}

TEST_F(UploadTaskRun, AFilesTaskOffersNoSaveToLocal) {
  const std::string file = root + "/a.txt";
  std::ofstream(file) << "a";
  auto task = watched(QVUploadTask::initWithFiles({file}, binders, services()));
  task->run();
  // Waits until a request is pending, because the answer below needs one to fail.
  ASSERT_TRUE(runPostedUntil([&] { return !log->pending.empty(); }));
  log->answer(QVError::errorWithCode(500));
  auto& window = task->progressWindowController();
  EXPECT_TRUE(window.tryAgainButton()->isVisibleTo(&window));
  EXPECT_FALSE(window.saveLocolButton()->isVisibleTo(&window));
  // QAbstractButton::click() also works on a hidden button, so this checks that the handler itself
  // opens no dialog for a files task.
  window.saveLocolButton()->click();
  EXPECT_TRUE(proposedNames.empty());
}

// Save To Local reports success once the copy is in place, not when the
// dialog opens (the queue would drop the task under it).
TEST_F(UploadTaskRun, SaveToLocalSucceedsAfterTheCopy) {
  auto task = watched(QVUploadTask::initImage(Screenshot(), "", binders, services()));
  task->run();
  log->answer();
  log->answer(QVError::errorWithCode(500));  // the page file is refused
  task->progressWindowController().saveLocolButton()->click();
  EXPECT_EQ(proposedNames, std::vector<std::string>{"untitle.png"});
  // The dialog is open but no place is chosen: the only report is still the one for the failed
  // attempt.
  EXPECT_EQ(queue.reports, std::vector<std::string>{"failed"});
  const std::string target = root + "/saved.png";
  // The chosen place may already hold a file. This text is no image, so the size check below
  // passes only if the copy has replaced it.
  std::ofstream(target) << "an older file";
  savePlace(QString::fromStdString(target));
  EXPECT_EQ(queue.reports, (std::vector<std::string>{"failed", "success"}));
  EXPECT_EQ(QImage(QString::fromStdString(target)).size(), QSize(800, 450));
  EXPECT_EQ(revealed, std::vector<std::string>{target});
}

TEST_F(UploadTaskRun, SaveToLocalThatCannotCopyStaysFailed) {
  auto task = watched(QVUploadTask::initImage(Screenshot(), "", binders, services()));
  task->run();
  log->answer(QVError::errorWithCode(404));
  task->progressWindowController().saveLocolButton()->click();
  // The target's folder does not exist, so the copy fails. That adds no second "failed" to the
  // reports, and there is nothing to reveal.
  savePlace(QString::fromStdString(root + "/no such folder/x.png"));
  EXPECT_EQ(queue.reports, std::vector<std::string>{"failed"});
  EXPECT_TRUE(revealed.empty());
}

}  // namespace
