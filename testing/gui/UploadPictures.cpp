// Shows the upload windows under an X server and saves a picture of each
// into the folder given as the only argument (run by "capture"): three
// stacked progress windows, a failed one offering Try again and Save To
// Local, the upload file window with a screenshot and a comment, its binder
// page, and the local file upload window. Destinations and binders are
// stand-ins: the windows are what is pictured.
#include <QApplication>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "PictureSteps.h"
#include "QvPeerProcess.h"
#include "binder/QVBinder.h"
#include "fakes/FakeUploadDestination.h"
#include "shell/QtMainLoop.h"
#include "transfer/QVUploadFileWindowController.h"
#include "transfer/QVUploadLocalWindowController.h"
#include "transfer/QVUploadManager.h"

namespace {

// A picker of fixed binder names, the second ticked.
class NamedPicker final : public QVBinderPicker {
 public:
  NamedPicker() {
    for (const char* name : {"Quarterly planning", "Design reviews", "Marketing launch", "Support rota"}) {
      auto* item = new QListWidgetItem(name, &list_);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      item->setCheckState(list_.count() == 2 ? Qt::Checked : Qt::Unchecked);
    }
  }
  QWidget* view() override { return &list_; }
  std::vector<std::shared_ptr<QVBinder>> selectedBinder() override { return {}; }
  void deselectAll() override {}
  void createNewTopic() override {}

 private:
  QListWidget list_;
};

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
  painter.fillRect(200, 520, 160, 200, QColor(250, 180, 60));
  painter.fillRect(420, 420, 160, 300, QColor(250, 140, 60));
  painter.fillRect(640, 360, 160, 360, QColor(240, 100, 60));
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  MainLoop::Install(std::make_shared<QtMainLoop>());
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  const std::string root = qvtest::MakeTempDir("upload-pictures");
  auto log = std::make_shared<qvtest::FakeUploadDestination::Log>();
  QVUploadManager::Services services;
  services.task.destinationFor = [log](const std::shared_ptr<QVBinder>&) {
    return std::make_unique<qvtest::FakeUploadDestination>(log);
  };
  services.task.tmpFolder = [root] { return root; };
  services.task.now = [] { return std::chrono::milliseconds(0); };
  services.playSound = [] {};
  services.primaryScreen = [] { return QGuiApplication::primaryScreen()->geometry(); };
  QVUploadManager manager(services);
  const QVUploadManager::Binders binders{std::make_shared<QVBinder>("ub1", "user")};
  for (const char* name : {"Quarterly report.pdf", "Team photo.jpg", "Budget 2027.xlsx"}) {
    std::ofstream(root + "/" + name) << name;
  }
  std::unique_ptr<QVUploadFileWindowController> fileWindow;
  std::unique_ptr<QVUploadLocalWindowController> localWindow;
  const auto pickers = [] { return std::make_unique<NamedPicker>(); };

  qvpictures::RunSteps(
      {[&] {
         for (const char* name : {"Quarterly report.pdf", "Team photo.jpg", "Budget 2027.xlsx"})
           manager.uploadFiles({root + "/" + name}, binders);
       },
       [&] {
         log->bytes.front()(420, 1000);
         qvpictures::SaveScreen(folder + "/upload-progress-stacked.png");
         manager.cancelAllTask();
         log->pending.clear();  // the dropped uploads' answers go nowhere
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
         qvpictures::SaveScreen(folder + "/upload-file-window-binders.png");
         fileWindow->close();
         QVUploadLocalWindowController::Services local;
         local.makePicker = pickers;
         local.userCap = [] { return uint64_t{100000000}; };
         local.chooseFiles = [](QWidget*, std::function<void(const std::optional<QVUploadLocalWindowController::Files>&)>) {};
         localWindow = std::make_unique<QVUploadLocalWindowController>(local);
         localWindow->uploadFile();
       },
       [&] {
         qvpictures::SaveScreen(folder + "/upload-local-window.png");
         localWindow->close();
         application.quit();
       }},
      800);
  return application.exec();
}
