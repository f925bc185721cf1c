// Shows the upload windows under an X server and saves a picture of each
// into the folder given as the only argument (run by "capture"): three
// stacked progress windows, a failed one offering Try again and Save To
// Local, the upload file window with a screenshot and a comment, its binder
// page with one binder chosen and then with a search typed, the new-binder
// window, the window with a clip in the movie player, and the local file
// upload window with its file chooser open in the user's home. Destinations
// and binders are stand-ins: the windows are what is pictured.
#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/desktop/QtMainLoop.h"
#include "app/record/QVMediaPreviewPlayer.h"
#include "app/transfer/QVNewBinderWindowController.h"
#include "app/transfer/QVTopicSelectionViewController.h"
#include "app/transfer/QVUploadFileWindowController.h"
#include "app/transfer/QVUploadLocalWindowController.h"
#include "app/transfer/QVUploadManager.h"
#include "app/transfer/ThumbsUtilities.h"
#include "app/uikit/ITShadowScrollView.h"
#include "app/uikit/QVChatInputView.h"
#include "app/uikit/QVMouseActionTableView.h"
#include "app/uikit/QVSearchField.h"
#include "model/binder/QVBinder.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/FakeUploadDestination.h"
#include "testing/fakes/FixedTopicSelectionSource.h"
#include "testing/gui/PictureSteps.h"

namespace {

// Draws the picture the image uploads use. The gradient fill has to come first and cover the whole
// rectangle, because a QImage made from a size alone starts with undefined pixels.
QImage Screenshot() {
  QImage image(1280, 800, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient sky(0, 0, 0, 800);
  sky.setColorAt(0, QColor(40, 90, 160));
  sky.setColorAt(1, QColor(220, 230, 245));
  painter.fillRect(image.rect(), sky);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(72);
  painter.setFont(font);
  painter.drawText(image.rect(), Qt::AlignCenter, "Q3 figures");
  // The three bars stand on one baseline at y 720, since top plus height agree: 520 + 200, 420 +
  // 300 and 360 + 360. A bar of another height needs its top moved by the same amount.
  painter.fillRect(200, 520, 160, 200, QColor(250, 180, 60));
  painter.fillRect(420, 420, 160, 300, QColor(250, 140, 60));
  painter.fillRect(640, 360, 160, 360, QColor(240, 100, 60));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  qvpictures::SetUpLook();
  MainLoop::Install(std::make_shared<QtMainLoop>());
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  const std::string root = qvtest::MakeTempDir("upload-pictures");
  // One log is shared by every destination made below. Through it the steps reach the uploads'
  // progress callbacks and unanswered requests, so they decide when an upload advances or fails.
  auto log = std::make_shared<qvtest::FakeUploadDestination::Log>();
  QVUploadManager::Services services;
  services.task.destinationFor = [log](const std::shared_ptr<QVBinder>&) {
    return std::make_unique<qvtest::FakeUploadDestination>(log);
  };
  services.task.tmpFolder = [root] { return root; };
  // The clock stands still, so nothing computed from it changes between runs.
  services.task.now = [] { return std::chrono::milliseconds(0); };
  services.playSound = [] {};
  services.primaryScreen = [] { return QGuiApplication::primaryScreen()->geometry(); };
  QVUploadManager manager(services);
  const QVUploadManager::Binders binders{std::make_shared<QVBinder>("ub1", "user")};
  // The first name is long: its card cuts it in the middle.
  const std::vector<std::string> files = {"Quarterly report for the board, final version with appendices.pdf",
                                          "Team photo.jpg", "Budget 2027.xlsx"};
  // Each file holds its own name as content, so none is empty. They must exist before the steps
  // run, which upload them by path and later show them in the chooser.
  for (const std::string& name : files) {
    std::ofstream(root + "/" + name) << name;
  }
  qvtest::FakeModelCore model;
  model.signIn("U1");
  QVTopicSelectionSource::Binders offered;
  uint64_t time = 900;
  // Three of the twelve names contain "plan" when case is ignored, which gives the search step
  // both matches and names to leave out.
  for (const char* name : {"Quarterly planning", "Design reviews", "Marketing launch", "Support rota",
                           "Planning poker", "Été 2027 offsite",
                           "Northern region's sales, marketing and support teams, planning for 2027",
                           "Hiring", "Office move", "Customer council", "Release notes", "Board pack"}) {
    const std::string item = "UB" + std::to_string(time);
    model.core().SetProperty("U1", item, "board_id", "B" + std::to_string(time));
    model.core().SetProperty("U1", item, "inner_board_id", "I" + std::to_string(time));
    model.core().SetProperty("U1", item, "name", name);
    // The decrement belongs in this last use of the counter: the ids above are built from the same
    // value. The first binder gets UB900 with timestamp 900, the next UB899 with 899, down to 889,
    // so the list runs from newest to oldest.
    model.core().SetProperty("U1", item, "last_feed_timestamp", Json::UInt64(time--));
    model.core().SetProperty("U1", item, "access_type", 200);
    offered.push_back(std::make_shared<QVBinder>(item, "U1"));
  }
  const std::string movie = root + "/clip.mov";
  qvtest::RunTool("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=s=640x360:d=4 -pix_fmt yuv420p " + movie);
  // The windows are held here so that they outlive the step that opens them. Declared after the
  // model and the binders, they are destroyed before them.
  std::unique_ptr<QVUploadFileWindowController> fileWindow;
  std::unique_ptr<QVUploadFileWindowController> clipWindow;
  std::unique_ptr<QVUploadLocalWindowController> localWindow;
  // Borrowed pointers: the objects belong to whoever received the unique_ptr from the factories,
  // so they may be used only while that owner keeps them.
  QVTopicSelectionViewController* picker = nullptr;
  QVMediaPreviewPlayer* clipPlayer = nullptr;
  // Hands over ownership of a new picker but remembers its address for the steps. All three
  // windows use this factory, so picker points to the one made last.
  const auto pickers = [&offered, &picker] {
    auto made = std::make_unique<QVTopicSelectionViewController>(
        std::make_unique<qvtest::FixedTopicSelectionSource>(offered));
    picker = made.get();
    return made;
  };

  // Each step first saves what the step before it put on the screen, then prepares the next state,
  // so steps cannot be reordered or dropped singly. The lambdas refer to locals of main, which
  // stay alive while exec() below runs.
  qvpictures::RunSteps(
      {[&] {
         // One call per file makes three separate uploads instead of one upload of three files.
         for (const std::string& name : files) manager.uploadFiles({root + "/" + name}, binders);
       },
       [&] {
         // Reports 420 of 1000, or 42 percent, to the first upload. The previous step must have
         // started one, as front() needs a non-empty container.
         log->bytes.front()(420, 1000);
         qvpictures::SaveScreen(folder + "/upload-progress-stacked.png");
         manager.cancelAllTask();
         log->pending.clear();  // the dropped uploads' answers go nowhere
         // Started only after the log is cleared; clearing later could discard this upload's
         // request, which the next step answers with an error.
         manager.uploadImage(Screenshot(), "", binders);
       },
       [&] {
         log->answer(QVError::errorWithCode(404));  // the binder does not open
       },
       [&] {
         qvpictures::SaveScreen(folder + "/upload-progress-failed.png");
         manager.cancelAllTask();
         QVUploadFileWindowController::Services window;
         window.makePicker = pickers;
         // An image has nothing to play, so this window gets a null player.
         window.makePlayer = [](QWidget*) -> std::unique_ptr<QVMoviePlayer> { return nullptr; };
         fileWindow = QVUploadFileWindowController::initWithImage(Screenshot(), window);
         fileWindow->commentInputView()->setPlainText("The chart for the board meeting");
         fileWindow->show();
       },
       [&] {
         qvpictures::SaveScreen(folder + "/upload-file-window.png");
         fileWindow->actionButton()->click();
       },
       [&] {
         QVMouseActionTableView* table = picker->tableView();
         // Item views take mouse events on their viewport, and visualRect() is in viewport
         // coordinates. The rectangle is looked up anew for the second click, after the first has
         // been handled.
         QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(1, 0)).center());
         QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(4, 0)).center());
       },
       [&] {
         qvpictures::SaveScreen(folder + "/upload-file-window-binders.png");
         // Scrolled down a row and a half: the top band over the rows.
         picker->scrollView()->verticalScrollBar()->setValue(75);
       },
       [&] {
         qvpictures::SaveScreen(folder + "/upload-file-window-binders-scrolled.png");
         QTest::keyClicks(picker->searchField(), "plan");
       },
       [&] {
         qvpictures::SaveScreen(folder + "/upload-file-window-search.png");
         // Has to precede the use of the new-binder window's title field on the next line.
         picker->createNewTopic();
         QTest::keyClicks(picker->binderNewWindowController()->titleTextField(), "Launch plan");
       },
       [&] {
         qvpictures::SaveScreen(folder + "/upload-new-binder-window.png");
         picker->binderNewWindowController()->cancleButtonClick();
         fileWindow->close();
         QVUploadFileWindowController::Services clip;
         clip.makePicker = pickers;
         clip.makePlayer = [&clipPlayer](QWidget* parent) {
           auto player = std::make_unique<QVMediaPreviewPlayer>(parent, ThumbsUtilities::durationOfMovie);
           // Without an audio output the clip plays silently and needs no sound device.
           player->playerView().player().setAudioOutput(nullptr);
           clipPlayer = player.get();
           return player;
         };
         clipWindow = QVUploadFileWindowController::initWithVideo(movie, false, clip);
         clipWindow->commentInputView()->setPlainText("The new sign-up flow, first take");
         // Playback waits for the next step and the picture for the one after, leaving time for
         // the window to appear and a frame to arrive.
         clipWindow->show();
       },
       [&] { clipPlayer->playerView().play(); },
       [&] {
         qvpictures::SaveScreen(folder + "/upload-file-window-movie.png");
         clipWindow->close();
         QVUploadLocalWindowController::Services local;
         local.makePicker = pickers;
         local.userCap = [] { return uint64_t{100000000}; };
         // Never calls back, neither with files nor with an empty answer, so uploadFile() leaves
         // the window waiting and no chooser covers it in the picture.
         local.chooseFiles = [](QWidget*, std::function<void(const std::optional<QVUploadLocalWindowController::Files>&)>) {};
         localWindow = std::make_unique<QVUploadLocalWindowController>(local);
         localWindow->uploadFile();
       },
       [&] {
         qvpictures::SaveScreen(folder + "/upload-local-window.png");
         // The chooser of the window as the application has it, in a home
         // holding the files above.
         setenv("HOME", root.c_str(), 1);
         // Opened directly on the waiting window, after HOME has been changed. The callback
         // ignores the answer, since only the open chooser matters.
         QVUploadLocalWindowController::Services::standard().chooseFiles(
             localWindow.get(), [](const std::optional<QVUploadLocalWindowController::Files>&) {});
       },
       [&] {
         qvpictures::SaveScreen(folder + "/upload-local-chooser.png");
         localWindow->close();
         application.quit();
       }},
      800);
  return application.exec();
}
